// Crawls started from the window: synthetic and loopback live crawls from start to end, the
// status texts and summaries, cancelling (also the tail of a cancelled crawl), pause, the live
// refreshes, profiles and the plans run by the scheduling loop. Pauses go through a manual
// timer and clock; only the crawl's worker and the loopback server run in real time.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselNet/Clock.h>
#include <TesselStore/URLStore.h>

#include "TesselEngineTests/GeneratedSite.h"
#include "TesselNetTests/Support.h"
#include <QAbstractItemModelTester>
#include <TesselExport/ExportColumn.h>
#include <TesselExport/ExportSink.h>
#include <TesselExport/LinkReports.h>
#include <TesselExport/LookerStudioExport.h>
#include <TesselExport/PageFindingsReports.h>
#include <TesselExport/StructuralReports.h>
#include <TesselExport/TableExporter.h>
#include <DataGrid/URLTableController.h>
#include <Export/ExportCoordinator.h>
#include <CrawlLog/CrawlLogModel.h>
#include <array>
#include <map>
#include "LoopbackCrawlSupport.h"
#include "AppTestSupport.h"
#include <System/CrawlNotifier.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <TesselStore/PathTree.h>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Window/MainWindowModel.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <Overview/LinkMapCard.h>
#include <Structure/StructureController.h>
#include <Common/DisplayFormat.h>
#include <Common/ManualTaskTimer.h>
#include <Common/Preferences.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Window/WindowOperations.h>
#include <Updates/CrawlWache.h>
#include <System/ScriptingBridge.h>
#include "WindowTestSupport.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::engine::CrawlState;
using tessel::engine::test::GeneratedSiteServer;
using tessel::engine::test::SiteOptions;
using tessel::store::URLStore;

// A notifier that records what would be posted and answers as told: at once, or only when the
// test calls answer().
class RecordingNotifier final : public CrawlNotifier {
public:
    struct Post {
        QString title;
        QString body;
    };

    // The post is recorded in either mode before any answer is given. With holdAnswers set, the
    // callback waits in pending until the test calls answer(); otherwise it is answered through
    // the event loop.
    void notify(const QString& title, const QString& body, std::function<void(bool)> done) override {
        posts.push_back({title, body});
        if (holdAnswers) {
            pending.push_back(std::move(done));
            return;
        }
        // The queued call runs after notify() has returned, so the model meets an asynchronous
        // answer. The flag is read at that moment, so a change made in between still counts. With
        // this object as context, the call is dropped if the notifier is destroyed first.
        QMetaObject::invokeMethod(this, [this, done = std::move(done)] { done(accepts); }, Qt::QueuedConnection);
    }

    // An empty reason: refused without one known.
    void refuse(const QString& reason) {
        // Two things change together: the flag makes later callbacks report a failed delivery, and
        // the availability is where the reason goes, which the model's fallback status can then
        // quote.
        accepts = false;
        if (reason.isEmpty()) {
            setAvailability(Availability::unknown, std::nullopt);
        } else {
            setAvailability(Availability::unavailable, reason);
        }
    }
    void answer(bool delivered) {
        // The list is emptied before the first callback runs. A callback that leads to another
        // notify() therefore adds to a fresh list, not to the one being walked, and a second
        // answer() does not repeat old answers.
        for (auto& done : std::exchange(pending, {})) done(delivered);
    }

    bool accepts = true;
    // Set this before the crawl ends when a test needs the answer to arrive late, for instance
    // after a newer crawl has finished.
    bool holdAnswers = false;
    std::vector<Post> posts;
    std::vector<std::function<void(bool)>> pending;
};

using pelmora::testing::NoGreenService;

// A window's model without its view, together with the manual time and the recording notifier it
// was given. The model stands last, so it is destroyed before the fixture's own references to the
// timer, clock and notifier are dropped.
struct Window {
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<MainWindowModel> model;

    Window() {
        // The timer gets the same clock object as the environment below, so waiting and reading
        // the time inside the model refer to one time. Two separate clocks could drift apart while
        // a test advances one of them.
        timer->setClock(clock);
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.clock = clock;
        environment.notifier = notifier;
        model = std::make_unique<MainWindowModel>(environment);
    }

    // Runs the event loop and moves the manual time on in small steps until `done` holds.
    bool settle(const std::function<bool()>& done, int timeoutMs = 60000) {
        // The result is false when the limit passes first. One test uses that on purpose: it
        // passes a condition that cannot hold and a limit of 300 to give late work room to arrive,
        // and ignores the result.
        return testing::settleWithManualTime(*timer, done, timeoutMs);
    }
    // Progress is set as soon as startCrawl() returns, so this may be called directly afterwards.
    // Before any start it is true at once and proves nothing. It moves manual time on, which the
    // evaluation pause needs in order to end.
    bool crawlEnded() {
        return settle([this] { return !model->crawlProgress(); });
    }
    // Manual time is deliberately left standing here. The pause at the start of the evaluation
    // then cannot run out, and the model stays in the phase while the test looks at it; settle()
    // could run past it.
    bool inPhase(const std::string& phase) {
        return testing::waitUntil(
            [this, &phase] { return model->crawlProgress() && model->crawlProgress()->phase == phase; }, 60000);
    }
};

using testing::quickSettings;
using testing::siteOf;

// Members are built in the order they stand, so the data home and the green-hosting replacement
// are in place before the model is made, and they outlive it when the fixture is destroyed.
class CrawlStartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dataHome.isValid()); }

    testing::TemporaryDataHome dataHome;  // the live crawls' journals
    NoGreenService noGreenService;
    Window w;
};

// ---- synthetic and live crawls from start to end ----

TEST_F(CrawlStartTest, SyntheticCrawlGrowsTheGridKeepsTheStatusEmptyAndEndsWithTheRebuild) {
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(1000);
    // An older status is set first, so the empty status seen during the crawl shows that the start
    // cleared it and not merely that nothing was ever written.
    m.setLastOperation(QStringLiteral("vorher"));
    QSignalSpy grid(&m, &MainWindowModel::indexChanged);

    m.startCrawl(true);
    ASSERT_TRUE(m.crawlProgress());
    EXPECT_EQ(*m.crawlProgress(), (CrawlProgress{"Starte", 0, 1000}));
    EXPECT_FALSE(m.screenshotDirectory());

    // From here on the crawl rests in its pause, because nothing moves the manual timer. Rows are
    // complete but not yet evaluated, which is why the grid is full while counts and overview
    // still read zero.
    ASSERT_TRUE(w.inPhase("Werte aus"));
    // The generator's batches are never trimmed: at least the requested rows arrive.
    const std::int64_t rows = m.store()->count();
    ASSERT_GE(rows, 1000);
    // The total has changed from the planned 1000 to the rows that really arrived, so both figures
    // are equal even when the generator's last batch overshoots.
    EXPECT_EQ(*m.crawlProgress(), (CrawlProgress{"Werte aus", rows, rows}));
    EXPECT_EQ(m.lastOperation(), QString());
    EXPECT_EQ(m.index().count(), rows);  // the grid grew with the reports
    EXPECT_GE(grid.count(), 2);
    EXPECT_EQ(m.counts().total, 0);  // counted only once the crawl is evaluated
    EXPECT_EQ(m.overview().total, 0);

    ASSERT_TRUE(w.crawlEnded());
    const QString grouped = QLocale().toString(static_cast<qlonglong>(rows));
    // Guards the check that follows: at least 1000 rows need a separator, and a dot shows that the
    // default locale groups the German way. Without it the status comparison would say nothing
    // about grouping.
    EXPECT_TRUE(grouped.contains(QLatin1Char('.')));
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgeschlossen \u00B7 ") + grouped +
                                             QStringLiteral(" Zeilen \u00B7 ")))
        << m.lastOperation().toStdString();
    EXPECT_EQ(m.counts().total, rows);
    EXPECT_FALSE(m.liveSource());
    // The crawl was started with notification requested, yet a synthetic crawl posts nothing.
    EXPECT_TRUE(w.notifier->posts.empty());
}

// The window is first filled by a synthetic crawl, so that the later zero counts prove the rows
// were cleared. The live start then fails on its empty address, and the failure has to arrive as a
// status, without a notification.
TEST_F(CrawlStartTest, LiveCrawlWithAnEmptyAddressClearsTheRowsAndReportsTheSourcesMessage) {
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(40);
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    ASSERT_GE(m.store()->count(), 40);

    m.setMode(MainWindowModel::Mode::live);
    m.setStartURL(QString());
    CrawlSettings settings = CrawlSettings::defaults();
    settings.screenshotDirectory = "/tmp/bilder";
    m.crawlSettingsStore().setSettings(settings);
    // This only tells the interface whether to offer the start. startCrawl() does not stop on it:
    // the call below still runs and ends with the source's own error.
    EXPECT_FALSE(m.canStartCrawl());
    QSignalSpy texts(&m, &MainWindowModel::lastOperationChanged);
    m.startCrawl(true);
    // The directory is taken from the settings during startCrawl() itself, so it is already set
    // before the event loop runs and before the crawl fails.
    EXPECT_EQ(m.screenshotDirectory(), std::optional<QString>(QStringLiteral("/tmp/bilder")));
    ASSERT_TRUE(w.crawlEnded());

    // The expected text is built from the source's own exception, so the test checks that the
    // message is passed on and does not depend on its wording.
    const QString failure = QStringLiteral("Crawl fehlgeschlagen: ") +
                            QString::fromUtf8(LiveCrawlSource::Failure::badURL("").what());
    EXPECT_EQ(m.lastOperation(), failure);
    ASSERT_GE(texts.count(), 2);
    // The settings summary is replaced by the failure before the crawl ends, so it can be seen
    // only in the recorded signals and no longer in lastOperation().
    EXPECT_TRUE(texts.at(0).at(0).toString().startsWith(QStringLiteral("Crawl mit")));  // the settings first
    EXPECT_EQ(m.store()->count(), 0);
    EXPECT_EQ(m.index().count(), 0);
    EXPECT_TRUE(w.notifier->posts.empty());
}

