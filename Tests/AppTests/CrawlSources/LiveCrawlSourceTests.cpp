// The live crawl source against the generated site on loopback: what reaches the window, the
// hand-over files, the configuration it builds (through a session factory that captures it),
// the failures before anything starts, cancellation and the journal folder claim.
#include <QLocale>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselStore/Snapshot.h>

#include "GeneratedSite.h"
#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include <CrawlSources/JournalFolderLock.h>
#include <CrawlSources/JournalStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <CrawlSettings/FormLoginSecretStore.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using tessel::engine::CrawlConfiguration;
using tessel::engine::CrawlSession;
using tessel::engine::CrawlState;
using tessel::engine::test::GeneratedSiteServer;
using tessel::engine::test::SiteOptions;
using tessel::store::LinkGraph;
using tessel::store::PageFindings;
using tessel::store::URLID;
using tessel::store::URLStore;

using testing::ScopedEnv;

// Runs LiveCrawlSource either as a whole crawl against a GeneratedSiteServer or only up to its
// session factory, and compares what Window collected with what the source holds afterwards. The
// fixture points XDG_DATA_HOME and TMPDIR at fresh folders and swaps the secret backend, so
// journals, temporary files and password reads can be checked in isolation. For the configuration
// tests capture() throws from the factory, which ends the run before any session exists. The
// cancellation and lock tests run the source on a second thread and hold requests at the server,
// so the test decides at which moment it looks.
std::string makeTempFolder() {
    char pattern[] = "/tmp/pelmora-live-source-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made ? made : "";
}

// Everything a run hands to the window, collected from whichever thread calls.
struct Window final : CrawlInto {
    // Guards the three vectors below, since callbacks may come from several threads; edits is
    // atomic and needs no lock.
    std::mutex mutex;
    std::vector<CrawlProgress> progress;
    std::vector<tessel::engine::CrawlLogEntry> log;
    std::vector<URLStore::Incoming> rows;
    std::atomic<int> edits{0};

    // The function is counted but never called, so a source that tried to write into the window's
    // store shows up as a count above zero.
    void edit(std::function<void(URLStore&)>) override { ++edits; }

    // The callbacks capture this, so the window must outlive the run they are passed to.
    CrawlCallbacks callbacks() {
        CrawlCallbacks out;
        out.progress = [this](CrawlProgress value) {
            std::lock_guard lock(mutex);
            progress.push_back(std::move(value));
        };
        out.log = [this](tessel::engine::CrawlLogEntry entry) {
            std::lock_guard lock(mutex);
            log.push_back(std::move(entry));
        };
        out.rows = [this](CrawlRows batch) {
            std::lock_guard lock(mutex);
            for (auto& row : batch) rows.push_back(std::move(row));
        };
        return out;
    }
    // The sum over everything a source can do to the window; zero proves that the run failed
    // before it reached the window in any way.
    std::size_t calls() {
        std::lock_guard lock(mutex);
        return progress.size() + log.size() + rows.size() + static_cast<std::size_t>(edits.load());
    }
};

using testing::quickSettings;
using testing::siteOf;

// Member order matters here: the two folders are created before the ScopedEnv members that take
// their paths, and the backend is swapped only in SetUp, once all members exist.
class LiveCrawlSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is shared by the whole process, so the old one is kept and put back in
        // TearDown; otherwise later tests would read this fixture's secrets.
        previousBackend = FormLoginSecretStore::backend();
        FormLoginSecretStore::setBackend(secrets);
    }
    void TearDown() override {
        FormLoginSecretStore::setBackend(previousBackend);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dataHome, ignored);
        fs::remove_all(temporary, ignored);
    }

    std::string dataHome = makeTempFolder();
    std::string temporary = makeTempFolder();
    ScopedEnv dataEnv{"XDG_DATA_HOME", dataHome};
    ScopedEnv tmpEnv{"TMPDIR", temporary};
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<SecretBackend> previousBackend;
};

// ---- a whole crawl ------------------------------------------------------------------------------

