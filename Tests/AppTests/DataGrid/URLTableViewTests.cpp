// The grid's table as URLTableController builds it: columns and rows, the column menu, the
// saved column layout (kept across a rebuild, damaged or foreign states ignored) and the
// space bar.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include <DataGrid/URLTable.h>
#include "GridTableFixture.h"

using pelmora::ColumnLayoutStore;
using pelmora::TesselTableView;
using pelmora::URLTable;
using pelmora::URLTableController;
using pelmora::testing::GridTableFixture;
using pelmora::testing::logical;
using Column = URLTableController::Column;

namespace {

// Titles come back in menu order, so comparing the result with an expected list checks the order
// as well as the content.
QStringList itemTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* item : menu.actions()) titles.append(item->text());
    return titles;
}

// Returns the first item whose text matches exactly, or null when none does. The returned action
// still belongs to the menu.
QAction* itemTitled(const QMenu& menu, const QString& title) {
    for (QAction* item : menu.actions()) {
        if (item->text() == title) return item;
    }
    return nullptr;
}

// A section's width, also of a hidden one (Qt reports 0 for those).
int shownWidth(QHeaderView& header, int section) {
    if (!header.isSectionHidden(section)) return header.sectionSize(section);
    // The header keeps a hidden section's size and gives it back on showing, so the section is
    // shown just long enough to read it. Hiding it again leaves the visibility as it was found.
    header.showSection(section);
    const int width = header.sectionSize(section);
    header.hideSection(section);
    return width;
}

// The menu as the user sees it: its check marks are refreshed when it opens.
void openAndClose(QMenu& menu) {
    // Emitting the signals by hand runs the connected handlers without popping up a window or
    // starting the menu's own event loop.
    emit menu.aboutToShow();
    emit menu.aboutToHide();
}

// Compares a freshly built table, with nothing saved yet, against the controller's own defaults:
// widths, visibility and order first, then the header and view settings.
TEST(URLTableView, BuildsFiftyTwoColumnsAtTheirDefaultWidthsWithOutlinksHidden) {
    GridTableFixture fixture;
    // In Fatal mode a broken model contract aborts the run at once. The tester checks the model on
    // creation and again whenever it signals a change.
    QAbstractItemModelTester tester(&fixture.controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Declared after the fixture, so the table is destroyed first, while its model and layout
    // store still exist.
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));

    QHeaderView* header = table->horizontalHeader();
    // An assertion rather than an expectation, because the loop below uses the column numbers as
    // header sections.
    ASSERT_EQ(header->count(), 52);
    for (const Column column : URLTableController::allCases) {
        SCOPED_TRACE(URLTableController::title(column).toStdString());
        // Comparing two booleans covers both directions: outlinks must be hidden and any other
        // column must be visible.
        EXPECT_EQ(table->isColumnHidden(logical(column)), column == Column::outlinks);
        EXPECT_EQ(shownWidth(*header, logical(column)), URLTableController::defaultWidth(column));
        EXPECT_EQ(header->visualIndex(logical(column)), logical(column));
    }
    EXPECT_EQ(header->minimumSectionSize(), 40);
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_FALSE(header->sectionsClickable());
    EXPECT_FALSE(table->isSortingEnabled());

    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // An absent row would report height 0, so this also needs the fixture's model to hold at least
    // one row.
    EXPECT_EQ(table->rowHeight(0), 20);
    EXPECT_EQ(table->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_NE(table->headerMenu(), nullptr);
    EXPECT_EQ(table->horizontalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST(URLTableView, ColumnMenuOffersEveryColumnButTheAddressInDeclarationOrder) {
    GridTableFixture fixture;
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    QMenu& menu = *table->headerMenu();

    QStringList expected;
    for (const Column column : URLTableController::allCases) {
        if (column != Column::url) expected.append(URLTableController::title(column));
    }
    // 52 columns less the address give 51 items, which also rules out separators or extra commands
    // in the menu.
    ASSERT_EQ(menu.actions().size(), 51);
    EXPECT_EQ(itemTitles(menu), expected);
    EXPECT_FALSE(itemTitles(menu).contains(QStringLiteral("Adresse")));

    openAndClose(menu);
    for (const QAction* item : menu.actions()) {
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), item->text() != QStringLiteral("Outlinks (Kanten)"));
    }

    // Moving columns changes the table, never the menu's order.
    table->horizontalHeader()->moveSection(logical(Column::status), 0);
    table->horizontalHeader()->moveSection(logical(Column::crawlTimestamp), 1);
    // Opened again before comparing, so a menu that reordered its items on opening would be caught
    // too.
    openAndClose(menu);
    EXPECT_EQ(itemTitles(menu), expected);
}

