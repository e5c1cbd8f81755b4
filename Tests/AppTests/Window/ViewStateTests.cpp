// Sorting, sidebar selection and search in the window: which operation rebuilds the row index,
// with which reason, and when. Time is a manual timer; no test waits in real time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <TesselNet/Clock.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/URLStore.h>

#include <Comparison/DiffCoordinator.h>

#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// A window over rows with the given titles, crawl order as given.
struct Window {
    // The test and the model hold the same timer, so advance() in a test moves the model's own
    // delays. Members are destroyed in reverse order: the spy goes first, then the model, then
    // this reference.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<QSignalSpy> rebuilds;

    explicit Window(const std::vector<std::string>& titles) {
        MainWindowModel::Environment environment;
        environment.timer = timer;
        // No test moves this clock, which is why the exact status texts below can end in "0 ms".
        environment.clock = std::make_shared<tessel::net::ManualClock>();
        model = std::make_unique<MainWindowModel>(environment);
        auto store = std::make_shared<URLStore>();
        auto findings = std::make_shared<tessel::store::PageFindings>();
        // Ids follow the append order from 0, so title i belongs to URLID i; the selection test
        // relies on this.
        for (std::size_t i = 0; i < titles.size(); ++i) {
            URLStore::Incoming row;
            row.host = "shop.test";
            row.path = "/p" + std::to_string(i);
            row.title = titles[i];
            // The second row is the one client error, so a window with at least two titles has
            // exactly one hit for the 4xx filters.
            row.statusCode = i == 1 ? 404 : 200;
            row.flags = URLFlags::isHTML;
            store->append(row);
            // The findings get one empty row per stored page, so that both tables have the same
            // length and row i means the same page in each.
            findings->appendRow({});
        }
        auto graph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);
        graph->finalizeIndex(static_cast<std::int64_t>(titles.size()));
        model->adoptCrawl(store, findings, graph, {}, {}, QStringLiteral("Start"));
        // Attached after adoptCrawl, so index changes made while loading are not counted and each
        // test starts at 0.
        rebuilds = std::make_unique<QSignalSpy>(model.get(), &MainWindowModel::indexChanged);
    }

    // Walks the index in its current order and looks each id up in the store, so the result
    // reflects filter and sort together.
    std::vector<std::string> shownTitles() const {
        std::vector<std::string> titles;
        for (const std::uint32_t id : model->index().ids()) titles.push_back(model->store()->title(URLID{id}));
        return titles;
    }
    QString status() const { return model->lastOperation(); }
};