// startCrawl() does its preparation at once but leaves the crawl itself to a task on the event
// loop. Between start and cancel no events are processed here, so the test sees the preparation
// alone: normalised address, progress and source, but the old rows.
TEST_F(CrawlStartTest, AnAddressWithoutSchemeIsNormalisedBeforeTheTaskRunsAndACancelBeforeItBeginsChangesNothing) {
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(10);
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    // The pointer is kept besides the row count. Comparing both later shows that the store was
    // neither exchanged for a new one nor emptied in place.
    const auto before = m.store();
    const std::int64_t rowsBefore = before->count();

    m.setMode(MainWindowModel::Mode::live);
    m.setStartURL(QStringLiteral("beispiel.de"));
    EXPECT_TRUE(m.canStartCrawl());
    m.setPlannedRecords(777);
    m.startCrawl(true);
    EXPECT_EQ(m.startURL(), QStringLiteral("https://beispiel.de/"));
    EXPECT_EQ(*m.crawlProgress(), (CrawlProgress{"Starte", 0, 777}));
    ASSERT_TRUE(m.liveSource());
    EXPECT_EQ(m.liveSource()->maxURLs(), 777);

    m.cancelCrawl();
    EXPECT_FALSE(m.crawlProgress());
    // Gives the cancelled task its chance to run. Without this the store would be unchanged in any
    // case, and the check would hold even if the cancel did nothing.
    testing::pumpEvents(20);
    EXPECT_EQ(m.store(), before);  // the task never began
    EXPECT_EQ(m.store()->count(), rowsBefore);
}

TEST_F(CrawlStartTest, LoopbackCrawlIsTakenOverEvaluatedAndAnnounced) {
    GeneratedSiteServer server(siteOf(20));
    MainWindowModel& m = *w.model;
    const CrawlSettings settings = quickSettings();
    m.crawlSettingsStore().setSettings(settings);
    m.setStartURL(QString::fromStdString(server.address("/")));

    m.startCrawl(true);
    // Later edits do not reach the running crawl.
    m.crawlSettingsStore().setSettings(CrawlSettings::defaults());
    ASSERT_TRUE(m.liveSource());
    // The source carries the settings from the moment of the start, although the settings store
    // already holds the defaults again. A running crawl works on its own copy.
    EXPECT_EQ(m.liveSource()->settings(), settings);

    ASSERT_TRUE(w.crawlEnded());
    ASSERT_GT(m.store()->count(), 15);
    EXPECT_EQ(m.counts().total, m.store()->count());
    ASSERT_EQ(w.notifier->posts.size(), 1u);
    EXPECT_EQ(w.notifier->posts[0].title, QStringLiteral("Crawl abgeschlossen"));
    EXPECT_EQ(w.notifier->posts[0].body, m.crawlResultSummary());
    // The notifier's answer arrives through the event loop, so it is awaited before the status is
    // read. A refused post would have changed the text to "Crawl abgeschlossen: " with a colon;
    // the middle dot shows that the rebuild's status stayed.
    testing::pumpEvents(20);
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgeschlossen \u00B7 "))) << m.lastOperation().toStdString();
}

// Sitemap entries are queued beside the start address, yet the overview's depth chart starts at
// the start address alone, and the page only the sitemap names is an orphan one click down.
TEST_F(CrawlStartTest, WithSitemapSeedsTheOverviewCountsClickDepthFromTheStartAddress) {
    SiteOptions options = siteOf(20);
    options.robotsTxt = true;
    options.announcesSitemap = true;  // lists "/", "/orphan.html" and "/p/1.html"
    GeneratedSiteServer server(options);
    MainWindowModel& m = *w.model;
    CrawlSettings settings = quickSettings();
    settings.seedsFromSitemaps = true;
    m.crawlSettingsStore().setSettings(settings);
    m.setStartURL(QString::fromStdString(server.address("/")));
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());

    const OverviewStats& overview = m.overview();
    ASSERT_GE(overview.depthHistogram.size(), 3u);
    EXPECT_EQ(overview.depthHistogram[0].count, 1);  // "/" only
    const URLStore& store = *m.store();
    // Zero is a valid row, so minus one stands for "not found" and the later check is for zero or
    // more.
    std::int64_t orphanRow = -1;
    for (std::int64_t r = 0; r < store.count(); ++r) {
        if (store.path(tessel::store::URLID{static_cast<std::uint32_t>(r)}) == "/orphan.html") orphanRow = r;
    }
    ASSERT_GE(orphanRow, 0);
    // The page was queued as a seed like the start address, yet its stored depth is one. That
    // keeps it out of the first bar of the histogram, which must hold the start address alone.
    EXPECT_EQ(store.depth()[static_cast<std::size_t>(orphanRow)], 1);
    EXPECT_GE(overview.orphans, 1);
}

// The link map on screen while a crawl runs draws the crawl's links once it has ended, on its
// first build, without another presentation being picked first.
TEST_F(CrawlStartTest, TheLinkMapShownDuringACrawlDrawsTheCrawlsLinksWhenItEnds) {
    GeneratedSiteServer server(siteOf(20));
    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(server.address("/")));
    // The card is created and shown before the crawl starts, while there are no links to draw.
    // What it shows in the end must therefore come from reacting to the crawl's end, not from a
    // first build made afterwards.
    LinkMapCard card(m, Binding<QString>{});
    card.resize(900, 700);
    card.show();
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    const LinkMapCache& cache = m.linkMapCache();
    // Both conditions are needed: "not loading" also holds before a build has begun, and the nodes
    // show that one has delivered something.
    ASSERT_TRUE(w.settle([&] { return !cache.isLoading() && !cache.map().nodes.empty(); }));
    // Confirms that the crawl produced links at all. Otherwise a map without connections in the
    // next checks could be correct.
    ASSERT_TRUE(m.linkGraph() && m.linkGraph()->edgeCount() > 0);
    EXPECT_FALSE(cache.map().undirected().empty());
    EXPECT_EQ(card.mapView()->map(), cache.map());
    EXPECT_TRUE(card.summary().contains(QStringLiteral(" Verbindungen"))) << card.summary().toStdString();
}

TEST_F(CrawlStartTest, TheGreenHostingCheckRunsOnlyAfterTheCrawlHasEnded) {
    // A green-hosting service that answers nothing until released.
    GeneratedSiteServer green(siteOf(8));
    green.hold();
    // The address must point at the local server before the crawl starts, so that the check goes
    // there and its requests can be counted.
    Preferences().setString(Preferences::greenCheckBaseURLKey,
                            QString::fromStdString(green.address("/api/v3/greencheck")));
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(30);
    // Filled on the first change to "no progress" and then left alone. The count is taken inside
    // the signal because the check may send its request right after the end, before crawlEnded()
    // returns.
    std::optional<std::size_t> requestsAtEnd;
    QObject::connect(&m, &MainWindowModel::crawlProgressChanged, [&] {
        if (!m.crawlProgress() && !requestsAtEnd) requestsAtEnd = green.requestCount();
    });
    m.startCrawl(true);
    ASSERT_TRUE(w.crawlEnded());
    EXPECT_EQ(requestsAtEnd, std::optional<std::size_t>(0));  // not one request before the end
    // The zero above would also hold if the check never ran. A request now waiting at the server
    // shows that it does run, after the crawl.
    EXPECT_TRUE(green.waitForHeld(1, std::chrono::seconds(30)));
    green.release();
}

// ---- the structure views while a crawl appends ----

TEST_F(CrawlStartTest, StructureRequestedDuringACrawlIsBuiltBetweenAppendsAndReplacedByTheAdoptedOne) {
    GeneratedSiteServer server(siteOf(30));
    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(server.address("/")));
    // The server withholds its answers after eight, so the crawl has some rows but cannot finish
    // while the structure is requested and built.
    server.holdAfter(8);
    m.startCrawl(false);
    ASSERT_TRUE(w.settle([&] { return m.store()->count() >= 3; }));
    // The crawl still appends to the window's store: its readers stay on this thread.
    EXPECT_TRUE(m.isStoreGrowing());
    bool built = false;
    // The callback reports that the tree is ready. The build runs while the event loop is being
    // served, so the test has to wait for it instead of reading the tree straight away.
    m.loadStructureIfNeeded([&] { built = true; });
    ASSERT_TRUE(w.settle([&] { return built; }));
    ASSERT_NE(m.structureController().tree(), nullptr);
    // Kept for a comparison by identity after the crawl: the adopted data set must have a tree of
    // its own, not the one made from the growing store.
    const auto duringCrawl = m.structureController().tree();
    EXPECT_EQ(duringCrawl->urlCount(tessel::store::PathTree::root), m.store()->count());

    server.release();
    ASSERT_TRUE(w.crawlEnded());
    EXPECT_FALSE(m.isStoreGrowing());
    // The adopted data set has its own tree, over all its rows.
    ASSERT_NE(m.structureController().tree(), nullptr);
    EXPECT_NE(m.structureController().tree(), duringCrawl);
    EXPECT_EQ(m.structureController().tree()->urlCount(tessel::store::PathTree::root), m.store()->count());
    EXPECT_TRUE(m.structureController().duplicatesLoaded());
}

