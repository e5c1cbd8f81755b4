// TableSelectionObserver: forwards a table's selection changes (a new selection or a new
// current row) to `handler` with the table. GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTableView>

#include <functional>

namespace pelmora {

class TableSelectionObserver : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::function<void(QTableView*)> handler;

    // Follows `table` (and no longer the table observed before).
    void observe(QTableView* table);

private:
    void selectionChanged();

    QPointer<QTableView> table_;
    QMetaObject::Connection selectionConnection_;
    QMetaObject::Connection currentConnection_;
};

}  // namespace pelmora
