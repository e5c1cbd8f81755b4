// The grid presenter with a real table on the offscreen platform: header clicks (with the
// click-versus-drag rules) become sort requests, the window model's sort order moves the
// header's arrow, selection changes come back as display positions, and reloads reset or keep
// the selection and scroll position.
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "AppTestSupport.h"
#include <DataGrid/GridPresenter.h>
#include <DataGrid/SortableHeaderView.h>
#include "GridTableFixture.h"

using pelmora::GridPresenter;
using pelmora::SortableHeaderView;
using pelmora::TesselTableView;
using pelmora::URLTableController;
using pelmora::testing::GridTableFixture;
using pelmora::testing::logical;
using Column = URLTableController::Column;
using tessel::store::RowIndex;
using Sort = tessel::store::URLStore::SortColumn;

namespace {

// The part of the window model that answers the presenter: the sort order rules.
struct SortingWindowModel {
    // Both callbacks capture this, so the model must stay at its address and must not be copied or
    // moved while the presenter can still call back.
    explicit SortingWindowModel(GridPresenter& p) : presenter(p) {
        presenter.onSortRequest = [this](Sort column) { requestSort(column); };
        presenter.onSelectionChange = [this](std::optional<int> position) { selections.push_back(position); };
    }

    // A repeated column flips the direction and a different one starts ascending again. Requests
    // for status, status, title therefore give status ascending, status descending, title
    // ascending.
    void requestSort(Sort column) {
        requests.push_back(column);
        // The emptiness test has to come first, because the optional may not be dereferenced
        // before the first request has filled it.
        if (!sortColumn || *sortColumn != column) {
            sortColumn = column;
            ascending = true;
        } else {
            ascending = !ascending;
        }
        // Handing the result back closes the loop: a header click becomes a request, and the
        // request decides where the arrow goes.
        presenter.showSortIndicator(sortColumn, ascending);
    }

    GridPresenter& presenter;
    std::optional<Sort> sortColumn;
    bool ascending = true;
    std::vector<Sort> requests;
    // An empty entry stands for a report that nothing is selected.
    std::vector<std::optional<int>> selections;
};

// The base class is built first and supplies the controller, then the presenter, then the model
// that holds a reference to it. The table is made and attached last, once the callbacks are in
// place. Destruction runs the other way: the table goes while presenter and model still exist.
struct PresenterFixture : GridTableFixture {
    PresenterFixture() : presenter(controller), model(presenter) {
        table = makeShownTable();
        presenter.attach(table.get(), table.get());
    }

    // The header is looked up on each call instead of being stored, because attach replaces the
    // table's header view and a stored pointer would refer to the old one.
    QHeaderView& header() const { return *table->horizontalHeader(); }

    // A point inside the header section of `column`, `fromRight` px left of its right edge.
    QPoint inSection(Column column, int fromRight = -1) const {
        const int section = logical(column);
        // The position is looked up by logical index, so the point stays right after the user has
        // moved or scrolled columns.
        const int left = header().sectionViewportPosition(section);
        // A negative distance picks a point 10 px inside the left edge. Otherwise the point is
        // measured from the right: a section starting at 100 and 80 wide gives x = 176 for a
        // distance of 4.
        const int x = fromRight < 0 ? left + 10 : left + header().sectionSize(section) - fromRight;
        return {x, header().height() / 2};
    }

    // A header is a scroll area that gets its mouse input through the viewport, so events go
    // there, and inSection returns viewport coordinates to match.
    void click(Column column) const { QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, inSection(column)); }

    void pressAndRelease(QPoint press, QPoint release) const {
        QTest::mousePress(header().viewport(), Qt::LeftButton, {}, press);
        QTest::mouseRelease(header().viewport(), Qt::LeftButton, {}, release);
    }

    GridPresenter presenter;
    SortingWindowModel model;
    std::unique_ptr<TesselTableView> table;
};

