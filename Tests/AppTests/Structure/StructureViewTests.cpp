// The structure pane as the user sees it: its states, the header line with injected figures, the
// picker kept across instances, the lazy path-tree model under QAbstractItemModelTester, the
// treemap's levels, colours, labels, drill-down and breadcrumb, and a new tree handed to a
// drilled-down treemap. The look is grabbed and saved as PNG: tile colours and the status bar.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "Structure/StructureTestSupport.h"
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <Structure/PathTreeModel.h>
#include <Structure/PathTreeRowDelegate.h>
#include <Structure/StructureController.h>
#include <Structure/StructureView.h>
#include <Structure/TreemapView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::store::PathTree;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLStore;

// NaN is the share of a node without a usable ratio in the tone table below. It compares false
// with every threshold and has no defined conversion to an integer, so its expected tone (red) and
// percentage (0) are spelled out there.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A row can count as not indexable without the noindex flag: the tests below give 301, 404 and 500
// pages the default flags and still expect them outside the indexable share. Pass `indexable =
// false` to set the flag as well.
URLStore::Incoming page(const std::string& path, std::int16_t status = 200, bool indexable = true) {
    URLStore::Incoming row = testing::exportPage(path);
    row.statusCode = status;
    // Assigns rather than adds, so any flags exportPage had set are replaced by noindex.
    if (!indexable) row.flags = URLFlags::noindex;
    return row;
}

// Builds with the controller's own tree options, so the tests see the tree shape the pane would
// get. The store is local and gone on return; the callers go on using the tree, which therefore
// must not refer back to it. The default depth of 8 is deeper than any path used here, so nothing
// is cut.
std::shared_ptr<const PathTree> treeOf(const std::vector<URLStore::Incoming>& rows, std::int64_t depth = 8) {
    URLStore store;
    for (const auto& row : rows) store.append(row);
    return std::make_shared<const PathTree>(
        PathTree::build(store, RowIndex::identityUpTo(store.count()), StructureController::treeOptions(depth)));
}

// Appends one row per entry and keeps repeats: a path listed twice counts as two URLs on a single
// node, which is how the tests give nodes their weight.
std::shared_ptr<const PathTree> treeOfPaths(const std::vector<std::string>& paths, std::int64_t depth = 8) {
    std::vector<URLStore::Incoming> rows;
    for (const auto& path : paths) rows.push_back(page(path));
    return treeOf(rows, depth);
}

// ---- path-tree model ----

