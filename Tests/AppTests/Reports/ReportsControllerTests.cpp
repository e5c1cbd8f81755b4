// The reports controller: the cap on published rows, one run at a time, the kept contexts (one
// shared, one per crawl-path focus, rebuilt after a reset or a new green-hosting map), the
// report chosen when the run began, a reset during the pause or the computation that discards
// the run, and the computation on a worker over the rows present when the run starts.
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/PageMetrics.h>
#include <TesselExport/ReportCatalog.h>
#include <TesselExport/ReportContext.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselExport/ContentReports.h>
#include <TesselExport/LinkReports.h>
#include <TesselExport/SiteReports.h>
#include <TesselExport/StructuralReports.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <Export/ExportCoordinator.h>
#include <Reports/ReportsController.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace ex = tessel::exporting;
using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

// What a stub report saw of the context it ran on.
struct Seen {
    int runs = 0;
    std::optional<URLID> focus;
    bool hadLinkGraph = false;
    const ex::ReportContext* context = nullptr;
    QThread* thread = nullptr;
};

class ReportsControllerTest : public ::testing::Test {
protected:
    ReportsControllerTest() {
        catalogue.push_back(stub("stub", &stubRows));
        catalogue.push_back(stub("second", &secondRows));
        catalogue.push_back(stub(std::string(ex::CrawlPathReport::id), &secondRows));
        // Holds its worker until released (at most 20 s, so a fault cannot hang the test).
        catalogue.push_back(ex::AnyNamedReport{"wartet", "Wartet", "", {"A", "B"}, [this](const ex::ReportContext&) {
                                                   holding = true;
                                                   const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                                   while (!released && std::chrono::steady_clock::now() < until) {
                                                       QThread::msleep(1);
                                                   }
                                                   return ex::ReportTable{{"alt", "alt"}};
                                               }});
        controller = std::make_unique<ReportsController>(ReportsController::Environment{
            .timer = timer,
            .buildContext =
                [this](const ReportsController::ContextInputs& in) {
                    ++builds;
                    builtOn = QThread::currentThread();
                    return ExportCoordinator::makeContext(in.request.store, in.request.index, in.request.pageFindings,
                                                          in.request.linkGraph, in.focusURL);
                },
            .catalogue = catalogue,
        });
    }

    // A report of `*rowCount` rows of two texts that records the context it ran on.
    ex::AnyNamedReport stub(std::string id, const int* rowCount) {
        Seen* seen = &this->seen[id];
        return ex::AnyNamedReport{id, "Titel " + id, "Beschreibung " + id, {"A", "B"},
                                  [seen, rowCount](const ex::ReportContext& context) {
                                      ++seen->runs;
                                      seen->focus = context.focusURL();
                                      seen->hadLinkGraph = context.linkGraph() != nullptr;
                                      seen->context = &context;
                                      seen->thread = QThread::currentThread();
                                      ex::ReportTable table;
                                      for (int i = 0; i < *rowCount; ++i) table.push_back({std::to_string(i), "x"});
                                      return table;
                                  }};
    }

    ReportsController::Request request(std::optional<URLID> focus = std::nullopt) const {
        return {.store = store,
                .index = RowIndex::identityUpTo(store->count()),
                .pageFindings = nullptr,
                .linkGraph = graph,
                .focusURL = focus,
                .greenHosts = {},
                .greenHostsRevision = 0};
    }

    // Runs `id` to its end.
    void runToEnd(const std::string& id, std::optional<URLID> focus = std::nullopt) {
        controller->setSelectedReportID(id);
        controller->run(request(focus));
        timer->advance(ReportsController::pause);
        settle();
    }

    // Lets a run's result land from its worker.
    void settle() { ASSERT_TRUE(testing::waitUntil([&] { return !controller->isLoading(); })); }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<URLStore> store = testing::storeOf({"/", "/a", "/b"});
    std::shared_ptr<tessel::store::LinkGraph> graph = testing::makeGraph(3, {});
    std::vector<ex::AnyNamedReport> catalogue;
    std::map<std::string, Seen> seen;
    int stubRows = 3;
    int secondRows = 1;
    std::atomic<int> builds = 0;
    std::atomic<bool> holding = false;
    std::atomic<bool> released = false;
    QThread* builtOn = nullptr;
    std::unique_ptr<ReportsController> controller;
};

