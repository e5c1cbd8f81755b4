// Focusing a row from another view (with a shown grid table) and the load figures of the
// toolbar on an injected clock and processor source.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <TesselNet/Clock.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <DataGrid/ColumnLayoutStore.h>
#include <DataGrid/GridPresenter.h>
#include <DataGrid/TesselTableView.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// A window's model without any widgets, filled with a made-up crawl. Its delays pass only when a
// test advances the timer, so a test can look at the state before and after each one.
struct Window {
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::unique_ptr<MainWindowModel> model;

    explicit Window(std::int64_t rows) {
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.clock = std::make_shared<tessel::net::ManualClock>();
        model = std::make_unique<MainWindowModel>(environment);
        auto store = std::make_shared<URLStore>();
        auto findings = std::make_shared<tessel::store::PageFindings>();
        // Store and findings grow in step, one entry per row. The id of a row is its number here:
        // id 13 is "/p13" with the title "Seite 13".
        for (std::int64_t i = 0; i < rows; ++i) {
            URLStore::Incoming row;
            row.host = "shop.test";
            row.path = "/p" + std::to_string(i);
            row.title = "Seite " + std::to_string(i);
            // Every tenth row is an error page: 3, 13, 23 and so on.
            row.statusCode = i % 10 == 3 ? 404 : 200;
            row.flags = URLFlags::isHTML;
            store->append(row);
            findings->appendRow({});
        }
        auto graph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);
        // The graph has no links, yet it is finalized for as many rows as the store holds.
        graph->finalizeIndex(rows);
        model->adoptCrawl(store, findings, graph, {}, {}, QStringLiteral("Start"));
    }
};

TEST(Focus, SwitchesToAllURLsAndRebuildsAtOnceAlsoAboveTheThreshold) {
    Window w(50'001);
    // Row 13 is a 404 and so belongs to this list as well. Focusing it must switch to all URLs
    // even though the current list already contains it.
    w.model->select(SidebarItem::problem("4xx"));
    w.model->setSortColumn(URLStore::SortColumn::title);
    w.model->focus(URLID{13});
    EXPECT_EQ(w.model->selection(), SidebarItem::allURLs());
    // Neither the timer nor an event loop has run since focus(), so the rebuild of all rows has to
    // be complete when the call returns.
    EXPECT_FALSE(w.model->busy().has_value());
    EXPECT_EQ(w.model->index().count(), 50'001);
    EXPECT_EQ(w.model->selectedID(), URLID{13});
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Ausgewählt aus Nebenansicht · 50.001 Zeilen")));
    w.model->select(SidebarItem::overview());
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Ausgewählt"))) << "all rows already shown";
}

// A jump from a side view to a row the search hides clears the search, so the row shows and is
// selected; a search that shows the row stays.
TEST(Focus, ASearchThatHidesTheRowIsClearedAndOneThatShowsItStays) {
    Window w(30);
    w.model->changeSearchText(QStringLiteral("p2"));  // p2, p20 ... p29
    w.model->focus(URLID{22});
    EXPECT_EQ(w.model->searchText(), QStringLiteral("p2")) << "the row is among the found ones";
    EXPECT_EQ(w.model->index().count(), 11);
    EXPECT_EQ(w.model->selectedID(), URLID{22});

    // "/p5" does not contain "p2", so the search would keep this row out of the grid.
    w.model->focus(URLID{5});
    EXPECT_EQ(w.model->searchText(), QString());
    EXPECT_EQ(w.model->index().count(), 30);
    EXPECT_EQ(w.model->selectedID(), URLID{5});
    w.timer->advance(1s);
    EXPECT_EQ(w.model->index().count(), 30) << "no pending debounce brings the search back";
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Ausgewählt aus Nebenansicht")));

    // The ids end at 29 here; one beyond them must leave the search and the rows as they are.
    w.model->focus(URLID{999});  // beyond the store
    EXPECT_EQ(w.model->searchText(), QString());
    EXPECT_EQ(w.model->index().count(), 30);
}

TEST(Focus, SelectsAndRevealsTheTableRowAfterTheDelay) {
    Window w(400);
    QTemporaryDir settings;
    // The pointer takes over the new table and, declared after the model and the temporary
    // directory, destroys it before them. The column layout goes to a file of the test's own.
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(
        w.model->controller(), ColumnLayoutStore(settings.filePath(QStringLiteral("grid.ini")))));
    table->resize(900, 300);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    w.model->presenter().attach(table.get(), table.get());
    // Asking twice for the same column turns the order round.
    w.model->requestSort(URLStore::SortColumn::title);
    w.model->requestSort(URLStore::SortColumn::title);  // descending: "Seite 99" ... first

    w.model->focus(URLID{10});  // "Seite 10": far down in descending order
    const auto& ids = w.model->index().ids();
    // Titles sort as text: ascending, "Seite 0" and "Seite 1" come before "Seite 10", so of 400
    // rows it stands at 399 - 2 = 397 in descending order. A table 300 pixels high cannot show
    // that row without scrolling.
    const int position = static_cast<int>(std::find(ids.begin(), ids.end(), 10u) - ids.begin());
    ASSERT_GT(position, 300);
    // The model knows the focused row already, while the table's own selection follows by timer.
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty()) << "not before the delay";
    w.timer->advance(50ms);
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), position);
    EXPECT_GE(table->rowAt(table->visualRect(selected[0]).center().y()), 0) << "scrolled into view";
    EXPECT_EQ(w.model->selectedID(), URLID{10});
}

TEST(LoadIndicator, SamplesEverySecondAndOnceMoreAfterCancellation) {
    Window w(0);
    double now = 0;
    double cpu = 0;
    int cpuReads = 0;
    // Time and processor seconds come from the variables above, so each percentage below can be
    // worked out by hand. Counting the reads shows how many samples were taken.
    w.model->loadSampler() = tessel::core::ProcessLoadSampler([&] { return now; },
                                                             [&] {
                                                                 ++cpuReads;
                                                                 return cpu;
                                                             });
    // A load is the difference between two samples, so this one only sets the starting point.
    w.model->loadSampler().sample();  // the start: no time elapsed yet
    const WindowTaskHandle task = w.model->makeTask();
    w.model->trackLoad(task);
    EXPECT_EQ(w.timer->requested().back(), 1s);

    // 0.5 processor seconds in 1 s of time make 50 %.
    now = 1;
    cpu = 0.5;
    w.timer->advance(1s);
    EXPECT_EQ(w.model->cpuText(), QStringLiteral("50 %"));
    EXPECT_FALSE(w.model->memoryText().isEmpty());

    // Only the last interval counts: (2.62 - 0.5) / (2 - 1) = 2.12, or 212 %. More than 100 % is
    // right when several cores work at once.
    now = 2;
    cpu = 2.62;
    w.timer->advance(1s);
    EXPECT_EQ(w.model->cpuText(), QStringLiteral("212 %"));

    // The cancellation comes in the middle of a wait. Advancing by 0 ms runs what is due without
    // letting the second run out, so the extra read comes from the cancellation and not from the
    // regular beat.
    const int readsBefore = cpuReads;
    now = 2.5;
    task->cancel();
    w.timer->advance(0ms);
    EXPECT_EQ(cpuReads, readsBefore + 1) << "one last sample";
    EXPECT_EQ(w.timer->pendingCount(), 0u) << "the loop ended";
}

}  // namespace
}  // namespace pelmora