TEST_F(LiveCrawlSourceTest, LoopbackCrawlReachesTheWindowAndItsStoresMoveOverWithoutACopy) {
    GeneratedSiteServer server(siteOf(20));
    // The session as the source makes it, kept here to see what it holds afterwards.
    std::shared_ptr<CrawlSession> made;
    LiveCrawlSource::Environment environment;
    environment.makeSession = [&](LiveCrawlSource::SessionParts parts) {
        // The shared pointer is kept outside the source, so the session can still be examined
        // after the source has let go of it.
        made = std::make_shared<CrawlSession>(std::move(parts.configuration), parts.transport, parts.renderer,
                                              parts.textChecker);
        return made;
    };
    LiveCrawlSource source(50, quickSettings(), environment);
    EXPECT_EQ(source.displayName(), "Website crawlen");
    Window window;
    // The call returns only when the crawl has ended, and a default-constructed stop token can
    // never ask it to stop, so the checks below need no waiting.
    source.run(server.address("/"), window, window.callbacks(), {});

    // Progress: "Verbinde" first, the adoption last, the engine's phases between.
    ASSERT_GE(window.progress.size(), 3u);
    EXPECT_EQ(window.progress.front(), (CrawlProgress{"Verbinde", 0, 50}));
    // The closing value shows the limit of 50 on both sides, not the number of rows in the store.
    EXPECT_EQ(window.progress.back(), (CrawlProgress{"Übernehme Ergebnis", 50, 50}));
    // The entry just before the adoption is the engine's last one, which must already report its
    // finished phase.
    const CrawlProgress& engineLast = window.progress[window.progress.size() - 2];
    EXPECT_EQ(engineLast.phase, "Fertig");
    EXPECT_EQ(engineLast.recordsExpected, 50);

    // One log entry per request the site saw; every row delivered once, in store order.
    EXPECT_EQ(window.log.size(), server.requestCount());
    ASSERT_TRUE(source.lastStore().has_value());
    const URLStore& store = *source.lastStore();
    EXPECT_GE(store.count(), 20);
    // Asserted, not just expected, because the loop below indexes window.rows up to store.count().
    ASSERT_EQ(static_cast<std::int64_t>(window.rows.size()), store.count());
    for (std::int64_t r = 0; r < store.count(); ++r) {
        const URLID id{static_cast<std::uint32_t>(r)};
        // Comparing hash and path at the same index proves order as well as completeness: a
        // swapped, doubled or missing batch would break a pair.
        EXPECT_EQ(window.rows[r].urlHash, store.urlHash()[r]) << r;
        EXPECT_EQ(window.rows[r].path, store.path(id)) << r;
    }
    EXPECT_EQ(source.lastFindings().rowCount(), store.count());
    bool sawRedirect = false;
    bool sawMissing = false;
    for (std::int64_t r = 0; r < store.count(); ++r) {
        // Redirects and missing pages must arrive as rows of their own and not be dropped on the
        // way to the window.
        sawRedirect = sawRedirect || store.statusCode()[r] == 301;
        sawMissing = sawMissing || store.statusCode()[r] == 404;
    }
    EXPECT_TRUE(sawRedirect);
    EXPECT_TRUE(sawMissing);
    EXPECT_GT(source.lastLinkGraph().edgeCount(), 0);
    EXPECT_EQ(source.lastLinkGraph().mode(), LinkGraph::Mode::full);

    // The rows changed hands: the ended session holds none of them any more, and nothing was
    // written to the temporary folder on the way.
    ASSERT_NE(made, nullptr);
    // An empty session next to a filled source shows that the data was moved out; a copy would
    // leave the counts here unchanged.
    EXPECT_EQ(made->withStore([](const URLStore& held) { return held.count(); }), 0);
    EXPECT_EQ(made->withPageFindings([](const PageFindings& held) { return held.rowCount(); }), 0);
    EXPECT_EQ(made->withLinkGraph([](const LinkGraph& held) { return held.edgeCount(); }), 0);
    EXPECT_TRUE(fs::is_empty(temporary));

    EXPECT_EQ(source.activeSession(), nullptr);
    ASSERT_TRUE(source.journalDirectory());
    EXPECT_FALSE(JournalFolderLock::belongsToRunningCrawl(*source.journalDirectory()));
    EXPECT_FALSE(fs::exists(*source.journalDirectory()));  // the empty claim is taken back
    EXPECT_EQ(window.edits.load(), 0);                       // the window's store is not touched
}

