#include <DataGrid/TableSelectionObserver.h>

#include <QItemSelectionModel>

namespace pelmora {

void TableSelectionObserver::observe(QTableView* table) {
    disconnect(selectionConnection_);
    disconnect(currentConnection_);
    table_ = table;
    QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
    if (!selection) return;
    selectionConnection_ = connect(selection, &QItemSelectionModel::selectionChanged, this,
                                   &TableSelectionObserver::selectionChanged);
    // A click on a row that is already selected moves only the current row.
    currentConnection_ = connect(selection, &QItemSelectionModel::currentRowChanged, this,
                                 &TableSelectionObserver::selectionChanged);
}

void TableSelectionObserver::selectionChanged() {
    if (table_ && handler) handler(table_);
}

}  // namespace pelmora
