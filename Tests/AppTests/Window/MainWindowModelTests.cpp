// The main window model: its initial state, the observation rule, the independence of two
// windows, the grid callbacks after release, the task kit on a manual timer, the problem counts
// and the rule filter.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>

#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include <DataGrid/GridPresenter.h>
#include <CrawlLog/CrawlLogModel.h>
#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {
namespace {

using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// Without an argument the model gets a fresh ManualTaskTimer, so its paused work moves when a
// timer is advanced and not with real time. A test that has to drive the pauses passes its own
// timer and keeps a handle to it, which also lets the timer outlive the model.
std::unique_ptr<MainWindowModel> makeModel(std::shared_ptr<ManualTaskTimer> timer = {}) {
    MainWindowModel::Environment environment;
    environment.timer = timer ? timer : std::make_shared<ManualTaskTimer>();
    return std::make_unique<MainWindowModel>(environment);
}

// Appends a row to the model's store with an empty findings row beside it.
void appendRow(MainWindowModel& model, URLStore::Incoming row) {
    // The two tables grow together, so row n of the store and row n of the findings describe the
    // same page. Appending to the store alone would leave them with different lengths for the rule
    // counts.
    model.store()->append(row);
    model.pageFindings()->appendRow({});
}

// The baseline row is an HTML page that answered 200 and has a title. Tests copy it and spoil
// single fields, for example a 404 status, so that a hit in the counts can be traced to the field
// that was changed.
URLStore::Incoming htmlRow(std::string path) {
    URLStore::Incoming row;
    row.host = "shop.test";
    row.path = std::move(path);
    row.title = "Titel";
    row.statusCode = 200;
    row.flags = URLFlags::isHTML;
    return row;
}

// The eleven rule ids expected to be missing from computeProblemCounts(false). The empty-store
// test also subtracts the literal 11 from the number of rules, so adding or removing an id here
// means changing that number too.
const std::set<std::string> findingsRules = {
    "securityHeaders",       "invalidHead",        "uncrawlableLinks",         "insecureForms",
    "hreflang",              "imagesWithoutAlt",   "imagesIncorrectlySized",   "metaKeywordsDuplicate",
    "metaKeywordsMultiple", "readabilityVeryDifficult", "readabilityDifficult",
};

// ---- state and construction ----

TEST(MainWindowModelState, NewWindowShowsTheOverviewOfAnEmptyStore) {
    const auto model = makeModel();
    EXPECT_EQ(model->selection(), SidebarItem::overview());
    EXPECT_EQ(model->store()->count(), 0);
    EXPECT_TRUE(model->index().empty());
    EXPECT_EQ(model->counts(), SidebarCounts{});
    EXPECT_EQ(model->overview(), OverviewStats{});
    EXPECT_FALSE(model->selectedID().has_value());
    EXPECT_FALSE(model->busy().has_value());
    EXPECT_TRUE(model->lastOperation().isEmpty());
    // The dash stays until the load sampler has written its first value, whereas the memory text
    // is expected to be filled from the start. The window view tests check that the dash gives way
    // to a percentage after one second.
    EXPECT_EQ(model->cpuText(), QStringLiteral("–"));
    EXPECT_FALSE(model->memoryText().isEmpty());
    EXPECT_EQ(model->plannedRecords(), 200000);
    EXPECT_EQ(model->mode(), MainWindowModel::Mode::live);
    EXPECT_FALSE(model->sortColumn().has_value());
    EXPECT_TRUE(model->sortAscending());
    EXPECT_EQ(model->storeGeneration(), 0);
    EXPECT_FALSE(model->screenshotDirectory().has_value());
    EXPECT_FALSE(model->crawlProgress().has_value());
    EXPECT_TRUE(model->crawlLog().isEmpty());
    EXPECT_TRUE(model->abandonedJournals().empty());
    // The seven sheet flags are joined into one expectation, so a failure says that some sheet is
    // raised on a new model but not which one.
    EXPECT_FALSE(model->showListCrawlSheet() || model->showExportSheet() || model->showProblemRuleSettingsSheet() ||
                 model->showCrawlSettingsSheet() || model->showScheduleSheet() || model->showIntegrationsSheet() ||
                 model->showRecoverySheet());
    EXPECT_EQ(model->linkGraph()->mode(), tessel::store::LinkGraph::Mode::full);
    EXPECT_EQ(model->crawlTask(), nullptr);
    EXPECT_FALSE(model->isCrawlPaused());
    EXPECT_EQ(model->crawlSettingsStore().settings(), CrawlSettings::defaults());
}

TEST(MainWindowModelState, GridControllerWorksOnTheModelsOwnStoreObject) {
    const auto model = makeModel();
    // Comparing the raw pointers demands the same object. A controller working on an equal copy
    // would pass a comparison of contents and still miss rows appended to the model's store later.
    EXPECT_EQ(model->controller().store().get(), model->store().get());
    EXPECT_EQ(model->controller().rowCount(), 0);
}

TEST(MainWindowModelState, ModeRawValues) {
    EXPECT_EQ(MainWindowModel::rawValue(MainWindowModel::Mode::live), "live");
    EXPECT_EQ(MainWindowModel::rawValue(MainWindowModel::Mode::synthetic), "synthetic");
    EXPECT_EQ(MainWindowModel::modeFromRaw("synthetic"), MainWindowModel::Mode::synthetic);
    // Parsing is case-sensitive, and a name that matches no mode gives an empty optional instead
    // of falling back to a default mode.
    EXPECT_FALSE(MainWindowModel::modeFromRaw("Live").has_value());
}

TEST(MainWindowModelState, EffectivePlannedRecordsFollowsPlannedRecords) {
    const auto model = makeModel();
    // One value lies below the initial 200000 and one above it, so a limit that pulled either of
    // them back towards the default would show.
    for (const std::int64_t records : {std::int64_t{1}, std::int64_t{5'000'000}}) {
        model->setPlannedRecords(records);
        EXPECT_EQ(model->effectivePlannedRecords(), records);
    }
}

TEST(MainWindowModelState, TwoWindowsShareOnlyThePlanStore) {
    const auto a = makeModel();
    const auto b = makeModel();
    // Addresses are compared, not contents: two new stores are both empty and would look alike.
    // The schedule store is the one member in this list that is expected to be the same object in
    // both windows.
    EXPECT_NE(a->store().get(), b->store().get());
    EXPECT_NE(a->pageFindings().get(), b->pageFindings().get());
    EXPECT_NE(&a->controller(), &b->controller());
    EXPECT_NE(&a->problemRuleStore(), &b->problemRuleStore());
    EXPECT_NE(&a->crawlSettingsStore(), &b->crawlSettingsStore());
    EXPECT_NE(&a->crawlLog(), &b->crawlLog());
    EXPECT_EQ(&a->scheduleStore(), &b->scheduleStore());

    // Separate objects do not yet prove separate state, so the first model is changed in three
    // places and the second must still show its initial values.
    a->setSelection(SidebarItem::problem("4xx"));
    a->setSortColumn(URLStore::SortColumn::depth);
    appendRow(*a, htmlRow("/"));
    EXPECT_EQ(b->selection(), SidebarItem::overview());
    EXPECT_FALSE(b->sortColumn().has_value());
    EXPECT_EQ(b->store()->count(), 0);
}

// ---- observation ----

TEST(MainWindowModelObservation, ValuesNotifyOnlyWhenTheyChange) {
    const auto model = makeModel();
    QSignalSpy selection(model.get(), &MainWindowModel::selectionChanged);
    QSignalSpy search(model.get(), &MainWindowModel::searchTextChanged);
    QSignalSpy mode(model.get(), &MainWindowModel::modeChanged);
    QSignalSpy sheet(model.get(), &MainWindowModel::showExportSheetChanged);
    QSignalSpy sort(model.get(), &MainWindowModel::sortColumnChanged);
    QSignalSpy hosts(model.get(), &MainWindowModel::greenHostsChanged);
    QSignalSpy busy(model.get(), &MainWindowModel::busyChanged);

    // Each setter is given the value a new model already holds. A setter that emitted without
    // comparing first would raise its spy's count above zero.
    model->setSelection(SidebarItem::overview());
    model->setSearchText(QString());
    model->setMode(MainWindowModel::Mode::live);
    model->setShowExportSheet(false);
    model->setSortColumn(std::nullopt);
    model->setGreenHosts({});
    model->setBusy(std::nullopt);
    // The loop goes over pointers because QSignalSpy is a QObject and cannot be copied into the
    // list.
    for (const QSignalSpy* spy : {&selection, &search, &mode, &sheet, &sort, &hosts, &busy}) EXPECT_EQ(spy->count(), 0);

    model->setSelection(SidebarItem::problem("slow"));
    model->setSelection(SidebarItem::problem("slow"));
    model->setSelection(SidebarItem::problem("4xx"));
    model->setSelection(std::nullopt);
    // Four calls give three signals: overview to "slow", "slow" to "4xx", and "4xx" to no
    // selection. The repeated "slow" is silent, and clearing the selection counts as a change.
    EXPECT_EQ(selection.count(), 3);
    model->setSearchText(QStringLiteral("a"));
    model->setSearchText(QStringLiteral("a"));
    EXPECT_EQ(search.count(), 1);
    model->setGreenHosts({{"a.test", tessel::core::GreenHostStatus::green}});
    model->setGreenHosts({{"a.test", tessel::core::GreenHostStatus::green}});
    model->setGreenHosts({{"a.test", tessel::core::GreenHostStatus::grey}});
    // The comparison covers the statuses and not just the host names: the repeated green entry is
    // silent, while the same host turning grey notifies again.
    EXPECT_EQ(hosts.count(), 2);
    model->setBusy(QString());
    model->setBusy(QString());
    EXPECT_EQ(busy.count(), 1);  // an empty text is not nothing
}

TEST(MainWindowModelObservation, StoresCompareByIdentity) {
    const auto model = makeModel();
    QSignalSpy store(model.get(), &MainWindowModel::storeChanged);
    QSignalSpy findings(model.get(), &MainWindowModel::pageFindingsChanged);
    // Handing back the pointer the model already holds must be silent, because a store signal
    // tells listeners that the data set itself was exchanged.
    model->setStore(model->store());
    model->setPageFindings(model->pageFindings());
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(findings.count(), 0);
    // Another empty store is another store.
    model->setStore(std::make_shared<URLStore>());
    model->setPageFindings(std::make_shared<tessel::store::PageFindings>());
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(findings.count(), 1);
}

TEST(MainWindowModelObservation, IndexCountsAndProgressNotifyOnEveryAssignment) {
    const auto model = makeModel();
    QSignalSpy index(model.get(), &MainWindowModel::indexChanged);
    QSignalSpy counts(model.get(), &MainWindowModel::countsChanged);
    QSignalSpy progress(model.get(), &MainWindowModel::crawlProgressChanged);
    QSignalSpy journals(model.get(), &MainWindowModel::abandonedJournalsChanged);
    // The index, the counts, the progress and the journals behave unlike the values above:
    // assigning what is already there still notifies. The index of a new model is empty, yet two
    // empty assignments give two signals.
    model->setIndex(RowIndex{});
    model->setIndex(RowIndex{});
    model->setCounts(SidebarCounts{});
    model->setCrawlProgress(std::nullopt);
    model->setAbandonedJournals({});
    EXPECT_EQ(index.count(), 2);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(journals.count(), 1);
}

TEST(MainWindowModelObservation, StoreGenerationOnlyGrows) {
    const auto model = makeModel();
    QSignalSpy generation(model.get(), &MainWindowModel::storeGenerationChanged);
    model->raiseStoreGeneration();
    model->raiseStoreGeneration();
    EXPECT_EQ(model->storeGeneration(), 2);
    ASSERT_EQ(generation.count(), 2);
    // The signal carries the new generation as its argument, so the second emission must hold 2.
    // The count is asserted beforehand because at(1) needs two recorded emissions.
    EXPECT_EQ(generation.at(1).at(0).toLongLong(), 2);
}

// ---- grid callbacks ----

TEST(MainWindowModelCallbacks, SelectionFollowsTheGridRow) {
    const auto model = makeModel();
    for (const char* path : {"/a", "/b", "/c"}) appendRow(*model, htmlRow(path));
    // The index maps grid rows to store rows. With {2, 0, 1}, grid row 0 shows store row 2, so
    // selecting it must give URLID 2. An identity index could not tell the grid position from the
    // id.
    model->setIndex(RowIndex(std::vector<std::uint32_t>{2, 0, 1}));
    QSignalSpy selected(model.get(), &MainWindowModel::selectedIDChanged);
    model->presenter().onSelectionChange(0);
    EXPECT_EQ(model->selectedID(), URLID{2});
    model->presenter().onSelectionChange(0);
    EXPECT_EQ(selected.count(), 1);
    // Row 3 is one past the last, -1 lies before the first, and the empty optional means no row.
    // The first pass clears the held id; the later two check that nothing is selected again.
    for (const std::optional<int> outside : {std::optional<int>(3), std::optional<int>(-1), std::optional<int>()}) {
        model->presenter().onSelectionChange(outside);
        EXPECT_FALSE(model->selectedID().has_value());
    }
}

TEST(MainWindowModelCallbacks, SortRequestTogglesTheDirectionOfTheSameColumn) {
    const auto model = makeModel();
    // The first request sets depth ascending, the second flips it to descending, and a request for
    // title starts ascending again. The direction therefore belongs to the current column and is
    // not carried over to the next one.
    model->presenter().onSortRequest(URLStore::SortColumn::depth);
    EXPECT_EQ(model->sortColumn(), URLStore::SortColumn::depth);
    EXPECT_TRUE(model->sortAscending());
    model->presenter().onSortRequest(URLStore::SortColumn::depth);
    EXPECT_FALSE(model->sortAscending());
    model->presenter().onSortRequest(URLStore::SortColumn::title);
    EXPECT_EQ(model->sortColumn(), URLStore::SortColumn::title);
    EXPECT_TRUE(model->sortAscending());
}

TEST(MainWindowModelCallbacks, CallbacksDeliveredAfterReleaseDoNothing) {
    auto model = makeModel();
    // The callbacks are copied out first, since the model can no longer be asked for them after
    // the reset. The copies imitate a grid event that is delivered late. There is no expectation
    // below: the test passes when the three calls return without touching the released model.
    const auto sort = model->presenter().onSortRequest;
    const auto selection = model->presenter().onSelectionChange;
    const auto quickLook = model->controller().onQuickLook;
    model.reset();
    sort(URLStore::SortColumn::depth);
    selection(0);
    quickLook();
}

// ---- task kit ----

TEST(MainWindowModelTasks, PauseRunsOnlyForALiveUncancelledTask) {
    auto timer = std::make_shared<ManualTaskTimer>();
    auto model = makeModel(timer);
    int ran = 0;
    const auto task = model->makeTask();
    model->pause(task, WindowTask::liveRefresh, [&](MainWindowModel&) { ++ran; });
    // The pause for liveRefresh is 250 ms: nothing may run at 249, and one more millisecond must
    // run the work once.
    timer->advance(std::chrono::milliseconds(249));
    EXPECT_EQ(ran, 0);
    timer->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, 1);