// ---- the tail of a cancelled crawl and cancelling the engine ----

TEST_F(CrawlStartTest, CrawlCancelledAfterItsSourceReturnedNeitherSetsProgressNorPostsAfterANewStart) {
    GeneratedSiteServer server(siteOf(12));
    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(server.address("/")));
    m.startCrawl(true);
    // The source has returned and its rows are here, but the evaluation has not started.
    // Cancelling at this point leaves a tail that continues only when manual time moves, which
    // happens later inside crawlEnded().
    ASSERT_TRUE(w.inPhase("Werte aus"));  // the 50 ms pause runs on the manual timer
    const std::int64_t oldRows = m.store()->count();

    m.cancelCrawl();
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(100);
    // Collects each progress from the cancel onwards. The old crawl would betray itself by its row
    // count: the small site gives far fewer rows than the hundred or more of the synthetic crawl.
    std::vector<CrawlProgress> seen;
    QObject::connect(&m, &MainWindowModel::crawlProgressChanged, [&] {
        if (m.crawlProgress()) seen.push_back(*m.crawlProgress());
    });
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());

    // The new crawl was started without notification, so a post could come only from the cancelled
    // one, which had asked for it.
    EXPECT_TRUE(w.notifier->posts.empty());
    for (const CrawlProgress& p : seen) {
        EXPECT_NE(p.recordsWritten, oldRows) << p.phase;
    }
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgeschlossen \u00B7 ") +
                                             MainWindowModel::formatCount(m.store()->count()) + QStringLiteral(" Zeilen")))
        << m.lastOperation().toStdString();
}

// The crawl's counts and overview are made on a worker after its pause; a data set adopted
// meanwhile keeps its own figures, phase and status: nothing of the crawl lands on it.
TEST_F(CrawlStartTest, ADataSetAdoptedWhileTheCrawlIsEvaluatedOnItsWorkerGetsNothingOfTheCrawl) {
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(1000);
    m.startCrawl(false);
    ASSERT_TRUE(w.inPhase("Werte aus"));
    ASSERT_GE(m.store()->count(), 1000);
    w.timer->advance(MainWindowModel::evaluationPause);  // the evaluation's worker starts here

    auto store = std::make_shared<tessel::store::URLStore>();
    auto findings = std::make_shared<tessel::store::PageFindings>();
    // Three rows are easy to tell from the crawl's thousand or more. The findings get one row for
    // each store row, so that both are parallel, as a finished crawl would deliver them.
    for (int i = 0; i < 3; ++i) {
        tessel::store::URLStore::Incoming row;
        row.host = "bestand.test";
        row.path = "/seite-" + std::to_string(i);
        row.statusCode = 200;
        row.flags = tessel::store::URLFlags::isHTML;
        store->append(row);
        findings->appendRow({});
    }
    m.adoptCrawl(store, findings, std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full), {},
                 {}, QStringLiteral("Bestand"));
    // Recording starts after the data set is adopted, so the crawl's own "Werte aus" from before
    // is not in the list, and any such entry is a late landing. A dash stands for a change to no
    // progress.
    std::vector<std::string> phases;
    QObject::connect(&m, &MainWindowModel::crawlProgressChanged, [&] {
        phases.push_back(m.crawlProgress() ? m.crawlProgress()->phase : "-");
    });
    ASSERT_TRUE(w.crawlEnded());
    w.settle([] { return false; }, 300);  // room for a late landing of the crawl's worker

    EXPECT_EQ(m.store(), store);
    EXPECT_EQ(m.counts().total, 3);
    EXPECT_EQ(m.overview().total, 3);
    EXPECT_EQ(m.index().count(), 3);
    EXPECT_FALSE(m.crawlProgress());
    for (const std::string& phase : phases) EXPECT_NE(phase, "Werte aus");
    EXPECT_FALSE(m.lastOperation().startsWith(QStringLiteral("Crawl abgeschlossen"))) << m.lastOperation().toStdString();
}

TEST_F(CrawlStartTest, LateAnswerOfAnOldCrawlsNotificationLeavesTheNewerCrawlsStatusAlone) {
    GeneratedSiteServer server(siteOf(10));
    MainWindowModel& m = *w.model;
    // Has to be set before the crawl ends, because the notifier decides between holding and
    // answering at the time of the post.
    w.notifier->holdAnswers = true;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(server.address("/")));
    m.startCrawl(true);
    // Waits for the post itself and not just for the end of the progress, since an answer can be
    // given late only once its callback is held. The next check shows that the window already
    // counts as idle meanwhile.
    ASSERT_TRUE(w.settle([&] { return !w.notifier->pending.empty(); }));
    EXPECT_FALSE(m.crawlProgress());

    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(30);
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    const QString status = m.lastOperation();
    // A refusal is the interesting answer, because it is the one that writes a fallback status.
    // answer() calls the callback directly, so the status can be compared on the next line without
    // pumping events.
    w.notifier->answer(false);
    EXPECT_EQ(m.lastOperation(), status);
}

TEST_F(CrawlStartTest, PauseResumeAndCancelReachTheLoopbackSessionAndTheJournalStays) {
    GeneratedSiteServer server(siteOf(300));
    // With 300 pages and answers withheld after six, the crawl cannot end by itself while it is
    // being paused, resumed and cancelled.
    server.holdAfter(6);
    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(server.address("/")));
    m.startCrawl(true);
    // The test keeps its own reference, because the model lets go of the source on cancel and the
    // source must still be watched until its session has ended.
    const std::shared_ptr<LiveCrawlSource> source = m.liveSource();
    ASSERT_TRUE(source);
    // The session appears only after the source has begun its work. A held request in addition
    // shows that the crawl is in the middle of fetching.
    ASSERT_TRUE(testing::waitUntil([&] { return source->activeSession() && server.heldCount() > 0; }, 60000));
    const std::shared_ptr<tessel::engine::CrawlSession> session = source->activeSession();
    // A crawl this small writes no checkpoint of its own; one stands in for it. A crawl that
    // completes removes its journal folder, a cancelled one must keep it.
    ASSERT_TRUE(source->journalDirectory());
    const std::filesystem::path checkpoint = std::filesystem::path(*source->journalDirectory()) / "g0-manifest.json";
    ASSERT_TRUE(std::filesystem::is_directory(*source->journalDirectory()));
    { std::ofstream(checkpoint) << "{}"; }

    m.togglePauseCrawl();
    EXPECT_TRUE(m.isCrawlPaused());
    EXPECT_EQ(session->currentState(), CrawlState::paused);
    m.togglePauseCrawl();
    EXPECT_FALSE(m.isCrawlPaused());
    EXPECT_EQ(session->currentState(), CrawlState::running);

    // The crawl is cancelled while paused, which is the harder case: the session must leave the
    // pause to end as cancelled, and the model must not go on reporting a pause.
    m.togglePauseCrawl();
    m.cancelCrawl();
    EXPECT_FALSE(m.crawlProgress());
    EXPECT_FALSE(m.isCrawlPaused());
    EXPECT_FALSE(m.liveSource());
    // The sidebar counts the rows the grid shows, and the window says the crawl was cancelled.
    EXPECT_EQ(m.counts().total, m.store()->count());
    EXPECT_EQ(m.overview().total, m.store()->count());
    EXPECT_EQ(m.controller().rowCount(), m.store()->count());
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgebrochen: "))) << m.lastOperation().toStdString();
    // The rows stay unevaluated, and the window says so rather than show zeros as findings.
    // "1 URL" or "12 URLs": how many the crawl got before the cancel depends on the machine.
    EXPECT_TRUE(m.lastOperation().endsWith(
        displayURLCount(m.store()->count()) +
        QStringLiteral(" bis dahin gecrawlt, nicht ausgewertet (ohne Verlinkung und verwaiste Seiten)")))
        << m.lastOperation().toStdString();
    // The model is reset at once, but the session reaches its final state in its own time. The
    // requests are counted after that, so the later comparison starts from a cancelled session.
    ASSERT_TRUE(testing::waitUntil([&] { return session->currentState() == CrawlState::cancelled; }));
    const std::size_t requestsAtCancel = server.requestCount();
    server.release();
    ASSERT_TRUE(testing::waitUntil([&] { return source->activeSession() == nullptr; }, 60000));
    testing::pumpEvents(50);

    // Each worker may already have been committed to one more request when the cancel arrived.
    // With eight workers, for example, up to eight requests beyond the count are accepted; more
    // would mean that the crawl went on.
    const auto workers = static_cast<std::size_t>(tessel::engine::CrawlConfiguration::recommendedWorkerCount());
    EXPECT_LE(server.requestCount(), requestsAtCancel + workers);
    EXPECT_EQ(session->currentState(), CrawlState::cancelled);
    // Checked after the source has let go of its session, so clean-up that would have removed the
    // journal folder has had its turn.
    EXPECT_TRUE(std::filesystem::exists(checkpoint));
    EXPECT_FALSE(m.crawlProgress());
    EXPECT_FALSE(m.lastOperation().startsWith(QStringLiteral("Crawl fehlgeschlagen")));
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgebrochen: "))) << m.lastOperation().toStdString();
    EXPECT_TRUE(w.notifier->posts.empty());
}