TEST_F(ReportsControllerTest, PublishesAtMostTwoThousandRowsAndTheFullCount) {
    struct Row {
        int produced;
        std::size_t shown;
    };
    for (const Row row : {Row{2001, 2000}, Row{2000, 2000}, Row{0, 0}}) {
        SCOPED_TRACE(row.produced);
        stubRows = row.produced;
        controller->reset();
        runToEnd("stub");
        EXPECT_EQ(controller->rows().size(), row.shown);
        EXPECT_EQ(controller->totalRowCount(), row.produced);
        EXPECT_EQ(controller->columns(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(controller->loadedReportID(), "stub");
        EXPECT_FALSE(controller->isLoading());
    }
    EXPECT_EQ(controller->rows(), ex::ReportTable{});
}

TEST_F(ReportsControllerTest, ARunWhileOneIsPendingComputesNothing) {
    int done = 0;
    controller->setSelectedReportID("stub");
    controller->run(request(), [&] { ++done; });
    EXPECT_TRUE(controller->isLoading());
    controller->run(request(), [&] { ++done; });
    EXPECT_EQ(done, 1);  // the dropped request ends at once
    timer->advance(ReportsController::pause);
    EXPECT_TRUE(controller->isLoading());
    controller->run(request(), [&] { ++done; });  // computing on the worker: dropped too
    EXPECT_EQ(done, 2);
    ASSERT_TRUE(testing::waitUntil([&] { return done == 3; }));
    EXPECT_EQ(seen["stub"].runs, 1);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(timer->requested().size(), 1u);
}

TEST_F(ReportsControllerTest, AnUnknownReportChangesNothingNotEvenTheLoadingFlag) {
    QSignalSpy loading(controller.get(), &ReportsController::isLoadingChanged);
    int done = 0;
    controller->setSelectedReportID("gibt-es-nicht");
    controller->run(request(), [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(timer->pendingCount(), 0u);
    EXPECT_FALSE(controller->loadedReportID());
}

TEST_F(ReportsControllerTest, ReportsShareOneContextUntilTheNextResetWhichKeepsTheSelection) {
    QSignalSpy rowsChanged(controller.get(), &ReportsController::rowsChanged);
    QSignalSpy outputChanged(controller.get(), &ReportsController::outputChanged);
    runToEnd("stub");
    runToEnd("second");
    runToEnd("stub");
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(seen["stub"].context, seen["second"].context);
    // Output that changed notifies, once per run for the table; the same rows again do not.
    EXPECT_EQ(outputChanged.count(), 3);
    const int notified = rowsChanged.count();
    runToEnd("stub");
    EXPECT_EQ(rowsChanged.count(), notified);
    EXPECT_EQ(outputChanged.count(), 3);

    controller->reset();
    EXPECT_EQ(controller->selectedReportID(), "stub");
    EXPECT_FALSE(controller->loadedReportID());
    EXPECT_TRUE(controller->rows().empty());
    EXPECT_EQ(controller->lastBuildMS(), 0);
    runToEnd("second");
    EXPECT_EQ(builds, 2);
}

TEST_F(ReportsControllerTest, TheCrawlPathContextFollowsItsFocusAndNoOtherReportSeesTheFocus) {
    const std::string crawlPath(ex::CrawlPathReport::id);
    struct Step {
        std::optional<URLID> focus;
        int builds;
    };
    const Step steps[] = {
        {URLID{1}, 1},       // built with the focus
        {URLID{1}, 1},       // the same row: kept
        {URLID{2}, 2},       // another row
        {std::nullopt, 3},   // no row after a row
        {std::nullopt, 3},   // still none: kept
    };
    for (const Step& step : steps) {
        runToEnd(crawlPath, step.focus);
        EXPECT_EQ(builds, step.builds);
        EXPECT_EQ(seen[crawlPath].focus, step.focus);
    }
    runToEnd("stub", URLID{2});
    EXPECT_EQ(seen["stub"].focus, std::nullopt);
    EXPECT_EQ(builds, 4);  // the shared context is a context of its own
}

TEST_F(ReportsControllerTest, TheGraphReachesTheContextOnlyWithEdges) {
    runToEnd("stub");
    EXPECT_FALSE(seen["stub"].hadLinkGraph);
    graph = testing::makeGraph(3, {{0, 1}});
    controller->reset();
    runToEnd("stub");
    EXPECT_TRUE(seen["stub"].hadLinkGraph);
}

TEST_F(ReportsControllerTest, APickDuringThePauseStillLoadsTheReportOfTheRequest) {
    controller->setSelectedReportID("stub");
    controller->run(request());
    controller->setSelectedReportID("second");
    timer->advance(ReportsController::pause);
    settle();
    EXPECT_EQ(controller->loadedReportID(), "stub");
    EXPECT_EQ(controller->selectedReportID(), "second");
    EXPECT_EQ(seen["second"].runs, 0);
}

TEST_F(ReportsControllerTest, AResetDuringThePauseDiscardsTheRun) {
    QSignalSpy rowsChanged(controller.get(), &ReportsController::rowsChanged);
    int done = 0;
    controller->setSelectedReportID("stub");
    controller->run(request(), [&] { ++done; });
    controller->reset();
    EXPECT_FALSE(controller->isLoading());
    timer->advance(ReportsController::pause);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(seen["stub"].runs, 0);
    EXPECT_EQ(builds, 0);  // no context of the replaced data set is kept
    EXPECT_EQ(rowsChanged.count(), 0);
    EXPECT_FALSE(controller->loadedReportID());

    // The next run works on the new data.
    store = testing::storeOf({"/neu"});
    runToEnd("stub");
    EXPECT_EQ(controller->loadedReportID(), "stub");
    EXPECT_EQ(seen["stub"].context->store().absoluteString(URLID{0}), store->absoluteString(URLID{0}));
}

TEST_F(ReportsControllerTest, ASecondRunDuringALiveCrawlCoversTheRowsOfTheFirst) {
    stubRows = 0;
    runToEnd("stub");
    store->append(testing::exportPage("/spaeter"));
    runToEnd("stub");
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(seen["stub"].context->index().count(), 3);
}

// The computation leaves the GUI thread free: the context and the rows are made on a worker, over
// the rows present when the run started, while the crawl appends to the store meanwhile.
TEST_F(ReportsControllerTest, ComputesOnAWorkerOverTheRowsPresentAtTheStart) {
    controller->setSelectedReportID("stub");
    controller->run(request());
    timer->advance(ReportsController::pause);
    store->append(testing::exportPage("/waehrenddessen"));
    settle();
    EXPECT_EQ(controller->loadedReportID(), "stub");
    ASSERT_NE(seen["stub"].thread, nullptr);
    EXPECT_NE(seen["stub"].thread, QThread::currentThread());
    EXPECT_NE(builtOn, QThread::currentThread());
    EXPECT_EQ(seen["stub"].context->store().count(), 3);
    EXPECT_EQ(store->count(), 4);
}

// A reset while a run computes abandons it: the run started after the reset publishes, and the
// abandoned result, landing later, neither replaces its rows nor leaves its context behind.
TEST_F(ReportsControllerTest, ARunAfterAResetSupersedesTheOneStillComputing) {
    int oldDone = 0;
    controller->setSelectedReportID("wartet");
    controller->run(request(), [&] { ++oldDone; });
    timer->advance(ReportsController::pause);
    ASSERT_TRUE(testing::waitUntil([&] { return holding.load(); }));
    EXPECT_TRUE(controller->isLoading());  // the GUI thread is free while the worker holds

    controller->reset();
    store = testing::storeOf({"/neu", "/neu/a"});
    runToEnd("stub");
    EXPECT_EQ(controller->loadedReportID(), "stub");
    EXPECT_EQ(builds, 2);

    released = true;
    ASSERT_TRUE(testing::waitUntil([&] { return oldDone == 1; }));
    EXPECT_EQ(controller->loadedReportID(), "stub");
    EXPECT_EQ(controller->rows(), (ex::ReportTable{{"0", "x"}, {"1", "x"}, {"2", "x"}}));
    EXPECT_FALSE(controller->isLoading());
    // The kept context is the new run's: the next report reuses it.
    runToEnd("second");
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(seen["second"].context, seen["stub"].context);
    EXPECT_EQ(seen["second"].context->store().count(), 2);
}

// Every catalogue report through the controller publishes what the report makes when it is
// called directly on a context of the same data.
TEST(ReportsControllerCatalogue, PublishesWhatEachReportMakesOverTheSameData) {
    namespace ex = tessel::exporting;
    auto store = std::make_shared<URLStore>(tessel::fixtures::SyntheticCrawl::build(
        {.recordCount = 300}, tessel::fixtures::SyntheticCrawl::standardSeed));
    const std::int64_t rows = store->count();
    auto graph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);
    for (std::int64_t from = 0; from < rows; ++from) {
        for (const std::int64_t to : {(from * 7 + 1) % rows, (from * 13 + 5) % 40}) {
            graph->addEdge(URLID{static_cast<std::uint32_t>(from)}, URLID{static_cast<std::uint32_t>(to)},
                           from % 3 == 0 ? "hier" : "Mehr erfahren", tessel::store::LinkGraph::Kind::anchor, {});
        }
    }
    graph->finalizeIndex(rows);
    const ReportsController::Request request{.store = store,
                                              .index = RowIndex::identityUpTo(rows),
                                              .pageFindings = nullptr,
                                              .linkGraph = graph,
                                              .focusURL = URLID{5},
                                              .greenHosts = {},
                                              .greenHostsRevision = 0};
    auto timer = std::make_shared<ManualTaskTimer>();
    ReportsController controller(timer);
    const ex::ReportContext shared = ExportCoordinator::makeContext(store, request.index, nullptr, graph);
    const ex::ReportContext focused = ExportCoordinator::makeContext(store, request.index, nullptr, graph, URLID{5});
    int withRows = 0;
    for (const ex::AnyNamedReport& report : ex::ReportCatalog::all()) {
        SCOPED_TRACE(report.id);
        controller.setSelectedReportID(report.id);
        controller.run(request);
        timer->advance(ReportsController::pause);
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoading(); }));
        const ex::ReportRows direct = report.listed(report.id == ex::CrawlPathReport::id ? focused : shared);
        EXPECT_EQ(controller.totalRowCount(), static_cast<std::int64_t>(direct.size()));
        EXPECT_EQ(controller.rows(), direct.table(ReportsController::shownRowLimit));
        if (!controller.rows().empty()) ++withRows;
    }
    EXPECT_GE(withRows, 5);  // the data reaches more than a few reports
}

