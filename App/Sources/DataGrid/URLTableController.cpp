/*
 * Answers a table view's requests for the URL grid by translating a display row to a store id
 * through index_, then reading that id's entries from the column arrays of store_. data() is the
 * entry point: it checks the index, then hands text to value() and colour to foreground(), which
 * pass the harder columns to helpers. A figure that is missing from a shorter array or side table
 * generally ends as an empty cell, not an error. The setters each swap one input and tell the
 * views what to fetch again. Cells formatted through scratch_ share that one buffer, so its text
 * must be copied out before the next use.
 */
#include <DataGrid/URLTableController.h>
#include <Common/DisplayFormat.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include <Common/ToneColor.h>
#include <DataGrid/RowMetricsCache.h>
#include "TesselCore/PrintfFormat.h"
#include "TesselCore/Text.h"

namespace pelmora {

using tessel::store::FetchFailure;
using tessel::store::PageFindings;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
namespace PageMetrics = tessel::core::PageMetrics;

namespace {

// A value of a column that may be shorter than the store (files of older layouts).
template <class T>
bool read(const tessel::store::Column<T>& column, URLID id, T& out) {
    // When the column is too short, out keeps whatever the caller put there. Callers such as
    // foreground() ignore the result and rely on that, so give the variable a sensible starting
    // value before the call.
    if (id.rawValue >= column.size()) return false;
    out = column[id.rawValue];
    return true;
}

// The result is a copy of the bytes, which is what lets targetURL() and formatted() return text
// built in scratch_ and reuse the buffer for the next cell.
QString utf8(std::string_view text) {
    return text.empty() ? QString() : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain decimal digits, never grouped, with an optional suffix: one allocation.
QString number(std::int64_t value, std::string_view suffix = {}) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of its 24. The suffix is appended without a bounds check and has to fit in the
    // remainder: 20 bytes are left in the worst case. Everything written must be Latin-1.
    char buffer[40];
    char* end = std::to_chars(buffer, buffer + 24, value).ptr;
    for (char c : suffix) *end++ = c;
    return QString::fromLatin1(buffer, end - buffer);
}

// Whole kilobytes, rounded down; a body of a few bytes is not "0 KB" but under one.
QString kilobytes(std::int32_t bytes) {
    // 0 stays "0 KB", 1 to 1023 become "< 1 KB", 1024 and 2047 both give "1 KB", and 2048 gives "2
    // KB".
    if (bytes >= 1 && bytes < 1024) return QStringLiteral("< 1 KB");
    return number(bytes / 1024, " KB");
}

// Separates absent from zero: an id past the end of the column gives an empty cell, while a stored
// 0 is printed as "0". Columns where 0 should look empty test for it themselves in value().
template <class T>
QString numberAt(const tessel::store::Column<T>& column, URLID id) {
    T v{};
    return read(column, id, v) ? number(static_cast<std::int64_t>(v)) : QString();
}

// A length the user reads is counted in user-perceived characters, never in the stored UTF-8
// bytes: "Größe" is 5 long, as every other length in the window and the exports says.
QString characterCountAt(const URLStore& store, const tessel::store::Column<std::uint32_t>& offsets,
                         const tessel::store::Column<std::uint16_t>& lengths, URLID id) {
    // Offset and length come from two arrays that may differ in size, so both reads have to
    // succeed before the pair is used.
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    if (!read(offsets, id, offset) || !read(lengths, id, length)) return {};
    const auto blob = store.blob();
    // The sum is made in 64 bits because offset 4294967295 plus length 2 would wrap to 1 in 32
    // bits and pass the test. The same guard stands before the other direct reads of the blob.
    if (std::uint64_t{offset} + length > blob.size()) return {};
    const std::string_view text(reinterpret_cast<const char*>(blob.data()) + offset, length);
    return number(static_cast<std::int64_t>(tessel::core::text::graphemeCount(text)));
}

// The palette is looked up on each call, so a colour requested after a palette change already
// follows the new one.
QColor colour(Tone tone) { return toneColor(tone, QGuiApplication::palette()); }

}  // namespace

// Null is replaced by an empty store here and in setStore(), and findings_ gets an empty object in
// the same way. The cell code dereferences both without a check, so neither pointer may ever
// become null.
URLTableController::URLTableController(std::shared_ptr<const URLStore> store, RowIndex index, QObject* parent)
    : QAbstractTableModel(parent),
      store_(store ? std::move(store) : std::make_shared<const URLStore>()),
      index_(std::move(index)),
      findings_(std::make_shared<const PageFindings>()) {
    // Room for usual cell texts up front; clear() keeps the capacity in practice, so later cells
    // rarely make the buffer grow.
    scratch_.reserve(256);
}

URLTableController::~URLTableController() = default;

// ---- fields ----

void URLTableController::setStore(std::shared_ptr<const URLStore> store) {
    // The replacement is made before the comparison, so passing null installs a fresh empty store
    // and resets the views, whereas passing the store already held returns without a signal.
    if (!store) store = std::make_shared<const URLStore>();
    if (store == store_) return;
    // The swap has to lie between the two reset calls, since views drop their indexes and
    // selection and then read the new state. index_ is not touched, so until setIndex() follows,
    // its ids may not fit the new store; data() copes with that by returning nothing for ids out
    // of range.
    beginResetModel();
    store_ = std::move(store);
    endResetModel();
}

void URLTableController::reloadData() {
    beginResetModel();
    endResetModel();
}

void URLTableController::setIndex(RowIndex index) {
    const std::int64_t before = index_.count();
    const std::int64_t after = index.count();
    // Tells an extension from a reordering by comparing ids: the new index must start with exactly
    // the old sequence. The count test has to come first, because std::equal walks the whole old
    // range and would read past the end of a shorter new one. An empty old index counts as
    // extended by whatever arrives.
    const bool extends = after >= before && std::equal(index_.begin(), index_.end(), index.begin());
    // Beyond the int range rowCount() is clamped and the inserted rows could not be named by Qt's
    // int row numbers, so such an index also takes the reset path.
    if (!extends || after > std::numeric_limits<int>::max()) {
        beginResetModel();
        index_ = std::move(index);
        endResetModel();
        return;
    }
    // New rows at the end of the same order (a crawl adding rows): insert them, so the view
    // keeps its selection and scroll position.
    if (after > before) {
        // Row numbers are inclusive: growing from 100 to 130 rows announces 100 to 129. index_ is
        // replaced only after the begin call, because views may still ask for the old row count
        // while they handle it.
        beginInsertRows(QModelIndex(), static_cast<int>(before), static_cast<int>(after - 1));
        index_ = std::move(index);
        endInsertRows();
    } else {
        index_ = std::move(index);
    }
    // Equal ids do not mean equal cell contents, so the rows that were already there are announced
    // as changed across every column. With 100 old rows that is 0 to 99; with none there is no
    // last row to name, hence the test.
    if (before > 0) {
        emit dataChanged(createIndex(0, 0), createIndex(static_cast<int>(before - 1), columnTotal - 1));
    }
}

void URLTableController::setFindings(std::shared_ptr<const PageFindings> findings) {
    findings_ = findings ? std::move(findings) : std::make_shared<const PageFindings>();
    // dataChanged describes one rectangle, so the range from the first to the last findings column
    // also takes in the unrelated columns declared between them, such as hash and responseTime.
    // They are merely fetched again. Moving one of the three findings columns in the enum outside
    // this span would leave it stale.
    columnsChanged(Column::misspellings, Column::cookies);
}

void URLTableController::setLinkScores(std::vector<double> scores) {
    linkScores_ = std::move(scores);
    columnsChanged(Column::linkScore, Column::linkScore);
}

void URLTableController::setRowMetrics(RowMetricsCache* cache) {
    if (cache == rowMetrics_) return;
    // The old cache may live on after being replaced; without this its later publications would
    // still refresh the grid. On the first call the connection is empty and disconnecting it does
    // nothing.
    QObject::disconnect(rowMetricsConnection_);
    rowMetrics_ = cache;
    if (cache) {
        // Passing this as the context ends the connection when the model is destroyed, so the
        // lambda never runs with a dangling pointer. The five metric columns are declared side by
        // side, and the first and last of them are named here and again below; a new metric has to
        // stay within that span or both ranges need changing.
        rowMetricsConnection_ = connect(cache, &RowMetricsCache::metricsChanged, this,
                                        [this] { columnsChanged(Column::uniqueInlinks, Column::uniqueExternalJSOutlinks); });
    }
    columnsChanged(Column::uniqueInlinks, Column::uniqueExternalJSOutlinks);
}

void URLTableController::setGreenHosts(GreenHosts hosts) {
    greenHosts_ = std::move(hosts);
    columnsChanged(Column::greenHosting, Column::greenHosting);
}

void URLTableController::columnsChanged(Column first, Column last) {
    // With no rows the last index would be row -1, so nothing is emitted. The enum value doubles
    // as the column number here, while data() goes the other way through allCases; the two agree
    // only as long as allCases lists the columns in declaration order.
    const int rows = rowCount();
    if (rows == 0) return;
    emit dataChanged(createIndex(0, static_cast<int>(first)), createIndex(rows - 1, static_cast<int>(last)));
}

// ---- model ----

int URLTableController::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0; Qt expects this of every flat model.
    // The clamp keeps a larger 64-bit count from turning into a wrong or negative int.
    if (parent.isValid()) return 0;
    return static_cast<int>(std::min<std::int64_t>(index_.count(), std::numeric_limits<int>::max()));
}