    const auto cancelled = model->makeTask();
    model->pause(cancelled, WindowTask::shortPause, [&](MainWindowModel&) { ++ran; });
    // Cancelling happens while the pause is still pending, so the check has to be made when the
    // timer fires and not just when the pause is set up. The counter stays at 1.
    cancelled->cancel();
    timer->advance(std::chrono::seconds(1));
    EXPECT_EQ(ran, 1);

    const auto orphaned = model->makeTask();
    model->pause(orphaned, WindowTask::loadSample, [&](MainWindowModel&) { ++ran; });
    // The test holds the timer, so the pending pause can still fire after the model is gone. The
    // task then reports that it is no longer live, and its work must not run, as it would receive
    // a reference to a destroyed model.
    model.reset();
    EXPECT_FALSE(orphaned->isLive());
    timer->advance(std::chrono::seconds(2));
    EXPECT_EQ(ran, 1);
}

TEST(MainWindowModelTasks, WokenTasksReadTheTimeTheFakeTimerReached) {
    auto timer = std::make_shared<ManualTaskTimer>();
    auto clock = std::make_shared<tessel::net::ManualClock>();
    // The clock is tied to the timer, so one advance moves both. Without this the woken task would
    // read the start time and the measured wait would be zero.
    timer->setClock(clock);
    MainWindowModel::Environment environment;
    environment.timer = timer;
    environment.clock = clock;
    MainWindowModel model(environment);
    const tessel::net::Instant start = model.clock().now();
    // The optional separates "not woken yet" from a wait of zero. It is still empty after 30
    // seconds and holds 60 after the second 30, which is the length of the schedulerTick pause.
    std::optional<tessel::net::Duration> waited;
    model.pause(model.makeTask(), WindowTask::schedulerTick,
                [&](MainWindowModel& woken) { waited = woken.clock().now() - start; });
    timer->advance(std::chrono::seconds(30));
    EXPECT_FALSE(waited.has_value());
    timer->advance(std::chrono::seconds(30));
    EXPECT_EQ(waited, tessel::net::Duration(std::chrono::seconds(60)));
}

