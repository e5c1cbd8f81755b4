// URLTable: how a pane makes the grid's table. It builds the table through
// URLTableController::makeTableView and tells `onReady` about it once, with the scroll area and
// the table (the same object: a QTableView is its own scroll area), so the pane's owner can
// bind the new table before it is shown.
#pragma once

#include <QAbstractScrollArea>

#include <functional>

#include <DataGrid/ColumnLayoutStore.h>

namespace pelmora {

class TesselTableView;
class URLTableController;

class URLTable {
public:
    using Ready = std::function<void(QAbstractScrollArea* scrollView, TesselTableView* table)>;

    // The new table (owned by the caller, or by `parent` when given).
    static TesselTableView* make(URLTableController& controller, const Ready& onReady, ColumnLayoutStore layout = {},
                                 QWidget* parent = nullptr);
};

}  // namespace pelmora