int URLTableController::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

Qt::ItemFlags URLTableController::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant URLTableController::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header gets no text: row numbers are the zeile column's job.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal) return {};
    const Column column = allCases[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return title(column);
    if (role == Qt::TextAlignmentRole) {
        // Uses the same alignment rule as the cells in data(), so a heading sits above its
        // figures. The flags are converted to int because the role is read back as an integer.
        return static_cast<int>((alignment(column) == Alignment::right ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    }
    return {};
}

QVariant URLTableController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid()) return {};
    const int position = index.row();
    // This test must precede the lookup in index_.ids() below, which is not bounds-checked.
    if (position < 0 || position >= rowCount() || index.column() < 0 || index.column() >= columnTotal) return {};
    const Column column = allCases[static_cast<std::size_t>(index.column())];
    const URLID id{index_.ids()[static_cast<std::size_t>(position)]};
    // An index of another store (between a store swap and the index that follows it) shows
    // nothing rather than reading past the columns.
    if (id.rawValue >= static_cast<std::uint64_t>(store_->count())) return {};
    switch (role) {
        case Qt::DisplayRole:
            // Counts only text requests, so colour, font and alignment queries for the same cell
            // do not inflate the figure. The member is mutable because data() is const.
            ++cellsBuilt_;
            return value(column, id, position);
        case Qt::ForegroundRole: return QVariant::fromValue(foreground(column, id));
        case Qt::TextAlignmentRole:
            return static_cast<int>((alignment(column) == Alignment::right ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignVCenter);
        case Qt::FontRole: return QVariant::fromValue(gridFont());
        // The whole address, for the tooltip and for Ctrl+C (the cell itself shows the path).
        case Qt::ToolTipRole: return column == Column::url ? QVariant(utf8(store_->absoluteString(id))) : QVariant();
        default: return {};
    }
}

// ---- cells ----

QString URLTableController::blobText(std::uint32_t offset, std::uint16_t length) const {
    if (length == 0) return {};
    const auto blob = store_->blob();
    if (std::uint64_t{offset} + length > blob.size()) return {};
    // Invalid UTF-8 becomes U+FFFD, as the store's own text getters do.
    return QString::fromUtf8(reinterpret_cast<const char*>(blob.data()) + offset, length);
}

// The format must hold exactly one conversion, for a double. With "%.1f" the value 2.5 is written
// as "2.5" and leaves as "2,5"; the replacement touches every point, so a format with a point in
// its literal text would be altered too.
QString URLTableController::formatted(std::string_view format, double value) const {
    scratch_.clear();
    const tessel::core::FormatArgument argument(value);
    tessel::core::appendPrintf(scratch_, format, std::span(&argument, 1));
    // The formats here have no grouping, so every point is the decimal point.
    std::replace(scratch_.begin(), scratch_.end(), '.', ',');
    return utf8(scratch_);
}

QString URLTableController::targetURL(URLID target) const {
    // A target the store does not hold (an older or damaged file) counts as none.
    if (target == URLID::none || target.rawValue >= static_cast<std::uint64_t>(store_->count())) return {};
    const URLStore& s = *store_;
    scratch_.clear();
    URLFlags flags;
    read(s.flags(), target, flags);
    scratch_ += flags.contains(URLFlags::plainHTTP) ? "http://" : "https://";
    std::uint32_t hostID = tessel::core::InternID::none.rawValue;
    if (read(s.hostID(), target, hostID)) {
        if (auto host = s.hosts().bytes(tessel::core::InternID{hostID})) scratch_ += *host;
    }
    std::uint16_t port = 0;
    // A stored port of 0 adds nothing to the address. The largest port, 65535, needs five digits,
    // so eight are enough.
    if (read(s.port(), target, port) && port != 0) {
        char digits[8];
        scratch_ += ':';
        scratch_.append(digits, std::to_chars(digits, digits + sizeof digits, port).ptr);
    }
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    const auto blob = s.blob();
    if (read(s.pathOffset(), target, offset) && read(s.pathLength(), target, length) &&
        std::uint64_t{offset} + length <= blob.size()) {
        scratch_.append(reinterpret_cast<const char*>(blob.data()) + offset, length);
    }
    return utf8(scratch_);
}

QString URLTableController::metricValue(Column column, URLID id) const {
    // The cache is not owned. QPointer turns null once it is destroyed, so the metric cells then
    // go empty instead of reading freed memory.
    const RowMetricsCache* metrics = rowMetrics_.data();
    if (!metrics) return {};
    // Points at the cache's own list, so no vector is copied for a single cell. The list is
    // indexed by store id, not by display row, and may be shorter than the store.
    const std::vector<std::uint32_t>* values = nullptr;
    switch (column) {
        case Column::uniqueInlinks: values = &metrics->uniqueInlinks(); break;
        case Column::uniqueJSOutlinks: values = &metrics->uniqueJSOutlinks(); break;
        case Column::externalOutlinks: values = &metrics->externalOutlinks(); break;
        case Column::uniqueOutlinks: values = &metrics->uniqueOutlinks(); break;
        case Column::uniqueExternalJSOutlinks: values = &metrics->uniqueExternalJSOutlinks(); break;
        default: return {};
    }
    return id.rawValue < values->size() ? number((*values)[id.rawValue]) : QString();
}

QString URLTableController::findingsCount(Column column, URLID id) const {
    const PageFindings& f = *findings_;
    switch (column) {
        // These counts are indexed by store id as well, not by display row. A list that ends
        // before the id gives an empty cell, while a count of 0 within the list is shown as "0".
        case Column::misspellings: {
            const auto counts = f.misspelledRowCount();
            return id.rawValue < counts.size() ? number(counts[id.rawValue]) : QString();
        }
        case Column::grammarIssues: {
            const auto counts = f.grammarIssueCount();
            return id.rawValue < counts.size() ? number(counts[id.rawValue]) : QString();
        }
        case Column::cookies: {
            const auto counts = f.cookieRowCount();
            return id.rawValue < counts.size() ? number(counts[id.rawValue]) : QString();
        }
        default: return {};
    }
}

QString URLTableController::value(Column column, URLID id, int position) const {
    const URLStore& s = *store_;
    // Reads the offset and length columns of one text field for this id and stays empty if either
    // is too short; blobText() then checks that the span lies inside the blob.
    const auto text = [this, id](const tessel::store::Column<std::uint32_t>& offsets,
                                 const tessel::store::Column<std::uint16_t>& lengths) {
        std::uint32_t offset = 0;
        std::uint16_t length = 0;
        return read(offsets, id, offset) && read(lengths, id, length) ? blobText(offset, length) : QString();
    };
    // There is no default case, so a compiler can warn when a column is added to the enum without
    // a rule here. The return after the switch only serves values outside the enum.
    switch (column) {
        // Numbers the display position, not the store id, so the column always reads 1, 2, 3 from
        // the top whatever the sort order. Widening comes before the addition, so the last int row
        // cannot overflow.
        case Column::zeile: return number(std::int64_t{position} + 1);
        case Column::url: {
            // Another site's row says which site: its path alone would read like one of ours.
            URLFlags flags;
            if (read(s.flags(), id, flags) && flags.contains(URLFlags::external)) return utf8(s.absoluteString(id));
            return text(s.pathOffset(), s.pathLength());
        }
        case Column::contentType: {
            std::uint32_t typeID = 0;
            if (!read(s.contentTypeID(), id, typeID)) return {};
            const auto bytes = s.contentTypes().bytes(tessel::core::InternID{typeID});
            return bytes ? utf8(*bytes) : QString();
        }
        case Column::status: {
            // A failure takes precedence over the status code, in the text here as well as in
            // statusColor().
            const FetchFailure failure = s.failure(id);
            if (failure != FetchFailure::none) return utf8(tessel::store::shortLabel(failure));
            return numberAt(s.statusCode(), id);
        }
        case Column::indexability: return utf8(indexability(s, id).label);
        case Column::title: return text(s.titleOffset(), s.titleLength());
        case Column::titleLength: return characterCountAt(s, s.titleOffset(), s.titleLength(), id);
        case Column::titlePixels: return numberAt(s.titlePixelWidth(), id);
        case Column::metaDescription: return text(s.metaDescriptionOffset(), s.metaDescriptionLength());
        case Column::metaDescriptionLength: return characterCountAt(s, s.metaDescriptionOffset(), s.metaDescriptionLength(), id);
        case Column::descriptionPixels: return numberAt(s.descriptionPixelWidth(), id);
        case Column::metaKeywords: return text(s.keywordsOffset(), s.keywordsLength());
        case Column::h1: return text(s.h1Offset(), s.h1Length());
        case Column::h1Length: return characterCountAt(s, s.h1Offset(), s.h1Length(), id);
        case Column::h2: return text(s.h2Offset(), s.h2Length());
        case Column::h2Length: return characterCountAt(s, s.h2Offset(), s.h2Length(), id);
        case Column::metaRobots: return text(s.metaRobotsOffset(), s.metaRobotsLength());
        case Column::xRobotsTag: return text(s.xRobotsTagOffset(), s.xRobotsTagLength());
        case Column::canonical: {
            // targetURL() turns URLID::none and ids outside the store into an empty cell, so the
            // target needs no check here; redirectURL works the same way.
            URLID target = URLID::none;
            return read(s.canonical(), id, target) ? targetURL(target) : QString();
        }
        case Column::relNext: return text(s.nextOffset(), s.nextLength());
        case Column::relPrev: return text(s.prevOffset(), s.prevLength());
        case Column::size: {
            std::int32_t bytes = 0;
            return read(s.contentLength(), id, bytes) ? kilobytes(bytes) : QString();
        }
        case Column::transferredSize: {
            std::int32_t bytes = 0;
            // Unlike the size column, which prints "0 KB" for 0, a transferred size of 0 or less
            // leaves the cell empty.
            if (!read(s.transferredBytes(), id, bytes) || bytes <= 0) return {};
            return kilobytes(bytes);
        }
        case Column::co2: {
            std::int32_t bytes = 0;
            if (!read(s.transferredBytes(), id, bytes)) return {};
            const auto mg = PageMetrics::co2Milligrams(bytes);
            return mg ? formatted("%.1f", *mg) : QString();
        }
        case Column::greenHosting: {
            std::uint32_t hostID = 0;
            if (!read(s.hostID(), id, hostID)) return {};
            const auto host = s.hosts().bytes(tessel::core::InternID{hostID});
            if (!host || host->empty()) return {};
            // The map's hash and equality are transparent, so the stored host text can be looked
            // up without building a std::string for each cell. A host missing from the map shows
            // the label for unknown; a row with no host text shows nothing.
            const auto found = greenHosts_.find(*host);
            return utf8(tessel::core::label(found != greenHosts_.end() ? found->second
                                                                      : tessel::core::GreenHostStatus::unknown));
        }
        case Column::words: return numberAt(s.wordCount(), id);
        case Column::sentences: {
            std::uint32_t sentences = 0;
            return read(s.sentenceCount(), id, sentences) && sentences != 0 ? number(sentences) : QString();
        }
        case Column::wordsPerSentence: {
            std::uint32_t words = 0, sentences = 0;
            // The zero test also protects the division below. For example 250 words in 20
            // sentences give 12.5, shown as "12,5".
            if (!read(s.wordCount(), id, words) || !read(s.sentenceCount(), id, sentences) || sentences == 0) return {};
            return formatted("%.1f", static_cast<double>(words) / static_cast<double>(sentences));
        }
        case Column::flesch: {
            const auto score = flesch(s, id);
            // Half away from zero; + 0.0 turns a rounded -0 into 0.
            return score ? formatted("%.0f", std::round(*score) + 0.0) : QString();
        }
        case Column::readability: {
            const auto score = flesch(s, id);
            // The level is taken from the unrounded score, not from the whole number shown in the
            // flesch column.
            return score ? utf8(PageMetrics::label(PageMetrics::readabilityLevel(*score))) : QString();
        }
        case Column::textRatio: {
            std::int32_t contentLength = 0;
            std::uint32_t textBytes = 0;
            if (!read(s.contentLength(), id, contentLength) || !read(s.textBytes(), id, textBytes)) return {};
            // Without a body or without any text there is no ratio to show, so the cell is left
            // empty. The doubled percent sign in the format prints one, as in "12,5 %".
            if (contentLength <= 0 || textBytes == 0) return {};
            const auto ratio = PageMetrics::textToCodeRatio(textBytes, contentLength);
            return ratio ? formatted("%.1f %%", *ratio) : QString();
        }
        case Column::depth: return numberAt(s.depth(), id);
        case Column::folderDepth: return number(folderDepth(s, id));
        case Column::linkScore: {
            // Scores are indexed by store id, and rows beyond the list stay empty. A score of
            // 0.625 becomes 62.5 and is shown as "63"; infinities and NaN leave the cell empty.
            if (id.rawValue >= linkScores_.size()) return {};
            const double score = linkScores_[id.rawValue] * 100.0;
            return std::isfinite(score) ? formatted("%.0f", std::round(score) + 0.0) : QString();
        }
        case Column::inlinks: return numberAt(s.inlinks(), id);
        case Column::uniqueInlinks:
        case Column::uniqueJSOutlinks:
        case Column::externalOutlinks:
        case Column::uniqueOutlinks:
        case Column::uniqueExternalJSOutlinks: return metricValue(column, id);
        case Column::misspellings:
        case Column::grammarIssues:
        case Column::cookies: return findingsCount(column, id);
        case Column::hash: {
            std::uint64_t simhash = 0;
            if (!read(s.simhash(), id, simhash) || simhash == 0) return {};
            scratch_.clear();
            const tessel::core::FormatArgument argument(simhash);
            // Padded to 16 lower-case hex digits, so 255 becomes "00000000000000ff" and equal
            // hashes line up digit for digit. formatted() is not used because it takes a double,
            // which cannot hold every 64-bit value exactly.
            tessel::core::appendPrintf(scratch_, "%016llx", std::span(&argument, 1));
            return utf8(scratch_);
        }
        case Column::responseTime: {
            std::uint32_t ms = 0;
            return read(s.responseTimeMS(), id, ms) ? number(ms, " ms") : QString();
        }
        case Column::lastModified: return text(s.lastModifiedOffset(), s.lastModifiedLength());
        case Column::redirectURL: {
            URLID target = URLID::none;
            return read(s.redirectsTo(), id, target) ? targetURL(target) : QString();
        }
        case Column::redirectType: {
            std::int16_t status = 0;
            return read(s.statusCode(), id, status) ? redirectType(status) : QString();
        }
        case Column::language: return text(s.languageOffset(), s.languageLength());
        case Column::httpVersion: {
            std::uint8_t raw = 0;
            if (!read(s.httpVersion(), id, raw)) return {};
            const auto version = tessel::store::httpVersionFromRaw(raw);
            return version ? utf8(tessel::store::label(*version)) : QString();
        }
        case Column::crawlTimestamp: {
            std::uint32_t seconds = 0;
            return read(s.crawlTimestamp(), id, seconds) && seconds != 0 ? timestamp(seconds) : QString();
        }
        case Column::outlinks: return numberAt(s.outlinks(), id);
    }
    return {};
}

QColor URLTableController::foreground(Column column, URLID id) const {
    const URLStore& s = *store_;
    switch (column) {
        case Column::status: {
            // If the status column is too short, the code stays 0 and statusColor() falls through
            // to the primary tone, unless there is a failure.
            std::int16_t status = 0;
            read(s.statusCode(), id, status);
            return statusColor(status, s.failure(id));
        }
        case Column::url: {
            URLFlags flags;
            read(s.flags(), id, flags);
            return flags.contains(URLFlags::noindex) ? colour(Tone::secondary) : colour(Tone::primary);
        }
        case Column::indexability: return indexability(s, id).isIndexable ? colour(Tone::primary) : colour(Tone::secondary);
        default: return colour(Tone::primary);
    }
}

// ---- rules ----

URLTableController::Indexability URLTableController::indexability(const URLStore& store, URLID id) {
    using Loss = URLStore::IndexabilityLoss;
    // The store code decides whether and why a page is lost; this method only turns the reason
    // into a label. The labels are views of string literals, so the result may be kept after the
    // store is gone.
    const auto loss = tessel::store::indexabilityLoss(store, id);
    if (!loss) return {true, "Indexierbar"};
    switch (*loss) {
        case Loss::notHTML: return {false, "Nicht HTML"};
        case Loss::notOK: return {false, "Nicht 200"};
        case Loss::noindex:
            // Rows of other sites can arrive here with the noindex reason and are then labelled
            // "Extern". The flags are read without a bounds check, which is why the id must be a
            // row of the store.
            return store.flags()[id.rawValue].contains(URLFlags::external) ? Indexability{false, "Extern"}
                                                                            : Indexability{false, "Noindex"};
        case Loss::canonicalisedElsewhere: return {false, "Kanonisiert"};
    }
    return {false, "Kanonisiert"};
}

int URLTableController::folderDepth(const URLStore& store, URLID id) {
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    if (!read(store.pathOffset(), id, offset) || !read(store.pathLength(), id, length) || length == 0) return 0;
    const auto blob = store.blob();
    if (std::uint64_t{offset} + length > blob.size()) return 0;
    const std::uint8_t* path = blob.data() + offset;
    int depth = 0;
    // "/a/b/" gives 2 because its last slash is not counted, "/a/b?x=/c" gives 2 because the scan
    // stops at the question mark, and "/" gives 0. The counter cannot wrap: it stops at length, at
    // most 65535, and i + 1 is computed as int.
    for (std::uint16_t i = 0; i < length; ++i) {
        if (path[i] == '?' || path[i] == '#') break;
        if (path[i] == '/' && i + 1 != length) ++depth;
    }
    return depth;
}

std::optional<double> URLTableController::flesch(const URLStore& store, URLID id) {
    std::uint32_t words = 0, sentences = 0, syllables = 0, offset = 0;
    std::uint16_t length = 0;
    if (!read(store.wordCount(), id, words) || !read(store.sentenceCount(), id, sentences) ||
        !read(store.syllableCount(), id, syllables)) {
        return std::nullopt;
    }
    std::string_view language;
    const auto blob = store.blob();
    // The language only selects the variant of the formula. If it cannot be read, the view stays
    // empty and the score is still computed, whereas a missing count above ends the calculation.
    // The view points into the blob and is used up before the method returns.
    if (read(store.languageOffset(), id, offset) && read(store.languageLength(), id, length) &&
        std::uint64_t{offset} + length <= blob.size()) {
        language = std::string_view(reinterpret_cast<const char*>(blob.data()) + offset, length);
    }
    return PageMetrics::flesch(words, sentences, syllables, PageMetrics::fleschVariant(language));
}

QString URLTableController::redirectType(std::int16_t statusCode) {
    switch (statusCode) {
        case 300: return QStringLiteral("Multiple Choices (300)");
        case 301: return QStringLiteral("Permanent (301)");
        case 302: return QStringLiteral("Temporär (302)");
        case 303: return QStringLiteral("See Other (303)");
        case 304: return QStringLiteral("Not Modified (304)");
        case 307: return QStringLiteral("Temporär (307)");
        case 308: return QStringLiteral("Permanent (308)");
        default: break;
    }
    // Codes in the range without a name of their own get a generic text: 305 becomes "305)" and
    // then "Umleitung (305)". Anything outside 300 to 399, such as 200 or 404, gives an empty
    // cell.
    if (statusCode < 300 || statusCode > 399) return {};
    return number(statusCode, ")").prepend(QLatin1String("Umleitung ("));
}

QColor URLTableController::statusColor(std::int16_t statusCode, FetchFailure failure) {
    // Tested first so that a failed fetch is red whatever status code is stored with it. Codes
    // below 200, including 0, reach the last line and get the primary tone.
    if (failure != FetchFailure::none) return colour(Tone::red);
    if (statusCode >= 200 && statusCode <= 299) return colour(Tone::green);
    if (statusCode >= 300 && statusCode <= 399) return colour(Tone::orange);
    if (statusCode >= 400) return colour(Tone::red);
    return colour(Tone::primary);
}

const QFont& URLTableController::gridFont() {
    // Qt 6.4 offers no font-feature switch for tabular digits, so the grid uses a family whose
    // digits all share one advance.
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setFamilies({QStringLiteral("DejaVu Sans")});
        f.setStyleHint(QFont::SansSerif);
        f.setPointSizeF(11);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

QString URLTableController::timestamp(std::uint32_t secondsSince1970) {
    // Short date and short time, German like every other figure of the interface.
    return displayDateTime(secondsSince1970);
}

}  // namespace pelmora