TEST(MainWindowModelTasks, BackgroundResultLandsOnlyOnTheDataSetItWasComputedFrom) {
    const auto model = makeModel();
    int landed = 0;
    const auto task = model->makeTask();
    // The work returns 41 and the landing adds value + 1, so 42 shows that the result was passed
    // on and that it landed once. A second landing would make it 84.
    model->runInBackground<int>(task, [](std::stop_token) { return 41; },
                                [&](MainWindowModel&, int value) { landed += value + 1; });
    ASSERT_TRUE(testing::waitUntil([&] { return landed == 42; }));

    // The stores are replaced while the work runs: its result is dropped.
    std::atomic<bool> release{false};
    // The work spins until it is released, which fixes the order: the generation is raised while
    // the work is certainly unfinished. If the work could end earlier, its result might land
    // rightly and the check would prove nothing.
    const auto stale = model->makeTask();
    model->runInBackground<int>(stale,
                                [&](std::stop_token) {
                                    while (!release.load()) std::this_thread::yield();
                                    return 1;
                                },
                                [&](MainWindowModel&, int) { landed = -1; });
    model->raiseStoreGeneration();
    release = true;

    // A cancelled task lands nothing either.
    const auto cancelled = model->makeTask();
    model->runInBackground<int>(cancelled, [](std::stop_token) { return 1; },
                                [&](MainWindowModel&, int) { landed = -2; });
    cancelled->cancel();
    // A result that wrongly landed would need time and an event loop to arrive, so events are
    // pumped before the check. The values tell the cases apart: -1 comes from the stale task and
    // -2 from the cancelled one.
    testing::pumpEvents(200);
    EXPECT_EQ(landed, 42);
}

