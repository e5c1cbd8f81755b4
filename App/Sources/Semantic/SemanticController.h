// SemanticController: the window's semantic analysis. It embeds a sample of the crawled pages
// through a local Ollama server or OpenAI (one request per page, strictly one after the other),
// finds the embedded pages closest to a typed query, groups them into clusters by cosine
// similarity and lays the clusters out as a map. Settings live under the preference key
// "org.pelmora.semantic.v1", the OpenAI key in the user's secret store (EmbeddingSecretStore);
// the embeddings stay in memory and are reused while the cache key (store generation, provider,
// model, base address) still matches.
//
// Threads: a QObject of the GUI thread; every member is read and written there. The blocking
// embedding calls, the ranking of a search and the pairwise work of a clustering run one at a
// time on a worker thread owned here; each step comes back with a queued call. The destructor stops the worker and joins it (a request under way ends at the
// transport's time-out).
//
// Epoch guard: `reset()` (the window installs another crawl's data) raises the epoch and stops
// the running operation. An operation notes the epoch when it starts and, after every wait (a
// request, the clustering pause), drops its writes silently once the epoch has changed, so
// nothing embedded or found for one data set lands beside the rows of another, and a stopped
// pass never clears the busy flag of a newer one.
//
// Observation: every observed member has a change signal, emitted only when an assignment
// changes the value; `mapNodesChanged` is emitted on every assignment of the map nodes. No
// operation throws: outcomes go to `status`, `isBusy` and the result members.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <TesselCore/Semantic.h>
#include <TesselIntegrations/CredentialStore.h>
#include <TesselIntegrations/EmbeddingClient.h>
#include <TesselNet/HTTP.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <LinkMap/ForceLayout.h>

namespace pelmora {

class SerialWorker;
class TaskTimer;

class SemanticController : public QObject {
    Q_OBJECT

public:
    using URLStore = tessel::store::URLStore;
    using URLID = tessel::store::URLID;
    using RowIndex = tessel::store::RowIndex;
    using Store = std::shared_ptr<const URLStore>;
    using Done = std::function<void()>;

    // The user's choices, stored as one JSON object with exactly these four keys.
    struct Settings {
        std::string providerRaw = "ollama";  // "ollama" or "openAI"; anything else counts as Ollama
        std::string model = "nomic-embed-text";
        std::string baseURL;  // blank: the provider's own endpoint
        std::int64_t sampleSize = 200;

        friend bool operator==(const Settings&, const Settings&) = default;

        // {"providerRaw":…,"model":…,"baseURL":…,"sampleSize":…}
        std::string json() const;
        // Strict: all four keys present with their JSON types; throws JSONDecodingError (or the
        // parser's error) otherwise.
        static Settings decoded(std::string_view json);
    };

    // One embedded page of the sample.
    struct Page {
        URLID id;
        std::string url;    // the row's absolute address
        std::string title;  // may be empty
        std::vector<double> vector;

        friend bool operator==(const Page&, const Page&) = default;
    };

    // A search hit or a cluster member; `score` is the cosine similarity to the query or to
    // the cluster's representative.
    struct Match {
        URLID id;
        std::string url;
        std::string title;
        double score = 0;

        friend bool operator==(const Match&, const Match&) = default;
    };

    struct Cluster {
        std::int64_t id = 0;         // the group's position in the clustering result
        std::vector<Match> members;  // the representative first

        friend bool operator==(const Cluster&, const Cluster&) = default;
    };

    // A point of the cluster map: one per cluster member, clusters in order.
    struct MapNode {
        URLID id;
        std::int64_t cluster = 0;  // position of its cluster in `clusters()`
        bool isRepresentative = false;

        friend bool operator==(const MapNode&, const MapNode&) = default;
    };

    // A line of the cluster map from a cluster's representative (node index `a`) to one of its
    // members (`b`); `weight` is max(similarity, 0.05). The force layout's own link record.
    using MapLink = ForceLayout::Link;

    // What the controller is built over; every member may be left empty.
    struct Setup {
        // None: a URLSessionTransport of its default user agent, 8 per host, 20 s.
        std::shared_ptr<tessel::net::HTTPTransport> transport;
        // None: the secret store's credentials under "org.pelmora.integrations".
        std::shared_ptr<tessel::integrations::CredentialStore> credentials;
        // The clustering's pause; none: SystemTaskTimer.
        std::shared_ptr<TaskTimer> timer;
    };