// The real catalogue and context: the green-hosting report shows the verdicts that landed after
// the first run, without waiting for the next crawl.
// The threshold reports use fixed limits whatever the rules say; their descriptions name them.
TEST(ReportDescriptions, NameTheFixedLimitsTheContextsUse) {
    namespace ex = tessel::exporting;
    const ex::ReportContext context = ExportCoordinator::makeContext(
        std::make_shared<const tessel::store::URLStore>(), tessel::store::RowIndex(), nullptr, nullptr, std::nullopt,
        std::nullopt);
    EXPECT_EQ(context.options(), (ex::ReportOptions{1000, 4, 10.0, 1000.0}));
    struct Case {
        std::string_view description;
        const char* limit;
    };
    for (const Case& c : {Case{ex::SlowPagesReport::reportDescription, "1.000 ms"},
                          Case{ex::DeepPagesReport::reportDescription, "Klicktiefe 4"},
                          Case{ex::LowTextRatioReport::reportDescription, "10 %"},
                          Case{ex::HighCarbonReport::reportDescription, "1.000 mg"}}) {
        SCOPED_TRACE(std::string(c.description));
        EXPECT_NE(c.description.find(c.limit), std::string_view::npos);
        EXPECT_EQ(c.description.find("konfigurierten"), std::string_view::npos);
    }
}