TEST(MainWindowModelTasks, ReleasingTheModelStopsAndJoinsItsWorkers) {
    auto model = makeModel();
    std::atomic<bool> sawStop{false};
    model->runInBackground<int>(model->makeTask(),
                                [&](std::stop_token stop) {
                                    while (!stop.stop_requested()) std::this_thread::yield();
                                    sawStop = true;
                                    return 0;
                                },
                                [](MainWindowModel&, int) { ADD_FAILURE() << "landed after release"; });
    // The worker loops until a stop is requested, so the release has to request it or it would
    // never return. The flag is read directly afterwards, with no waiting, which holds only if the
    // release also joined the thread.
    model.reset();
    EXPECT_TRUE(sawStop.load());
    // The work returned a value after the stop. Pumping events gives a landing that was still
    // queued the chance to run and trip the failure in the callback.
    testing::pumpEvents(50);
}

// ---- problem counts and the rule filter ----

TEST(MainWindowModelCounts, EmptyStoreGivesAZeroEntryForEveryCountedRule) {
    const auto model = makeModel();
    // Passing true includes the rules that read the page findings, and passing false leaves them
    // out. A rule without hits still gets an entry of 0, so a missing entry means "not counted"
    // and not "nothing found".
    const SidebarCounts all = model->computeProblemCounts(true);
    EXPECT_EQ(all.total, 0);
    EXPECT_EQ(all.problemsTotal, 0);
    ASSERT_EQ(all.problems.size(), ProblemRule::all().size());
    for (const auto& [id, count] : all.problems) EXPECT_EQ(count, 0) << id;

    const SidebarCounts live = model->computeProblemCounts(false);
    // The size alone could hide one wrong rule replacing another. The loops below therefore check
    // each id: absent when listed in findingsRules, present otherwise.
    EXPECT_EQ(live.problems.size(), ProblemRule::all().size() - 11);
    for (const std::string& id : findingsRules) EXPECT_EQ(live.problems.count(id), 0u) << id;
    for (const ProblemRule& rule : ProblemRule::all()) {
        if (!findingsRules.contains(rule.id)) {
            EXPECT_EQ(live.problems.count(rule.id), 1u) << rule.id;
        }
    }
}