TEST(URLTableView, ColumnMenuHidesAndShowsAColumnAndRefreshesItsChecks) {
    GridTableFixture fixture;
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    QMenu& menu = *table->headerMenu();
    QAction* title = itemTitled(menu, QStringLiteral("Titel"));
    ASSERT_NE(title, nullptr);

    // Triggered before the menu has ever been opened, so hiding has to work without a prior
    // refresh of the check marks.
    title->trigger();
    EXPECT_TRUE(table->isColumnHidden(logical(Column::title)));
    openAndClose(menu);
    EXPECT_FALSE(title->isChecked());

    // Hidden behind the menu's back: the next opening shows it.
    table->setColumnHidden(logical(Column::title), false);
    // The column was changed directly on the table, so the item's mark can catch up only through
    // the refresh on opening.
    openAndClose(menu);
    EXPECT_TRUE(title->isChecked());

    itemTitled(menu, QStringLiteral("Outlinks (Kanten)"))->trigger();
    EXPECT_FALSE(table->isColumnHidden(logical(Column::outlinks)));
    // A column that was hidden from the start must come back at a usable width; 40 is the header's
    // minimum section size.
    EXPECT_GE(table->columnWidth(logical(Column::outlinks)), 40);
}

TEST(URLTableView, ColumnMenuThatOutlivesItsTableDoesNothing) {
    GridTableFixture fixture;
    auto table = std::make_unique<TesselTableView>();
    table->setModel(&fixture.controller);
    std::unique_ptr<QMenu> menu(URLTableController::makeColumnMenu(*table));
    // Detaching the menu keeps the table's destruction from deleting it as a child, which would
    // leave the unique_ptr holding a dead object. It has to happen before the table is reset.
    menu->setParent(nullptr);
    table.reset();

    QAction* title = itemTitled(*menu, QStringLiteral("Titel"));
    ASSERT_NE(title, nullptr);
    // Sets a known state first: setChecked emits toggled but not triggered, so a refresh that
    // cleared the mark would show up in the expectation below.
    title->setChecked(true);
    emit menu->aboutToShow();
    EXPECT_TRUE(title->isChecked());  // no table to read: left as it was
    title->trigger();                   // no table to change: nothing happens
}