TEST_F(CrawlStartTest, AStartAddressThatFetchesNothingEndsAsAFailureWithTheTransportsReason) {
    // Bound but never listened on: every connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed structure leaves the port at zero, which asks the system to pick a free one.
    // getsockname() then reads back which port that was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    m.startCrawl(true);
    // The socket stays open until the crawl has ended. It keeps the port occupied, so no other
    // process can start listening there and turn the refused connection into an answer.
    ASSERT_TRUE(w.crawlEnded());
    ::close(fd);
    // The address that failed still gets its row. A failed crawl can therefore not be recognised
    // by an empty store; the model has to look at why nothing was fetched.
    ASSERT_EQ(m.store()->count(), 1);
    ASSERT_GE(m.crawlLog().count(), 1u);
    const auto reason = m.crawlFailureReason();
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_TRUE(m.crawlResultSummary().startsWith(QStringLiteral("Crawl fehlgeschlagen: "))) << m.crawlResultSummary().toStdString();
    EXPECT_TRUE(m.crawlResultSummary().contains(*reason));
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl fehlgeschlagen: "))) << m.lastOperation().toStdString();
    // A failed crawl is announced too, under its own title, where a synthetic one or an address
    // refused by the source posts nothing.
    ASSERT_EQ(w.notifier->posts.size(), 1u);
    EXPECT_EQ(w.notifier->posts[0].title, QStringLiteral("Crawl fehlgeschlagen"));
    // The crawl log's address keeps the port the user typed.
    EXPECT_EQ(m.crawlLog().at(0).port, port);
}

TEST_F(CrawlStartTest, TheWindowsOperationsStartAndCancelTheModelsCrawl) {
    MainWindowModel& m = *w.model;
    CrawlSettingsStoresHost host(m.crawlSettingsStore(), m.profileStore(), m.problemRuleStore());
    ModelWindowOperations operations(m, host);
    m.setMode(MainWindowModel::Mode::synthetic);
    // Large enough that the generator is still at work when the first rows are seen and the cancel
    // follows.
    m.setPlannedRecords(200'000);
    operations.startCrawl(true);
    ASSERT_TRUE(m.crawlProgress());
    ASSERT_TRUE(testing::waitUntil([&] { return m.store()->count() > 0; }));
    operations.cancelCrawl();
    EXPECT_FALSE(m.crawlProgress());
    // Batches already on their way get time to be handled before the rows are counted. The second
    // pump further down then shows that the count has come to rest.
    testing::pumpEvents(100);
    const std::int64_t rows = m.store()->count();
    EXPECT_LT(rows, 200'000);  // stopped, and the rows so far stay without evaluation
    // ... but the sidebar counts the rows the grid shows, and the status says what happened.
    EXPECT_EQ(m.counts().total, rows);
    EXPECT_TRUE(m.lastOperation().startsWith(QStringLiteral("Crawl abgebrochen: "))) << m.lastOperation().toStdString();
    testing::pumpEvents(100);
    EXPECT_EQ(m.store()->count(), rows);
    EXPECT_FALSE(m.crawlProgress());
}

TEST_F(CrawlStartTest, PauseWithoutALiveSessionDoesNothing) {
    MainWindowModel& m = *w.model;
    m.setMode(MainWindowModel::Mode::synthetic);
    m.setPlannedRecords(10);
    m.startCrawl(false);
    // The crawl is running here, but a synthetic one has no session to pause. The toggle must not
    // leave the model claiming a pause that nothing would end.
    m.togglePauseCrawl();
    EXPECT_FALSE(m.isCrawlPaused());
    ASSERT_TRUE(w.crawlEnded());
}

// ---- live refreshes ----

URLStore::Incoming row(int i) {
    URLStore::Incoming incoming;
    incoming.host = "shop.test";
    incoming.path = "/seite-" + std::to_string(i);
    // Even numbers answer 200 and odd ones 404, so four rows in sequence hold two of each.
    incoming.statusCode = i % 2 == 0 ? 200 : 404;
    incoming.flags = tessel::store::URLFlags::isHTML;
    return incoming;
}

TEST_F(CrawlStartTest, LiveAggregatesAreRecomputedAtMostEveryQuarterSecond) {
    MainWindowModel& m = *w.model;
    for (int i = 0; i < 4; ++i) m.store()->append(row(i));
    // The first refresh computes at once, since there is no earlier one to keep a distance from.
    // It also starts the interval that the next calls are measured against.
    m.refreshLiveAggregates();
    EXPECT_EQ(m.overview().total, 4);

    for (int i = 4; i < 8; ++i) m.store()->append(row(i));
    w.clock->advance(100ms);
    m.refreshLiveAggregates();
    EXPECT_EQ(m.overview().total, 4);  // too soon

    // 300 ms have now passed since the refresh that counted, more than the 250 ms limit. The call
    // refused at 100 ms must not have restarted the interval, or only 200 ms would have passed and
    // the total would stay at four.
    w.clock->advance(200ms);
    m.refreshLiveAggregates();
    EXPECT_EQ(m.overview().total, 8);
    EXPECT_EQ(m.counts().total, 8);
}

TEST_F(CrawlStartTest, LiveIndexShowsAllRowsInCrawlOrderOrTheSelectedFilterAndKeepsTheSelection) {
    MainWindowModel& m = *w.model;
    for (int i = 0; i < 6; ++i) m.store()->append(row(i));
    m.refreshLiveIndex();
    ASSERT_EQ(m.index().count(), 6);
    // The grid reports a position, while the model remembers the id of the row there. That is why
    // the selection can survive a refresh that lengthens the index.
    m.gridSelectionChanged(2);
    const auto selected = m.selectedID();
    ASSERT_TRUE(selected);

    m.store()->append(row(6));
    m.refreshLiveIndex();
    EXPECT_EQ(m.index().count(), 7);
    EXPECT_EQ(m.selectedID(), selected);
    // Without a filter the index is the identity: position i holds id i, the order in which rows
    // were appended.
    for (std::int64_t i = 0; i < 7; ++i) EXPECT_EQ(m.index().ids()[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i));

    // Among the paths "/seite-0" to "/seite-6" exactly one contains this text. With ten more rows
    // "/seite-10" and its followers would match as well.
    m.setSearchText(QStringLiteral("seite-1"));
    m.refreshLiveIndex();
    EXPECT_EQ(m.index().count(), 1);
}

// ---- texts ----

// A first real crawl as a new user makes it: a small site with relative hreflang, links to
// another site and to a closed port, images with and without alt text and a noindex page. The
// grid, the reports and the exports must agree with what the site holds.
TEST_F(CrawlStartTest, ASmallLoopbackSiteGivesTheRightFiguresInGridReportsAndExports) {
    tessel::net::test::LoopbackServer server;
    const int closed = tessel::net::test::closedPort();
    std::string other;  // the other loopback host; its port is known once the server runs
    const auto html = [](httplib::Response& res, const std::string& body) { res.set_content(body, "text/html; charset=utf-8"); };
    // The relative "en.html" resolves to the same address from "/" and from "/en.html", so both
    // pages name the same set of alternates, including themselves. The report checked below must
    // therefore find no missing self-reference.
    const std::string alternates = "<link rel=\"alternate\" hreflang=\"de\" href=\"/\">"
                                   "<link rel=\"alternate\" hreflang=\"en\" href=\"en.html\">"
                                   "<link rel=\"alternate\" hreflang=\"x-default\" href=\"/\">";
    // The handler captures by reference because the other host's address is filled in after the
    // server has its port. Captured by value, the link would be built from an empty host.
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
        html(res, "<html><head><title>Über Größe</title>" + alternates + "</head><body><h1>Grüße</h1>"
                  "<a href=\"/en.html\">EN</a><a href=\"/noindex.html\">Intern</a>"
                  "<a href=\"" + other + "/extern\">Partner</a>"
                  "<a href=\"http://127.0.0.1:" + std::to_string(closed) + "/weg\">Tot</a>"
                  "<img src=\"/a.png\" alt=\"Logo\"><img src=\"/b.png\"></body></html>");
    });
    server.server().Get("/en.html", [&](const httplib::Request&, httplib::Response& res) {
        html(res, "<html><head><title>About</title>" + alternates + "</head><body><a href=\"/\">Home</a>"
                  "<img src=\"/a.png\" alt=\"Logo\"></body></html>");
    });
    server.server().Get("/noindex.html", [&](const httplib::Request&, httplib::Response& res) {
        html(res, "<html><head><title>Intern</title><meta name=\"robots\" content=\"noindex\"></head>"
                  "<body><a href=\"/\">Home</a></body></html>");
    });
    // The page of the other host links further on. The crawler should fetch this page to check it
    // but not follow its links, so "/tiefer" must not become a row.
    server.server().Get("/extern", [&](const httplib::Request&, httplib::Response& res) {
        html(res, "<html><head><title>Partner</title></head><body><a href=\"/tiefer\">Tiefer</a></body></html>");
    });
    for (const char* image : {"/a.png", "/b.png"}) {
        server.server().Get(image, [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
        });
    }
    server.start();
    other = "http://localhost:" + std::to_string(server.port());
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());

    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(own + "/"));
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    const URLStore& store = *m.store();

    std::map<std::string, tessel::store::URLID> rows;
    for (std::int64_t r = 0; r < store.count(); ++r) {
        const tessel::store::URLID id{static_cast<std::uint32_t>(r)};
        rows[store.absoluteString(id)] = id;
    }
    // Six rows of the site, the other site's page and the closed port; nothing beyond them.
    const std::string closedURL = "http://127.0.0.1:" + std::to_string(closed) + "/weg";
    // Five addresses under the start host, the partner page and the closed port make seven, the
    // number count() must give below. Seven matches plus that count leave no room for an
    // unexpected row.
    for (const std::string& url : {own + "/", own + "/en.html", own + "/noindex.html", own + "/a.png", own + "/b.png",
                                   other + "/extern", closedURL}) {
        EXPECT_TRUE(rows.contains(url)) << url;
    }
    EXPECT_EQ(store.count(), 7);
    EXPECT_FALSE(rows.contains(other + "/tiefer"));
    ASSERT_TRUE(rows.contains(closedURL));
    const tessel::store::URLID dead = rows.at(closedURL);
    EXPECT_NE(store.failure(dead), tessel::store::FetchFailure::none);
    // The dead link has the same host as the site and differs only in its port, and it still
    // counts as external.
    EXPECT_TRUE(store.flags()[dead.rawValue].contains(tessel::store::URLFlags::external));
    const tessel::store::URLID home = rows.at(own + "/");

    // The grid: lengths in characters, external links counted once the metrics are loaded.
    bool loaded = false;
    m.loadGridMetrics([&] { loaded = true; });
    ASSERT_TRUE(w.settle([&] { return loaded; }));
    URLTableController& grid = m.controller();
    // Checks the grid model's consistency while it is being read. In warning mode a violation is
    // logged and does not end the test.
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The grid is addressed by position and not by id, so the start page's position is looked up
    // in the index first.
    int homePosition = -1;
    for (int position = 0; position < grid.rowCount(); ++position) {
        if (m.index()[position] == home) homePosition = position;
    }
    ASSERT_GE(homePosition, 0);
    const auto cell = [&](URLTableController::Column column) {
        return grid.data(grid.index(homePosition, static_cast<int>(column))).toString();
    };
    // "Über Größe" has ten characters but thirteen bytes in UTF-8, and "Grüße" has five characters
    // in seven bytes. The values 10 and 5 therefore show that characters are counted.
    EXPECT_EQ(cell(URLTableController::Column::titleLength), "10");
    EXPECT_EQ(cell(URLTableController::Column::h1Length), "5");
    // The two are the partner page and the link to the closed port.
    EXPECT_EQ(cell(URLTableController::Column::externalOutlinks), "2");
    // The seven targets are two internal pages, the partner page, the closed port, two images and
    // the start page itself, which the alternates name. "/en.html" appears as a link and as an
    // alternate but counts once.
    EXPECT_EQ(cell(URLTableController::Column::uniqueOutlinks), "7");

    // The reports.
    const auto context = ExportCoordinator::makeContext(m.store(), m.index(), m.pageFindings(), m.linkGraph());
    const auto withoutAlt = tessel::exporting::ImagesWithoutAltTextReport::rows(context);
    ASSERT_EQ(withoutAlt.size(), 1u);
    // "/a.png" has an alternative text on both pages that show it, so the image without one on the
    // start page is the single row expected.
    EXPECT_EQ(withoutAlt[0], (tessel::exporting::ReportRow{own + "/", own + "/b.png"}));
    for (const auto& row : tessel::exporting::HreflangIssuesReport::rows(context)) {
        EXPECT_NE(row.at(2), "Kein Selbstverweis") << row.at(0);
    }
    const auto dashboard = tessel::exporting::LookerStudioExport::rows(context, std::chrono::system_clock::now());
    std::map<std::string, std::string> indexable;
    // Cell 1 of a row is the address and cell 15 the indexable column. Looking up an address that
    // has no row yields an empty text, which equals neither "Ja" nor "Nein", so a lacking row
    // fails the checks.
    for (const auto& row : dashboard) indexable[row.at(1)] = row.at(15);
    EXPECT_EQ(indexable[own + "/"], "Ja");
    EXPECT_EQ(indexable[own + "/en.html"], "Ja");
    EXPECT_EQ(indexable[own + "/noindex.html"], "Nein");
    EXPECT_EQ(indexable[own + "/a.png"], "Nein");
    EXPECT_EQ(indexable[closedURL], "Nein");

    // The full table as JSON: numbers are numbers.
    tessel::exporting::StringExportSink sink;
    const std::array<tessel::exporting::ExportColumn, 3> columns{tessel::exporting::ExportColumn::url,
                                                                 tessel::exporting::ExportColumn::statusCode,
                                                                 tessel::exporting::ExportColumn::titleLength};
    // The row index holds just the start page, so the output is short enough to compare as a
    // whole. Status and title length have to appear without quotation marks.
    tessel::exporting::TableExporter::writeStoreTable(tessel::exporting::TableFormat::json, columns, store,
                                                      tessel::store::RowIndex({home.rawValue}), sink);
    EXPECT_EQ(sink.text(), "[\n  {\"URL\":\"" + own + "/\",\"Status\":200,\"Titellänge\":10}\n]\n");

    // The crawl log names the crawled port.
    bool logged = false;
    for (std::size_t i = 0; i < m.crawlLog().count(); ++i) {
        if (m.crawlLog().at(i).port == server.port()) logged = true;
    }
    EXPECT_TRUE(logged);
}