TEST(Sorting, SameHeaderTogglesAndAnotherHeaderStartsAscending) {
    Window w({"b", "c", "a"});
    w.model->requestSort(URLStore::SortColumn::title);
    EXPECT_EQ(w.shownTitles(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Sortiere nach Titel · 3 Zeilen")));
    w.model->requestSort(URLStore::SortColumn::title);
    EXPECT_EQ(w.shownTitles(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(w.model->sortAscending());
    w.model->requestSort(URLStore::SortColumn::title);
    EXPECT_EQ(w.shownTitles(), (std::vector<std::string>{"a", "b", "c"}));
    // Three requests give three rebuilds: flipping the direction of the same column rebuilds the
    // index too.
    EXPECT_EQ(w.rebuilds->count(), 3);

    // Leaves the direction descending, so the ascending order expected after the status request
    // can come just from the change of column.
    w.model->requestSort(URLStore::SortColumn::title);  // descending again
    w.model->requestSort(URLStore::SortColumn::status);
    EXPECT_TRUE(w.model->sortAscending());
    EXPECT_EQ(w.model->sortColumn(), URLStore::SortColumn::status);
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Sortiere nach Status")));
}

TEST(Sorting, ClearSortReturnsToCrawlOrderAndDoesNothingWithoutASort) {
    Window w({"b", "c", "a"});
    // A marker text: if clearSort reported anything without a sort being set, it would be
    // overwritten.
    w.model->setLastOperation(QStringLiteral("ruhig"));
    w.model->clearSort();
    EXPECT_EQ(w.rebuilds->count(), 0);
    EXPECT_EQ(w.status(), QStringLiteral("ruhig"));

    w.model->requestSort(URLStore::SortColumn::title);
    // The second request turns the order to descending. Without it the check on the kept direction
    // could not tell "kept" from "reset to ascending".
    w.model->requestSort(URLStore::SortColumn::title);
    w.model->clearSort();
    EXPECT_EQ(w.shownTitles(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_FALSE(w.model->sortColumn().has_value());
    EXPECT_FALSE(w.model->sortAscending()) << "the direction is kept";
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Sortierung aufgehoben · 3 Zeilen")));
}

TEST(Selection, RebuildsOnlyWhenTheShownRowsChange) {
    Window w({"a", "b", "c"});
    w.model->select(SidebarItem::overview());
    w.model->select(SidebarItem::allURLs());
    w.model->select(SidebarItem::structure());
    EXPECT_EQ(w.rebuilds->count(), 0) << "unfiltered panes share one identity";

    // The first call rebuilds, the repeat of the same item does not, so the count is 1 and not 2.
    w.model->select(SidebarItem::problem("4xx"));
    w.model->select(SidebarItem::problem("4xx"));
    EXPECT_EQ(w.rebuilds->count(), 1);
    EXPECT_EQ(w.status(), QStringLiteral("Filter: 4xx-Fehler · 1 Zeilen · 0 ms"));
    EXPECT_EQ(w.model->index().count(), 1);

    // The check stops before the row count; what matters here is that the rule id is turned into
    // its readable label.
    w.model->select(SidebarItem::problem("titleTooLong"));
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Filter: Titel zu breit für die SERP-Vorschau (> 600 px) · ")))
        << w.status().toStdString();

    // An unknown rule id falls back to the unfiltered list: the label reads "Alle URLs" and the
    // three rows are back.
    w.model->select(SidebarItem::problem("keineSolcheRegel"));
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Filter: Alle URLs · 3 Zeilen")));

    // The slice finds the same 404 row as the 4xx problem did, reached through a store filter
    // instead of a rule id.
    w.model->select(SidebarItem::slice(URLStore::Filter::clientErrors()));
    EXPECT_EQ(w.model->index().count(), 1);
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Filter: "))) << w.status().toStdString();
}

TEST(Selection, GridRowOutsideTheIndexClearsTheSelectedRow) {
    Window w({"a", "b", "c"});
    w.model->requestSort(URLStore::SortColumn::title);
    w.model->requestSort(URLStore::SortColumn::title);  // c, b, a
    // Grid rows are positions in the sorted index, not ids: row 0 shows "c", which is URLID 2. The
    // cases run in order on one model, so -1 and the empty row each follow a valid selection and
    // must really clear it; 3 is one past the last row.
    for (const auto& [row, expected] : std::vector<std::pair<std::optional<int>, std::optional<URLID>>>{
             {0, URLID{2}}, {2, URLID{0}}, {-1, std::nullopt}, {3, std::nullopt}, {1, URLID{1}}, {std::nullopt, std::nullopt}}) {
        w.model->gridSelectionChanged(row);
        // In the failure message -99 stands for "no row", since -1 is itself one of the cases.
        EXPECT_EQ(w.model->selectedID(), expected) << (row ? *row : -99);
    }
}

TEST(Search, TypingRebuildsOnceAfterTheLastKeystroke) {
    Window w({"Abc", "xyz", "abcd"});
    w.model->changeSearchText(QStringLiteral("a"));
    w.timer->advance(100ms);
    w.model->changeSearchText(QStringLiteral("ab"));
    w.timer->advance(100ms);
    w.model->changeSearchText(QStringLiteral("ABC"));
    // Each keystroke starts the 250 ms wait anew. The last one comes at 200 ms, so the rebuild is
    // due at 450; this step reaches 449. A wait counted from the first keystroke would have ended
    // at 250.
    w.timer->advance(249ms);
    EXPECT_EQ(w.rebuilds->count(), 0);
    w.timer->advance(1ms);
    EXPECT_EQ(w.rebuilds->count(), 1);
    // The match ignores case: "ABC" finds "Abc" and "abcd".
    EXPECT_EQ(w.status(), QStringLiteral("Suche „ABC“ · 2 Zeilen · 0 ms"));

    // Emptying the field waits for the same 250 ms, and its status names the cleared search.
    w.model->changeSearchText(QString());
    w.timer->advance(250ms);
    EXPECT_EQ(w.rebuilds->count(), 2);
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Suche gelöscht · 3 Zeilen")));
}

TEST(Search, ReturnRebuildsAtOnceAndDropsThePendingDebounce) {
    Window w({"Abc", "xyz", "abcd"});
    w.model->changeSearchText(QStringLiteral("xy"));
    w.model->runSearchNow();
    EXPECT_EQ(w.rebuilds->count(), 1);
    EXPECT_EQ(w.status(), QStringLiteral("Suche „xy“ · 1 Zeilen · 0 ms"));
    // Far beyond the 250 ms, so a debounce left pending by runSearchNow would show up as a second
    // rebuild.
    w.timer->advance(1s);
    EXPECT_EQ(w.rebuilds->count(), 1);

    // With an empty text the immediate run reports "Alle URLs", unlike the debounced one, which
    // reports "Suche gelöscht".
    w.model->changeSearchText(QString());
    w.model->runSearchNow();
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Alle URLs · 3 Zeilen")));
}

}  // namespace
}  // namespace pelmora

namespace pelmora {
namespace {

TEST(Saving, ProposedDocumentNameIsTheStartHostAndPortOrCrawl) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("https://www.Shop.test/start?x=1"), QStringLiteral("www.shop.test.tessel")},
        {QStringLiteral("shop.test"), QStringLiteral("shop.test.tessel")},
        {QString(), QStringLiteral("crawl.tessel")},
        {QStringLiteral("mailto:someone@shop.test"), QStringLiteral("crawl.tessel")},
        {QStringLiteral("http://127.0.0.1:18403/"), QStringLiteral("127.0.0.1-18403.tessel")},
        {QStringLiteral("https://shop.test:443/"), QStringLiteral("shop.test.tessel")},  // the scheme's own port
    };
    for (const auto& [start, expected] : cases) {
        EXPECT_EQ(MainWindowModel::suggestedDocumentName(start), expected) << start.toStdString();
    }
}

TEST(Saving, ComparisonMarksTheWindowBusyForOneTurnOfTheEventLoop) {
    Window w({"a"});
    std::vector<std::optional<QString>> busyStates;
    QObject::connect(w.model.get(), &MainWindowModel::busyChanged, [&] { busyStates.push_back(w.model->busy()); });
    w.model->runDiff();
    EXPECT_TRUE(busyStates.empty()) << "returns at once";
    // runDiff only queues its work, so the event loop must turn before anything shows. The exact
    // list then proves one change to busy and one back, with no further signal.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(busyStates, (std::vector<std::optional<QString>>{QStringLiteral("Vergleiche Crawls…"), std::nullopt}));
}

TEST(Saving, TheComparisonRunsOnTheWorkerAndTheBusyTextStaysUntilItsResultLands) {
    Window w({"a", "b", "c"});
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("alt.tessel")).toStdString();
    // The window's own rows are written out and loaded as the other side, so the comparison has a
    // real file to read.
    tessel::store::Snapshot::write(*w.model->store(), path);
    DiffCoordinator& coordinator = w.model->diffCoordinator();
    coordinator.load(QString::fromStdString(path), QStringLiteral("alt.tessel"));
    std::vector<std::optional<QString>> busyStates;
    // Connected after load(), so the list holds just the changes that follow from runDiff.
    QObject::connect(w.model.get(), &MainWindowModel::busyChanged, [&] { busyStates.push_back(w.model->busy()); });
    w.model->runDiff();
    // Two turns: the busy text is drawn, then the comparison starts on the worker and returns.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The worker is a real thread that the manual timer does not drive, so this loop is bounded by
    // real time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (coordinator.isRunning() && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(w.model->busy(), QStringLiteral("Vergleiche Crawls…"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One more turn delivers events still queued when the coordinator stopped reporting itself as
    // running.
    QCoreApplication::processEvents();
    ASSERT_NE(coordinator.result(), nullptr) << coordinator.status().value_or(QString()).toStdString();
    EXPECT_EQ(coordinator.comparedStore(), w.model->store());
    EXPECT_EQ(busyStates, (std::vector<std::optional<QString>>{QStringLiteral("Vergleiche Crawls…"), std::nullopt}));
}

}  // namespace
}  // namespace pelmora
