// CrawlLogTableModel: the crawl log (CrawlLogModel) as the rows of the log panel's table, one
// row per kept line, oldest first. Row r is the log's line r; its id (EntryIDRole) keys it.
//
// Thread: the GUI thread, like the log. The model keeps no copy of the lines: it forwards the
// log's announced changes (reset, removal of the oldest lines, one insertion at the end) as the
// matching row signals and formats every cell on demand in data().
//
// Crawled texts (host and path) are plain display text; nothing here interprets markup.
#pragma once

#include <QAbstractTableModel>

#include <array>

#include <Common/Tone.h>
#include <CrawlLog/CrawlLogModel.h>

namespace pelmora {

class CrawlLogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column : int { time, duration, size, status, address, problem };
    static constexpr int columnTotal = 6;

    enum Role : int {
        ToneRole = Qt::UserRole + 1,  // int(Tone) of the cell's text colour
        EntryIDRole,                  // qint64 id of the row's line
        IsProblemRole,                // bool: the line's problem is not none
    };

    // The fixed layout of a column: header, width in pixels (0 = the remaining width) and
    // whether its text sits at the trailing edge.
    struct ColumnLayout {
        const char* header;
        int width;
        bool trailing;
    };
    static constexpr std::array<ColumnLayout, columnTotal> columns{{
        {"Zeit", 56, false},
        {"Dauer", 56, true},
        {"Grösse", 64, true},
        {"Status", 44, false},
        {"Adresse", 0, false},
        {"Problem", 150, false},
    }};

    explicit CrawlLogTableModel(CrawlLogModel& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ---- the colour rules of the panel (pure) ----

    // Status cell: 0 → primary without a failure, red with one; 2xx secondary; 3xx and 4xx
    // orange; 5xx red; every other code primary.
    static Tone statusTone(const CrawlLogModel::Entry& entry) noexcept;
    // Problem cell: status ≥ 500 red, other statuses (0 too) orange; slow and large orange;
    // none secondary; every transport failure red.
    static Tone problemTone(const CrawlLogModel::Problem& problem) noexcept;
    // The text of a cell, as the table shows it.
    static QString cellText(const CrawlLogModel::Entry& entry, Column column);
    static Tone cellTone(const CrawlLogModel::Entry& entry, Column column) noexcept;

private:
    CrawlLogModel& log_;
};

}  // namespace pelmora
