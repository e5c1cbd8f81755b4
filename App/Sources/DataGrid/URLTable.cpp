/*
 * Builds the grid's table and sets its parent before calling `onReady`, so the callback sees the
 * table in its final place; an empty callback is skipped.
 */
#include <DataGrid/URLTable.h>

#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>

namespace pelmora {

TesselTableView* URLTable::make(URLTableController& controller, const Ready& onReady, ColumnLayoutStore layout,
                                QWidget* parent) {
    TesselTableView* table = URLTableController::makeTableView(controller, std::move(layout));
    if (parent) table->setParent(parent);
    if (onReady) onReady(table, table);
    return table;
}

}  // namespace pelmora