TEST(PathTreeModel, RowsFollowTheTreeLazilyWithoutARootRow) {
    // Gives /a four URLs (the repeated /a/b/c counts twice) and /f two, counting /f itself. Within
    // /a, /b holds three and /e one. Every order checked below follows from these counts.
    const auto tree = treeOfPaths({"/a/b/c", "/a/b/d", "/a/e", "/f", "/f/g/h/i", "/a/b/c"});
    PathTreeModel model;
    // Attached before the tree is set, so the model reset is checked along with the rows. In Fatal
    // mode a broken model contract aborts the run instead of merely logging.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTree(tree);
    // Top level: the root's children, most URLs first.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("/a"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("/f"));
    const QModelIndex a = model.index(0, 0);
    ASSERT_EQ(model.rowCount(a), 2);
    const QModelIndex b = model.index(0, 0, a);
    EXPECT_EQ(b.data().toString(), QStringLiteral("/b"));
    EXPECT_EQ(model.parent(b), a);
    EXPECT_EQ(model.rowCount(b), 2);
    EXPECT_EQ(b.data(PathTreeModel::URLCountTextRole).toString(), QStringLiteral("3"));
    // The first child of /b is /c, with two URLs against one for /d, and it ends its path.
    EXPECT_FALSE(model.hasChildren(model.index(0, 0, b)));
    // Walk every node once: each one's parent leads back to it.
    std::int64_t rows = 0;
    // A std::function because a lambda cannot name itself; the reference capture lets the body
    // call `walk` again. The recursion ends at leaves, whose row count is 0.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex child = model.index(r, 0, parent);
            EXPECT_EQ(model.parent(child), parent);
            ++rows;
            walk(child);
        }
    };
    walk({});
    // The tree counts its root as a node but the model shows no row for it: ten nodes, nine rows.
    EXPECT_EQ(rows, tree->nodeCount() - 1);

    // A new tree resets the model; an empty tree has no rows.
    model.setTree(std::make_shared<const PathTree>());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(PathTreeModel, TextsOfALine) {
    // The expected texts fit averages over all four rows, with unset values taken as 0: depth (0 +
    // 0 + 3 + 3) / 4 = 1.5, response time (100 + 50 + 0 + 0) / 4 = 37.5, shown as 38. Two of the
    // four pages are indexable, hence 50 %.
    std::vector<URLStore::Incoming> rows = {page("/shop/a", 200), page("/shop/b", 200), page("/shop/c", 301),
                                            page("/shop/d", 404, false)};
    rows[0].responseTimeMS = 100;
    rows[1].responseTimeMS = 50;
    rows[2].depth = 3;
    rows[3].depth = 3;
    const auto tree = treeOf(rows);
    PathTreeModel model;
    model.setTree(tree);
    const QModelIndex shop = model.index(0, 0);
    EXPECT_EQ(shop.data(PathTreeModel::AverageDepthTextRole).toString(), QStringLiteral("Ø 1,5"));
    // The model hands out the node id as a plain int, so it is wrapped again to ask the same tree
    // for the text. An id is meaningful just for the tree it came from.
    EXPECT_EQ(PathTreeModel::helpText(*tree, PathTree::NodeID{shop.data(PathTreeModel::NodeIDRole).toInt()}),
              QStringLiteral("/shop: 2 × 2xx, 1 × 3xx, 1 × 4xx, 0 × 5xx · Ø Antwortzeit 38 ms · 50 % indexierbar"));
    // The order is 2xx, 3xx, 4xx, 5xx and then all other statuses. The help text above leaves the
    // fifth count out; the delegate needs it for the total.
    EXPECT_EQ(shop.data(PathTreeModel::StatusMixRole).value<QList<qint64>>(), (QList<qint64>{2, 1, 1, 0, 0}));
    // Crawled text is never read as markup.
    EXPECT_TRUE(shop.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("<p style='white-space:pre'>")));
}

TEST(PathTreeModel, GroupedCountsOfLargeNodes) {
    // The same path 12,345 times gives one node with that count, enough to need a thousands
    // separator.
    std::vector<std::string> paths(12'345, "/gross");
    PathTreeModel model;
    model.setTree(treeOfPaths(paths));
    EXPECT_EQ(model.index(0, 0).data(PathTreeModel::URLCountTextRole).toString(), QStringLiteral("12.345"));
}

// Equal counts list their segments naturally: kategorie-1, -2, …, -10, not -1, -10, -11, -2.
TEST(PathTreeModel, SegmentsWithNumbersListNaturally) {
    std::vector<std::string> paths;
    // Appended from 12 down to 1, so the order of insertion cannot pass for the sorted one. Each
    // segment has one URL, which leaves the name to decide; a plain text comparison would put -10
    // before -2.
    for (int i = 12; i >= 1; --i) paths.push_back("/kategorie-" + std::to_string(i));
    PathTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTree(treeOfPaths(paths));
    ASSERT_EQ(model.rowCount(), 12);
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(model.index(row, 0).data().toString(), QStringLiteral("/kategorie-") + QString::number(row + 1));
    }
}

