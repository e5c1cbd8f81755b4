/*
 * Serves a report's titles and cell texts to Qt views out of two vectors that are always replaced
 * together. The column count is worked out once per replacement, and the read methods then answer
 * for places where a row or the title list ends before that count. The width helpers are static
 * and keep no state: a caller hands columnWidths the titles and rows, then asks widthAt for each
 * display column.
 */
#include <Reports/ReportTableModel.h>

#include <algorithm>
#include <utility>

#include <TesselCore/Text.h>

#include <Common/ChromeText.h>

namespace pelmora {

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportTableModel::setContent(std::vector<std::string> columns, std::vector<tessel::exporting::ReportRow> rows) {
    beginResetModel();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    // Three titles with rows of 2 and 5 texts give 5 columns. The count is set inside the reset,
    // so views that ask afterwards find it in step with the rows.
    std::size_t widest = columns_.size();
    for (const auto& row : rows_) widest = std::max(widest, row.size());
    columnCount_ = static_cast<int>(widest);
    endResetModel();
}

std::vector<int> ReportTableModel::columnWidths(const std::vector<std::string>& columns,
                                                const std::vector<tessel::exporting::ReportRow>& rows) {
    std::vector<std::size_t> characters(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) characters[i] = tessel::core::text::graphemeCount(columns[i]);
    for (const auto& row : rows) {
        const std::size_t shared = std::min(row.size(), columns.size());
        for (std::size_t i = 0; i < shared; ++i) {
            // Only a text that could widen the column past the cap's reach needs counting.
            if (row[i].size() <= characters[i]) continue;
            // A text never has more grapheme clusters than bytes, so the skip above loses nothing:
            // at a count of 10, a 10-byte text is passed over and a 12-byte one is counted.
            characters[i] = std::max(characters[i], tessel::core::text::graphemeCount(row[i]));
        }
    }
    std::vector<int> widths;
    widths.reserve(characters.size());
    for (const std::size_t count : characters) {
        // Capping before the cast keeps a huge text from overflowing the int arithmetic. It
        // changes no result, as 59 characters (59 * 7 + 12 = 425) already reach the 420 limit.
        const std::size_t capped = std::min<std::size_t>(count, maximumWidth);
        widths.push_back(std::clamp(static_cast<int>(capped) * pointsPerCharacter + widthPadding, minimumWidth,
                                    maximumWidth));
    }
    return widths;
}

int ReportTableModel::widthAt(const std::vector<int>& widths, int column) {
    return column >= 0 && static_cast<std::size_t>(column) < widths.size() ? widths[static_cast<std::size_t>(column)]
                                                                           : extraColumnWidth;
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes outside the current rows and columns, which makes the unchecked row access
    // below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= row.size()) return {};
    const QString text = chrome::fromUTF8(row[column]);
    if (role == Qt::ToolTipRole) return text.isEmpty() ? QVariant() : QVariant(chrome::plainToolTip(text));
    return text;
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
    const auto column = static_cast<std::size_t>(section);
    switch (role) {
    case Qt::DisplayRole: return column < columns_.size() ? chrome::fromUTF8(columns_[column]) : QString();
    case Qt::FontRole: return headerFont_;
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
    }
}

}  // namespace pelmora
