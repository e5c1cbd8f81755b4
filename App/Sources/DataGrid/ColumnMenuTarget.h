// ColumnMenuTarget: the column menu's handler. The menu (URLTableController::makeColumnMenu)
// lists every column but the address in declaration order, whatever order the user has moved
// them into; each item carries its column identifier. Before the menu opens the check marks
// are read from the table; choosing an item flips that column's hidden state.
//
// Lives as the menu's child; holds the table weakly, so a menu outliving its table does
// nothing. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTableView>

class QAction;
class QMenu;

namespace pelmora {

class ColumnMenuTarget : public QObject {
    Q_OBJECT

public:
    ColumnMenuTarget(QTableView* table, QMenu* menu);

    // Sets each item's check mark from its column's visibility (menu's aboutToShow).
    void refresh(QMenu& menu) const;
    // Flips the hidden state of the item's column and lays the columns out again.
    void toggle(const QAction& item) const;

private:
    int columnOf(const QAction& item) const;

    QPointer<QTableView> table_;
};

}  // namespace pelmora