// A width is the bar's full width times the status's share of all five counts: 110 × 2 / 4 = 55
// and 110 × 1 / 4 = 27.5. Other statuses enlarge the divisor without a segment of their own, so in
// the second case half of the bar stays empty.
TEST(PathTreeRowDelegate, StatusBarWidths) {
    struct Case {
        const char* name;
        std::array<std::int64_t, 5> counts;
        // One entry fewer than the counts, since other statuses get no segment.
        std::array<double, 4> widths;
    };
    const Case cases[] = {
        {"2/1/1/0 of 4", {2, 1, 1, 0, 0}, {55, 27.5, 27.5, 0}},
        {"other statuses count but get no bar", {1, 0, 0, 1, 2}, {27.5, 0, 0, 27.5}},
        {"only other statuses", {0, 0, 0, 0, 3}, {0, 0, 0, 0}},
        {"no rows: no division by zero", {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widths = PathTreeRowDelegate::statusBarWidths(c.counts, 110);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(widths[i], c.widths[i]);
    }
}

// ---- the structure pane ----

class StructureViewTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read `store` when called, so rows appended later are
    // seen. The views are locals of the test bodies and are gone before the fixture they point
    // into.
    StructurePaneActions actions() {
        StructurePaneActions made;
        made.rowCount = [this] { return store->count(); };
        made.loadIfNeeded = [this](std::stop_token stop) {
            // Counts the pane's requests, not builds: ensureTreeLoaded starts nothing when a tree
            // is already there. The stop token comes from the pane, which uses it to drop the load
            // when it is hidden.
            ++appearances;
            controller.ensureTreeLoaded(rows(), std::move(stop));
        };
        made.loadDeeper = [this] { controller.loadDeeper(rows()); };
        made.loadFullDepth = [this] {
            // buildTree starts a build even when a full tree exists, unlike ensureTreeLoaded, so a
            // running build is checked for here.
            if (!controller.isLoadingTree()) controller.buildTree(rows(), StructureController::fullDepth);
        };
        made.showPage = [this](const std::string& path) { shownPages.push_back(path); };
        return made;
    }
    // The index covers the rows present at this moment; rows appended afterwards need a new call.
    // With `growing` false the build goes to the worker, which is why finishBuild has to wait for
    // its result.
    StructureController::Rows rows() { return {store, RowIndex::identityUpTo(store->count()), false}; }
    // Showing the view already makes it ask for a tree, so a test must fill the store before
    // calling this if the first build is to see the rows. The binding writes the list or treemap
    // choice into the fixture, where it outlives the view.
    std::unique_ptr<StructureView> makeView() {
        auto view = std::make_unique<StructureView>(controller, actions(), Binding<bool>::over(alsTreemap));
        view->resize(800, 600);
        view->show();
        return view;
    }
    // Ends the pause, waits for the worker's result and then lets the view handle its pending
    // events, so that texts and layout are current when the test reads them. A failed ASSERT
    // leaves just this helper; the calling test goes on.
    void finishBuild() {
        timer->advance(StructureController::pause);
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingTree(); }));
        testing::pumpEvents(5);
    }

    // Must be declared before the controller, which takes it in its initializer; members are
    // initialized in the order of declaration.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    // The clock moves 85 ms per reading, so the difference between a build's start and end is 85
    // ms on any machine. The header texts below rely on that figure.
    StructureController controller{timer, std::make_shared<testing::SteppingClock>(std::chrono::milliseconds(85))};
    std::shared_ptr<URLStore> store = std::make_shared<URLStore>();
    bool alsTreemap = false;
    int appearances = 0;
    std::vector<std::string> shownPages;
};

// A page tile (no children) asks for its row in the grid; a tile with children only drills down.
TEST_F(StructureViewTest, APageTileLeadsToItsRow) {
    // At the root this gives a folder tile /a with two pages inside, and the page tile /f.
    for (const char* path : {"/a/b", "/a/c", "/f"}) store->append(page(path));
    const auto view = makeView();
    finishBuild();
    view->treemapChoice()->click();
    TreemapView* treemap = view->treemap();
    ASSERT_NE(treemap, nullptr);
    testing::pumpEvents(5);
    // Searches the tiles of the level in focus, so it yields null for nodes above or below it. The
    // pointer goes into the treemap's current tiles, which a drill-down replaces; look it up
    // afresh for each click.
    const auto tileOf = [&](const std::string& path) -> const TreemapView::Tile* {
        for (const auto& tile : treemap->tiles()) {
            if (treemap->tree()->path(tile.id) == path) return &tile;
        }
        return nullptr;
    };
    ASSERT_NE(tileOf("/f"), nullptr);
    QTest::mouseClick(treemap->map(), Qt::LeftButton, {}, tileOf("/f")->rect.center().toPoint());
    EXPECT_EQ(shownPages, (std::vector<std::string>{"/f"}));
    ASSERT_NE(tileOf("/a"), nullptr);
    QTest::mouseClick(treemap->map(), Qt::LeftButton, {}, tileOf("/a")->rect.center().toPoint());
    EXPECT_EQ(shownPages.size(), 1u) << "a folder drills down";
    ASSERT_EQ(treemap->pfad().size(), 2u);
    // The drill-down has changed the focus to /a; the events are handled before its new tiles are
    // looked up.
    testing::pumpEvents(5);
    ASSERT_NE(tileOf("/a/c"), nullptr);
    QTest::mouseClick(treemap->map(), Qt::LeftButton, {}, tileOf("/a/c")->rect.center().toPoint());
    EXPECT_EQ(shownPages, (std::vector<std::string>{"/f", "/a/c"}));
}