// Another site's pages are checked, not counted as the site's: neither its 200 page among the
// indexable ones nor its 404 among the pages without keywords or with a shared title.
TEST_F(CrawlStartTest, AnotherSitesPagesCountNeitherAsIndexableNorInContentRules) {
    // One server plays both sites through its two loopback names. Each route exists under either
    // name; the links on the start page decide which address is crawled, so "/weg" is reached only
    // as a page of the other host.
    tessel::net::test::LoopbackServer server;
    std::string other;  // the other loopback host; its port is known once the server runs
    const auto html = [](httplib::Response& res, const std::string& title, const std::string& body = {}) {
        res.set_content("<html><head><title>" + title + "</title></head><body>" + body + "</body></html>",
                        "text/html; charset=utf-8");
    };
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
        html(res, "Start", "<a href=\"/a\">A</a><a href=\"/fehlt\">Fehlt</a><a href=\"" + other +
                               "/partner\">Partner</a><a href=\"" + other + "/weg\">Weg</a>");
    });
    server.server().Get("/a", [&](const httplib::Request&, httplib::Response& res) { html(res, "Seite A"); });
    // One missing page on each site, with the same title. The own one shows that error pages stay
    // out of the content rules, the other that this also holds for pages outside the site.
    for (const char* missing : {"/fehlt", "/weg"}) {
        server.server().Get(missing, [&](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            html(res, "404 Not Found");
        });
    }
    server.server().Get("/partner", [&](const httplib::Request&, httplib::Response& res) { html(res, "Partner"); });
    server.start();
    other = "http://localhost:" + std::to_string(server.port());
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());

    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setStartURL(QString::fromStdString(own + "/"));
    m.startCrawl(false);
    ASSERT_TRUE(w.crawlEnded());
    const URLStore& store = *m.store();
    std::map<std::string, std::uint32_t> rows;
    for (std::int64_t r = 0; r < store.count(); ++r) {
        rows[store.absoluteString(tessel::store::URLID{static_cast<std::uint32_t>(r)})] = static_cast<std::uint32_t>(r);
    }
    for (const std::string& url : {own + "/", own + "/a", own + "/fehlt", other + "/partner", other + "/weg"}) {
        ASSERT_TRUE(rows.contains(url)) << url;
    }
    EXPECT_EQ(store.statusCode()[rows.at(other + "/partner")], 200);
    EXPECT_EQ(store.statusCode()[rows.at(other + "/weg")], 404);

    // Applies a filter to all rows and returns the addresses as a set, so expected results can be
    // written down without regard to row ids or order.
    const auto listed = [&](const URLStore::Filter& filter) {
        std::set<std::string> urls;
        for (const std::uint32_t id : store.filtered(tessel::store::RowIndex::identityUpTo(store.count()), filter)) {
            urls.insert(store.absoluteString(tessel::store::URLID{id}));
        }
        return urls;
    };
    // Of the five rows, these two belong to the site and answer 200. The partner page answers 200
    // too and drops out solely because it is on another site.
    const std::set<std::string> sitePages{own + "/", own + "/a"};
    EXPECT_EQ(m.overview().indexable, 2);
    EXPECT_EQ(listed(URLStore::Filter::indexableHTML()), sitePages);
    EXPECT_EQ(listed(URLStore::Filter::missingMetaKeywords()), sitePages);
    // Both error pages read "404 Not Found": no duplicate titles.
    const auto context = ExportCoordinator::makeContext(m.store(), m.index(), m.pageFindings(), m.linkGraph());
    EXPECT_TRUE(tessel::exporting::DuplicateTitlesReport::rows(context).empty());
    // The funnel loses the other site's page where it loses the pages that may not be indexed,
    // and that step shows it.
    const std::vector<OverviewStats::FunnelStage> funnel = m.overview().funnel();
    ASSERT_EQ(funnel.size(), 5u);
    ASSERT_TRUE(funnel[3].lossFilter);
    EXPECT_EQ(funnel[3].label, "Indexierbar");
    // The filter behind the step has to list exactly the pages the step counts as lost. The
    // partner page is the one here; the two pages with status 404 must not be counted at this
    // step.
    EXPECT_EQ(listed(*funnel[3].lossFilter), std::set<std::string>{other + "/partner"});
    EXPECT_EQ(funnel[3].lost, 1);
}

