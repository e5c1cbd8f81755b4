/*
 * Turns the log's lines into table cells and its change signals into Qt's row notifications. Each
 * change arrives as a pair, where the announcing signal makes the begin call and the completing
 * one the end call, so the log must emit both, in that order, and change its lines in between. For
 * a cell, data() looks up the entry, then takes the text from cellText() and the colour from
 * cellTone(), which leaves the status and problem columns to statusTone() and problemTone(). No
 * cell is cached; each request reads the log again.
 */
#include <CrawlLog/CrawlLogTableModel.h>

#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

#include <Common/ByteCountFormat.h>
#include <Common/LocalTimeFormat.h>
#include <Common/ToneColor.h>

namespace pelmora {

using Kind = CrawlLogModel::Problem::Kind;

CrawlLogTableModel::CrawlLogTableModel(CrawlLogModel& log, QObject* parent) : QAbstractTableModel(parent), log_(log) {
    // Direct connections: the log announces each change before it makes it, so the row
    // bookkeeping of views and proxies sees the lines as they were.
    connect(&log_, &CrawlLogModel::aboutToClear, this, [this] { beginResetModel(); });
    connect(&log_, &CrawlLogModel::cleared, this, [this] { endResetModel(); });
    // Qt takes the last row inclusively: a count of 3 removes rows 0 to 2. The count must be at
    // least 1.
    connect(&log_, &CrawlLogModel::oldestAboutToBeRemoved, this,
            [this](int count) { beginRemoveRows({}, 0, count - 1); });
    connect(&log_, &CrawlLogModel::oldestRemoved, this, [this] { endRemoveRows(); });
    connect(&log_, &CrawlLogModel::aboutToAppend, this, [this] {
        // The line is not in the log yet, so the present count is its row: with 5 lines kept, the
        // new one becomes row 5. A pending removal must be finished before this.
        const int row = static_cast<int>(log_.count());
        beginInsertRows({}, row, row);
    });
    connect(&log_, &CrawlLogModel::appended, this, [this] { endInsertRows(); });
}

int CrawlLogTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children; a valid parent must report 0 rows, or views and proxies
    // could take the model for a tree.
    return parent.isValid() ? 0 : static_cast<int>(log_.count());
}

int CrawlLogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QVariant CrawlLogTableModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes, so the row lookup and the cast to Column
    // below stay in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const CrawlLogModel::Entry& entry = log_.at(static_cast<std::size_t>(index.row()));
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole: return cellText(entry, column);
    case Qt::ToolTipRole: {
        // The address column elides long addresses in the middle and the problem column long
        // notes at the end; the tooltip has all of it. Both are crawled text, so they go in as
        // plain text: Qt would render a tooltip that looks like markup.
        if (column != Column::address && column != Column::problem) return {};
        const QString text = cellText(entry, column);
        if (text.isEmpty()) return {};
        return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    }
    case Qt::ForegroundRole: return toneColor(cellTone(entry, column), QGuiApplication::palette());
    case Qt::TextAlignmentRole:
        // The Column value doubles as the position in columns, so the enum and that array must
        // keep the same order.
        return QVariant::fromValue(Qt::Alignment(columns[static_cast<std::size_t>(column)].trailing ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    case ToneRole: return static_cast<int>(cellTone(entry, column));
    case EntryIDRole: return QVariant::fromValue<qint64>(entry.id);
    case IsProblemRole: return entry.problem.isProblem();
    default: return {};
    }
}

QVariant CrawlLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections come as bare numbers that checkIndex() cannot vet, so the range is tested by hand
    // before columns is indexed.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) return {};
    switch (role) {
    // One header holds a non-ASCII letter, hence the UTF-8 decoding.
    case Qt::DisplayRole: return QString::fromUtf8(columns[static_cast<std::size_t>(section)].header);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment(columns[static_cast<std::size_t>(section)].trailing ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter);
    case Qt::ForegroundRole: return toneColor(Tone::secondary, QGuiApplication::palette());
    default: return {};
    }
}

Tone CrawlLogTableModel::statusTone(const CrawlLogModel::Entry& entry) noexcept {
    const int code = entry.statusCode;
    // The failure matters for the colour only when the code is 0; any other code is judged by its
    // range, so 404 turns orange, 503 red and 101 falls through to primary.
    if (code == 0) return entry.failureKind ? Tone::red : Tone::primary;
    if (code >= 200 && code <= 299) return Tone::secondary;
    if (code >= 300 && code <= 499) return Tone::orange;
    if (code >= 500 && code <= 599) return Tone::red;
    return Tone::primary;
}

Tone CrawlLogTableModel::problemTone(const CrawlLogModel::Problem& problem) noexcept {
    switch (problem.kind()) {
    case Kind::none: return Tone::secondary;
    // The value is compared only for the status kind: 404 gives orange, 500 and above red.
    case Kind::status: return problem.value() >= 500 ? Tone::red : Tone::orange;
    case Kind::slow:
    case Kind::large:
    case Kind::renderFailed: return Tone::orange;
    case Kind::timeout:
    case Kind::connectionFailed:
    case Kind::tooManyBytes:
    case Kind::cancelled:
    case Kind::other: return Tone::red;
    }
    // Reached only by a kind the switch does not list.
    return Tone::secondary;
}

QString CrawlLogTableModel::cellText(const CrawlLogModel::Entry& entry, Column column) {
    switch (column) {
    case Column::time: return QString::fromStdString(formatLocalTime(entry.crawledAt));
    case Column::duration: return QString::number(entry.responseTimeMS) + QStringLiteral(" ms");
    case Column::size: return QString::fromStdString(formatByteCount(entry.contentLength));
    // With a failure a dash replaces the code; without one the number is shown as it is, even 0.
    case Column::status: return entry.failureKind ? QStringLiteral("\u2014") : QString::number(entry.statusCode);
    case Column::address: {
        // The port belongs to the address: two sites on one host differ only there.
        QString address = QString::fromStdString(entry.host);
        if (entry.port != 0) address += QLatin1Char(':') + QString::number(entry.port);
        // Nothing is put between port and path, so the path must bring its own slash:
        // "example.org", 8080 and "/a" give "example.org:8080/a", and port 0 gives
        // "example.org/a".
        return address + QString::fromStdString(entry.path);
    }
    case Column::problem: {
        const QString label = QString::fromStdString(entry.problem.label());
        if (entry.note.empty()) return label;
        const QString note = QString::fromStdString(entry.note);
        // The dash joins the two only when both exist. With neither, the text is empty and data()
        // offers no tooltip.
        return label.isEmpty() ? note : label + QStringLiteral(" \u2014 ") + note;
    }
    }
    return {};
}

Tone CrawlLogTableModel::cellTone(const CrawlLogModel::Entry& entry, Column column) noexcept {
    switch (column) {
    case Column::time: return Tone::tertiary;
    // Only slowness colours its own measurement; a large response shows in the problem column
    // while its size cell stays secondary.
    case Column::duration: return entry.problem.kind() == Kind::slow ? Tone::orange : Tone::secondary;
    case Column::size: return Tone::secondary;
    case Column::status: return statusTone(entry);
    case Column::address: return Tone::primary;
    case Column::problem: return problemTone(entry.problem);
    }
    return Tone::primary;
}

}  // namespace pelmora
