// ReportTableModel: the rows a report run published (at most ReportsController::shownRowLimit)
// as one table model. Cells are the report's texts as they come; a row with more texts than
// columns widens the table by unnamed columns, a row with fewer ends early (empty cells).
//
// Column widths are estimated from character counts (grapheme clusters, 7 px each plus 12,
// within 60…420) instead of measuring text, in one pass over titles and rows.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>

#include <string>
#include <vector>

#include <TesselExport/NamedReport.h>

namespace pelmora {

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int pointsPerCharacter = 7;
    static constexpr int widthPadding = 12;
    static constexpr int minimumWidth = 60;
    static constexpr int maximumWidth = 420;
    // A position beyond the titled columns.
    static constexpr int extraColumnWidth = 120;

    explicit ReportTableModel(QObject* parent = nullptr);

    // Replaces the whole table (one reset).
    void setContent(std::vector<std::string> columns, std::vector<tessel::exporting::ReportRow> rows);

    // The width of each titled column; texts beyond the titles are ignored.
    static std::vector<int> columnWidths(const std::vector<std::string>& columns,
                                         const std::vector<tessel::exporting::ReportRow>& rows);
    // The width of display column `column` under `widths`.
    static int widthAt(const std::vector<int>& widths, int column);

    void setHeaderFont(const QFont& font) { headerFont_ = font; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> columns_;
    std::vector<tessel::exporting::ReportRow> rows_;
    int columnCount_ = 0;
    QFont headerFont_;
};

}  // namespace pelmora
