/*
 * Narrows the log to the lines with a problem: while the switch is on, filterAcceptsRow() asks the
 * source model for IsProblemRole of each row.
 */
#include <CrawlLog/CrawlLogProblemFilter.h>

#include <CrawlLog/CrawlLogTableModel.h>

namespace pelmora {

// Never sorted: the log's order is the display order.
CrawlLogProblemFilter::CrawlLogProblemFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

void CrawlLogProblemFilter::setProblemsOnly(bool on) {
    if (on == problemsOnly_) return;
    problemsOnly_ = on;
    // The proxy keeps its earlier verdicts until told to filter the rows again.
    invalidateFilter();
}

bool CrawlLogProblemFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!problemsOnly_) return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return sourceModel()->data(index, CrawlLogTableModel::IsProblemRole).toBool();
}

}  // namespace pelmora
