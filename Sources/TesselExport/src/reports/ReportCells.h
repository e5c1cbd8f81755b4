// Cell helpers shared by the report row builders (internal).
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>
#include <string>
#include <type_traits>
#include <utility>

#include "TesselExport/ChainWalk.h"
#include "TesselExport/ReportContext.h"
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStoreSelection.h>

namespace tessel::exporting::cells {

// Plain decimal, independent of the process locale.
template <class T>
    requires std::is_integral_v<T>
std::string number(T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// One report row with its cells moved in. A braced list would copy every cell once more (an
// initializer list holds const elements), and a row vector sized once never regrows.
template <class... Cells>
ReportRow row(Cells&&... cells) {
    ReportRow out;
    out.reserve(sizeof...(Cells));
    (out.emplace_back(std::forward<Cells>(cells)), ...);
    return out;
}

// URLStore::absoluteString in one allocation of the exact size: the text is put together in a
// reused buffer first, where growing it costs nothing after the first rows.
std::string url(const store::URLStore& store, store::URLID id);

// Asks for the parts of the URLs of rows a few places after `position` of `rows` (`idOf` gives
// a row's store id). A report whose rows name store rows in an order of their own (the sources
// of inlinks, rows by score) makes each URL from a row anywhere in the store; past the caches
// each is several misses in a row. Asked for ahead (the columns first, the path bytes, found
// through the then cached offset, a few rows later), they arrive while the rows in between are
// made. Holds nothing: a kept view of the columns would keep their buffers when the store grows.
inline constexpr std::size_t urlColumnsAhead = 16;
inline constexpr std::size_t urlPathAhead = 8;
template <class Rows, class IdOf>
void prefetchURLsAhead(const store::URLStore& store, const Rows& rows, std::size_t position, IdOf idOf) noexcept {
    if (position + urlColumnsAhead < rows.size()) store.prefetchURLColumns(idOf(rows[position + urlColumnsAhead]));
    if (position + urlPathAhead < rows.size()) store.prefetchURLPath(idOf(rows[position + urlPathAhead]));
}

// The positions of `index` whose row has items by `counts` (a findings family's per-row
// counts): the rows of most families are few, and reading one count per row in order finds
// them without a query per row.
template <class Count>
std::vector<std::uint32_t> positionsWithItems(const store::RowIndex& index, std::span<const Count> counts) {
    std::vector<std::uint32_t> out;
    const std::uint32_t* rows = index.begin();
    for (std::size_t i = 0, n = static_cast<std::size_t>(index.count()); i < n; ++i) {
        if (rows[i] < counts.size() && counts[rows[i]] != 0) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

// printf's "%.1f", without parsing a format per cell: the rows of a report print thousands.
std::string oneDecimal(double value);

// The row's absolute URL; empty for an id that is no row of the store (an edge of a graph
// that does not match the store).
std::string urlOf(const store::URLStore& store, store::URLID id);

// The same cells assigned into a cell of a reused row: its storage is kept.
template <class T>
    requires std::is_integral_v<T>
void setNumber(std::string& cell, T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    cell.assign(digits, result.ptr);
}
void setURL(std::string& cell, const store::URLStore& store, store::URLID id);
void setURLOf(std::string& cell, const store::URLStore& store, store::URLID id);
void setOneDecimal(std::string& cell, double value);

// Rows of groups of byte-equal, non-empty texts of one column (duplicate titles, duplicate
// meta keywords): groups of at least two, larger groups first, then by the row number of
// their first member in index order; members by row number; one row per member: the text of
// the lowest member, the group size, the URL.
ReportRows duplicateTextRows(const ReportContext& context, store::Column<std::uint32_t> offsets,
                             store::Column<std::uint16_t> lengths,
                             std::string (store::URLStore::*text)(store::URLID) const);

// URL, status, depth of the index rows the filter keeps, in index order (pages without a
// title, without meta keywords).
ReportRows statusDepthRows(const ReportContext& context, store::URLStore::Filter filter);

// A number's key for a stable radix sort (store::RadixSort): ascending in the key is ascending
// in the number, -0 beside 0, so the sort keeps the order a stable comparison sort gives, in
// linear time (NaN aside, which no comparison orders either).
std::uint64_t ascendingKey(double value) noexcept;

// Rows of a page's URL followed by texts, the texts of every row in one buffer and the URL made
// when the row is read: the finding reports add a row per finding of a page. A row of strings
// per finding cost allocations and, past a few megabytes, fresh memory faulted in page by page.
class PageTextRows {
public:
    explicit PageTextRows(std::size_t texts) : texts_(texts) {}

    template <class... Texts>
    void add(store::URLID page, const Texts&... texts) {
        static_assert(sizeof...(Texts) > 0);
        pages_.push_back(page);
        (append(std::string_view(texts)), ...);
    }

    ReportRows listed(std::shared_ptr<const store::URLStore> store) &&;

private:
    void append(std::string_view text) {
        buffer_.append(text);
        ends_.push_back(buffer_.size());
    }

    std::size_t texts_;
    std::vector<store::URLID> pages_;
    std::vector<std::size_t> ends_;  // per row and text: where it ends in buffer_
    std::string buffer_;
};

// "Aufgelöst", "Zyklus", "Ziel nicht erfasst", "Abgebrochen (maxHops erreicht)".
std::string_view outcomeText(const ChainOutcome& outcome) noexcept;

// The URL of the resolved row, empty for every other outcome.
std::string outcomeTarget(const store::URLStore& store, const ChainOutcome& outcome);
void setOutcomeTarget(std::string& cell, const store::URLStore& store, const ChainOutcome& outcome);

}  // namespace tessel::exporting::cells
