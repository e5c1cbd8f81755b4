// The crawl source that crawls a real web site for a window. One source per crawl, run once:
// it maps the window's settings copy and URL limit to one engine configuration, runs a
// CrawlSession with the system transport, the rendering-service client and the spell checker,
// forwards progress, log entries and row batches, and at the end takes the ended session's
// stores over as they are (moved, not copied: the window then holds each row once).
//
// Threads: `run` blocks on the crawl runner's worker. Log entries and row batches are
// forwarded by two threads of the run (joined before `run` returns); they call the callbacks,
// which bring them to the GUI thread. `activeSession()` and `journalDirectory()` may be read
// from the GUI thread during the run (the window pauses and resumes through the session); the
// result fields are written on the worker during the hand-over and read by the window only
// after the run has completed.
//
// Cancellation: the stop token cancels the session at once (items already being fetched
// finish, the journal stays for recovery), stops the forwarding and ends the run with
// CrawlCancelled once the session has ended. While the run lasts, the journal folder is locked
// (JournalFolderLock) so recovery never offers a running crawl's journal.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/InputSource.h>
#include <TesselEngine/PageRenderer.h>
#include <TesselEngine/TextChecker.h>
#include <TesselNet/URLSessionTransport.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSources/CrawlSource.h>

namespace pelmora {

// The renderer one crawl uses and how that crawl ends its use of it. The rendering service is
// shared by the process; `shutdown` ends only this crawl's client and must not block for long
// (the source starts it at the end of the run and does not wait for it).
struct CrawlRenderer {
    std::shared_ptr<tessel::engine::PageRenderer> renderer;
    std::function<void()> shutdown;  // may be empty
};

class LiveCrawlSource final : public CrawlSource {
public:
    // The source's own errors, with the German text the window shows.
    class Failure : public std::exception {
    public:
        enum class Kind : std::uint8_t { badURL, badPattern };

        static Failure badURL(std::string address) { return Failure(Kind::badURL, std::move(address)); }
        static Failure badPattern(std::string pattern) { return Failure(Kind::badPattern, std::move(pattern)); }

        Kind kind() const noexcept { return kind_; }
        // The start address as handed in, or the offending pattern (empty when the scope failed
        // although every pattern compiles).
        const std::string& payload() const noexcept { return payload_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Failure& a, const Failure& b) noexcept {
            return a.kind_ == b.kind_ && a.payload_ == b.payload_;
        }

    private:
        Failure(Kind kind, std::string payload);

        Kind kind_;
        std::string payload_;
        std::string description_;
    };

    // ---- the source's fixed numbers ----
    static constexpr std::int64_t maxBodyBytes = 8'388'608;  // 8 MiB
    static constexpr std::int64_t spellCheckMaxCharacters = 20'000;
    static constexpr std::int64_t screenshotWidth = 1280;
    static constexpr std::int64_t journalInterval = 25'000;  // rows between checkpoints
    static constexpr std::chrono::seconds robotsCacheTTL{3600};
    static constexpr std::int64_t robotsMaxRedirects = 5;
    static constexpr std::int64_t robotsMaxBodyBytes = 512'000;
    static constexpr std::int64_t renderPoolSize = 4;
    static constexpr std::chrono::seconds renderGracePeriod{10};
    static constexpr int maxConnectionsPerHost = 8;
    static constexpr double requestTimeoutSeconds = 20;

    // ---- seams (tests replace them; the defaults are what the application uses) ----

    // What the session is made of; the session factory gets it after the configuration half.
    struct SessionParts {
        tessel::engine::CrawlConfiguration configuration;
        std::shared_ptr<tessel::net::URLSessionTransport> transport;
        std::shared_ptr<tessel::engine::PageRenderer> renderer;        // none with rendering off
        std::shared_ptr<tessel::engine::TextChecker> textChecker;      // none without a language
    };
    using SessionFactory = std::function<std::shared_ptr<tessel::engine::CrawlSession>(SessionParts)>;
    // Called only when rendering is on, with the pool configuration and the grace period.
    using RendererFactory =
        std::function<CrawlRenderer(const tessel::render::RenderPoolConfiguration&, std::chrono::seconds)>;

    struct Environment {
        SessionFactory makeSession;    // empty: a CrawlSession of the parts
        RendererFactory makeRenderer;  // empty: defaultRendererFactory()
        std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock
    };