TEST_F(StructureViewTest, PlaceholdersBeforeATreeIsThere) {
    const auto view = makeView();
    // The request comes from showing the pane, before the test has called the controller itself.
    EXPECT_EQ(appearances, 1);
    // An empty store: "Keine Struktur", even while a load is pending.
    ASSERT_TRUE(view->showsPlaceholder());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Struktur"));
    EXPECT_EQ(view->placeholder()->description(), QStringLiteral("Noch kein Crawl geladen."));
    EXPECT_EQ(view->placeholder()->symbol(), "list.bullet.indent");
    controller.ensureTreeLoaded(rows());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Struktur"));
    timer->advance(StructureController::pause);
    ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingTree(); }));
    // The empty store's build has left a tree behind, and ensureTreeLoaded would start nothing
    // while it is there. The reset opens the way for the state with rows but no tree.
    controller.reset();

    // Rows but no tree: "Struktur wird geladen", with a busy indicator while loading.
    store->append(page("/a"));
    // The pane learns the row count through a callback, so after the append it has to be told to
    // ask again.
    view->refresh();
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Struktur wird geladen"));
    EXPECT_FALSE(view->placeholder()->isBusy());
    controller.ensureTreeLoaded(rows());
    // No refresh here: the controller's loading signal alone must turn the indicator on.
    EXPECT_TRUE(view->placeholder()->isBusy());
    finishBuild();
    EXPECT_FALSE(view->showsPlaceholder());
}

