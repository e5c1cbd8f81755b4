/*
 * Serves the aggregated lines of one finding sheet to a Qt table and keeps them ordered by count.
 * The constructor takes the sheet over and sorts it at once, so cells and copied text come from
 * the same reordered line list. Whether the sheet has subjects is settled once at construction,
 * and header, cells and sorting all derive their column numbers from it.
 */
#include <Inspector/InspectorFindingSheetModel.h>

#include <algorithm>

#include <TesselCore/PrintfFormat.h>

#include <Common/ToneColor.h>
#include <Common/ChromeText.h>

namespace pelmora {

// hasSubjects_ asks the member sheet_, because the parameter has been moved from by then; this
// relies on sheet_ being declared first.
InspectorFindingSheetModel::InspectorFindingSheetModel(InspectorFindingSheet sheet, QObject* parent)
    : QAbstractTableModel(parent), sheet_(std::move(sheet)), hasSubjects_(sheet_.hasSubjects()) {
    // Must come after hasSubjects_ is set: it fixes the column number, and sort() ignores any
    // other column.
    sort(occurrencesColumn(), Qt::DescendingOrder);
}

int InspectorFindingSheetModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent, meaning a cell, has no rows beneath it.
    return parent.isValid() ? 0 : static_cast<int>(sheet_.lines.size());
}

int InspectorFindingSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (hasSubjects_ ? 3 : 2);
}

QVariant InspectorFindingSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    if (section == occurrencesColumn()) return QStringLiteral("Vorkommen");
    if (hasSubjects_ && section == 0) return QStringLiteral("Datei");
    return QStringLiteral("Befund");
}

QVariant InspectorFindingSheetModel::data(const QModelIndex& index, int role) const {
    // Turns away indexes without a cell or from another model, so line() can index the vector
    // without a check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const InspectorFindings::AggregatedLine& entry = line(index.row());
    const auto& l = entry.line;
    const int column = index.column();
    const bool isFile = hasSubjects_ && column == 0;
    const bool isFinding = column == (hasSubjects_ ? 1 : 0);
    switch (role) {
    case Qt::DisplayRole:
        if (column == occurrencesColumn()) return chrome::groupedCount(entry.occurrences);
        if (isFile) {
            const auto shortSubject = entry.shortSubject();
            return shortSubject ? chrome::fromUTF8(*shortSubject) : QStringLiteral("\u2013");
        }
        // With subjects the file column names the image, so the finding column needs only the
        // detail; without them the whole line.
        return chrome::fromUTF8(hasSubjects_ && l.detail ? *l.detail : l.text);
    case Qt::ToolTipRole:
        if (isFile) return chrome::plainToolTip(chrome::fromUTF8(l.subject.value_or(std::string())));
        return {};
    case Qt::ForegroundRole:
        if (isFinding && l.alarming) return toneColor(Tone::orange, QPalette());
        return {};
    case Qt::TextAlignmentRole:
        if (column == occurrencesColumn()) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

void InspectorFindingSheetModel::sort(int column, Qt::SortOrder order) {
    if (column != occurrencesColumn()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read only after the signal above, since selection models may create persistent indexes in
    // answer to it.
    const QModelIndexList before = persistentIndexList();
    // Where each line stood, to move the persistent indexes along.
    std::vector<std::size_t> places(sheet_.lines.size());
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
    // Sorts positions, not lines. Both comparisons are strict, so ties keep their order in either
    // direction. Counts 1, 5, 5 descending give places {1, 2, 0}.
    std::stable_sort(places.begin(), places.end(), [this, order](std::size_t a, std::size_t b) {
        const auto ka = sheet_.lines[a].occurrences;
        const auto kb = sheet_.lines[b].occurrences;
        return order == Qt::AscendingOrder ? ka < kb : ka > kb;
    });
    std::vector<InspectorFindings::AggregatedLine> sorted;
    sorted.reserve(places.size());
    std::vector<int> newRow(places.size());
    for (std::size_t place = 0; place < places.size(); ++place) {
        sorted.push_back(std::move(sheet_.lines[places[place]]));
        // The inverse of places, old row to new row: {1, 2, 0} gives {2, 0, 1}, so an index on old
        // row 0 moves to row 2.
        newRow[places[place]] = static_cast<int>(place);
    }
    sheet_.lines = std::move(sorted);
    order_ = order;
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        after << createIndex(newRow[static_cast<std::size_t>(index.row())], index.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString InspectorFindingSheetModel::copyText(const std::optional<std::set<std::string>>& identities) const {
    QStringList texts;
    for (const auto& entry : sheet_.lines) {
        // An empty set lets no line through; only a missing set means all.
        if (identities && !identities->contains(entry.line.text)) continue;
        QString text = chrome::fromUTF8(entry.line.text);
        // The count is written in plain digits here, 1234 as "1234×", unlike the grouped count in
        // the table.
        if (entry.occurrences >= 2) {
            text += QStringLiteral("\t") +
                    QString::fromStdString(
                        tessel::core::printfFormat("%lld", {static_cast<long long>(entry.occurrences)})) +
                    QStringLiteral("\u00D7");
        }
        texts << text;
    }
    return texts.join(QLatin1Char('\n'));
}

}  // namespace pelmora
