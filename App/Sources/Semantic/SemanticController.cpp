/*
 * Holds the state that the semantic views read and decides when they hear of a change. The setters
 * compare first and emit once the member holds the new value, so a slot that reads back sees the
 * current state; the map nodes are the exception and are announced on each assignment.
 * Construction fills the gaps of the setup and then takes over the stored settings. From those
 * settings come the client configuration and the sample size, from which the embedding pass
 * starts. clearResults() empties everything derived from the embeddings, and reset() adds the
 * epoch change that shuts out operations still running.
 */
#include <Semantic/SemanticController.h>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/Text.h>
#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/KeychainCredentialStore.h>
#include <TesselNet/URLSessionTransport.h>

#include <charconv>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <Common/FailureText.h>
#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>
#include <Common/Preferences.h>
#include <Common/SerialWorker.h>
#include <Semantic/EmbeddingSecretStore.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace ti = tessel::integrations;

// ---- settings record ----

std::string SemanticController::Settings::json() const {
    // The member names have to match those decoded() requires. Renaming one on this side alone
    // makes the next start reject the stored record and fall back to the defaults.
    JSONWriter writer(JSONWriter::Style::compact);
    writer.beginObject();
    writer.member("providerRaw", providerRaw);
    writer.member("model", model);
    writer.member("baseURL", baseURL);
    writer.member("sampleSize", sampleSize);
    writer.endObject();
    return writer.take();
}

// Checks form, not meaning. An unknown provider text passes and is mapped in configuration(); a
// sample size of 0 or less passes too and gives an empty sample in stichprobe().
SemanticController::Settings SemanticController::Settings::decoded(std::string_view json) {
    const nlohmann::json value = parseUserJSON(json);
    const JSONFields fields(value, "");
    Settings settings;
    settings.providerRaw = fields.requireString("providerRaw");
    settings.model = fields.requireString("model");
    settings.baseURL = fields.requireString("baseURL");
    settings.sampleSize = fields.requireInt("sampleSize");
    return settings;
}

// ---- construction ----

SemanticController::SemanticController(QObject* parent) : SemanticController(Setup{}, parent) {}

// Each setup pointer is tested before it is moved from, so a given object is taken over and an
// empty one replaced by the default. The secret store is not asked for the key here; hasAPIKey()
// does that on demand.
SemanticController::SemanticController(Setup setup, QObject* parent)
    : QObject(parent),
      transport_(setup.transport ? std::move(setup.transport)
                                 : std::make_shared<tessel::net::URLSessionTransport>(
                                       tessel::net::URLSessionTransport::defaultUserAgent, maxConnectionsPerHost,
                                       requestTimeoutSeconds, true, tessel::net::HTTPAuthentication{})),
      credentials_(setup.credentials
                       ? std::move(setup.credentials)
                       : std::make_shared<ti::KeychainCredentialStore>(std::string(credentialServicePrefix))),
      timer_(setup.timer ? std::move(setup.timer) : SystemTaskTimer::shared()),
      worker_(std::make_unique<SerialWorker>()) {
    loadSettings();
}

SemanticController::~SemanticController() {
    // The running pass stops at its next page; the join waits at most for the request under way.
    resetStop_.request_stop();
    // Jobs capture this object and call post() on it, so the thread has to be gone while the
    // QObject still stands. Steps already queued to the object are discarded by Qt when it is
    // destroyed.
    worker_.reset();
}

void SemanticController::loadSettings() {
    // A value a later version wrote, or damaged bytes, is kept aside rather than left for the
    // next persist() to overwrite; the defaults stand in for it.
    Preferences preferences;
    std::optional<QString> notice;
    if (auto stored = preferences.decodeOrSetAside(Preferences::semanticSettingsKey, &Settings::decoded,
                                                   QStringLiteral("Semantik-Einstellungen"), notice)) {
        // Assigned directly rather than through setSettings(): this runs from the constructor,
        // before anything can be connected to the signals. Without a usable record the member
        // keeps its initial values, such as 200 pages.
        settings_ = std::move(*stored);
    }
    status_ = notice;
}