TEST(GridPresenter, AttachInstallsTheSortableHeaderWithTheColumnMenuAndLayout) {
    GridTableFixture fixture;
    GridPresenter presenter(fixture.controller);
    auto table = fixture.makeShownTable();
    // moveSection takes visual indexes, so a logical index fits here only while no section has
    // been moved yet. Order, hidden column and menu are set before attach to show that the new
    // header takes them over.
    table->horizontalHeader()->moveSection(logical(Column::status), 0);
    table->setColumnHidden(logical(Column::title), true);
    QMenu* menu = table->headerMenu();

    presenter.attach(table.get(), table.get());
    auto* sortable = qobject_cast<SortableHeaderView*>(table->horizontalHeader());
    ASSERT_NE(sortable, nullptr);
    EXPECT_EQ(presenter.tableView(), table.get());
    EXPECT_EQ(presenter.scrollView(), table.get());
    EXPECT_EQ(table->headerMenu(), menu);
    EXPECT_EQ(sortable->visualIndex(logical(Column::status)), 0);
    EXPECT_TRUE(sortable->isSectionHidden(logical(Column::title)));
    // This test hides title but not outlinks, so this line covers a column whose hidden state does
    // not come from the lines above.
    EXPECT_TRUE(sortable->isSectionHidden(logical(Column::outlinks)));
    // With clickable sections QHeaderView would flip its own sort indicator on a click. Here the
    // arrow has to come from the presenter, while dragging columns stays possible.
    EXPECT_FALSE(sortable->sectionsClickable());
    EXPECT_TRUE(sortable->sectionsMovable());
}