    // ---- fixed values ----
    static constexpr int maxConnectionsPerHost = 8;
    static constexpr double requestTimeoutSeconds = 20;
    static constexpr std::string_view credentialServicePrefix = "org.pelmora.integrations";
    // Lets the view show "Bilde Cluster…" before the clustering takes the GUI thread.
    static constexpr std::chrono::milliseconds clusterPause{30};
    static constexpr int mapIterations = 150;
    static constexpr double mapStep = 0.12;
    static constexpr double mapPadding = 0.04;
    static constexpr double minimumLinkWeight = 0.05;

    explicit SemanticController(QObject* parent = nullptr);
    explicit SemanticController(Setup setup, QObject* parent = nullptr);
    ~SemanticController() override;
    SemanticController(const SemanticController&) = delete;
    SemanticController& operator=(const SemanticController&) = delete;

    // ---- settings and key ----
    const Settings& settings() const noexcept { return settings_; }
    // Replaces the settings in memory only; the sheet calls persist() after each change.
    void setSettings(Settings settings);
    // Writes the settings under "org.pelmora.semantic.v1".
    void persist();
    // Asked of the secret store the first time it is wanted, never at creation: a locked
    // desktop keyring would otherwise ask to be unlocked as the window opens.
    bool hasAPIKey() const;
    void setHasAPIKey(bool hasAPIKey);
    // Trims the key, stores it (nothing left: removes the item), reads back `hasAPIKey` and
    // reports what the store now holds: "API-Schlüssel gelöscht." or "API-Schlüssel im
    // Schlüsselbund abgelegt." when it did as asked, else that the key was not stored (or not
    // removed) because the keyring kept its old state.
    void saveAPIKey(const std::string& key);

    // ---- state (read by the views) ----
    const std::vector<Page>& embeddedPages() const noexcept;
    bool isBusy() const noexcept { return isBusy_; }
    std::int64_t progressDone() const noexcept { return progressDone_; }
    std::int64_t progressTotal() const noexcept { return progressTotal_; }
    const std::optional<QString>& status() const noexcept { return status_; }
    void setStatus(std::optional<QString> status);
    double lastEmbedMS() const noexcept { return lastEmbedMS_; }
    const std::string& query() const noexcept { return query_; }
    void setQuery(std::string query);
    const std::vector<Match>& searchResults() const noexcept { return searchResults_; }
    std::int64_t searchLimit() const noexcept { return searchLimit_; }
    void setSearchLimit(std::int64_t limit);
    const std::vector<Cluster>& clusters() const noexcept { return clusters_; }
    double clusterThreshold() const noexcept { return clusterThreshold_; }
    void setClusterThreshold(double threshold);
    const std::vector<MapNode>& mapNodes() const noexcept { return mapNodes_; }
    // One position per node in the unit square, each coordinate within 0.04 … 0.96.
    const std::vector<QPointF>& mapRelative() const noexcept { return mapRelative_; }
    const std::vector<MapLink>& mapLinks() const noexcept { return mapLinks_; }

    const std::shared_ptr<tessel::net::HTTPTransport>& transport() const noexcept { return transport_; }
    const std::shared_ptr<tessel::integrations::CredentialStore>& credentials() const noexcept { return credentials_; }

    // Forgets embeddings and results and stops the running operation; keeps the settings, the
    // key flag, the hit limit, the threshold and the last pass's duration.
    void reset();

    // ---- operations ----
    // Each returns at once; the outcome arrives through the observed members, and `done` runs
    // on the GUI thread when the operation has ended (also when it ended at once or was dropped
    // by a reset). `store` and `index` name the window's rows (the model passes every row in
    // row order), `generation` its storeGeneration. `stop` is the caller's cancellation; a
    // reset or the destructor stops an operation as well.
    void ensureEmbedded(Store store, RowIndex index, std::int64_t generation, const Done& done,
                        std::stop_token stop = {});
    void search(Store store, RowIndex index, std::int64_t generation, const Done& done, std::stop_token stop = {});
    void cluster(Store store, RowIndex index, std::int64_t generation, const Done& done, std::stop_token stop = {});

    // "850 ms" below 1000, else "12.3 s" (NaN too); no locale.
    static QString millisekunden(double ms);
    // The German wording of an error for the status line.
    static QString beschreibe(const std::exception_ptr& error);

signals:
    void settingsChanged();
    void hasAPIKeyChanged();
    void embeddedPagesChanged();
    void isBusyChanged();
    void progressDoneChanged();
    void progressTotalChanged();
    void statusChanged();
    void lastEmbedMSChanged();
    void queryChanged();
    void searchResultsChanged();
    void searchLimitChanged();
    void clustersChanged();
    void clusterThresholdChanged();
    void mapNodesChanged();
    void mapRelativeChanged();
    void mapLinksChanged();

private:
    // What `embeddedPages` were built from; the sample size and the key are not part of it.
    struct CacheKey {
        std::int64_t generation = 0;
        std::string providerRaw;
        std::string model;
        std::string baseURL;

        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    // One sample page before embedding.
    struct Rohtext {
        URLID id;
        std::string url;
        std::string title;
        std::string text;  // the non-empty ones of title, H1 and description, joined by a space
    };

