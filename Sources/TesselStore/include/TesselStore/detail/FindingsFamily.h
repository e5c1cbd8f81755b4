// A family of page findings, the way a column store keeps a list column: per row a start (u32)
// into the family's items and a count (u16), the items in parallel child columns. Everything
// that is the same for every family (room, capacity, row ranges, length checks, visiting the
// children) is written once here; a family declares only its child columns, which list of
// `PageFindingsRow` it stores, and how one item is put into and read from its columns.
//
// A child column is one of three kinds, and the kind says how it is written, read and checked:
// a plain `GrowableColumn<T>`, a `FindingsTextColumn` (an (offset, length) pair into the
// findings blob) or a `FindingsPoolColumn<pool>` (ids interned in one of the store's pools).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include "TesselStore/Column.h"

namespace tessel::store::detail {

// A text in the findings blob: per item an offset and a length (0 for no text).
struct FindingsTextColumn {
    GrowableColumn<std::uint32_t> offset;
    GrowableColumn<std::uint16_t> length;
};

// Ids of texts interned in the store's pool `Pool`.
template <auto Pool>
struct FindingsPoolColumn : GrowableColumn<std::uint32_t> {
    static constexpr auto pool = Pool;
};

template <class T>
inline constexpr bool isFindingsPoolColumn = requires { T::pool; };

// A text stored as an interned id, the empty text as no id at all.
struct EmptyAsNone {
    const std::string& text;
};

// The items of one row: `count` items from `begin`, inside every child column.
struct FindingsItemRange {
    std::size_t begin = 0;
    std::size_t count = 0;
};

// Family is the declaring type (CRTP): it holds the child columns as members and lists them,
// in child order, as `static constexpr std::tuple columns{&Family::a, &Family::b, …}`.
template <class Family>
struct FindingsFamily {
    static constexpr std::uint64_t maxItems = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint16_t maxRowCount = std::numeric_limits<std::uint16_t>::max();

    GrowableColumn<std::uint32_t> rowStart;
    GrowableColumn<std::uint16_t> rowCount;

    // fn(child) with each child column as declared (a text column as one).
    template <class Self, class Fn>
    static void forEachChild(Self& family, Fn&& fn) {
        std::apply([&](auto... member) { (fn(static_cast<Self&>(family).*member), ...); }, Family::columns);
    }
    // fn(column) with each stored column of the items, a text column as its offset and length.
    template <class Self, class Fn>
    static void forEachItemColumn(Self& family, Fn&& fn) {
        forEachChild(family, [&](auto& child) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(child)>, FindingsTextColumn>) {
                fn(child.offset);
                fn(child.length);
            } else {
                fn(child);
            }
        });
    }

    // Items appended so far: the length of the first child column, where the next row starts.
    std::size_t itemCount() const noexcept {
        std::size_t n = 0;
        bool first = true;
        forEachItemColumn(self(), [&](const auto& column) {
            if (first) n = column.size();
            first = false;
        });
        return n;
    }
    // Items every child column holds (the shortest child, for a damaged store).
    std::size_t readableItemCount() const noexcept {
        std::size_t n = std::numeric_limits<std::size_t>::max();
        forEachItemColumn(self(), [&](const auto& column) { n = std::min(n, column.size()); });
        return n;
    }

    bool fits(std::size_t addedItems) const noexcept {
        return static_cast<std::uint64_t>(itemCount()) + addedItems <= maxItems;
    }
    void reserveRows(std::size_t rows) {
        rowStart.reserve(rows);
        rowCount.reserve(rows);
    }
    // Room for one more row of `items` items; an allocation failure changes no contents.
    void ensureRoom(std::size_t items) {
        rowStart.ensureRoom(1);
        rowCount.ensureRoom(1);
        // Most rows have no items in most families: their item columns need no room.
        if (items == 0) return;
        forEachItemColumn(self(), [&](auto& column) { column.ensureRoom(items); });
    }
    // Starts a row of `items` items (stored in full, counted up to 65,535); room must be ensured.
    void beginRowUnchecked(std::size_t items) noexcept {
        rowStart.pushUnchecked(static_cast<std::uint32_t>(itemCount()));
        rowCount.pushUnchecked(static_cast<std::uint16_t>(std::min<std::size_t>(items, maxRowCount)));
    }

    // The items of row `row`, kept inside every child column; empty for a row never appended.
    FindingsItemRange rowItems(std::uint32_t row) const noexcept {
        const std::size_t r = row;
        if (r >= rowStart.size() || r >= rowCount.size()) return {};
        const std::size_t items = readableItemCount();
        const std::size_t begin = rowStart[r];
        if (begin >= items) return {};
        return {begin, std::min<std::size_t>(rowCount[r], items - begin)};
    }

private:
    Family& self() noexcept { return static_cast<Family&>(*this); }
    const Family& self() const noexcept { return static_cast<const Family&>(*this); }
};

}  // namespace tessel::store::detail
