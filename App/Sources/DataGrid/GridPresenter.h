// GridPresenter: the window model's handle on the grid's table. The model owns one presenter
// and one URLTableController per window; the table comes and goes with the grid pane, so the
// presenter holds it weakly and is told of each new one through `attach`.
//
// Through it the model shows a new row index (`reload`) and marks the sorted column
// (`showSortIndicator`); header clicks come back as `onSortRequest` and selection changes as
// `onSelectionChange`. Until the first attach, `reload` only stores the index and
// `showSortIndicator` does nothing; a gone table turns every step into nothing.
//
// GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include <DataGrid/TableSelectionObserver.h>
#include <DataGrid/TesselTableView.h>
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

namespace pelmora {

class URLTableController;

class GridPresenter : public QObject {
    Q_OBJECT

public:
    explicit GridPresenter(URLTableController& controller, QObject* parent = nullptr);

    // A header click on a column the store can sort by (the window model's requestSort).
    std::function<void(tessel::store::URLStore::SortColumn)> onSortRequest;
    // The display position of the table's current row when rows are selected, else nothing
    // (the window model's gridSelectionChanged).
    std::function<void(std::optional<int>)> onSelectionChange;

    // Binds a newly made table: a sortable header in place of the plain one (with the column
    // menu and the column layout), header clicks to onSortRequest, selection to
    // onSelectionChange.
    void attach(QAbstractScrollArea* scrollView, TesselTableView* table);

    // Shows `index`. Without keeping the position the table ends with no selection, scrolled
    // to the top left; keeping it leaves selection and scroll position as they were.
    void reload(tessel::store::RowIndex index, bool keepingScrollPosition);

    // Marks `column` in the header (arrow and tinted column); nothing clears both.
    void showSortIndicator(std::optional<tessel::store::URLStore::SortColumn> column, bool ascending);

    QAbstractScrollArea* scrollView() const noexcept { return scrollView_; }
    TesselTableView* tableView() const noexcept { return tableView_; }

private:
    void headerClicked(int visualIndex);
    void reportSelection(QTableView& table);

    URLTableController& controller_;
    QPointer<QAbstractScrollArea> scrollView_;
    QPointer<TesselTableView> tableView_;
    TableSelectionObserver selectionObserver_;
    // Set while a reload puts back the selection it kept: that is no change to report.
    bool restoringSelection_ = false;
    // The last position reported since the last attach or reload: a click signals both a new
    // current row and a new selection, and the model hears of it once.
    std::optional<std::optional<int>> lastReported_;
};

}  // namespace pelmora
