// The "Nur Probleme" filter of the crawl log panel: passes every row, or only the rows whose
// line has a problem. The log holds at most 1000 lines, so a proxy that asks every row once
// when the switch flips is cheap; new lines are filtered as they arrive.
#pragma once

#include <QSortFilterProxyModel>

namespace pelmora {

class CrawlLogProblemFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CrawlLogProblemFilter(QObject* parent = nullptr);

    bool problemsOnly() const noexcept { return problemsOnly_; }
    void setProblemsOnly(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool problemsOnly_ = false;
};

}  // namespace pelmora