TEST_F(LiveCrawlSourceTest, CountedLinkGraphKeepsTheEmptyFullGraph) {
    GeneratedSiteServer server(siteOf(10));
    CrawlSettings settings = quickSettings();
    // Switching the graph off puts the engine in counted mode, yet the source must go on offering
    // a graph in full mode, only without edges.
    settings.linkGraphEnabled = false;
    LiveCrawlSource source(50, settings);
    Window window;
    source.run(server.address("/"), window, window.callbacks(), {});

    EXPECT_EQ(source.lastLinkGraph().mode(), LinkGraph::Mode::full);
    EXPECT_EQ(source.lastLinkGraph().edgeCount(), 0);
    ASSERT_TRUE(source.lastStore());
    EXPECT_GT(source.lastStore()->count(), 0);
    EXPECT_EQ(source.lastFindings().rowCount(), source.lastStore()->count());
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Sitemap entries are queued beside the start address; the click depth is still counted from
// the start address over the links, a redirect target at the depth of its redirect, and an entry
// only the sitemap names one below the start.
TEST_F(LiveCrawlSourceTest, ClickDepthCountsFromTheStartAddressWithSitemapSeeds) {
    SiteOptions options = siteOf(20);
    options.robotsTxt = true;
    options.announcesSitemap = true;  // lists "/", "/orphan.html" and "/p/1.html"
    GeneratedSiteServer server(options);
    CrawlSettings settings = quickSettings();
    settings.seedsFromSitemaps = true;
    LiveCrawlSource source(100, settings);
    Window window;
    source.run(server.address("/"), window, window.callbacks(), {});
    ASSERT_TRUE(source.lastStore());
    const URLStore& store = *source.lastStore();
    // Returns -1 for an address that was not crawled, which matches none of the expected depths
    // and so fails the case.
    const auto depthOf = [&store](const std::string& path) -> int {
        for (std::int64_t r = 0; r < store.count(); ++r) {
            const URLID id{static_cast<std::uint32_t>(r)};
            // The host is compared too, so a row of another host with the same path cannot be
            // taken for the page meant.
            if (store.host(id) == "127.0.0.1" && store.path(id) == path) return store.depth()[id.rawValue];
        }
        return -1;
    };
    struct Case {
        const char* path;
        int depth;
    };
    // "/orphan.html" has no link to it, so it gets 1 from the sitemap rule, not the 0 of a start
    // address. "/p/1.html" is a sitemap entry as well, and its depth of 1 is that of a page one
    // click from the start.
    for (const Case& c : {Case{"/", 0}, Case{"/p/1.html", 1}, Case{"/p/4.html", 2}, Case{"/p/13.html", 3},
                          Case{"/orphan.html", 1}, Case{"/r/new", 1}, Case{"/p/19.html", 1},
                          Case{"/private/more.html", 2}}) {
        EXPECT_EQ(depthOf(c.path), c.depth) << c.path;
    }
}

// ---- failures ------------------------------------------------------------------------------------

TEST_F(LiveCrawlSourceTest, FailuresBeforeTheSessionCallNothingAndCreateNothing) {
    // One bad input with the failure it must give; `expected` checks the typed value and `text`
    // the wording shown to the user.
    struct Case {
        const char* name;
        std::string start;
        std::vector<std::string> include;
        std::vector<std::string> exclude;
        LiveCrawlSource::Failure expected;
        const char* text;
        bool journalSet;
    };
    // In the third case both lists contain a bad pattern. The result names "(", so includes are
    // checked before excludes, and the valid "ok" ahead of it is passed over.
    const std::vector<Case> cases = {
        {"no scheme", "example.org", {}, {}, LiveCrawlSource::Failure::badURL("example.org"),
         "Keine gültige http(s)-Adresse: example.org", false},
        {"ftp", "ftp://example.org/", {}, {}, LiveCrawlSource::Failure::badURL("ftp://example.org/"),
         "Keine gültige http(s)-Adresse: ftp://example.org/", false},
        {"include named first", "https://example.org/", {"ok", "("}, {"["},
         LiveCrawlSource::Failure::badPattern("("),
         "Kein gültiger regulärer Ausdruck in den Crawl-Einstellungen: (", false},
        {"exclude", "https://example.org/", {"^/a"}, {"*x"}, LiveCrawlSource::Failure::badPattern("*x"),
         "Kein gültiger regulärer Ausdruck in den Crawl-Einstellungen: *x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool sessionMade = false;
        LiveCrawlSource::Environment environment;
        environment.makeSession = [&](LiveCrawlSource::SessionParts) -> std::shared_ptr<CrawlSession> {
            // The flag alone decides the check; returning null is enough because no case may get
            // as far as this factory.
            sessionMade = true;
            return nullptr;
        };
        CrawlSettings settings = quickSettings();
        settings.includePatterns = c.include;
        settings.excludePatterns = c.exclude;
        LiveCrawlSource source(50, settings, environment);
        Window window;
        try {
            source.run(c.start, window, window.callbacks(), {});
            // Reached only if run() returned normally. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const LiveCrawlSource::Failure& failure) {
            EXPECT_EQ(failure, c.expected);
            EXPECT_STREQ(failure.what(), c.text);
        }
        EXPECT_EQ(window.calls(), 0u);
        EXPECT_FALSE(sessionMade);
        EXPECT_EQ(source.journalDirectory().has_value(), c.journalSet);
        EXPECT_EQ(source.activeSession(), nullptr);
        // Neither the application's data folder nor a journal may appear, so a mistyped address
        // leaves no trace on disk.
        EXPECT_FALSE(fs::exists(fs::path(dataHome) / "Pelmora"));
        // Input is validated before passwords are looked up, so a bad address or pattern never
        // touches the secret store.
        EXPECT_EQ(secrets->calls(), 0);
    }
}

TEST_F(LiveCrawlSourceTest, UnwritableTemporaryFolderDoesNotStopTheHandOver) {
    GeneratedSiteServer server(siteOf(8));
    const std::string blocker = temporary + "/file";
    std::ofstream(blocker) << "x";
    // Root ignores permission bits, so the folder lies below a regular file instead.
    ScopedEnv below("TMPDIR", blocker + "/sub");
    LiveCrawlSource source(50, quickSettings());
    Window window;
    source.run(server.address("/"), window, window.callbacks(), {});

    // The stores move over in memory: every row crawled arrives, the journal goes, nothing is
    // left for recovery and nothing was created beside the blocker.
    EXPECT_EQ(window.progress.back(), (CrawlProgress{"Übernehme Ergebnis", 50, 50}));
    ASSERT_TRUE(source.lastStore());
    // Compared with the rows the window received rather than with a fixed number, so the check
    // does not depend on how many pages the generated site has.
    EXPECT_EQ(source.lastStore()->count(), static_cast<std::int64_t>(window.rows.size()));
    EXPECT_GT(source.lastStore()->count(), 0);
    EXPECT_EQ(source.activeSession(), nullptr);
    ASSERT_TRUE(source.journalDirectory());
    EXPECT_FALSE(fs::exists(*source.journalDirectory()));
    EXPECT_TRUE(JournalStore::abandoned().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 1);  // the blocker
}

TEST_F(LiveCrawlSourceTest, SuccessfulHandOverRemovesTheJournal) {
    GeneratedSiteServer server(siteOf(8));
    LiveCrawlSource source(50, quickSettings());
    Window window;
    source.run(server.address("/"), window, window.callbacks(), {});
    ASSERT_TRUE(source.lastStore());
    ASSERT_TRUE(source.journalDirectory());
    // The folder is gone, not just unlisted: the data now lives in the source, and a journal left
    // behind would be offered for recovery.
    EXPECT_FALSE(fs::exists(*source.journalDirectory()));
    EXPECT_TRUE(JournalStore::abandoned().empty());
}

// ---- the configuration half ---------------------------------------------------------------------

// Runs the configuration half and captures what the session would be made of.
struct Captured {
    // Stays empty if the run failed before it reached the session factory, so tests assert it
    // before reading the configuration.
    std::optional<LiveCrawlSource::SessionParts> parts;
    std::vector<std::pair<tessel::render::RenderPoolConfiguration, std::chrono::seconds>> pools;
    bool shutdownStarted = false;
};

// A type of its own, so the EXPECT_THROW in capture() cannot be satisfied by some other failure of
// the run.
struct CaptureStop {};

// Stands in for a real renderer so that no pool is started; should a page ever be rendered, the
// exception makes that visible.
class RefusingRenderer final : public tessel::engine::PageRenderer {
public:
    using PageRenderer::render;
    tessel::engine::RenderedPage render(const std::string&, const tessel::core::NormalizedURL&,
                                        const std::vector<tessel::engine::JavaScriptSnippet>&,
                                        std::optional<std::int64_t>, bool) override {
        throw std::runtime_error("no renderer in this test");
    }
};

// Runs the source up to the session factory and returns what it was about to build. If keep is not
// null, ownership of the source passes to the caller, who has to delete it.
Captured capture(const CrawlSettings& settings, const std::string& start, LiveCrawlSource** keep = nullptr) {
    Captured out;
    LiveCrawlSource::Environment environment;
    environment.makeSession = [&](LiveCrawlSource::SessionParts parts) -> std::shared_ptr<CrawlSession> {
        // The parts are stored before the throw, so they outlive the unwinding of run().
        out.parts.emplace(std::move(parts));
        throw CaptureStop{};
    };
    // Records the pool settings and the grace period, then hands back a stub whose shutdown
    // function only sets a flag.
    environment.makeRenderer = [&](const tessel::render::RenderPoolConfiguration& pool, std::chrono::seconds grace) {
        out.pools.emplace_back(pool, grace);
        return CrawlRenderer{std::make_shared<RefusingRenderer>(), [&] { out.shutdownStarted = true; }};
    };
    // A fixed clock makes the journal folder name predictable, so a test can compute the same name
    // by itself.
    environment.now = [] { return std::chrono::system_clock::from_time_t(1'700'000'000); };
    auto source = std::make_unique<LiveCrawlSource>(50, settings, environment);
    Window window;
    EXPECT_THROW(source->run(start, window, window.callbacks(), {}), CaptureStop);
    // Building the configuration must stay invisible: not even the first progress value may be
    // sent before the session exists.
    EXPECT_EQ(window.calls(), 0u);
    EXPECT_EQ(source->activeSession(), nullptr);
    if (keep != nullptr) *keep = source.release();
    return out;
}

TEST_F(LiveCrawlSourceTest, ConfigurationTakesTheSettingsAndTheSourceConstants) {
    // The fields set here differ from what the constants below cover, so the test shows both
    // halves: settings that are passed through and values the source fixes itself.
    CrawlSettings settings;
    settings.politenessDelayMS = 250;
    settings.fetchesAssets = false;
    settings.robotsEnabled = true;
    settings.robotsProductToken = "Spinne";
    settings.checksImageSizes = true;
    settings.spellCheckLanguage = "de";
    settings.warcPath = "/tmp/x.warc";
    LiveCrawlSource* raw = nullptr;
    const Captured captured = capture(settings, "https://www.beispiel.de/", &raw);
    // Takes ownership of the pointer released by capture(), so the source is destroyed at the end
    // of the test.
    std::unique_ptr<LiveCrawlSource> source(raw);
    ASSERT_TRUE(captured.parts);
    const CrawlConfiguration& c = captured.parts->configuration;

    ASSERT_EQ(c.seeds.size(), 1u);
    EXPECT_EQ(c.seeds[0].absoluteString(), "https://www.beispiel.de/");
    EXPECT_EQ(c.mode, tessel::engine::CrawlMode::spider);
    EXPECT_EQ(c.workerCount(), CrawlConfiguration::recommendedWorkerCount());
    // The setting is in milliseconds and the engine's value in seconds, so 250 becomes 0.25.
    EXPECT_DOUBLE_EQ(c.politenessDelay.count(), 0.25);
    EXPECT_EQ(c.userAgent, CrawlConfiguration::defaultUserAgent);
    EXPECT_TRUE(c.additionalHeaders.empty());
    EXPECT_EQ(c.maxBodyBytes, 8'388'608);
    EXPECT_FALSE(c.fetchesAssets);
    EXPECT_TRUE(c.priority.isBreadthFirst());
    EXPECT_TRUE(c.robotsPolicy.enabled);
    EXPECT_EQ(c.robotsPolicy.productToken, "Spinne");
    EXPECT_EQ(c.robotsPolicy.fetchUserAgent, tessel::net::URLSessionTransport::defaultUserAgent);
    // robots.txt is fetched with the transport's own user agent while pages use the crawl's; this
    // line keeps the two from being merged by accident.
    EXPECT_NE(c.robotsPolicy.fetchUserAgent, c.userAgent);
    EXPECT_EQ(c.robotsPolicy.cacheTTL, std::chrono::seconds(3600));
    EXPECT_EQ(c.robotsPolicy.maxRedirects, 5);
    EXPECT_EQ(c.robotsPolicy.maxBodyBytes, 512'000);
    EXPECT_FALSE(c.respectsRobotsInListMode);
    EXPECT_EQ(c.renderingMode, tessel::engine::RenderingMode::off);
    EXPECT_EQ(c.renderingSparseThreshold, tessel::engine::RenderingSparseThreshold::standard());
    EXPECT_EQ(c.linkGraphMode, LinkGraph::Mode::full);
    EXPECT_TRUE(c.checksImageSizes);
    EXPECT_EQ(c.spellCheckLanguage, "de");
    EXPECT_EQ(c.spellCheckMaxCharacters, 20'000);
    EXPECT_FALSE(c.screenshotDirectory);
    EXPECT_EQ(c.screenshotWidth, 1280);
    EXPECT_EQ(c.warcPath, "/tmp/x.warc");
    EXPECT_EQ(c.journalInterval, 25'000);
    EXPECT_EQ(c.scope.maxURLs, 50);
    EXPECT_EQ(c.scope.maxDepth, 16);
    // Built from the same start address and the same clock value as in capture(), so the names
    // agree only if the source uses exactly these two inputs.
    const std::string folder = JournalStore::directory("https://www.beispiel.de/",
                                                       std::chrono::system_clock::from_time_t(1'700'000'000));
    EXPECT_EQ(c.journalDirectory, folder);
    EXPECT_EQ(source->journalDirectory(), folder);
    EXPECT_FALSE(fs::exists(folder));  // claimed only when the session starts

    // Collaborators: the transport of the crawl's user agent, a checker, no renderer.
    ASSERT_TRUE(captured.parts->transport);
    EXPECT_EQ(captured.parts->transport->maxConnectionsPerHost(), 8);
    EXPECT_TRUE(captured.parts->textChecker);
    // Rendering is off in these settings, so there must be no renderer, and the pool factory must
    // not have been called either.
    EXPECT_FALSE(captured.parts->renderer);
    EXPECT_TRUE(captured.pools.empty());
}

TEST_F(LiveCrawlSourceTest, ConfigurationTableOfEdgeValues) {
    using Check = std::function<void(const Captured&)>;
    // `change` edits freshly constructed settings and `check` looks at the captured result, so no
    // case inherits a value from the one before.
    struct Case {
        const char* name;
        std::function<void(CrawlSettings&)> change;
        Check check;
    };
    // Builds a check for one depth. The inner lambda copies `expected`, since the parameter is
    // gone by the time the check runs.
    const auto depth = [](int expected) {
        return [expected](const Captured& c) { EXPECT_EQ(c.parts->configuration.scope.maxDepth, expected); };
    };
    const auto pool = [](const Captured& c) {
        // A failed ASSERT leaves only this lambda, which is enough to keep the lines below from
        // indexing an empty vector.
        ASSERT_EQ(c.pools.size(), 1u);
        EXPECT_EQ(c.pools[0].first.poolSize, 4);
        EXPECT_EQ(c.pools[0].first.defaultBudget, tessel::render::RenderBudget::defaultBudget());
        EXPECT_EQ(c.pools[0].first.userAgent, tessel::render::RenderPoolConfiguration::defaultUserAgent);
        EXPECT_EQ(c.pools[0].second, std::chrono::seconds(10));
        EXPECT_TRUE(c.parts->renderer);
        // The run ended early: the pool's shutdown was started all the same.
        EXPECT_TRUE(c.shutdownStarted);
    };
    // Depth is clamped to 0 through 255: -3 becomes 0, 1000 becomes 255, and 255 itself stays. The
    // delay is not clamped, so -40 ms goes on as -0.04 s.
    const std::vector<Case> cases = {
        {"depth -3", [](CrawlSettings& s) { s.maxDepth = -3; }, depth(0)},
        {"depth 1000", [](CrawlSettings& s) { s.maxDepth = 1000; }, depth(255)},
        {"depth 255", [](CrawlSettings& s) { s.maxDepth = 255; }, depth(255)},
        {"language empty", [](CrawlSettings& s) { s.spellCheckLanguage = ""; },
         [](const Captured& c) {
             // An empty language means no spell checking, so both the setting and the checker are
             // absent.
             EXPECT_FALSE(c.parts->configuration.spellCheckLanguage);
             EXPECT_FALSE(c.parts->textChecker);
         }},
        {"language one space", [](CrawlSettings& s) { s.spellCheckLanguage = " "; },
         [](const Captured& c) {
             // Only the empty string switches checking off; a single space is not trimmed and
             // still gets a checker.
             EXPECT_EQ(c.parts->configuration.spellCheckLanguage, " ");
             EXPECT_TRUE(c.parts->textChecker);
         }},
        {"screenshots of spaces", [](CrawlSettings& s) { s.screenshotDirectory = "  "; },
         [](const Captured& c) { EXPECT_EQ(c.parts->configuration.screenshotDirectory, "  "); }},
        {"rendering when sparse", [](CrawlSettings& s) { s.renderingMode = CrawlSettings::RenderingModeSetting::whenSparse; },
         [&](const Captured& c) {
             EXPECT_EQ(c.parts->configuration.renderingMode, tessel::engine::RenderingMode::whenSparse);
             pool(c);
         }},
        {"rendering always", [](CrawlSettings& s) { s.renderingMode = CrawlSettings::RenderingModeSetting::always; },
         [&](const Captured& c) {
             EXPECT_EQ(c.parts->configuration.renderingMode, tessel::engine::RenderingMode::always);
             pool(c);
         }},
        {"sparse thresholds", [](CrawlSettings& s) { s.renderingSparseMaxLinks = 7; s.renderingSparseMaxWords = 90; },
         [](const Captured& c) {
             EXPECT_EQ(c.parts->configuration.renderingSparseThreshold,
                       (tessel::engine::RenderingSparseThreshold{7, 90}));
         }},
        {"link graph off", [](CrawlSettings& s) { s.linkGraphEnabled = false; },
         [](const Captured& c) { EXPECT_EQ(c.parts->configuration.linkGraphMode, LinkGraph::Mode::counted); }},
        {"no delay", [](CrawlSettings& s) { s.politenessDelayMS = 0; },
         [](const Captured& c) { EXPECT_EQ(c.parts->configuration.politenessDelay.count(), 0.0); }},
        {"negative delay passed on", [](CrawlSettings& s) { s.politenessDelayMS = -40; },
         [](const Captured& c) { EXPECT_DOUBLE_EQ(c.parts->configuration.politenessDelay.count(), -0.04); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrawlSettings settings;
        c.change(settings);
        const Captured captured = capture(settings, "https://beispiel.de/");
        // Asserted before the check runs, because the checks dereference the optional without
        // testing it.
        ASSERT_TRUE(captured.parts);
        c.check(captured);
    }
}

TEST_F(LiveCrawlSourceTest, PasswordsAreReadOnEveryRunAndOfferedOnlyToTheStartOrigins) {
    // The keys follow three patterns: kind, host and user for the server password, kind, host and
    // path for the certificate, and the bare action address for the form login.
    secrets->store(std::string(FormLoginSecretStore::service), "httpauth:www.beispiel.de:anna", "geheim");
    secrets->store(std::string(FormLoginSecretStore::service), "p12:www.beispiel.de:/k.p12", "p12-geheim");
    secrets->store(std::string(FormLoginSecretStore::service), "https://www.beispiel.de/login", "form");
    CrawlSettings settings;
    settings.httpAuth.username = "anna";
    settings.httpAuth.clientCertificatePath = "/k.p12";
    settings.formLogin.enabled = true;
    settings.formLogin.actionURL = "https://www.beispiel.de/login";
    settings.formLogin.username = "anna";

    // Authentication off: both server passwords are still read, and nothing is offered.
    const int before = secrets->calls();
    const Captured off = capture(settings, "https://www.beispiel.de/");
    // Counted as a difference, so calls made before this run, such as the setup above, do not
    // matter.
    EXPECT_EQ(secrets->calls() - before, 3);  // form, server, certificate
    ASSERT_TRUE(off.parts);
    EXPECT_FALSE(off.parts->transport->authentication().username);
    ASSERT_TRUE(off.parts->configuration.formLogin);
    // The form login has its own switch, so its password is filled in although server
    // authentication is off.
    EXPECT_EQ(off.parts->configuration.formLogin->fields.at("password"), "form");

    settings.httpAuth.enabled = true;
    // A second run with a new source reads the store again, so a password changed between two runs
    // takes effect.
    const Captured on = capture(settings, "https://www.beispiel.de/");
    const auto& auth = on.parts->transport->authentication();
    EXPECT_EQ(auth.username, "anna");
    EXPECT_EQ(auth.password, "geheim");
    EXPECT_EQ(auth.clientCertificatePassword, "p12-geheim");
    EXPECT_EQ(auth.passwordOrigins, (std::vector<tessel::net::HTTPOrigin>{{"https", "www.beispiel.de", 443},
                                                                          {"https", "beispiel.de", 443}}));

    struct Origins {
        const char* start;
        std::vector<tessel::net::HTTPOrigin> expected;
    };
    for (const Origins& o : std::vector<Origins>{
             {"http://beispiel.de:8080/a", {{"http", "beispiel.de", 8080}, {"http", "www.beispiel.de", 8080}}},
             {"https://WWW.Beispiel.de", {{"https", "www.beispiel.de", 443}, {"https", "beispiel.de", 443}}},
             {"https://shop.beispiel.de/", {{"https", "shop.beispiel.de", 443}, {"https", "www.shop.beispiel.de", 443}}},
         }) {
        SCOPED_TRACE(o.start);
        const auto url = tessel::core::URLNormalizer::normalize(o.start, tessel::core::NormalizationPolicy::crawl());
        EXPECT_EQ(LiveCrawlSource::passwordOrigins(url), o.expected);
    }
}

TEST(LiveCrawlSourcePhase, PhaseFollowsTheEngineState) {
    struct Case {
        CrawlState state;
        std::int64_t fetched;
        double elapsed;
        std::int64_t pending;
        const char* expected;
    };
    // The rate is fetched divided by elapsed seconds, so 10 in 4 s is 2.5 and prints as 2. With
    // zero elapsed time the rate is shown as 0 instead of dividing by it.
    for (const Case& c : std::vector<Case>{
             {CrawlState::idle, 0, 0, 0, "Bereit"},
             {CrawlState::running, 10, 4, 7, "Crawlt — 2 URLs/s, 7 offen"},  // 2.5 printed as printf does
             {CrawlState::running, 7, 2, 0, "Crawlt — 4 URLs/s, 0 offen"},   // 3.5 to even
             {CrawlState::running, 12, 0, 3, "Crawlt — 0 URLs/s, 3 offen"},
             {CrawlState::running, 2'000'000, 1, 1'234'567, "Crawlt — 2.000.000 URLs/s, 1.234.567 offen"},  // German
             {CrawlState::paused, 5, 1, 1, "Angehalten"},
             {CrawlState::finished, 5, 1, 0, "Fertig"},
             {CrawlState::cancelled, 5, 1, 0, "Abgebrochen"},
         }) {
        tessel::engine::CrawlProgress progress;
        progress.state = c.state;
        progress.fetched = c.fetched;
        progress.elapsedSeconds = c.elapsed;
        progress.frontier.pending = c.pending;
        // The grouping points must be the same under each default locale, so the phase text cannot
        // depend on the machine's language.
        for (const char* locale : {"C", "en_US", "de_DE"}) {
            QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
            EXPECT_EQ(LiveCrawlSource::phase(progress), c.expected) << locale;
        }
        // The default locale belongs to the whole process, so it is set to a known value again
        // before other code runs.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
}

// ---- cancellation and the journal claim ---------------------------------------------------------

TEST_F(LiveCrawlSourceTest, CancelStopsTheSessionAndFetchesNothingBeyondTheItemsInFlight) {
    GeneratedSiteServer server(siteOf(300));
    // With requests held at the server the crawl cannot finish by itself before the cancel, and
    // the 300 pages leave plenty that must stay unfetched.
    server.holdAfter(6);
    LiveCrawlSource source(10'000, quickSettings());
    Window window;
    std::stop_source stop;
    std::exception_ptr error;
    // run() blocks, so it needs its own thread. The exception is caught inside because one that
    // escaped a thread function would end the process; `error` is read only after join().
    std::thread worker([&] {
        try {
            source.run(server.address("/"), window, window.callbacks(), stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
    });
    ASSERT_TRUE(server.waitForHeld(1, std::chrono::seconds(60)));
    // An engine progress value after "Verbinde": the run reads the session's progress now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(window.mutex);
            // The lock is needed because the worker may be appending at this moment. The loop
            // gives up at the deadline without failing; the size is asserted again at the end.
            if (window.progress.size() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken while the run is active, since the source drops its session on the way out and the
    // state is checked again after the join.
    const std::shared_ptr<CrawlSession> session = source.activeSession();
    ASSERT_NE(session, nullptr);

    // Callbacks registered on the token run inside request_stop() on this thread, so the session
    // can already be cancelled when the call returns.
    stop.request_stop();
    const std::size_t requestsAtCancel = server.requestCount();
    EXPECT_EQ(session->currentState(), CrawlState::cancelled);  // cancelled on the spot, not at the end
    // Opened only after the state check, which shows that the cancellation did not wait for the
    // held requests to be answered.
    server.release();
    worker.join();

    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CrawlCancelled);
    EXPECT_EQ(session->currentState(), CrawlState::cancelled);
    // Every worker may finish the one item it had past the gate; nothing more is fetched.
    const auto workers = static_cast<std::size_t>(CrawlConfiguration::recommendedWorkerCount());
    // A bound rather than an exact count, because how many workers were already past the gate
    // depends on timing.
    EXPECT_LE(server.requestCount(), requestsAtCancel + workers);
    EXPECT_LT(server.requestCount(), 60u);
    EXPECT_EQ(source.activeSession(), nullptr);
    // A cancelled run hands nothing over: no store is kept, and the loop below makes sure the
    // adoption phase was never announced.
    EXPECT_FALSE(source.lastStore());
    EXPECT_TRUE(fs::is_empty(temporary));
    ASSERT_GE(window.progress.size(), 2u);
    for (const CrawlProgress& p : window.progress) EXPECT_NE(p.phase, "Übernehme Ergebnis");
}

TEST_F(LiveCrawlSourceTest, JournalFolderIsLockedWhileTheCrawlRuns) {
    GeneratedSiteServer server(siteOf(30));
    // The gate is closed before the run starts, so even the first request waits and the crawl
    // stays active during all the checks.
    server.hold();
    LiveCrawlSource source(50, quickSettings());
    Window window;
    std::thread worker([&] { source.run(server.address("/"), window, window.callbacks(), {}); });
    // A held request proves that the session has started, and with it that the folder has been
    // claimed.
    ASSERT_TRUE(server.waitForHeld(1, std::chrono::seconds(60)));
    const std::optional<std::string> folder = source.journalDirectory();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(*folder));
    // Only the owner has access, since a journal holds crawl data. Masking with perms::all leaves
    // out everything but the permission, set-id and sticky bits.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(JournalFolderLock::belongsToRunningCrawl(*folder));
    // A flock lock belongs to the open file description, so a second open() of the folder
    // conflicts with the crawl's lock even within the same process.
    const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Tells a lock held by someone else apart from other errors, such as a bad descriptor.
    EXPECT_EQ(errno, EWOULDBLOCK);
    std::ofstream(*folder + "/marker") << "x";  // not the claim's to remove

    server.release();
    worker.join();
    // The descriptor that was refused earlier gets the lock now, so it was the crawl that held it,
    // and it let go when it ended.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_FALSE(JournalFolderLock::belongsToRunningCrawl(*folder));
}

TEST(JournalFolderLock, SecondClaimFailsAndAnEmptyFolderGoesWithTheLock) {
    const std::string root = makeTempFolder();
    // Neither "a" nor "b" exists yet, so acquire() has to create the parent folder as well.
    const std::string folder = root + "/a/b";
    {
        JournalFolderLock first = JournalFolderLock::acquire(folder);
        ASSERT_TRUE(first.isHeld());
        EXPECT_TRUE(JournalFolderLock::belongsToRunningCrawl(folder));
        const JournalFolderLock second = JournalFolderLock::acquire(folder);
        EXPECT_FALSE(second.isHeld());
        // The claim travels with the object: after the move the new owner holds it, and the folder
        // has not been unlocked in between.
        JournalFolderLock moved = std::move(first);
        EXPECT_TRUE(moved.isHeld());
        EXPECT_TRUE(JournalFolderLock::belongsToRunningCrawl(folder));
    }
    // Only the claimed folder goes with the lock; its parent stays, although it is empty and was
    // created by the same call.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(root + "/a"));
    EXPECT_FALSE(JournalFolderLock::belongsToRunningCrawl(folder));
    // An empty path gives a lock that is not held instead of an exception, so isHeld() is the one
    // thing a caller has to test.
    EXPECT_FALSE(JournalFolderLock::acquire("").isHeld());
    std::ofstream(root + "/plain") << "x";
    // A folder cannot be created below a regular file, and this failure is reported through
    // isHeld() too.
    EXPECT_FALSE(JournalFolderLock::acquire(root + "/plain/sub").isHeld());
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace pelmora
