// URLTableController: the URL grid's item model. One row per display position of a RowIndex
// over the window's URLStore, 52 fixed columns; every cell text, colour, alignment and font is
// computed in data() from the store's column arrays, the page findings, the link scores and the
// row-metrics cache. No per-row objects, no proxy model: sorting and filtering make a new
// RowIndex elsewhere, which arrives through setIndex.
//
// Threads: GUI thread only, like every QAbstractItemModel; it never blocks and never starts work.
// The window model hands it shared, read-only stores; a replaced store, index, findings, score
// list, metrics cache or host table is announced here (model reset for the store and the index,
// dataChanged of the affected columns otherwise), so views never read rows that left.
//
// Numbers in cells never follow the process locale (a German session's setlocale makes
// snprintf print "2,5"): fractions go through tessel::core::appendPrintf, integers through
// std::to_chars. Only the timestamp column is a date: German short date and time.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <DataGrid/ColumnLayoutStore.h>
#include <DataGrid/RowMetricsCache.h>
#include "TesselCore/PageMetrics.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

class QMenu;
class QTableView;

namespace pelmora {

class TesselTableView;

class URLTableController : public QAbstractTableModel {
    Q_OBJECT

public:
    // The grid's columns in their initial order. The identifier of a column is its case name
    // (rawValue); it names the column in the saved layout, so it never changes.
    enum class Column : std::uint8_t {
        zeile, url, contentType, status, indexability, title, titleLength, titlePixels, metaDescription,
        metaDescriptionLength, descriptionPixels, metaKeywords, h1, h1Length, h2, h2Length, metaRobots,
        xRobotsTag, canonical, relNext, relPrev, size, transferredSize, co2, greenHosting, words, sentences,
        wordsPerSentence, flesch, readability, textRatio, depth, folderDepth, linkScore, inlinks,
        uniqueInlinks, uniqueJSOutlinks, externalOutlinks, uniqueOutlinks, uniqueExternalJSOutlinks,
        misspellings, grammarIssues, hash, responseTime, lastModified, redirectURL, redirectType, cookies,
        language, httpVersion, crawlTimestamp, outlinks,
    };
    static constexpr int columnTotal = 52;
    static const std::array<Column, columnTotal> allCases;

    enum class Alignment : std::uint8_t { left, right };

    static std::string_view rawValue(Column column) noexcept;
    // The column of an identifier; nothing for any other text (for example "URL").
    static std::optional<Column> column(std::string_view rawValue) noexcept;
    static QString title(Column column);
    static int defaultWidth(Column column) noexcept;
    static Alignment alignment(Column column) noexcept;
    // The store sort column; exactly eight columns have one.
    static std::optional<tessel::store::URLStore::SortColumn> sortColumn(Column column) noexcept;
    // Whether a new table shows the column before any saved layout applies: every column but
    // the edge count, which duplicates the outlink figures for most rows.
    static bool visibleByDefault(Column column) noexcept;