TEST(CrawlSettingsSummary, NamesWhatTheSettingsAddInOrderWithPlainNumbers) {
    // Robots handling is switched on and the other extras that the defaults bring are switched
    // off. The summary is then the plain sentence for default behaviour, which makes this a clean
    // base for the variants that add a single thing.
    CrawlSettings robotsOnly = CrawlSettings::defaults();
    robotsOnly.robotsEnabled = true;
    robotsOnly.linkGraphEnabled = false;
    robotsOnly.seedsFromSitemaps = false;
    robotsOnly.validatesStructuredData = false;
    robotsOnly.checksAccessibility = false;
    robotsOnly.spellCheckLanguage.clear();

    CrawlSettings everything = CrawlSettings::defaults();
    everything.includeSubdomains = true;
    everything.renderingMode = CrawlSettings::RenderingModeSetting::whenSparse;
    // Two rules, so that the summary must show a number in front of its plural: "2
    // Rewrite-Regeln".
    for (const char* pattern : {"a", "c"}) {
        CrawlSettings::RewriteRule rewrite;
        rewrite.pattern = pattern;
        rewrite.replacement = "b";
        everything.rewriteRules.push_back(rewrite);
    }
    everything.maxFolderDepth = 3;
    // Search, extraction and snippet rules are counted together. One of each gives "3 benannte
    // Regeln".
    CrawlSettings::SearchRule search;
    search.name = "preis";
    search.pattern = "EUR";
    everything.searchRules = {search};
    CrawlSettings::ExtractionRule extraction;
    extraction.name = "h1";
    extraction.selector = "h1";
    everything.extractionRules = {extraction};
    CrawlSettings::SnippetRule snippet;
    snippet.name = "titel";
    snippet.source = "document.title";
    everything.snippetRules = {snippet};
    everything.checksAccessibilityAxe = true;
    everything.checksImageSizes = true;
    everything.screenshotDirectory = "/tmp/s";
    everything.warcPath = "/tmp/a.warc";

    CrawlSettings many = robotsOnly;
    // The rules' number must appear as "1200", without the dot that row counts of this size carry
    // in the other status texts.
    for (int i = 0; i < 1200; ++i) {
        search.name = "r" + std::to_string(i);
        many.searchRules.push_back(search);
    }

    CrawlSettings always = robotsOnly;
    always.renderingMode = CrawlSettings::RenderingModeSetting::always;

    const struct {
        const char* name;
        CrawlSettings settings;
        QString expected;
    } cases[] = {
        {"defaults", CrawlSettings::defaults(),
         QStringLiteral("Crawl mit: robots.txt abgeschaltet, Kantenliste an, Sitemaps als Startpunkte, "
                        "Structured-Data-Prüfung, Accessibility-Prüfung, Rechtschreibung: de")},
        {"robots only", robotsOnly,
         QStringLiteral("Crawl mit den Vorgaben \u2014 Einstellungen über das Zahnrad in der Toolbar")},
        {"everything", everything,
         QStringLiteral("Crawl mit: robots.txt abgeschaltet, mit Subdomains, Rendering: nur dünne Seiten, "
                        "Kantenliste an, 2 Rewrite-Regeln, Sitemaps als Startpunkte, feingranulare Limits aktiv, "
                        "3 benannte Regeln, Structured-Data-Prüfung, Accessibility-Prüfung, axe-core-Prüfung, "
                        "Bildgrössen-Prüfung, Rechtschreibung: de, Screenshots, WARC-Archiv")},
        {"ungrouped count", many, QStringLiteral("Crawl mit: 1200 benannte Regeln")},
        {"always rendering", always, QStringLiteral("Crawl mit: Rendering: immer")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowModel::crawlSettingsSummary(c.settings), c.expected) << c.name;
    }
}