// A link to an address that gave no answer is as broken as one to a 404: the report lists it
// with the linking page and the failure in place of a status. A fetch the user cancelled is no
// broken link.
TEST(InlinksToErrors, ListsLinksToUnreachableAddressesWithTheLinkingPage) {
    namespace ex = tessel::exporting;
    using tessel::store::FetchFailure;
    auto store = std::make_shared<tessel::store::URLStore>();
    const auto add = [&](const char* host, const char* path, std::int16_t status, FetchFailure failure) {
        tessel::store::URLStore::Incoming row = testing::exportPage(path, host);
        row.statusCode = status;
        row.failureKind = failure;
        store->append(row);
    };
    add("example.test", "/", 200, FetchFailure::none);
    add("example.test", "/fehlt", 404, FetchFailure::none);
    add("127.0.0.2", "/", 0, FetchFailure::connectionFailed);
    add("example.test", "/langsam", 0, FetchFailure::timeout);
    add("example.test", "/abgebrochen", 0, FetchFailure::cancelled);
    add("example.test", "/gross", 200, FetchFailure::tooManyBytes);
    const auto graph = testing::makeGraph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}});
    const ex::ReportContext context =
        ExportCoordinator::makeContext(store, tessel::store::RowIndex::identityUpTo(6), nullptr, graph);
    const ex::ReportTable table = ex::InlinksToErrorsReport::rows(context);
    std::vector<std::vector<std::string>> expected{
        {store->absoluteString(URLID{0}), store->absoluteString(URLID{1}), "404"},
        {store->absoluteString(URLID{0}), store->absoluteString(URLID{2}),
         std::string(tessel::store::shortLabel(FetchFailure::connectionFailed))},
        {store->absoluteString(URLID{0}), store->absoluteString(URLID{3}),
         std::string(tessel::store::shortLabel(FetchFailure::timeout))},
    };
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(table[i].size(), 4u);
        EXPECT_EQ((std::vector<std::string>{table[i][0], table[i][1], table[i][2]}), expected[i]);
    }
    EXPECT_NE(std::string(ex::InlinksToErrorsReport::reportDescription).find("nicht erreichbare"), std::string::npos);
}

