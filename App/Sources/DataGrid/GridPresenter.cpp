/*
 * Passes a table's header clicks and selection changes on as callbacks and swaps the row index
 * beneath the table. Both handlers wired in attach translate what the table reports, a visual
 * column or a selection, into a sort column or a row position. A reload goes through the
 * controller and then either restores what keepView recorded or returns to the top left. The
 * reload and the selection handler share two members that decide whether a selection is reported.
 */
#include <DataGrid/GridPresenter.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QThread>

#include <utility>

#include <DataGrid/SortableHeaderView.h>
#include <DataGrid/URLTableController.h>

namespace pelmora {

namespace {

using tessel::store::URLStore;

// What a reload that keeps the position puts back: row ranges, not rows, so a selection of a
// million rows costs nothing.
struct KeptView {
    // Both ends are inclusive.
    std::vector<std::pair<int, int>> selectedRows;  // top, bottom
    int currentRow = -1;
    int currentColumn = -1;
    int horizontal = 0;
    int vertical = 0;
};

// Has to run before the model reset, which drops the selection. It records positions, not URLs: if
// row 5 was selected, row 5 is selected again afterwards, whichever URL the new index shows there.
KeptView keepView(const QTableView& table) {
    KeptView kept;
    if (const QItemSelectionModel* selection = table.selectionModel()) {
        for (const QItemSelectionRange& range : selection->selection()) {
            kept.selectedRows.emplace_back(range.top(), range.bottom());
        }
        kept.currentRow = selection->currentIndex().row();
        kept.currentColumn = selection->currentIndex().column();
    }
    kept.horizontal = table.horizontalScrollBar()->value();
    kept.vertical = table.verticalScrollBar()->value();
    return kept;
}

// Ranges are cut to the new row count and widened to full rows. With 15 rows left, a kept range of
// 10 to 20 becomes 10 to 14 and one of 15 to 20 is dropped.
void putBack(QTableView& table, const KeptView& kept) {
    QAbstractItemModel* model = table.model();
    QItemSelectionModel* selection = table.selectionModel();
    if (model && selection) {
        const int rows = model->rowCount();
        const int lastColumn = model->columnCount() - 1;
        QItemSelection restored;
        for (const auto& [top, bottom] : kept.selectedRows) {
            if (top >= rows || lastColumn < 0) continue;
            restored.select(model->index(top, 0), model->index(std::min(bottom, rows - 1), lastColumn));
        }
        if (kept.currentRow >= 0 && kept.currentRow < rows) {
            // NoUpdate moves the current cell without touching the selection, which is added
            // separately below.
            selection->setCurrentIndex(model->index(kept.currentRow, std::max(kept.currentColumn, 0)),
                                       QItemSelectionModel::NoUpdate);
        }
        if (!restored.isEmpty()) selection->select(restored, QItemSelectionModel::Select);
    }
    // A scrollbar limits the value to its present range, so the table must have been laid out for
    // the new rows before this.
    table.horizontalScrollBar()->setValue(kept.horizontal);
    table.verticalScrollBar()->setValue(kept.vertical);
}

}  // namespace

GridPresenter::GridPresenter(URLTableController& controller, QObject* parent)
    : QObject(parent), controller_(controller), selectionObserver_(this) {}

void GridPresenter::attach(QAbstractScrollArea* scrollView, TesselTableView* table) {
    scrollView_ = scrollView;
    tableView_ = table;
    // Forgotten even when no table follows, so the next table's first selection is reported
    // although its position may equal the old one.
    lastReported_.reset();
    if (!table) return;

    // The sortable header takes over the plain one's layout and column menu.
    auto* header = new SortableHeaderView;
    // The weak pointer turns a click into nothing once the presenter is destroyed.
    header->onClick = [weak = QPointer<GridPresenter>(this)](int visualIndex) {
        if (weak) weak->headerClicked(visualIndex);
    };
    table->installHeader(header);

    selectionObserver_.handler = [weak = QPointer<GridPresenter>(this)](QTableView* observed) {
        if (weak && observed) weak->reportSelection(*observed);
    };
    selectionObserver_.observe(table);
}

void GridPresenter::headerClicked(int visualIndex) {
    if (!tableView_) return;
    const QHeaderView* header = tableView_->horizontalHeader();
    if (visualIndex < 0 || visualIndex >= header->count()) return;
    // Users can move columns, so the clicked place is translated first: if the column declared at
    // index 7 was dragged to the front, visual index 0 gives logical index 7, which then selects
    // the case in allCases.
    const int logical = header->logicalIndex(visualIndex);
    if (logical < 0 || logical >= URLTableController::columnTotal) return;
    const auto sort = URLTableController::sortColumn(URLTableController::allCases[static_cast<std::size_t>(logical)]);
    if (sort && onSortRequest) onSortRequest(*sort);
}

void GridPresenter::reportSelection(QTableView& table) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (restoringSelection_) return;
    const QItemSelectionModel* selection = table.selectionModel();
    std::optional<int> position;
    if (selection && selection->hasSelection()) {
        const int current = selection->currentIndex().row();
        // The current row need not be selected, for example after it was deselected with a
        // modifier click. With rows 3 and 8 to 9 selected and row 5 current, 9 is reported.
        if (current >= 0 && selection->isRowSelected(current, {})) {
            position = current;
        } else {
            // No current row among the selection: the last selected row stands for it.
            int last = -1;
            for (const QItemSelectionRange& range : selection->selection()) last = std::max(last, range.bottom());
            if (last >= 0) position = last;
        }
    }
    // The outer optional tells whether anything was reported yet, the inner one whether that was a
    // row. An empty selection is therefore reported once too, even as the first report.
    if (lastReported_ && *lastReported_ == position) return;
    // Stored before the callback, so a selection change made inside it is compared with the new
    // position.
    lastReported_ = position;
    if (onSelectionChange) onSelectionChange(position);
}

void GridPresenter::reload(tessel::store::RowIndex index, bool keepingScrollPosition) {
    TesselTableView* table = tableView_;
    KeptView kept;
    if (table && keepingScrollPosition) kept = keepView(*table);

    controller_.setIndex(std::move(index));  // a model reset: Qt drops the selection here
    lastReported_.reset();
    if (!table) return;
    // Lay out now, so the scrollbars know the new row count before they are set.
    table->doItemsLayout();
    if (keepingScrollPosition) {
        restoringSelection_ = true;
        putBack(*table, kept);
        restoringSelection_ = false;
        return;
    }
    if (!scrollView_) return;
    table->clearSelection();
    table->horizontalScrollBar()->setValue(0);
    table->verticalScrollBar()->setValue(0);
}

void GridPresenter::showSortIndicator(std::optional<tessel::store::URLStore::SortColumn> column, bool ascending) {
    TesselTableView* table = tableView_;
    if (!table) return;
    int marked = -1;
    // The check is needed because columns the store cannot sort by yield an empty value too:
    // comparing those with an empty request would mark the first of them.
    if (column) {
        for (const auto candidate : URLTableController::allCases) {
            // If several columns share a sort column, the first in declaration order is marked.
            if (URLTableController::sortColumn(candidate) == column) {
                marked = static_cast<int>(candidate);
                break;
            }
        }
    }
    QHeaderView* header = table->horizontalHeader();
    header->setSortIndicatorShown(marked >= 0);
    header->setSortIndicator(marked, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // A sort the grid has no column for marks none (and leaves no old column tinted).
    table->setHighlightedColumn(marked);
}

}  // namespace pelmora