TEST(URLTableView, HiddenColumnStaysHiddenAfterTheTableIsBuiltAgain) {
    GridTableFixture fixture;
    {
        std::unique_ptr<TesselTableView> table(
            URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
        itemTitled(*table->headerMenu(), QStringLiteral("Titel"))->trigger();
        // 222 serves as a recognisable width, to be found again on the second table.
        table->horizontalHeader()->resizeSection(logical(Column::status), 222);
        table->horizontalHeader()->moveSection(logical(Column::depth), 0);
        // A saved header state includes the sort indicator, so one is set here on purpose; the
        // rebuilt table must not show it.
        table->horizontalHeader()->setSortIndicatorShown(true);
        table->horizontalHeader()->setSortIndicator(logical(Column::status), Qt::DescendingOrder);
    }  // destroyed at once: the pending save is written on the way out

    // QSettings objects on the same file in one process see each other's changes at once, so no
    // sync is needed before looking for the key.
    QSettings file(fixture.settingsDir.filePath(QStringLiteral("grid.ini")), QSettings::IniFormat);
    EXPECT_TRUE(file.contains(QStringLiteral("Pelmora.URLTable.2")));

    std::unique_ptr<TesselTableView> again(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    EXPECT_TRUE(again->isColumnHidden(logical(Column::title)));
    EXPECT_TRUE(again->isColumnHidden(logical(Column::outlinks)));
    EXPECT_EQ(again->columnWidth(logical(Column::status)), 222);
    EXPECT_EQ(again->horizontalHeader()->visualIndex(logical(Column::depth)), 0);
    // The layout is restored, the header's fixed behaviour is not taken from the file.
    EXPECT_FALSE(again->horizontalHeader()->sectionsClickable());
    EXPECT_EQ(again->horizontalHeader()->minimumSectionSize(), 40);
    EXPECT_FALSE(again->horizontalHeader()->isSortIndicatorShown());
    // A section of -1 means no column carries the sort indicator, so the descending sort on status
    // was dropped along with its visibility.
    EXPECT_EQ(again->horizontalHeader()->sortIndicatorSection(), -1);
}

TEST(URLTableView, LayoutChangesAreSavedWhileTheTableLives) {
    GridTableFixture fixture;
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    // Building a table must not by itself store a layout at once; otherwise the wait below could
    // end without the resize having been saved.
    EXPECT_FALSE(fixture.layoutStore().storedValue().isValid());
    table->horizontalHeader()->resizeSection(logical(Column::h1), 123);
    ASSERT_TRUE(pelmora::testing::waitUntil([&] { return fixture.layoutStore().storedValue().isValid(); }));

    // The first table is still alive here, so the width of 123 can't come from a save made during
    // its destruction.
    std::unique_ptr<TesselTableView> second(
        URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    EXPECT_EQ(second->columnWidth(logical(Column::h1)), 123);
}

TEST(URLTableView, UnusableSavedLayoutsLeaveTheDefaultLayout) {
    GridTableFixture fixture;
    QByteArray goodState;
    {
        std::unique_ptr<TesselTableView> table(
            URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
        table->horizontalHeader()->moveSection(logical(Column::status), 0);
        // A valid state with status moved to the front. Any case that wrongly applied it would
        // fail the visual index check below.
        goodState = table->horizontalHeader()->saveState();
    }
    QStringList otherColumns{QStringLiteral("url"), QStringLiteral("status")};
    QStringList ourColumns;
    for (const Column column : URLTableController::allCases) {
        // fromLatin1 gets a bare pointer and reads up to the terminating null, so the raw values
        // must be null-terminated.
        ourColumns.append(QString::fromLatin1(URLTableController::rawValue(column).data()));
    }
    QByteArray hidesAddress;
    {
        // A plain header on the same model has the right number of sections and can hide the
        // address, which the column menu doesn't offer. The resulting state is well formed and has
        // to be refused for its content.
        QHeaderView header(Qt::Horizontal);
        header.setModel(&fixture.controller);
        header.setSectionHidden(logical(Column::url), true);
        hidesAddress = header.saveState();
    }

    struct Case {
        const char* name;
        QVariant stored;
    };
    // The cases go from values of the wrong shape to a proper map with a bad header state. The
    // byte arrays pass their length because they begin with a zero byte, where a plain C string
    // would end.
    const std::vector<Case> cases{
        {"garbage bytes", QVariant(QByteArray("\x00\xff garbage \x13\x37", 14))},
        {"a bare header state of an older version", QVariant(goodState)},
        {"text", QVariant(QStringLiteral("Pelmora"))},
        {"saved over other columns",
         QVariant(QVariantMap{{QStringLiteral("columns"), otherColumns}, {QStringLiteral("header"), goodState}})},
        {"our columns with a damaged state",
         QVariant(QVariantMap{{QStringLiteral("columns"), ourColumns},
                              {QStringLiteral("header"), QByteArray("\x00\x00\x00\xff\x00\x00\x00\x00", 8)}})},
        {"our columns with a state that hides the address",
         QVariant(QVariantMap{{QStringLiteral("columns"), ourColumns}, {QStringLiteral("header"), hidesAddress}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew on each pass, after the previous pass's table is gone, so anything that table
        // may have saved on its way out is overwritten.
        fixture.layoutStore().setStoredValue(c.stored);
        std::unique_ptr<TesselTableView> table(
            URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
        QHeaderView* header = table->horizontalHeader();
        ASSERT_EQ(header->count(), 52);
        for (const Column column : URLTableController::allCases) {
            EXPECT_EQ(header->visualIndex(logical(column)), logical(column));
            EXPECT_EQ(header->isSectionHidden(logical(column)), column == Column::outlinks);
            // shownWidth briefly shows the hidden outlinks column, so the visibility check comes
            // before it.
            EXPECT_EQ(shownWidth(*header, logical(column)), URLTableController::defaultWidth(column));
        }
    }
}

TEST(URLTableView, PlainSpaceRunsQuickLookAndNeverReachesTheTable) {
    GridTableFixture fixture;
    int quickLooks = 0;
    fixture.controller.onQuickLook = [&] { ++quickLooks; };
    auto table = fixture.makeShownTable();
    table->setFocus();
    // A current row without a selection: the table's own space handling selects it.
    table->selectionModel()->setCurrentIndex(fixture.controller.index(2, 1), QItemSelectionModel::NoUpdate);

    QTest::keyClick(table.get(), Qt::Key_Space);
    EXPECT_EQ(quickLooks, 1);
    // Still no selection although row 2 is current, which shows that the key never got to the
    // table's own handling.
    EXPECT_FALSE(table->selectionModel()->hasSelection());

    // Without a Quick Look action the key is still swallowed.
    fixture.controller.onQuickLook = nullptr;
    QTest::keyClick(table.get(), Qt::Key_Space);
    EXPECT_FALSE(table->selectionModel()->hasSelection());

    // With a modifier the table handles the space itself.
    fixture.controller.onQuickLook = [&] { ++quickLooks; };
    QTest::keyClick(table.get(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(quickLooks, 1);
    // Also proves the setup: space really can select row 2 here, so the empty selections above
    // mean something.
    EXPECT_TRUE(table->selectionModel()->isRowSelected(2, {}));

    table->clearSelection();
    // The keypad flag counts as a modifier as well, so the counter stays at 1 and Quick Look
    // doesn't run.
    QTest::keyClick(table.get(), Qt::Key_Space, Qt::KeypadModifier);
    EXPECT_EQ(quickLooks, 1);
}

TEST(URLTableView, SpaceAfterTheControllerIsGoneIsSwallowed) {
    auto fixture = std::make_unique<GridTableFixture>();
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture->controller, fixture->layoutStore()));
    // Takes the controller out of the table before it is destroyed, leaving the key handling as
    // the part under test.
    table->setModel(nullptr);
    fixture.reset();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(table.get(), &space);
    // A key event starts out accepted and loses that when a handler ignores it, so this shows that
    // the space was not passed on.
    EXPECT_TRUE(space.isAccepted());
}

TEST(URLTable, MakesTheTableAndReportsItOnce) {
    GridTableFixture fixture;
    int ready = 0;
    QAbstractScrollArea* reportedScroll = nullptr;
    TesselTableView* reportedTable = nullptr;
    // Declared after the fixture and therefore destroyed before it, taking the child table along
    // while the controller still exists.
    QWidget parent;
    TesselTableView* table = URLTable::make(
        fixture.controller,
        [&](QAbstractScrollArea* scroll, TesselTableView* t) {
            ++ready;
            reportedScroll = scroll;
            reportedTable = t;
        },
        fixture.layoutStore(), &parent);
    // Checked right after make returns, with no event loop in between, so the callback has to run
    // during the call.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(reportedTable, table);
    // The table is its own scroll area, so both reported pointers refer to the same object.
    EXPECT_EQ(reportedScroll, table);
    EXPECT_EQ(table->parent(), &parent);
    EXPECT_EQ(table->model(), &fixture.controller);
}

}  // namespace