TEST_F(CrawlStartTest, ResultSummaryAndTheNotificationOrItsStatusFallback) {
    const QString reason = QStringLiteral("Kein Benachrichtigungsdienst erreichbar");
    const struct {
        const char* name;
        std::int64_t total;
        std::int64_t problems;
        bool delivered;
        QString reason;
        QString summary;
        std::optional<QString> status;  // nothing: the status stays
    } cases[] = {
        {"delivered", 1234, 56, true, QString(), QStringLiteral("1.234 URLs, 56 mit Befund"), std::nullopt},
        {"refused with reason", 1234, 56, false, reason, QStringLiteral("1.234 URLs, 56 mit Befund"),
         QStringLiteral("Crawl abgeschlossen: 1.234 URLs, 56 mit Befund \u2014 ") + reason},
        {"refused without reason", 5, 0, false, QString(), QStringLiteral("5 URLs, keine Befunde"),
         QStringLiteral("Crawl abgeschlossen: 5 URLs, keine Befunde")},
        {"no rows", 0, 0, true, QString(), QStringLiteral("kein Ergebnis \u2014 Crawl fehlgeschlagen"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets a window of its own, so posts, availability and status of one case cannot
        // influence the next.
        Window window;
        MainWindowModel& m = *window.model;
        if (!c.delivered) window.notifier->refuse(c.reason);
        SidebarCounts counts;
        counts.total = c.total;
        counts.problemsTotal = c.problems;
        m.setCounts(counts);
        // A known text shows whether the notification's answer has touched the status: it must
        // survive a delivery and an empty crawl, and be replaced after a refusal.
        m.setLastOperation(QStringLiteral("Neuaufbau"));
        EXPECT_EQ(m.crawlResultSummary(), c.summary) << c.name;

        bool done = false;
        // The callback has to come in each case, also when nothing is posted because there are no
        // rows. A caller that waits for it would otherwise hang.
        m.notifyManualCrawlCompleted([&] { done = true; });
        ASSERT_TRUE(testing::waitUntil([&] { return done; })) << c.name;
        EXPECT_EQ(m.lastOperation(), c.status.value_or(QStringLiteral("Neuaufbau"))) << c.name;
        if (c.total == 0) {
            EXPECT_TRUE(window.notifier->posts.empty()) << c.name;
        } else {
            ASSERT_EQ(window.notifier->posts.size(), 1u) << c.name;
            EXPECT_EQ(window.notifier->posts[0].title, QStringLiteral("Crawl abgeschlossen"));
            EXPECT_EQ(window.notifier->posts[0].body, c.summary);
        }
    }
}

// ---- profiles ----

TEST_F(CrawlStartTest, ProfilesChangeBothStoresAndTrackWhetherTheSettingsStillMatch) {
    MainWindowModel& m = *w.model;
    EXPECT_FALSE(m.activeProfileIsModified());  // none active

    CrawlSettings fast = quickSettings();
    m.crawlSettingsStore().setSettings(fast);
    ProblemRuleSettings rules;
    rules["missingTitle"].enabled = false;
    m.problemRuleStore().setSettings(rules);
    // Saving copies the current crawl settings and problem rules into a new profile and makes it
    // the active one, so directly afterwards it cannot be modified.
    m.saveProfile("Schnell");
    ASSERT_TRUE(m.profileStore().activeID());
    const std::string fastID = *m.profileStore().activeID();
    EXPECT_FALSE(m.activeProfileIsModified());

    m.crawlSettingsStore().setSettings(CrawlSettings::defaults());
    m.problemRuleStore().setSettings({});
    m.saveProfile("Vorgabe");
    m.saveProfile("Vorgabe");  // the same name twice: both kept
    // "Schnell" and two times "Vorgabe". Profiles are told apart by their id, so an equal name
    // does not overwrite.
    EXPECT_EQ(m.profileStore().profiles().size(), 3u);

    QSignalSpy recount(&m, &MainWindowModel::countsChanged);
    // A row is needed for the recount to have something to count. Applying a profile changes the
    // problem rules, and the counts depend on them.
    m.store()->append(row(0));
    m.applyProfile(fastID);
    EXPECT_EQ(m.crawlSettingsStore().settings(), fast);
    EXPECT_EQ(m.problemRuleStore().settings(), rules);
    EXPECT_EQ(m.profileStore().activeID(), fastID);
    EXPECT_FALSE(m.activeProfileIsModified());
    EXPECT_GE(recount.count(), 1);

    CrawlSettings changed = fast;
    changed.maxDepth = 3;
    m.crawlSettingsStore().setSettings(changed);
    EXPECT_TRUE(m.activeProfileIsModified());
    // Going back to the saved values makes the profile unmodified again. The state comes from
    // comparing values and not from remembering that something was edited.
    m.crawlSettingsStore().setSettings(fast);
    EXPECT_FALSE(m.activeProfileIsModified());

    m.crawlSettingsStore().setSettings(changed);
    // Here the profile follows the settings and not the other way round, so the changed depth
    // stays in the settings, as the check after the unknown id shows.
    m.updateActiveProfile();
    EXPECT_FALSE(m.activeProfileIsModified());

    // An unknown id clears the active profile but leaves both stores as they are. The window must
    // not lose its settings because a profile no longer exists.
    m.applyProfile(std::string("UNBEKANNT"));
    EXPECT_FALSE(m.profileStore().activeID());
    EXPECT_EQ(m.crawlSettingsStore().settings(), changed);
    EXPECT_EQ(m.problemRuleStore().settings(), rules);
    const auto before = m.profileStore().profiles();
    m.updateActiveProfile();  // none active: nothing changes
    EXPECT_EQ(m.profileStore().profiles(), before);
}

// ---- plans ----

// Plans with a due time on the manual timer's clock; a recorded run moves the plan a day on.
class TimedPlans final : public CrawlPlanSource {
public:
    struct Entry {
        CrawlSchedule plan;
        // A point on the manual timer's own time, counted from its start. The plan is due as soon
        // as the timer's time reaches it, the equal moment included.
        std::chrono::nanoseconds next;
    };

    explicit TimedPlans(const ManualTaskTimer& timer) : timer_(timer) {}

    // Returns the plan that has been due longest, wherever it stands in the list: with B due at 10
    // s and A at 5 s, a look at 60 s gives A. If two are due at the same time, the first in the
    // list is chosen.
    std::optional<CrawlSchedule> dueSchedule() const override {
        const Entry* due = nullptr;
        for (const Entry& entry : entries) {
            if (entry.next <= timer_.now() && (!due || entry.next < due->next)) due = &entry;
        }
        return due ? std::optional<CrawlSchedule>(due->plan) : std::nullopt;
    }
    // A finished run has to come in through recordRunResult(). A call here would mean that a run
    // was recorded without its result, so it fails the test.
    void recordRun(const std::string&) override { ADD_FAILURE() << "the result is recorded with the run"; }
    // Moves the plan to a day after the present moment, so that it is no longer due in the rest of
    // the test, and keeps id and text in the order they came in.
    void recordRunResult(const std::string& id, const QString& result) override {
        for (Entry& entry : entries) {
            if (entry.plan.id == id) entry.next = timer_.now() + std::chrono::hours(24);
        }
        recorded.emplace_back(id, result);
    }

    std::vector<Entry> entries;
    std::vector<std::pair<std::string, QString>> recorded;

private:
    // Just a reference, so the timer has to outlive this object. In the fixture it does: the
    // window that holds the timer belongs to the base class and is destroyed later.
    const ManualTaskTimer& timer_;
};

// Fills in the fields the tests share. The profile and, for the real store, the time of the next
// run are set by the tests that need them.
CrawlSchedule plan(const std::string& id, const std::string& name, const std::string& url, std::int64_t limit) {
    CrawlSchedule schedule;
    schedule.id = id;
    schedule.name = name;
    schedule.startURL = url;
    schedule.maxURLs = limit;
    return schedule;
}

// Extends the crawl fixture by a source of plans and registers the window. Both registrations are
// process-wide and would otherwise reach into later tests.
class CrawlPlanTest : public CrawlStartTest {
protected:
    void SetUp() override {
        CrawlStartTest::SetUp();
        plans = std::make_shared<TimedPlans>(*w.timer);
        CrawlPlanDispatch::shared().setSource(plans);
        CrawlWache::melde(w.model.get());
    }
    void TearDown() override {
        // The window is taken out while its model still exists, since the registration was made
        // with a plain pointer. The plans must go too, because they refer to this fixture's timer.
        CrawlWache::abmelden(w.model.get());
        CrawlPlanDispatch::shared().setSource(nullptr);
    }

    std::shared_ptr<TimedPlans> plans;
};

TEST_F(CrawlPlanTest, DuePlanSwitchesASyntheticWindowToALiveCrawlAndRecordsAndAnnouncesItsResult) {
    GeneratedSiteServer server(siteOf(12));
    MainWindowModel& m = *w.model;
    m.crawlSettingsStore().setSettings(quickSettings());
    CrawlSettings profileSettings = quickSettings();
    profileSettings.maxDepth = 5;
    m.crawlSettingsStore().setSettings(profileSettings);
    m.saveProfile("Nacht");
    const std::string profileID = *m.profileStore().activeID();
    // The window's settings go back to the quick ones after the profile is saved. The depth of 5
    // can then come back only if the plan applies its profile.
    m.crawlSettingsStore().setSettings(quickSettings());
    m.setMode(MainWindowModel::Mode::synthetic);
    // With the notification refused and no reason known, the result has to show up in the status,
    // where the test can read it.
    w.notifier->refuse(QString());

    CrawlSchedule shop = plan("P1", "Shop", server.address("/"), 50'000);
    shop.profileID = profileID;
    plans->entries.push_back({shop, 30s});
    const WindowTaskHandle loop = m.makeTask();
    m.runScheduler(loop);

    // The plan has been due since 30 s, but the loop has not looked yet. At 59 s nothing may have
    // happened; one more second brings the first look.
    w.timer->advance(59s);
    EXPECT_EQ(m.mode(), MainWindowModel::Mode::synthetic);
    w.timer->advance(1s);
    EXPECT_EQ(m.lastOperation(), QStringLiteral("Geplanter Crawl \u201EShop\u201C gestartet"));
    EXPECT_EQ(m.mode(), MainWindowModel::Mode::live);
    EXPECT_EQ(m.plannedRecords(), 50'000);
    EXPECT_EQ(m.crawlSettingsStore().settings(), profileSettings);
    ASSERT_TRUE(m.liveSource());
    EXPECT_EQ(m.liveSource()->settings(), profileSettings);

    ASSERT_TRUE(w.settle([&] { return !plans->recorded.empty(); }));
    EXPECT_FALSE(m.crawlProgress());
    const QString summary = m.crawlResultSummary();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" URLs, keine Befunde")) || summary.contains(QStringLiteral(" mit Befund")))
        << summary.toStdString();
    EXPECT_EQ(plans->recorded[0], (std::pair<std::string, QString>{"P1", summary}));
    // The result is recorded before the notifier's answer arrives, so the status is awaited
    // separately. A closing quotation mark followed by a colon tells the final text from the
    // earlier "gestartet".
    ASSERT_TRUE(w.settle([&] { return m.lastOperation().contains(QStringLiteral("\u201C: ")); }));
    EXPECT_EQ(m.lastOperation(), QStringLiteral("Geplanter Crawl \u201EShop\u201C: ") + summary);
    ASSERT_EQ(w.notifier->posts.size(), 1u);  // the scheduled crawl itself does not notify
    EXPECT_EQ(w.notifier->posts[0].title, QStringLiteral("Shop"));
    EXPECT_EQ(m.plannedRecords(), 50'000);  // stays after the run
    // Ends the loop, which would otherwise keep looking for plans on the timer.
    loop->cancel();
}

// Operations whose crawl start only marks the window as crawling, so the test ends the crawl.
struct MarkingStarts {
    std::vector<MainWindowModel*> started;
    std::unique_ptr<ModelWindowOperations> operations;
    std::unique_ptr<CrawlSettingsStoresHost> host;

    // The host is created before the operations, which are built on it.
    explicit MarkingStarts(MainWindowModel& model) {
        host = std::make_unique<CrawlSettingsStoresHost>(model.crawlSettingsStore(), model.profileStore(),
                                                         model.problemRuleStore());
        operations = std::make_unique<ModelWindowOperations>(model, *host);
        // Replaces the real start: it notes the window and sets a progress, so the window counts
        // as crawling until the test clears the progress by hand. The function holds a pointer to
        // this object, which must therefore stay where it is while plans are run.
        operations->crawlStarter = [this](MainWindowModel& crawling, bool notify) {
            // A plan announces its result itself under its own name, so the crawl must be started
            // without a notification of its own.
            EXPECT_FALSE(notify);
            started.push_back(&crawling);
            crawling.setCrawlProgress(CrawlProgress{"Crawle", 0, std::nullopt});
        };
    }
};

TEST_F(CrawlPlanTest, PlansWaitForARunningCrawlAndForEachOther) {
    MainWindowModel& m = *w.model;
    MarkingStarts starts(m);
    // The plan that is due later is entered first. If the order in the list decided, "Zweiter"
    // would start first and the address check would fail.
    plans->entries.push_back({plan("B", "Zweiter", "https://b.test/", 100), 10s});
    plans->entries.push_back({plan("A", "Erster", "https://a.test/", 100), 5s});
    m.setCrawlProgress(CrawlProgress{"Crawle", 1, 10});  // the user's own crawl

    const WindowTaskHandle loop = m.makeTask();
    starts.operations->runScheduler(loop);
    w.timer->advance(60s);
    EXPECT_TRUE(starts.started.empty());  // due, but a crawl runs

    m.setCrawlProgress(std::nullopt);
    w.timer->advance(60s);
    ASSERT_EQ(starts.started.size(), 1u);
    EXPECT_EQ(m.startURL(), QStringLiteral("https://a.test/"));  // the earlier one first
    // Long enough for two more looks of the loop. The second plan is due all this time and still
    // has to wait, because the first has neither ended nor been recorded.
    w.timer->advance(120s);
    EXPECT_EQ(starts.started.size(), 1u);  // the second waits for the first's record
    EXPECT_TRUE(plans->recorded.empty());

    m.setCrawlProgress(std::nullopt);
    // The run waits for the end of its crawl in short steps of manual time, so a small advance is
    // enough for it to notice and record. A full minute is not needed.
    w.timer->advance(250ms);
    ASSERT_EQ(plans->recorded.size(), 1u);
    EXPECT_EQ(plans->recorded[0].first, "A");
    // The replaced start wrote no rows, and an empty store is summed up in this text.
    EXPECT_EQ(plans->recorded[0].second, QStringLiteral("kein Ergebnis \u2014 Crawl fehlgeschlagen"));
    testing::pumpEvents(10);
    w.timer->advance(60s);
    ASSERT_EQ(starts.started.size(), 2u);
    EXPECT_EQ(m.startURL(), QStringLiteral("https://b.test/"));
    loop->cancel();
}

TEST_F(CrawlPlanTest, WithTwoWindowsOpenADuePlanRunsOnceInTheFrontWindow) {
    Window other;
    CrawlWache::melde(other.model.get());
    MarkingStarts first(*w.model);
    MarkingStarts second(*other.model);
    plans->entries.push_back({plan("A", "Einmal", "https://a.test/", 100), 0s});

    const WindowTaskHandle loopA = w.model->makeTask();
    const WindowTaskHandle loopB = other.model->makeTask();
    first.operations->runScheduler(loopA);
    second.operations->runScheduler(loopB);
    // Each window has its own timer, so both are moved on to let both loops look at the same plan.
    // The sum of starts must be one: the window that comes second has to find the plan already
    // taken.
    w.timer->advance(60s);
    other.timer->advance(60s);
    EXPECT_EQ(first.started.size() + second.started.size(), 1u);

    // The window that runs it ends its crawl; the plan is recorded once and not started again.
    w.model->setCrawlProgress(std::nullopt);
    // The progress is cleared in both windows, so the test need not know which of them ran the
    // plan.
    other.model->setCrawlProgress(std::nullopt);
    w.timer->advance(60s);
    other.timer->advance(60s);
    testing::pumpEvents(10);
    w.timer->advance(60s);
    other.timer->advance(60s);
    EXPECT_EQ(plans->recorded.size(), 1u);
    EXPECT_EQ(first.started.size() + second.started.size(), 1u);
    loopA->cancel();
    loopB->cancel();
    // The fixture takes only its own window out of the registration. This one is local and must be
    // removed before its model is destroyed.
    CrawlWache::abmelden(other.model.get());
}

TEST_F(CrawlPlanTest, ADuePlanNeverReplacesTheUsersUnsavedCrawlAndRunsInAnotherWindow) {
    // The first list names how the front window came by its crawl, the second which window is
    // expected to run the plan.
    enum class Front { usersCrawl, recoveredJournal, unattendedResult };
    enum class Runs { front, other, spare };
    struct Case {
        const char* name;
        Front front;
        bool otherWindow;  // a second shown window without a crawl
        Runs runs;
    };
    const Case cases[] = {
        {"the user's crawl: the other window", Front::usersCrawl, true, Runs::other},
        {"a recovered journal: the other window", Front::recoveredJournal, true, Runs::other},
        {"the user's crawl and no other window: a window opened for it", Front::usersCrawl, false, Runs::spare},
        {"an earlier plan's or script's result: replaced in place", Front::unattendedResult, true, Runs::front},
    };
    GeneratedSiteServer server(siteOf(8));
    // Gives each recovered journal a name of its own, such as "plan-1".
    int journals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window front;
        Window other;
        Window spare;
        MainWindowModel& m = *front.model;
        m.crawlSettingsStore().setSettings(quickSettings());
        if (c.front == Front::recoveredJournal) {
            const std::string journal = testing::PrivateDataHome::writeJournal("plan-" + std::to_string(++journals), 3);
            m.recoverJournal(testing::PrivateDataHome::listed(journal));
        } else {
            m.setStartURL(QString::fromStdString(server.address("/")));
            // The flag is the only difference between the two cases: a crawl started with
            // notification counts as the user's, one started without counts as unattended and may
            // be replaced.
            m.startCrawl(c.front == Front::usersCrawl);
            ASSERT_TRUE(front.settle([&] { return !m.crawlProgress(); }));
        }
        // This holds in all four cases, also for the unattended result. Being unsaved therefore
        // cannot be what decides; what matters is who started the crawl.
        ASSERT_TRUE(m.hasUnsavedCrawl());
        const std::int64_t rows = m.store()->count();

        // The fixture's own empty window is taken out for the duration of the case. Left in, it
        // would be another candidate for the plan.
        CrawlWache::abmelden(w.model.get());
        CrawlWache::melde(&m);
        if (c.otherWindow) CrawlWache::melde(other.model.get());
        // The application's window group opens a window, which registers as it appears.
        ScriptingBridge::shared().spareWindow = [&spare] {
            CrawlWache::melde(spare.model.get());
            return spare.model.get();
        };
        // The list is replaced and not added to, since an earlier case may have left its plan
        // there. Zero seconds means due at once.
        plans->entries = {{plan("P", "Nacht", "https://plan.test/", 100), 0s}};
        MarkingStarts inFront(m);
        MarkingStarts inOther(*other.model);
        MarkingStarts inSpare(*spare.model);
        // Each window's loop looks once, the front window first.
        inFront.operations->runDueScheduleIfAny(m.makeTask(), [] {});
        inOther.operations->runDueScheduleIfAny(other.model->makeTask(), [] {});
        inSpare.operations->runDueScheduleIfAny(spare.model->makeTask(), [] {});

        // All three windows are checked in each case, so a plan that runs in the right window and
        // in a second one as well is noticed too.
        EXPECT_EQ(inFront.started.size(), c.runs == Runs::front ? 1u : 0u);
        EXPECT_EQ(inOther.started.size(), c.runs == Runs::other ? 1u : 0u);
        EXPECT_EQ(inSpare.started.size(), c.runs == Runs::spare ? 1u : 0u);
        if (c.runs != Runs::front) {
            EXPECT_EQ(m.store()->count(), rows) << "the front window keeps its crawl";
            EXPECT_TRUE(m.hasUnsavedCrawl());
        }

        // The function refers to a window local to this pass of the loop, so it has to be removed
        // before that window is destroyed. The three registrations are undone for the same reason.
        ScriptingBridge::shared().spareWindow = nullptr;
        for (Window* window : {&front, &other, &spare}) CrawlWache::abmelden(window->model.get());
        CrawlWache::melde(w.model.get());
        CrawlPlanDispatch::shared().setSource(plans);  // forgets the plan's run
    }
}

TEST_F(CrawlPlanTest, AWindowThatGoesAwayDuringItsPlanGivesThePlanBack) {
    // Held by pointer so that the test can destroy the window in the middle of its plan's crawl.
    auto other = std::make_unique<Window>();
    plans->entries.push_back({plan("A", "Zurück", "https://a.test/", 100), 0s});
    {
        // The block ends the operations before the window is destroyed, since they refer to its
        // model. The crawl's progress is still set at that point, so the plan counts as running.
        MarkingStarts starts(*other->model);
        CrawlWache::abmelden(w.model.get());
        CrawlWache::melde(other->model.get());
        const WindowTaskHandle loop = other->model->makeTask();
        starts.operations->runDueScheduleIfAny(loop, [] {});
        ASSERT_EQ(starts.started.size(), 1u);
    }
    // The window goes without its progress being cleared and without being taken out by hand. Its
    // destruction alone has to free the plan, or the second window would find it taken for good
    // and start nothing.
    other.reset();  // closed while its plan's crawl runs
    CrawlWache::melde(w.model.get());
    MarkingStarts starts(*w.model);
    starts.operations->runDueScheduleIfAny(w.model->makeTask(), [] {});
    EXPECT_EQ(starts.started.size(), 1u);
}

TEST_F(CrawlStartTest, APlanOfTheStoreRunThroughTheDispatchEndsWithItsResultRecordedInTheStore) {
    CrawlScheduleStore& store = CrawlScheduleStore::shared();
    // A fixed time, so that the last and the next run can be compared exactly and do not depend on
    // the machine's clock.
    const PlanTime now = 800'000'000;
    store.setSchedules({});
    store.setClock([now] { return now; });
    CrawlPlanDispatch::shared().setSource(nullptr);  // the process's store
    CrawlWache::melde(w.model.get());
    CrawlSchedule due = plan(CrawlSchedule::newID(), "Shop", "https://shop.test/", 100);
    // Ninety seconds overdue. The gap also shows later from which moment the next run is
    // calculated.
    due.nextRun = now - 90;
    store.add(due);

    MarkingStarts starts(*w.model);
    starts.operations->runDueScheduleIfAny(w.model->makeTask(), [] {});
    ASSERT_EQ(starts.started.size(), 1u);
    w.model->setCrawlProgress(std::nullopt);  // the crawl ends without rows
    w.timer->advance(250ms);

    ASSERT_EQ(store.schedules().size(), 1u);
    const CrawlSchedule& ran = store.schedules()[0];
    EXPECT_EQ(ran.lastResult, "kein Ergebnis \u2014 Crawl fehlgeschlagen");
    EXPECT_EQ(ran.lastRun, now);
    // A day is added to the planned time and not to the time of the run: 799'999'910 plus 86'400
    // gives 800'086'310. The late start thus does not shift the plan. The result lies after now,
    // so nothing is due any more.
    EXPECT_DOUBLE_EQ(ran.nextRun, now - 90 + 86400);
    EXPECT_EQ(store.lastMessage(), QStringLiteral("Shop: kein Ergebnis \u2014 Crawl fehlgeschlagen"));
    EXPECT_FALSE(store.dueSchedule());

    // The store is shared by the whole process and keeps its plans in the preferences. Window,
    // plans, message, clock and stored key are all put back, so that later tests do not meet this
    // plan or the fixed time.
    CrawlWache::abmelden(w.model.get());
    store.setSchedules({});
    store.setLastMessage(std::nullopt);
    store.setClock({});
    Preferences().remove(Preferences::crawlSchedulesKey);
}

}  // namespace
}  // namespace pelmora
