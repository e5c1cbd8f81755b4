/*
 * Maps menu items to table columns through the identifier in each item's data, then reads or flips
 * the visibility of that column. columnOf is the common gate: it answers -1 for an item without a
 * usable column or when the table is gone, and both refresh and toggle skip such items before they
 * touch the table.
 */
#include <DataGrid/ColumnMenuTarget.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>

namespace pelmora {

ColumnMenuTarget::ColumnMenuTarget(QTableView* table, QMenu* menu) : QObject(menu), table_(table) {}

int ColumnMenuTarget::columnOf(const QAction& item) const {
    if (!table_ || item.data().typeId() != QMetaType::QString) return -1;
    const QByteArray identifier = item.data().toString().toLatin1();
    const auto column = URLTableController::column(std::string_view(identifier.constData(), identifier.size()));
    if (!column) return -1;
    // The model's columns are the declaration order, so the case's position is the model column.
    const int logical = static_cast<int>(*column);
    // The header can have fewer sections than there are declared columns, for instance none while
    // the table has no model.
    if (logical >= table_->horizontalHeader()->count()) return -1;
    return logical;
}

void ColumnMenuTarget::refresh(QMenu& menu) const {
    for (QAction* item : menu.actions()) {
        const int logical = columnOf(*item);
        if (logical >= 0) item->setChecked(!table_->isColumnHidden(logical));
    }
}

void ColumnMenuTarget::toggle(const QAction& item) const {
    const int logical = columnOf(item);
    if (logical < 0) return;
    QHeaderView* header = table_->horizontalHeader();
    const bool hide = !header->isSectionHidden(logical);
    header->setSectionHidden(logical, hide);
    // A column shown again takes at least its minimum width.
    if (!hide && header->sectionSize(logical) < header->minimumSectionSize()) {
        header->resizeSection(logical, URLTableController::defaultWidth(URLTableController::allCases[static_cast<std::size_t>(logical)]));
    }
    table_->doItemsLayout();
    // Only a TesselTableView saves its layout; in a plain QTableView the change just takes effect.
    if (auto* tessel = qobject_cast<TesselTableView*>(table_.data())) tessel->saveLayoutSoon();
}

}  // namespace pelmora
