// The grid's table and its column menu, as URLTableController builds them for the grid pane
// and the scroll benchmark.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>

#include <DataGrid/ColumnMenuTarget.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>

namespace pelmora {

namespace {

constexpr int rowHeight = 20;

QString identifierText(URLTableController::Column column) {
    const std::string_view id = URLTableController::rawValue(column);
    return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
}

}  // namespace

TesselTableView* URLTableController::makeTableView(URLTableController& controller, ColumnLayoutStore layout) {
    auto* table = new TesselTableView;
    table->onSpace = [weak = QPointer<URLTableController>(&controller)] {
        if (weak && weak->onQuickLook) weak->onQuickLook();
    };
    table->setModel(&controller);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);
    table->setShowGrid(false);
    table->setWordWrap(false);

    // Its own scroll area: both scrollbars always shown, scrolling by the pixel.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // One fixed row height: the view never asks a row for its size.
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(rowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);

    table->installHeader(new QHeaderView(Qt::Horizontal));
    QHeaderView* header = table->horizontalHeader();
    for (const Column column : allCases) {
        const int logical = static_cast<int>(column);
        header->resizeSection(logical, defaultWidth(column));
        header->setSectionHidden(logical, !visibleByDefault(column));
    }
    // All columns exist now, so a saved layout replaces the default order, widths and visibility.
    table->restoreAndAutosaveLayout(std::move(layout));
    table->setHeaderMenu(makeColumnMenu(*table));
    return table;
}

QMenu* URLTableController::makeColumnMenu(QTableView& table) {
    auto* menu = new QMenu(&table);
    auto* target = new ColumnMenuTarget(&table, menu);
    for (const Column column : allCases) {
        if (column == Column::url) continue;  // the address can never be hidden
        QAction* item = menu->addAction(title(column));
        item->setCheckable(true);
        item->setData(identifierText(column));
        QObject::connect(item, &QAction::triggered, target, [target, item] { target->toggle(*item); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, target, [target, menu] { target->refresh(*menu); });
    return menu;
}

}  // namespace pelmora