TEST(MainWindowModelCounts, ARowFlaggedBySeveralRulesCountsOnceInTheTotal) {
    const auto model = makeModel();
    // One row is built to hit two rules, "4xx" through its status and "slow" through 900 ms. Its
    // title is emptied as well, to show that this adds no third hit.
    URLStore::Incoming broken = htmlRow("/kaputt");
    broken.statusCode = 404;
    broken.title.clear();
    broken.responseTimeMS = 900;
    appendRow(*model, broken);

    const SidebarCounts counts = model->computeProblemCounts(false);
    EXPECT_EQ(counts.total, 1);
    EXPECT_EQ(counts.problems.at("4xx"), 1);
    // Content rules judge pages that answered: an error page's missing title is no finding.
    EXPECT_EQ(counts.problems.at("title"), 0);
    EXPECT_EQ(counts.problems.at("slow"), 1);
    const std::int64_t sum = std::accumulate(counts.problems.begin(), counts.problems.end(), std::int64_t{0},
                                             [](std::int64_t a, const auto& entry) { return a + entry.second; });
    // The entries add up to at least 2 for this single row, while problemsTotal must be 1. It
    // therefore cannot be computed by adding the entries. The bound is open because further rules
    // may match the row.
    EXPECT_GE(sum, 2);
    EXPECT_EQ(counts.problemsTotal, 1);
}