TEST_F(StructureViewTest, HeaderLineWithDepthTimeAndTheLoadButtons) {
    // Each page is a child of the root, so with the root itself there are 12,345 nodes. As no path
    // is deeper than one level, the count stays the same through all three builds and just the
    // depth text changes.
    for (int i = 0; i < 12'344; ++i) store->append(page("/p" + std::to_string(i)));
    const auto view = makeView();
    finishBuild();
    ASSERT_FALSE(view->showsPlaceholder());
    EXPECT_EQ(view->headerText()->text(), QStringLiteral("12.345 Knoten, bis Ebene 2 · 85 ms"));
    EXPECT_TRUE(view->deeperButton()->isVisible());
    EXPECT_TRUE(view->fullDepthButton()->isVisible());
    EXPECT_FALSE(view->busyIndicator()->isVisible());
    EXPECT_EQ(view->fullDepthButton()->toolTip(),
              QStringLiteral("Baut den ganzen Baum ohne Tiefenbegrenzung — bei 1 Mio. URLs rund 1,4 s."));
    // One line per child of the root; the root has none.
    EXPECT_EQ(view->listModel()->rowCount(), 12'344);

    // "Tiefer laden": a spinner in place of the buttons while it builds, then depth 4.
    view->deeperButton()->click();
    EXPECT_TRUE(view->busyIndicator()->isVisible());
    EXPECT_FALSE(view->deeperButton()->isVisible());
    EXPECT_FALSE(view->fullDepthButton()->isVisible());
    // The click has started a new build with its own pause, so the time must be advanced again
    // before depth 4 can show.
    finishBuild();
    EXPECT_EQ(view->headerText()->text(), QStringLiteral("12.345 Knoten, bis Ebene 4 · 85 ms"));

    // "Volle Tiefe": no buttons afterwards.
    view->fullDepthButton()->click();
    finishBuild();
    EXPECT_EQ(view->headerText()->text(), QStringLiteral("12.345 Knoten, volle Tiefe · 85 ms"));
    EXPECT_FALSE(view->deeperButton()->isVisible());
    EXPECT_FALSE(view->fullDepthButton()->isVisible());
    EXPECT_FALSE(view->busyIndicator()->isVisible());
}

TEST_F(StructureViewTest, ARootWithoutChildrenShowsPickerHeaderAndAnEmptyList) {
    // The path "/" has no segments, so its URL lies on the root: one node and no rows. A tree is
    // there all the same, and the pane must not fall back to a placeholder.
    store->append(page("/"));
    const auto view = makeView();
    finishBuild();
    EXPECT_FALSE(view->showsPlaceholder());
    EXPECT_EQ(view->headerText()->text(), QStringLiteral("1 Knoten, bis Ebene 2 · 85 ms"));
    EXPECT_EQ(view->listModel()->rowCount(), 0);
    EXPECT_TRUE(view->listChoice()->isVisible());
}

TEST_F(StructureViewTest, TheTreemapChoiceIsKeptAndEveryTreemapStartsAtTheRoot) {
    // /a holds three of the four URLs and so comes first; the click on the front tile below counts
    // on it having children.
    for (const char* path : {"/a/b/c", "/a/b/d", "/a/e", "/f"}) store->append(page(path));
    {
        // The inner scope destroys this pane before the next is made, so the choice can reach the
        // second one through the fixture's bool alone.
        const auto view = makeView();
        finishBuild();
        EXPECT_TRUE(view->listChoice()->isChecked());
        EXPECT_EQ(view->treemap(), nullptr);
        view->treemapChoice()->click();
        EXPECT_TRUE(alsTreemap);
        ASSERT_NE(view->treemap(), nullptr);
        EXPECT_FALSE(view->headerText()->isVisible()) << "the treemap shows no header line";

        // Drill into /a, back to the list, and to the treemap again: at the root.
        TreemapView* treemap = view->treemap();
        testing::pumpEvents(5);
        ASSERT_FALSE(treemap->tiles().empty());
        QTest::mouseClick(treemap->map(), Qt::LeftButton, {}, treemap->tiles().front().rect.center().toPoint());
        ASSERT_EQ(treemap->pfad().size(), 2u);
        view->listChoice()->click();
        EXPECT_FALSE(alsTreemap);
        view->treemapChoice()->click();
        ASSERT_NE(view->treemap(), nullptr);
        // The treemap is fetched again rather than taken from the earlier pointer, which belongs
        // to the view from before the switch to the list.
        EXPECT_EQ(view->treemap()->pfad(), (std::vector<PathTree::NodeID>{PathTree::root}));
    }
    // A new pane instance opens on the stored choice.
    const auto again = makeView();
    // Nothing was clicked in this pane. The controller still holds the finished tree, so the
    // treemap is there without another build.
    EXPECT_TRUE(again->treemapChoice()->isChecked());
    EXPECT_NE(again->treemap(), nullptr);
}

TEST_F(StructureViewTest, HidingThePaneDuringThePauseDropsTheLoadAndTheNextVisitAsksAgain) {
    store->append(page("/a"));
    const auto view = makeView();
    EXPECT_TRUE(controller.isLoadingTree());
    // Hiding asks the pending load to stop. It comes before the pause ends, so the time advanced
    // next must not lead to a build.
    view->hide();
    timer->advance(StructureController::pause);
    // The test expects that nothing arrives, so there is no condition to wait for; handling events
    // for a while gives a stray result the chance to show up.
    testing::pumpEvents(20);
    EXPECT_FALSE(controller.isLoadingTree());
    EXPECT_EQ(controller.tree(), nullptr);
    view->show();
    // Showing the same pane again counts as a new visit and starts a new load, since the dropped
    // one left no tree.
    EXPECT_EQ(appearances, 2);
    finishBuild();
    EXPECT_NE(controller.tree(), nullptr);
}

// ---- the treemap ----

TEST(TreemapView, TileTonesAndHelpTexts) {
    struct Case {
        double ratio;
        Tone tone;
        const char* percent;
    };
    // Green starts at 0.9 and orange at 0.5, both inclusive. The percentage is cut, not rounded:
    // 0.8999 is orange and reads 89, where rounding would give 90 and contradict the colour.
    const Case cases[] = {{1.0, Tone::green, "100"}, {0.9, Tone::green, "90"},  {0.8999, Tone::orange, "89"},
                          {0.5, Tone::orange, "50"}, {0.4999, Tone::red, "49"}, {0.0, Tone::red, "0"},
                          {nan, Tone::red, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(TreemapView::tileTone(c.ratio), c.tone);
        EXPECT_EQ(TreemapView::tileHelp("/shop", 12'345, c.ratio), QStringLiteral("/shop — 12.345 URLs, ") +
                                                                       QString::fromLatin1(c.percent) +
                                                                       QStringLiteral(" % indexierbar"));
    }
}

TEST(TreemapView, ARootWithoutChildrenSaysSo) {
    // All three URLs land on the root: the repeated "/" counts twice, and a query adds no segment.
    // Hence "3 URLs" on a node without tiles.
    TreemapView view(treeOfPaths({"/", "/", "/?q=1"}));
    view.resize(600, 400);
    view.show();
    EXPECT_TRUE(view.noChildren()->isVisible());
    EXPECT_EQ(view.noChildren()->title(), QStringLiteral("Keine Unterebene"));
    EXPECT_EQ(view.noChildren()->description(), QStringLiteral("Dieser Zweig hat keine weiteren Segmente."));
    EXPECT_TRUE(view.tiles().empty());
    EXPECT_EQ(view.urlCountLabel()->text(), QStringLiteral("3 URLs"));
    ASSERT_EQ(view.crumbs().size(), 1);
    EXPECT_EQ(view.crumbs()[0]->text(), QStringLiteral("/"));
}

TEST(TreemapView, DrillDownSelectsFirstAndOnlyIntoNodesWithChildren) {
    std::vector<std::string> paths;
    // Six pages under /gross against two nodes at the root, so the number of tiles tells which
    // level is in focus.
    for (int i = 0; i < 6; ++i) paths.push_back("/gross/x" + std::to_string(i));
    paths.push_back("/klein");
    std::vector<std::string> selected;
    // The callback writes into `selected`, which is declared before the view and therefore
    // outlives it.
    TreemapView view(treeOfPaths(paths), [&](const PathTree::Node& node) { selected.push_back(node.path); });
    view.resize(600, 400);
    view.show();
    testing::pumpEvents(5);
    ASSERT_EQ(view.tiles().size(), 2u);
    const auto tileOf = [&](const std::string& path) -> const TreemapView::Tile* {
        for (const auto& tile : view.tiles()) {
            if (view.tree()->path(tile.id) == path) return &tile;
        }
        return nullptr;
    };
    // A leaf: selected, no drill-down.
    QTest::mouseClick(view.map(), Qt::LeftButton, {}, tileOf("/klein")->rect.center().toPoint());
    // The selection is reported for a leaf too; the path still holds just the root.
    EXPECT_EQ(selected, (std::vector<std::string>{"/klein"}));
    EXPECT_EQ(view.pfad().size(), 1u);
    // A node with children: selected, then in focus.
    QTest::mouseClick(view.map(), Qt::LeftButton, {}, tileOf("/gross")->rect.center().toPoint());
    EXPECT_EQ(selected.back(), "/gross");
    ASSERT_EQ(view.pfad().size(), 2u);
    EXPECT_EQ(view.tiles().size(), 6u);
    // The label counts the node in focus, not the whole tree, which has seven URLs with /klein.
    EXPECT_EQ(view.urlCountLabel()->text(), QStringLiteral("6 URLs"));
    ASSERT_EQ(view.crumbs().size(), 2);
    EXPECT_EQ(view.crumbs()[1]->text(), QStringLiteral("gross"));
    EXPECT_TRUE(view.crumbs()[1]->font().bold());
    EXPECT_FALSE(view.crumbs()[0]->font().bold());

    // The crumb in focus changes nothing; "/" leads back to the root.
    view.crumbs()[1]->click();
    // Clicking the last crumb must neither append the node again nor shorten the path.
    EXPECT_EQ(view.pfad().size(), 2u);
    view.crumbs()[0]->click();
    EXPECT_EQ(view.pfad(), (std::vector<PathTree::NodeID>{PathTree::root}));
    EXPECT_EQ(view.tiles().size(), 2u);
}

TEST(TreemapView, SmallTilesHaveNoLabelButKeepTheirHelp) {
    // With 500 URLs against one, /winzig gets about 1/501 of the area. Even if the map filled the
    // whole 400 × 300 view, that is some 240 square pixels, far below the 54 × 26 = 1404 a label
    // needs.
    std::vector<std::string> paths(500, "/riesig");
    paths.push_back("/winzig");
    TreemapView view(treeOfPaths(paths));
    view.resize(400, 300);
    view.show();
    testing::pumpEvents(5);
    ASSERT_EQ(view.tiles().size(), 2u);
    for (const auto& tile : view.tiles()) {
        SCOPED_TRACE(view.tree()->path(tile.id));
        // Both sides must exceed their limit: a long, thin tile goes without a label however large
        // its area is. The help text does not depend on the size.
        EXPECT_EQ(tile.labelled, tile.rect.width() > 54 && tile.rect.height() > 26);
        EXPECT_FALSE(tile.help.isEmpty());
    }
    EXPECT_TRUE(view.tiles()[0].labelled);
    EXPECT_FALSE(view.tiles()[1].labelled);
}

TEST(TreemapView, ANewTreeAfterDrillingDownNeverLooksUpAnOldId) {
    // Deep in a large tree: the path holds ids the small tree lacks.
    std::vector<std::string> paths;
    // Forty branches of three nodes, the extra /c and the root make 122 nodes, so ids deep in this
    // tree lie well beyond those of the three-node tree set later.
    for (int i = 0; i < 40; ++i) paths.push_back("/z" + std::to_string(i) + "/a/b");
    paths.push_back("/z39/a/b/c");
    TreemapView view(treeOfPaths(paths));
    view.resize(600, 400);
    view.show();
    testing::pumpEvents(5);
    // Two clicks drill through a /z… node to its /a. The third may hit a /b without children,
    // which leaves the path as it is, so at least three entries are certain.
    for (int level = 0; level < 3 && !view.tiles().empty(); ++level) {
        // A copy, because the click can replace the list of tiles the reference would point into.
        const auto tile = view.tiles().back();
        QTest::mouseClick(view.map(), Qt::LeftButton, {}, tile.rect.center().toPoint());
    }
    ASSERT_GE(view.pfad().size(), 3u);
    // The small tree has three nodes with ids 0 to 2. Without an id beyond them, the test could
    // pass even if the old path were kept.
    ASSERT_GT(view.pfad().back().rawValue, 3);

    const auto small = treeOfPaths({"/x", "/y"});
    view.setTree(small);
    EXPECT_EQ(view.pfad(), (std::vector<PathTree::NodeID>{PathTree::root}));
    EXPECT_EQ(view.tiles().size(), 2u);
    for (const auto& tile : view.tiles()) EXPECT_LT(tile.id.rawValue, small->nodeCount());
    // Paints at once instead of queueing an event, so a leftover id would be looked up here,
    // within the test.
    view.repaint();
    // The same tree again keeps the position.
    QTest::mouseClick(view.map(), Qt::LeftButton, {}, view.tiles().front().rect.center().toPoint());
    // The click before hit a leaf and left the focus at the root; handing over the identical tree
    // must leave it there.
    view.setTree(small);
    EXPECT_EQ(view.pfad().size(), 1u) << "leaves: nothing to drill into";
}

TEST(TreemapView, AMapWithoutAreaDrawsNoTiles) {
    TreemapView view(treeOfPaths({"/a", "/b"}));
    view.resize(300, 200);
    view.show();
    testing::pumpEvents(5);
    EXPECT_EQ(view.tiles().size(), 2u);
    // The map squeezed to no height: laid out anew, without tiles.
    view.map()->resize(300, 0);
    EXPECT_TRUE(view.tiles().empty());
}

// ---- the look, grabbed and saved as PNG ----

// The nearest of the candidate colours to `pixel`.
int nearest(QColor pixel, const std::vector<QColor>& candidates) {
    // Stays -1 for an empty list, which matches no expected index.
    int best = -1;
    // Larger than any distance possible: with channels from 0 to 255 it is at most about 442.
    double bestDistance = 1e9;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QColor& c = candidates[i];
        const double d = std::hypot(pixel.red() - c.red(), pixel.green() - c.green(), pixel.blue() - c.blue());
        // Strictly less, so of two equally near colours the earlier one wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

QImage savedAndReadBack(const QImage& image, const QString& name) {
    // One folder for all calls, removed when the program ends. Images need different names, as an
    // equal one would be overwritten.
    static QTemporaryDir folder;
    const QString file = folder.filePath(name);
    // PNG is lossless, so the pixels read back are those drawn. EXPECT rather than ASSERT, because
    // ASSERT can be used just in functions returning void.
    EXPECT_TRUE(image.save(file, "PNG"));
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

TEST(StructureLook, TreemapTilesAreGreenOrangeAndRedByIndexableShare) {
    std::vector<URLStore::Incoming> rows;
    // The indexable shares are 10/10, 5/10 and 2/10. The middle one sits exactly on the lower
    // limit of orange; the others lie well inside green and red.
    for (int i = 0; i < 10; ++i) rows.push_back(page("/gruen/" + std::to_string(i)));
    for (int i = 0; i < 10; ++i) rows.push_back(page("/orange/" + std::to_string(i), i < 5 ? 200 : 404));
    for (int i = 0; i < 10; ++i) rows.push_back(page("/rot/" + std::to_string(i), i < 2 ? 200 : 500));
    TreemapView view(treeOf(rows));
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    testing::pumpEvents(5);
    ASSERT_EQ(view.tiles().size(), 3u);
    const QImage image = savedAndReadBack(view.map()->grab().toImage(), QStringLiteral("treemap.png"));
    // The fill lies at 0.75 opacity over the window's colour.
    const QColor window = view.palette().color(QPalette::Window);
    // Mixes each channel as the painter does for a translucent fill: a channel of 0 over a window
    // channel of 1 gives 0.25. Comparing with the plain tone would measure the distance to a
    // colour that is not on screen.
    const auto over = [&](Tone tone) {
        const QColor c = toneColor(tone, view.palette());
        return QColor::fromRgbF(0.75f * c.redF() + 0.25f * window.redF(), 0.75f * c.greenF() + 0.25f * window.greenF(),
                                0.75f * c.blueF() + 0.25f * window.blueF());
    };
    // The positions 0, 1 and 2 are the values `expected` takes below; keep the two in the same
    // order.
    const std::vector<QColor> colours = {over(Tone::green), over(Tone::orange), over(Tone::red)};
    for (const auto& tile : view.tiles()) {
        const std::string path = view.tree()->path(tile.id);
        SCOPED_TRACE(path);
        const QPoint centre = tile.rect.center().toPoint();
        const int expected = path == "/gruen" ? 0 : path == "/orange" ? 1 : 2;
        // Compares by the nearest colour instead of an exact one, so rounding in the blend does
        // not matter.
        EXPECT_EQ(nearest(image.pixelColor(centre), colours), expected);
    }
}

TEST(StructureLook, StatusBarOfARowIsHalfGreenAQuarterOrangeAQuarterRed) {
    const auto tree = treeOf({page("/shop/a"), page("/shop/b"), page("/shop/c", 301), page("/shop/d", 404)});
    QTreeView view;
    PathTreeModel model;
    model.setTree(tree);
    view.setModel(&model);
    // The view does not take ownership of a delegate, so it is passed as the parent, which deletes
    // it.
    view.setItemDelegate(new PathTreeRowDelegate(&view));
    view.setHeaderHidden(true);
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect row = view.visualRect(model.index(0, 0));
    // Grabs the viewport, not the whole view, because visualRect gives viewport coordinates.
    const QImage image = savedAndReadBack(view.viewport()->grab().toImage(), QStringLiteral("pfadzeile.png"));

    // The bar's place in the line: trailing count, depth, then the bar, 10 points apart.
    const int right = row.right() - 4;
    // `right` is the last pixel inside the count column, not the one after it, hence the + 1: a
    // column of width w ending at pixel r begins at r − w + 1. From there the gaps, the depth
    // column and the bar itself are taken off.
    const int barLeft = right - PathTreeRowDelegate::countWidth + 1 - PathTreeRowDelegate::spacing -
                        PathTreeRowDelegate::depthWidth - PathTreeRowDelegate::spacing - PathTreeRowDelegate::barWidth;
    const int y = row.center().y();
    // The background is a fourth candidate, so a missing or misplaced bar yields 3 instead of
    // being matched to one of the tones.
    const std::vector<QColor> colours = {toneColor(Tone::green, view.palette()),
                                         toneColor(Tone::orange, view.palette()), toneColor(Tone::red, view.palette()),
                                         view.palette().color(QPalette::Base)};
    const auto at = [&](double x) { return nearest(image.pixelColor(barLeft + static_cast<int>(x), y), colours); };
    // Half green (0 … 55), a quarter orange (55 … 82.5), a quarter red (82.5 … 110).
    EXPECT_EQ(at(10), 0);
    // The samples lie on both sides of each border, 50 and 60 around 55 and 78 and 87 around 82.5,
    // so a segment of the wrong width is noticed while blurred border pixels are avoided.
    EXPECT_EQ(at(50), 0);
    EXPECT_EQ(at(60), 1);
    EXPECT_EQ(at(78), 1);
    EXPECT_EQ(at(87), 2);
    EXPECT_EQ(at(104), 2);
}

}  // namespace
}  // namespace pelmora