    // Host name to green-hosting verdict (the host texts as the store holds them).
    struct HostHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view host) const noexcept { return std::hash<std::string_view>{}(host); }
    };
    using GreenHosts = std::unordered_map<std::string, tessel::core::GreenHostStatus, HostHash, std::equal_to<>>;

    struct Indexability {
        bool isIndexable = false;
        std::string_view label;
    };

    // The window's store and the rows shown; findings start empty, there are no link scores,
    // no metrics cache and no green-hosting results.
    URLTableController(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                       QObject* parent = nullptr);
    ~URLTableController() override;

    // ---- the fields the window model replaces ----

    const std::shared_ptr<const tessel::store::URLStore>& store() const noexcept { return store_; }
    void setStore(std::shared_ptr<const tessel::store::URLStore> store);
    // The rows shown, in display order. (The model's index(row, column) stays visible too.)
    const tessel::store::RowIndex& index() const noexcept { return index_; }
    using QAbstractTableModel::index;
    void setIndex(tessel::store::RowIndex index);
    // Announces every row as new (a model reset) without changing anything.
    void reloadData();
    const std::shared_ptr<const tessel::store::PageFindings>& findings() const noexcept { return findings_; }
    void setFindings(std::shared_ptr<const tessel::store::PageFindings> findings);
    // Link score per store row id (the grid shows it x 100).
    const std::vector<double>& linkScores() const noexcept { return linkScores_; }
    void setLinkScores(std::vector<double> scores);
    // Not owned; the grid follows the cache's publications while it holds it.
    RowMetricsCache* rowMetrics() const noexcept { return rowMetrics_; }
    void setRowMetrics(RowMetricsCache* cache);
    const GreenHosts& greenHosts() const noexcept { return greenHosts_; }
    void setGreenHosts(GreenHosts hosts);

    // Display-role requests since construction or the last reset to 0 (the scroll benchmark).
    std::int64_t cellsBuilt() const noexcept { return cellsBuilt_; }
    void setCellsBuilt(std::int64_t value) noexcept { cellsBuilt_ = value; }

    // Run when the space bar is pressed in the table.
    std::function<void()> onQuickLook;

    // ---- the grid's table ----

    // A new table over `controller` (held weakly): alternating rows, several rows selectable,
    // rows of 20 px, the 52 columns at their default widths (at least 40 px) with "outlinks"
    // hidden, then the layout saved in `layout`, which from then on follows the user's changes;
    // the column menu on the header. The caller owns the table.
    static TesselTableView* makeTableView(URLTableController& controller, ColumnLayoutStore layout = {});
    // The column menu of a table, owned by the table: 51 checkable items, every column but the
    // address, in declaration order.
    static QMenu* makeColumnMenu(QTableView& table);

    // ---- QAbstractTableModel ----

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display text, foreground colour, alignment and font of a cell.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ---- cell rules shared with the inspector, the reports and the tests ----

    // The first loss of the cascade: "Nicht HTML", "Nicht 200", "Noindex", "Kanonisiert", else
    // indexable, "Indexierbar". `id` must be a row of the store.
    static Indexability indexability(const tessel::store::URLStore& store, tessel::store::URLID id);
    // Slashes of the stored path before any "?" or "#", a trailing one not counted; 0 for an
    // empty path or one that does not lie inside the blob.
    static int folderDepth(const tessel::store::URLStore& store, tessel::store::URLID id);
    // "Temporär (302)" and the like for 300 to 399, empty for every other code.
    static QString redirectType(std::int16_t statusCode);
    // Red for a failure and for 400 and above, green for 2xx, orange for 3xx, else the label
    // colour (the tones of Common/Tone.h under the application palette).
    static QColor statusColor(std::int16_t statusCode, tessel::store::FetchFailure failure);
    // The grid's font: 11 pt, digits of one advance (made once).
    static const QFont& gridFont();

private:
    QString value(Column column, tessel::store::URLID id, int position) const;
    QString metricValue(Column column, tessel::store::URLID id) const;
    QString findingsCount(Column column, tessel::store::URLID id) const;
    QString targetURL(tessel::store::URLID target) const;
    QColor foreground(Column column, tessel::store::URLID id) const;
    QString blobText(std::uint32_t offset, std::uint16_t length) const;
    QString formatted(std::string_view format, double value) const;
    static std::optional<double> flesch(const tessel::store::URLStore& store, tessel::store::URLID id);
    static QString timestamp(std::uint32_t secondsSince1970);
    void columnsChanged(Column first, Column last);

    std::shared_ptr<const tessel::store::URLStore> store_;
    tessel::store::RowIndex index_;
    std::shared_ptr<const tessel::store::PageFindings> findings_;
    std::vector<double> linkScores_;
    QPointer<RowMetricsCache> rowMetrics_;
    QMetaObject::Connection rowMetricsConnection_;
    GreenHosts greenHosts_;
    mutable std::int64_t cellsBuilt_ = 0;
    // Reused by every formatted cell, so a cell allocates only its result text.
    mutable std::string scratch_;
};

}  // namespace pelmora