TEST(ReportsControllerGreenHosts, ANewGreenHostingMapRebuildsTheContext) {
    auto timer = std::make_shared<ManualTaskTimer>();
    ReportsController controller(timer);
    auto store = testing::storeOf({"/", "/a"}, "gruen.example");
    ReportsController::Request request{.store = store,
                                       .index = RowIndex::identityUpTo(store->count()),
                                       .pageFindings = nullptr,
                                       .linkGraph = nullptr,
                                       .focusURL = std::nullopt,
                                       .greenHosts = {},
                                       .greenHostsRevision = 0};
    QSignalSpy contexts(&controller, &ReportsController::contextsChanged);
    const auto run = [&] {
        controller.setSelectedReportID("green-hosting");
        controller.run(request);
        timer->advance(ReportsController::pause);
        EXPECT_TRUE(testing::waitUntil([&] { return !controller.isLoading(); }));
        EXPECT_EQ(controller.rows().size(), 1u);
        return controller.rows().empty() ? std::string() : controller.rows().front().back();
    };
    EXPECT_EQ(run(), tessel::core::label(tessel::core::GreenHostStatus::unknown));
    EXPECT_EQ(contexts.count(), 1);

    request.greenHosts.emplace("gruen.example", tessel::core::GreenHostStatus::green);
    request.greenHostsRevision = 1;
    EXPECT_EQ(run(), tessel::core::label(tessel::core::GreenHostStatus::green));
    EXPECT_EQ(contexts.count(), 2);
    run();
    EXPECT_EQ(contexts.count(), 2);  // the same map: kept
}

// The window's runs carry the map's revision: raised by a real change only.
TEST(ReportsControllerGreenHosts, TheWindowRaisesTheRevisionOnlyWhenTheMapChanges) {
    MainWindowModel::Environment environment;
    environment.timer = std::make_shared<ManualTaskTimer>();
    MainWindowModel model(environment);
    const std::uint64_t before = model.greenHostsRevision();
    MainWindowModel::GreenHosts hosts;
    hosts.emplace("gruen.example", tessel::core::GreenHostStatus::green);
    model.setGreenHosts(hosts);
    EXPECT_EQ(model.greenHostsRevision(), before + 1);
    model.setGreenHosts(hosts);
    EXPECT_EQ(model.greenHostsRevision(), before + 1);
    model.setGreenHosts({});
    EXPECT_EQ(model.greenHostsRevision(), before + 2);
}

}  // namespace
}  // namespace pelmora