// Every rule switched off but the named ones, each with the given severity.
ProblemRuleSettings onlyRules(std::map<std::string, ProblemRule::Severity> enabled) {
    // An entry is written for each known rule, including those to be switched off, so none is left
    // to whatever applies to a rule without a setting. Given {"4xx", critical}, "4xx" is enabled
    // as critical and "slow" is disabled with its default severity.
    ProblemRuleSettings settings;
    for (const ProblemRule& rule : ProblemRule::all()) {
        const auto found = enabled.find(rule.id);
        settings[rule.id] = ProblemRuleSetting{found != enabled.end(),
                                               found != enabled.end() ? found->second : rule.defaultSeverity,
                                               std::nullopt};
    }
    return settings;
}

TEST(MainWindowModelCounts, DisabledRuleHasNoEntryAndSeverityPlaysNoPart) {
    const auto model = makeModel();
    URLStore::Incoming broken = htmlRow("/kaputt");
    broken.statusCode = 404;
    appendRow(*model, broken);
    using Severity = ProblemRule::Severity;

    model->problemRuleStore().setSettings(onlyRules({{"4xx", Severity::critical}, {"slow", Severity::notice}}));
    const SidebarCounts both = model->computeProblemCounts(true);
    // The whole map is compared: "slow" is enabled without a hit and appears with 0, while
    // disabled rules have no key.
    EXPECT_EQ(both.problems, (std::map<std::string, std::int64_t>{{"4xx", 1}, {"slow", 0}}));
    EXPECT_EQ(both.problemsTotal, 1);

    model->problemRuleStore().setSettings(onlyRules({{"4xx", Severity::notice}, {"slow", Severity::critical}}));
    // The severities are swapped and the complete counts must stay equal, so neither the entries
    // nor the totals may depend on severity.
    EXPECT_EQ(model->computeProblemCounts(true), both);

    model->problemRuleStore().setSettings(onlyRules({{"slow", Severity::notice}}));
    const SidebarCounts slowOnly = model->computeProblemCounts(true);
    EXPECT_EQ(slowOnly.problems, (std::map<std::string, std::int64_t>{{"slow", 0}}));
    // With "4xx" disabled the broken row no longer counts as a problem at all, although its status
    // is still 404.
    EXPECT_EQ(slowOnly.problemsTotal, 0);
}

TEST(MainWindowModelCounts, FilterAppliesTheSelectedRuleUnlessUnknownOrDisabled) {
    const auto model = makeModel();
    appendRow(*model, htmlRow("/"));
    URLStore::Incoming broken = htmlRow("/kaputt");
    broken.statusCode = 404;
    appendRow(*model, broken);
    const RowIndex all = RowIndex::identityUpTo(2);

    model->setSelection(SidebarItem::problem("4xx"));
    // Row 0 answered 200 and row 1 answered 404, so the rule leaves just index 1.
    EXPECT_EQ(model->applyFilter(all), RowIndex(std::vector<std::uint32_t>{1}));
    model->setSelection(SidebarItem::problem("gibtsnicht"));
    // An id that names no rule leaves the rows unfiltered. An empty result would look to the user
    // like a rule without hits.
    EXPECT_EQ(model->applyFilter(all), all);
    model->setSelection(SidebarItem::problem("4xx"));
    model->problemRuleStore().setSettings(
        {{"4xx", ProblemRuleSetting{false, ProblemRule::Severity::critical, std::nullopt}}});
    EXPECT_EQ(model->applyFilter(all), all);
    // "4xx" is still disabled here. The slice has its own filter and finds row 1 all the same, so
    // rule settings do not reach into slices.
    model->setSelection(SidebarItem::slice(URLStore::Filter::clientErrors()));
    EXPECT_EQ(model->applyFilter(all), RowIndex(std::vector<std::uint32_t>{1}));
    model->setSelection(SidebarItem::allURLs());
    EXPECT_EQ(model->applyFilter(all), all);
}

}  // namespace
}  // namespace pelmora