void SemanticController::persist() {
    const std::string bytes = settings_.json();
    Preferences preferences;
    preferences.setBytes(Preferences::semanticSettingsKey, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// ---- key ----

void SemanticController::saveAPIKey(const std::string& key) {
    // A key of nothing but blanks becomes empty here and so takes the removal path. The comparison
    // further down is against the trimmed text as well.
    const std::string trimmed(tessel::core::text::trimBlanksAndNewlines(key));
    EmbeddingSecretStore::save(trimmed);
    // The store reports no failure: what it holds afterwards is what happened.
    const std::optional<std::string> held = EmbeddingSecretStore::load();
    // The flag follows what was read back, not what was asked for: after a removal that did not
    // take effect it stays true.
    setHasAPIKey(held.has_value());
    if (trimmed.empty()) {
        setStatus(!held ? QStringLiteral("API-Schlüssel gelöscht.")
                        : QStringLiteral("API-Schlüssel nicht gelöscht: Der Schlüsselbund hat ihn behalten "
                                         "(gesperrt oder nicht erreichbar)."));
    } else {
        // The text is compared, not just its presence. If the store held "A" and did not take "B",
        // a key is still there, but it differs from the trimmed input and is reported as not
        // stored.
        setStatus(held == trimmed ? QStringLiteral("API-Schlüssel im Schlüsselbund abgelegt.")
                                  : QStringLiteral("API-Schlüssel nicht gesichert: Der Schlüsselbund hat ihn nicht "
                                                   "übernommen (gesperrt oder nicht erreichbar)."));
    }
}

bool SemanticController::hasAPIKey() const {
    // Filling the cache emits nothing, since learning the answer is not a change. Later calls
    // return the remembered value until setHasAPIKey() replaces it.
    if (!hasAPIKey_) hasAPIKey_ = EmbeddingSecretStore::load().has_value();
    return *hasAPIKey_;
}

ti::EmbeddingConfiguration SemanticController::configuration() const {
    ti::EmbeddingConfiguration configuration;
    // Exactly "openAI": any other text, "openai" included, is the local server.
    configuration.provider =
        settings_.providerRaw == "openAI" ? ti::EmbeddingProvider::openAI : ti::EmbeddingProvider::ollama;
    configuration.model = settings_.model;
    if (configuration.provider == ti::EmbeddingProvider::openAI) {
        // Read afresh for each client, so a key saved a moment ago is used by the next operation.
        // With the local server the secret store is not touched at all.
        configuration.apiKey = EmbeddingSecretStore::load().value_or(std::string());
    }
    // The trimmed text only decides whether an address was given; if not, the configuration keeps
    // the base address it was created with.
    if (!tessel::core::text::trimBlanksAndNewlines(settings_.baseURL).empty()) {
        configuration.baseURL = settings_.baseURL;  // as stored, blanks at its ends included
    }
    return configuration;
}

// ---- sample ----

std::vector<SemanticController::Rohtext> SemanticController::stichprobe(const URLStore& store, const RowIndex& index,
                                                                      std::int64_t limit) {
    std::vector<Rohtext> sample;
    // Needed because the limit is tested only after a page was added: without this return a limit
    // of 0 would still yield one page.
    if (limit < 1) return sample;
    // The length columns answer "has a title, H1 or description" without building a text, so
    // a crawl with few qualifying rows is walked quickly; texts are read for sampled rows only.
    const auto titles = store.titleLength();
    const auto headings = store.h1Length();
    const auto descriptions = store.metaDescriptionLength();
    // A row beyond the end of a column counts as having no text, so a shorter column is not read
    // out of bounds.
    auto present = [](const auto& column, std::uint32_t row) { return row < column.size() && column[row] > 0; };
    std::unordered_set<std::uint32_t> taken;
    for (const std::uint32_t row : index) {
        if (row >= static_cast<std::uint64_t>(store.count())) continue;
        if (!present(titles, row) && !present(headings, row) && !present(descriptions, row)) continue;
        if (!taken.insert(row).second) continue;  // an index naming a row twice samples it once
        const URLID id{row};
        Rohtext page{id, store.absoluteString(id), store.title(id), {}};
        // The list holds copies of the three texts, in the order they are joined. Title "A", no H1
        // and description "B" give "A B", without a double space.
        for (const std::string& part : {page.title, store.h1(id), store.metaDescription(id)}) {
            if (part.empty()) continue;
            if (!page.text.empty()) page.text += ' ';
            page.text += part;
        }
        if (page.text.empty()) continue;
        sample.push_back(std::move(page));
        // Pages kept are counted, not rows visited. With a limit of 2 and only the second and
        // fourth rows qualifying, the walk covers four rows.
        if (static_cast<std::int64_t>(sample.size()) >= limit) break;
    }
    return sample;
}

// ---- observed state ----

const std::vector<SemanticController::Page>& SemanticController::embeddedPages() const noexcept {
    // Gives callers something to refer to while there are no embeddings. Otherwise the reference
    // points into the current embeddings and should not be held across a replacement.
    static const std::vector<Page> none;
    return embeddings_ ? embeddings_->pages : none;
}

const SemanticController::Page* SemanticController::Embeddings::page(std::string_view identifier) const {
    std::uint32_t raw = 0;
    const char* end = identifier.data() + identifier.size();
    const auto [at, failure] = std::from_chars(identifier.data(), end, raw);
    // The whole identifier has to be a number that fits 32 bits: "12" looks up row 12, while
    // "12a", an empty text or a larger number gives null.
    if (failure != std::errc() || at != end) return nullptr;
    const auto found = pageByRaw.find(raw);
    return found == pageByRaw.end() ? nullptr : &pages[found->second];
}

void SemanticController::setSettings(Settings settings) {
    if (settings == settings_) return;
    // Embeddings made under the old settings stay in place; embed() notices the difference through
    // its cache key the next time an operation runs.
    settings_ = std::move(settings);
    emit settingsChanged();
}

void SemanticController::setHasAPIKey(bool hasAPIKey) {
    // A flag not yet asked for differs from both true and false, so the first assignment emits in
    // either case.
    if (hasAPIKey_ == hasAPIKey) return;
    hasAPIKey_ = hasAPIKey;
    emit hasAPIKeyChanged();
}

void SemanticController::setStatus(std::optional<QString> status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void SemanticController::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    emit queryChanged();
}

void SemanticController::setSearchLimit(std::int64_t limit) {
    if (limit == searchLimit_) return;
    searchLimit_ = limit;
    emit searchLimitChanged();
}

void SemanticController::setClusterThreshold(double threshold) {
    if (threshold == clusterThreshold_) return;
    clusterThreshold_ = threshold;
    emit clusterThresholdChanged();
}

void SemanticController::setEmbeddings(EmbeddingsPtr embeddings) {
    // Compared before the pointer is replaced, because embeddedPages() reads the old one. Equal
    // pages emit nothing, yet the pointer still changes, and running searches and clusterings
    // compare that pointer to see whether their embeddings are still current.
    const bool changed = embeddedPages() != (embeddings ? embeddings->pages : std::vector<Page>{});
    embeddings_ = std::move(embeddings);
    if (changed) emit embeddedPagesChanged();
}

void SemanticController::setBusy(bool busy) {
    if (busy == isBusy_) return;
    isBusy_ = busy;
    emit isBusyChanged();
}

void SemanticController::setProgressDone(std::int64_t done) {
    if (done == progressDone_) return;
    progressDone_ = done;
    emit progressDoneChanged();
}

void SemanticController::setProgressTotal(std::int64_t total) {
    if (total == progressTotal_) return;
    progressTotal_ = total;
    emit progressTotalChanged();
}

void SemanticController::setLastEmbedMS(double ms) {
    if (ms == lastEmbedMS_) return;
    lastEmbedMS_ = ms;
    emit lastEmbedMSChanged();
}

void SemanticController::setSearchResults(std::vector<Match> results) {
    if (results == searchResults_) return;
    searchResults_ = std::move(results);
    emit searchResultsChanged();
}

void SemanticController::setClusters(std::vector<Cluster> clusters) {
    if (clusters == clusters_) return;
    clusters_ = std::move(clusters);
    emit clustersChanged();
}

void SemanticController::setMap(Karte karte) {
    // The nodes tell the map view on every assignment, so it redraws even for an equal map.
    mapNodes_ = std::move(karte.nodes);
    emit mapNodesChanged();
    if (karte.relative != mapRelative_) {
        mapRelative_ = std::move(karte.relative);
        emit mapRelativeChanged();
    }
    if (karte.links != mapLinks_) {
        mapLinks_ = std::move(karte.links);
        emit mapLinksChanged();
    }
}

void SemanticController::clearResults() {
    setEmbeddings(nullptr);
    // Dropped together with the embeddings it describes, so the next operation does not take an
    // emptied state for a finished pass.
    cacheKey_.reset();
    setSearchResults({});
    setClusters({});
    setMap({});
}

void SemanticController::reset() {
    // Whatever runs now belongs to the data set that is going: it is stopped, and its late
    // answers find another epoch and write nothing.
    resetStop_.request_stop();
    // A stop source cannot be taken back once stopped. Without a new one, each later operation
    // would start with a token that already asks it to stop.
    resetStop_ = std::stop_source();
    ++epoch_;
    clearResults();
    setQuery({});
    // The stopped operation finds another epoch and leaves the flag alone, so it has to be cleared
    // here; left set, it would make embed() turn away later passes.
    setBusy(false);
    setProgressDone(0);
    setProgressTotal(0);
    setStatus(std::nullopt);
}

// ---- texts ----

QString SemanticController::millisekunden(double ms) {
    // NaN is not below 1000 and takes the seconds form, as any value from 1000 on.
    const std::string text = ms < 1000 ? tessel::core::printfFormat("%.0f ms", {ms})
                                       : tessel::core::printfFormat("%.1f s", {ms / 1000});
    return QString::fromStdString(text);
}

QString SemanticController::beschreibe(const std::exception_ptr& error) {
    return integrationFailureText(error, QStringLiteral(" (Schlüssel prüfen.)"));
}

}  // namespace pelmora