    // The rendering-service client of the application.
    static RendererFactory defaultRendererFactory();

    LiveCrawlSource(std::int64_t maxURLs, CrawlSettings settings);
    LiveCrawlSource(std::int64_t maxURLs, CrawlSettings settings, Environment environment);
    ~LiveCrawlSource() override;
    LiveCrawlSource(const LiveCrawlSource&) = delete;
    LiveCrawlSource& operator=(const LiveCrawlSource&) = delete;

    std::string displayName() const override { return "Website crawlen"; }

    // Throws Failure (configuration half, before any callback), CrawlKeptInJournal when the
    // hand-over fails, or CrawlCancelled.
    void run(const std::string& startURL, CrawlInto& into, const CrawlCallbacks& callbacks,
             std::stop_token stop) override;

    // ---- read at any time, from any thread ----

    // The running session from its creation until `run` ends; none before and after.
    std::shared_ptr<tessel::engine::CrawlSession> activeSession() const;
    // The run's journal folder, once the configuration half has computed it.
    std::optional<std::string> journalDirectory() const;

    std::int64_t maxURLs() const noexcept { return maxURLs_; }
    const CrawlSettings& settings() const noexcept { return settings_; }

    // ---- results: read after the run has completed ----

    // The transport's text when the client certificate could not be loaded.
    const std::optional<std::string>& clientCertificateFailure() const noexcept { return clientCertificateFailure_; }
    // The adopted stores: the URL store is absent until a run adopts one; the findings are
    // empty and the link graph an empty full-mode graph until then. The window moves them out.
    std::optional<tessel::store::URLStore>& lastStore() noexcept { return lastStore_; }
    tessel::store::PageFindings& lastFindings() noexcept { return lastFindings_; }
    tessel::store::LinkGraph& lastLinkGraph() noexcept { return lastLinkGraph_; }
    const std::vector<tessel::core::NormalizedURL>& lastSitemapURLs() const noexcept { return lastSitemapURLs_; }
    const std::vector<tessel::engine::InputSource::InvalidEntry>& lastSitemapFailures() const noexcept {
        return lastSitemapFailures_;
    }

    // The crawl scope of a start address already normalised for crawling; throws
    // Failure::badPattern (naming the first pattern that does not compile, else empty) when
    // the scope cannot be built.
    tessel::engine::CrawlScope scope(const tessel::core::NormalizedURL& start) const;
    // The engine configuration of that start address and scope; `formLoginPassword` is the
    // secret stored under the form's action address.
    tessel::engine::CrawlConfiguration configuration(const tessel::core::NormalizedURL& start,
                                                     tessel::engine::CrawlScope scope,
                                                     const std::string& journalFolder,
                                                     const std::optional<std::string>& formLoginPassword) const;

    // The origins the server password may be offered to: the start address's, and the same
    // with or without one leading "www.".
    static std::vector<tessel::net::HTTPOrigin> passwordOrigins(const tessel::core::NormalizedURL& start);

    // The toolbar phase of an engine progress value.
    static std::string phase(const tessel::engine::CrawlProgress& progress);

private:
    struct Prepared;
    struct RunGuard;

    void prepare(const std::string& startURL, Prepared& prepared);
    void crawl(Prepared& prepared, const CrawlCallbacks& callbacks, std::stop_token stop);
    void handOver(tessel::engine::CrawlSession& session, tessel::store::LinkGraph::Mode linkGraphMode);
    static std::string keptInJournalText(const std::string& failure,
                                         const std::optional<std::string>& checkpointFailure,
                                         const std::string& journalFolder);
    void setActiveSession(std::shared_ptr<tessel::engine::CrawlSession> session);

    const std::int64_t maxURLs_;
    const CrawlSettings settings_;
    Environment environment_;

    mutable std::mutex mutex_;  // guards the two fields below
    std::shared_ptr<tessel::engine::CrawlSession> activeSession_;
    std::optional<std::string> journalDirectory_;

    std::optional<std::string> clientCertificateFailure_;
    tessel::store::PageFindings lastFindings_;
    tessel::store::LinkGraph lastLinkGraph_{tessel::store::LinkGraph::Mode::full};
    std::optional<tessel::store::URLStore> lastStore_;
    std::vector<tessel::core::NormalizedURL> lastSitemapURLs_;
    std::vector<tessel::engine::InputSource::InvalidEntry> lastSitemapFailures_;
};

}  // namespace pelmora