    // The result of a complete pass, never changed afterwards: shared with the worker's
    // searches and clusterings, so they read it without copying and while the GUI goes on.
    struct Embeddings {
        std::vector<Page> pages;
        std::vector<tessel::core::SemanticItem> items;  // (decimal row number, vector), page order
        std::unordered_map<std::uint32_t, std::size_t> pageByRaw;

        // The page of an item identifier; null for a text that names no embedded page.
        const Page* page(std::string_view identifier) const;
        Match match(const Page& page, double score) const { return {page.id, page.url, page.title, score}; }
    };
    using EmbeddingsPtr = std::shared_ptr<const Embeddings>;

    // The cluster map of a clustering.
    struct Karte {
        std::vector<MapNode> nodes;
        std::vector<MapLink> links;
        std::vector<QPointF> relative;
    };

    // The stops an operation obeys, and the epoch it belongs to.
    struct Run {
        std::uint64_t epoch = 0;
        std::stop_token caller;
        std::stop_token reset;

        bool stopRequested(const std::stop_token& shutdown) const {
            return shutdown.stop_requested() || caller.stop_requested() || reset.stop_requested();
        }
    };

    Run begin(std::stop_token caller) const { return {epoch_, std::move(caller), resetStop_.get_token()}; }
    bool isCurrent(const Run& run) const noexcept { return run.epoch == epoch_; }

    // ---- settings and sample (SemanticController.cpp) ----
    void loadSettings();
    tessel::integrations::EmbeddingConfiguration configuration() const;
    static std::vector<Rohtext> stichprobe(const URLStore& store, const RowIndex& index, std::int64_t limit);

    // ---- operations (SemanticOperations.cpp) ----
    // The pass of ensureEmbedded; `after` runs on the GUI thread once it has ended (at once
    // when no pass was needed or possible).
    void embed(const Store& store, const RowIndex& index, std::int64_t generation, const Run& run,
               std::function<void()> after);
    void startPass(std::vector<Rohtext> sample, CacheKey key, const Run& run, std::function<void()> after);
    void searchEmbedded(const std::string& query, const Run& run, const Done& done);
    void clusterEmbedded(const Run& run, const Done& done);
    // Posts `step` to the GUI thread (from the worker).
    void post(std::function<void()> step);

    // The map of `clusters`: one node per member, a link from each cluster's first member to
    // each other member, positions by the force layout.
    static Karte baueKarte(const std::vector<Cluster>& clusters);

    // ---- writes with their change signals ----
    void clearResults();
    void setEmbeddings(EmbeddingsPtr embeddings);
    void setBusy(bool busy);
    void setProgressDone(std::int64_t done);
    void setProgressTotal(std::int64_t total);
    void setLastEmbedMS(double ms);
    void setSearchResults(std::vector<Match> results);
    void setClusters(std::vector<Cluster> clusters);
    void setMap(Karte karte);

    Settings settings_;
    mutable std::optional<bool> hasAPIKey_;  // unknown until first asked
    EmbeddingsPtr embeddings_;
    std::optional<CacheKey> cacheKey_;
    bool isBusy_ = false;
    std::int64_t progressDone_ = 0;
    std::int64_t progressTotal_ = 0;
    std::optional<QString> status_;
    double lastEmbedMS_ = 0;
    std::string query_;
    std::vector<Match> searchResults_;
    std::int64_t searchLimit_ = 20;
    std::vector<Cluster> clusters_;
    double clusterThreshold_ = 0.6;
    std::vector<MapNode> mapNodes_;
    std::vector<QPointF> mapRelative_;
    std::vector<MapLink> mapLinks_;
    std::shared_ptr<tessel::net::HTTPTransport> transport_;
    std::shared_ptr<tessel::integrations::CredentialStore> credentials_;
    std::shared_ptr<TaskTimer> timer_;

    // Raised by reset(); resetStop_ stops the operations of the epoch that ends.
    std::uint64_t epoch_ = 0;
    std::stop_source resetStop_;
    std::unique_ptr<SerialWorker> worker_;  // last: stopped and joined before anything else goes
};

}  // namespace pelmora