TEST(GridPresenter, HeaderClicksSortAscendingThenDescendingAndTheArrowFollows) {
    PresenterFixture f;
    f.click(Column::status);
    EXPECT_EQ(f.header().sortIndicatorSection(), logical(Column::status));
    EXPECT_EQ(f.header().sortIndicatorOrder(), Qt::AscendingOrder);
    f.click(Column::status);
    EXPECT_EQ(f.header().sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(f.table->highlightedColumn(), logical(Column::status));
    f.click(Column::title);

    EXPECT_EQ(f.model.requests, (std::vector<Sort>{Sort::status, Sort::status, Sort::title}));
    EXPECT_EQ(f.model.sortColumn, Sort::title);
    EXPECT_TRUE(f.model.ascending);
    EXPECT_TRUE(f.header().isSortIndicatorShown());
    EXPECT_EQ(f.header().sortIndicatorSection(), logical(Column::title));
    EXPECT_EQ(f.header().sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(f.table->highlightedColumn(), logical(Column::title));
    // Qt's own sorting never ran: the rows are in index order.
    EXPECT_EQ(f.controller.index().ids()[0], 0u);
}

// With no request the model does not call showSortIndicator, so the arrow stays hidden as well.
TEST(GridPresenter, ColumnsWithoutASortColumnRequestNothing) {
    PresenterFixture f;
    f.click(Column::contentType);
    f.click(Column::metaKeywords);
    f.click(Column::zeile);
    EXPECT_TRUE(f.model.requests.empty());
    EXPECT_FALSE(f.header().isSortIndicatorShown());
}

TEST(GridPresenter, AMovedColumnStillSortsByItself) {
    PresenterFixture f;
    // The current position goes through visualIndex because moveSection counts visually. The click
    // must then be resolved back to the logical column, or it would sort by whatever used to be
    // first.
    f.header().moveSection(f.header().visualIndex(logical(Column::status)), 0);
    ASSERT_EQ(f.header().logicalIndex(0), logical(Column::status));
    f.click(Column::status);
    EXPECT_EQ(f.model.requests, std::vector<Sort>{Sort::status});
    f.click(Column::zeile);  // now the second column, still without a sort column
    EXPECT_EQ(f.model.requests, std::vector<Sort>{Sort::status});
}

TEST(GridPresenter, OnlyARealClickSorts) {
    struct Case {
        const char* name;
        int fromRight;  // press this far left of the right edge; -1: 10 px into the section
        int moveX;
        std::size_t requests;
    };
    // The rows sit on both sides of the two limits: 3 px of movement still counts as a click and 4
    // px does not, while a press 4 px from the right edge is refused and one at 5 px is accepted.
    const std::vector<Case> cases{
        {"still", -1, 0, 1},
        {"moved 3 px right", -1, 3, 1},
        {"moved 3 px left", -1, -3, 1},
        {"moved 4 px right", -1, 4, 0},
        {"moved 4 px left", -1, -4, 0},
        {"pressed 4 px from the right edge", 4, 0, 0},
        {"pressed 2 px from the right edge", 2, 0, 0},
        {"pressed 5 px from the right edge", 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case starts the request list empty, so the expected count is that of
        // a single press and release.
        PresenterFixture f;
        const QPoint press = f.inSection(Column::title, c.fromRight);
        // The default press lies 10 px inside the section, so even the 4 px move to the left ends
        // at 6 px and stays within the same column.
        f.pressAndRelease(press, press + QPoint(c.moveX, 0));
        EXPECT_EQ(f.model.requests.size(), c.requests);
    }
}

TEST(GridPresenter, ClickRightOfTheLastColumnDoesNothing) {
    // Built by hand because PresenterFixture attaches in its constructor, and here the columns are
    // hidden before attach.
    GridTableFixture fixture;
    GridPresenter presenter(fixture.controller);
    std::vector<Sort> requests;
    presenter.onSortRequest = [&](Sort column) { requests.push_back(column); };
    auto table = fixture.makeShownTable();
    // Only a few narrow columns, so the header has room to their right.
    for (int section = 3; section < 52; ++section) table->setColumnHidden(section, true);
    presenter.attach(table.get(), table.get());
    QHeaderView& header = *table->horizontalHeader();
    const int end = header.sectionViewportPosition(2) + header.sectionSize(2);
    // The click lands 20 px past the last shown section. If that were outside the viewport, the
    // empty request list would say nothing about the free area.
    ASSERT_LT(end + 20, header.viewport()->width());
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, QPoint(end + 20, header.height() / 2));
    EXPECT_TRUE(requests.empty());
}

TEST(GridPresenter, RightClickOnTheSortableHeaderOpensTheColumnMenu) {
    PresenterFixture f;
    QMenu* menu = f.table->headerMenu();
    ASSERT_NE(menu, nullptr);
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    // The context-menu event a right click turns into (QTest's mouse clicks on the offscreen
    // platform do not make one).
    const QPoint at = f.inSection(Column::status);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.header().viewport()->mapToGlobal(at));
    // sendEvent delivers synchronously, so the spy can be read right after it. The menu being
    // visible at that point also means that opening it did not block in a nested event loop.
    QApplication::sendEvent(f.header().viewport(), &event);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    EXPECT_TRUE(f.model.requests.empty());
}

TEST(GridPresenter, SortIndicatorWithoutAColumnClearsArrowAndTint) {
    PresenterFixture f;
    // The presenter is called directly, past the model. The sort column wordCount belongs to the
    // grid column words, so the two enums are matched by a mapping and not by name.
    f.presenter.showSortIndicator(Sort::wordCount, false);
    EXPECT_TRUE(f.header().isSortIndicatorShown());
    EXPECT_EQ(f.header().sortIndicatorSection(), logical(Column::words));
    EXPECT_EQ(f.header().sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(f.table->highlightedColumn(), logical(Column::words));

    f.presenter.showSortIndicator(std::nullopt, true);
    EXPECT_FALSE(f.header().isSortIndicatorShown());
    EXPECT_EQ(f.table->highlightedColumn(), -1);

    // A sort the grid shows no column for marks none.
    f.presenter.showSortIndicator(Sort::simhash, true);
    EXPECT_FALSE(f.header().isSortIndicatorShown());
    EXPECT_EQ(f.table->highlightedColumn(), -1);
}

TEST(GridPresenter, WithoutATableReloadOnlyStoresTheIndexAndTheIndicatorWaits) {
    GridTableFixture fixture(10);
    GridPresenter presenter(fixture.controller);
    presenter.showSortIndicator(Sort::status, true);  // nothing to mark, nothing breaks
    // The ids are kept in the given order: display row 0 is id 4 and row 1 is id 2.
    presenter.reload(RowIndex(std::vector<std::uint32_t>{4, 2}), false);
    EXPECT_EQ(fixture.controller.rowCount(), 2);
    EXPECT_EQ(fixture.controller.index().ids()[0], 4u);

    auto table = fixture.makeShownTable();
    presenter.attach(table.get(), table.get());
    table.reset();  // the pane threw its table away
    // The presenter was not told that the table is gone, so it must notice this itself and not use
    // the old pointer. The index still reaches the controller, whose count goes from 2 to 10.
    presenter.reload(RowIndex::identityUpTo(10), false);
    presenter.showSortIndicator(Sort::status, true);
    EXPECT_EQ(fixture.controller.rowCount(), 10);
}

TEST(GridPresenter, SelectionReportsTheCurrentRowOrNothing) {
    PresenterFixture f;
    f.table->selectRow(3);
    ASSERT_FALSE(f.model.selections.empty());
    EXPECT_EQ(f.model.selections.back(), 3);

    // Several rows: the current (last clicked) one stands for them.
    f.table->selectionModel()->setCurrentIndex(f.controller.index(7, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select without Clear adds row 7 and leaves row 3 selected, so two rows are selected when 7
    // is reported.
    EXPECT_EQ(f.model.selections.back(), 7);
    const auto reports = f.model.selections.size();

    // Clearing the selection does not move the current index. Row 7 is still current here, so the
    // report must also look at whether anything is selected.
    f.table->clearSelection();
    EXPECT_EQ(f.model.selections.back(), std::nullopt);
    EXPECT_EQ(f.model.selections.size(), reports + 1);

    // A click selects and moves the current row at once: one report.
    const auto before = f.model.selections.size();
    const QRect cell = f.table->visualRect(f.controller.index(5, 1));
    QTest::mouseClick(f.table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f.model.selections.size(), before + 1);
    EXPECT_EQ(f.model.selections.back(), 5);
}

TEST(GridPresenter, ReloadWithoutKeepingThePositionDeselectsAndScrollsToTheTopLeft) {
    PresenterFixture f;
    f.table->selectRow(12);
    f.table->verticalScrollBar()->setValue(200);
    f.table->horizontalScrollBar()->setValue(300);
    // Scroll bars clamp setValue to their range, so the test asks for a value above 0 and not for
    // 200 or 300. Without a real offset the zeros expected after the reload would prove nothing.
    ASSERT_GT(f.table->verticalScrollBar()->value(), 0);
    ASSERT_GT(f.table->horizontalScrollBar()->value(), 0);

    f.presenter.reload(RowIndex::identityUpTo(40), false);
    EXPECT_FALSE(f.table->selectionModel()->hasSelection());
    EXPECT_EQ(f.table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.table->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(f.table->rowAt(0), 0);
}

TEST(GridPresenter, ReloadKeepingThePositionLeavesSelectionAndScrollAlone) {
    PresenterFixture f;
    f.table->selectRow(12);
    f.table->verticalScrollBar()->setValue(200);
    f.table->horizontalScrollBar()->setValue(300);
    // The offsets are read back because setValue may have clamped them. The report count is also
    // taken before the reload, so that a deselect and reselect inside it would show up as extra
    // entries.
    const int vertical = f.table->verticalScrollBar()->value();
    const int horizontal = f.table->horizontalScrollBar()->value();
    const auto reports = f.model.selections.size();

    f.presenter.reload(RowIndex::identityUpTo(40), true);
    EXPECT_TRUE(f.table->selectionModel()->isRowSelected(12, {}));
    EXPECT_EQ(f.table->currentIndex().row(), 12);
    EXPECT_EQ(f.table->verticalScrollBar()->value(), vertical);
    EXPECT_EQ(f.table->horizontalScrollBar()->value(), horizontal);
    EXPECT_EQ(f.model.selections.size(), reports);  // putting it back is no change

    // Rows that left the index leave the selection.
    f.presenter.reload(RowIndex::identityUpTo(5), true);
    // The new index has rows 0 to 4, so the selected row 12 has no place to be restored to, even
    // though the position was to be kept.
    EXPECT_FALSE(f.table->selectionModel()->hasSelection());
}

}  // namespace
