// InspectorFindingSheetModel: the finding sheet's table over the lines of one finding group.
// With subjects (every line has one) its columns are "Datei" (the short subject, "–" without
// one; the full subject as help), "Befund" (the detail, else the text) and "Vorkommen";
// otherwise "Befund" (the text) and "Vorkommen". Alarming lines are orange in "Befund".
// Only "Vorkommen" sorts, stably, so equal counts keep their first-seen order; a new model is
// sorted by it, highest first. Counts are grouped the German way.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>

#include <optional>
#include <set>
#include <string>

#include <Inspector/InspectorFindingSheet.h>

namespace pelmora {

class InspectorFindingSheetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit InspectorFindingSheetModel(InspectorFindingSheet sheet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts by "Vorkommen"; any other column leaves the order as it is.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    bool hasSubjects() const noexcept { return hasSubjects_; }
    int occurrencesColumn() const noexcept { return hasSubjects_ ? 2 : 1; }
    Qt::SortOrder order() const noexcept { return order_; }
    const InspectorFindingSheet& sheet() const noexcept { return sheet_; }

    // The line of a table row (in the current order).
    const InspectorFindings::AggregatedLine& line(int row) const { return sheet_.lines[static_cast<std::size_t>(row)]; }

    // The copy text of the lines, in table order: every line whose text is among `identities`,
    // or all lines without identities. A line is its text, with a tab and "<n>×" from two
    // occurrences on; lines are joined by line feeds, without one after the last.
    QString copyText(const std::optional<std::set<std::string>>& identities) const;

private:
    InspectorFindingSheet sheet_;
    bool hasSubjects_;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

}  // namespace pelmora
