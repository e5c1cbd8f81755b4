// Which rows of a URLStore to show: the row filters, the indexability loss classes, the
// text search, and the sortable columns. The store operations themselves are members of
// URLStore (filtered, search, sortJob, sorted); this header completes the types they take
// and adds sortedDetached.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string_view>

#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLTypes.h"

namespace tessel::store {

// Why an HTML row cannot be indexed. The classes form a cascade: a row belongs to at most one.
enum class URLStore::IndexabilityLoss : std::uint8_t {
    notHTML,                 // "notHTML": flags lack isHTML
    notOK,                   // "notOK": HTML, status not 200
    noindex,                 // "noindex": HTML, 200, noindex
    canonicalisedElsewhere,  // "canonicalisedElsewhere": HTML, 200, indexable, canonical is another row
};

inline constexpr std::array<URLStore::IndexabilityLoss, 4> allIndexabilityLosses{
    URLStore::IndexabilityLoss::notHTML, URLStore::IndexabilityLoss::notOK,
    URLStore::IndexabilityLoss::noindex, URLStore::IndexabilityLoss::canonicalisedElsewhere};

std::string_view rawValue(URLStore::IndexabilityLoss loss) noexcept;
// Exactly the four raw values; anything else gives nothing.
std::optional<URLStore::IndexabilityLoss> indexabilityLossFromRaw(std::string_view raw) noexcept;

// A predicate over a row's columns. Equal when case and payload are equal; payload fields a
// case does not use are always zero, so the defaulted comparison and the hash see only the
// case's own payload.
struct URLStore::Filter {
    enum class Kind : std::uint8_t {
        all,
        status,
        clientErrors,
        serverErrors,
        redirects,
        indexableHTML,
        noindex,
        deeperThan,
        slowerThan,
        missingTitle,
        missingMetaKeywords,
        orphans,
        canonicalisedElsewhere,
        depth,
        plainHTTP,
        rendered,
        indexabilityLoss,
        statusOther,
    };

    static constexpr Filter all() noexcept { return Filter(Kind::all); }
    // Inclusive range, compared signed. Throws std::invalid_argument when lower > upper.
    static Filter status(std::int16_t lower, std::int16_t upper);
    static constexpr Filter clientErrors() noexcept { return Filter(Kind::clientErrors); }
    static constexpr Filter serverErrors() noexcept { return Filter(Kind::serverErrors); }
    static constexpr Filter redirects() noexcept { return Filter(Kind::redirects); }
    static constexpr Filter indexableHTML() noexcept { return Filter(Kind::indexableHTML); }
    static constexpr Filter noindex() noexcept { return Filter(Kind::noindex); }
    static constexpr Filter deeperThan(std::uint8_t depth) noexcept {
        Filter f(Kind::deeperThan);
        f.depth_ = depth;
        return f;
    }
    static constexpr Filter slowerThan(std::uint32_t milliseconds) noexcept {
        Filter f(Kind::slowerThan);
        f.milliseconds_ = milliseconds;
        return f;
    }
    static constexpr Filter missingTitle() noexcept { return Filter(Kind::missingTitle); }
    static constexpr Filter missingMetaKeywords() noexcept { return Filter(Kind::missingMetaKeywords); }
    static constexpr Filter orphans() noexcept { return Filter(Kind::orphans); }
    static constexpr Filter canonicalisedElsewhere() noexcept { return Filter(Kind::canonicalisedElsewhere); }
    static constexpr Filter depth(std::uint8_t depth) noexcept {
        Filter f(Kind::depth);
        f.depth_ = depth;
        return f;
    }
    static constexpr Filter plainHTTP() noexcept { return Filter(Kind::plainHTTP); }
    static constexpr Filter rendered() noexcept { return Filter(Kind::rendered); }
    static constexpr Filter indexabilityLoss(IndexabilityLoss loss) noexcept {
        Filter f(Kind::indexabilityLoss);
        f.loss_ = loss;
        return f;
    }
    static constexpr Filter statusOther() noexcept { return Filter(Kind::statusOther); }

    constexpr Kind kind() const noexcept { return kind_; }
    // Payloads; zero (or notHTML) for cases without one.
    constexpr std::int16_t statusLower() const noexcept { return lower_; }
    constexpr std::int16_t statusUpper() const noexcept { return upper_; }
    constexpr std::uint8_t depthValue() const noexcept { return depth_; }
    constexpr std::uint32_t milliseconds() const noexcept { return milliseconds_; }
    constexpr IndexabilityLoss loss() const noexcept { return loss_; }

    friend constexpr bool operator==(const Filter&, const Filter&) = default;

private:
    constexpr explicit Filter(Kind kind) noexcept : kind_(kind) {}

    Kind kind_ = Kind::all;
    std::uint8_t depth_ = 0;
    std::int16_t lower_ = 0;
    std::int16_t upper_ = 0;
    IndexabilityLoss loss_ = IndexabilityLoss::notHTML;
    std::uint32_t milliseconds_ = 0;
};

// The 18 filter kinds in declaration order.
inline constexpr std::size_t filterKindCount = 18;

// The loss class of one row, or nothing for a row without one. Throws std::out_of_range for
// an id that is not a row.
std::optional<URLStore::IndexabilityLoss> indexabilityLoss(const URLStore& store, URLID id);

// The columns a row index can be sorted by, each with its German header label.
enum class URLStore::SortColumn : std::uint8_t {
    url,            // text: path (host and scheme do not take part)
    title,          // text
    metaKeywords,   // text
    status,         // statusCode + 32,768
    depth,
    responseTime,
    contentLength,  // sign bit inverted, so unsigned order is signed order
    wordCount,
    inlinks,
    simhash,        // 64-bit
};

inline constexpr std::array<URLStore::SortColumn, 10> allSortColumns{
    URLStore::SortColumn::url,           URLStore::SortColumn::title,        URLStore::SortColumn::metaKeywords,
    URLStore::SortColumn::status,        URLStore::SortColumn::depth,        URLStore::SortColumn::responseTime,
    URLStore::SortColumn::contentLength, URLStore::SortColumn::wordCount,    URLStore::SortColumn::inlinks,
    URLStore::SortColumn::simhash};

// "URL", "Titel", "Meta Keywords", "Status", "Tiefe", "Antwortzeit", "Größe", "Wörter",
// "Inlinks", "Fingerprint".
std::string_view label(URLStore::SortColumn column) noexcept;

// `store.sorted(index, column, ascending)` on a thread of its own; the job holds its own keys
// or shared read-only views of the text columns, never the store.
std::future<RowIndex> sortedDetached(const URLStore& store, const RowIndex& index, URLStore::SortColumn column,
                                     bool ascending);

}  // namespace tessel::store

template <>
struct std::hash<tessel::store::URLStore::Filter> {
    std::size_t operator()(const tessel::store::URLStore::Filter& f) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(f.kind());
        h = h * 0x100000001B3ULL ^ static_cast<std::uint16_t>(f.statusLower());
        h = h * 0x100000001B3ULL ^ static_cast<std::uint16_t>(f.statusUpper());
        h = h * 0x100000001B3ULL ^ f.depthValue();
        h = h * 0x100000001B3ULL ^ f.milliseconds();
        h = h * 0x100000001B3ULL ^ static_cast<std::uint8_t>(f.loss());
        return std::hash<std::uint64_t>{}(h);
    }
};
