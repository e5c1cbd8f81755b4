// Cell helpers shared by the report row builders (internal).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "TesselExport/ChainWalk.h"
#include "TesselExport/ReportContext.h"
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

// The row's absolute URL; empty for an id that is no row of the store (an edge of a graph
// that does not match the store).
std::string urlOf(const store::URLStore& store, store::URLID id);

// Rows of groups of byte-equal, non-empty texts of one column (duplicate titles, duplicate
// meta keywords): sort the index by the column, take runs of at least two, larger groups
// first, then by the row number of their first member in sorted order; members by row
// number; one row per member: the text of the lowest member, the group size, the URL.
ReportTable duplicateTextRows(const ReportContext& context, store::URLStore::SortColumn column,
                              store::Column<std::uint32_t> offsets, store::Column<std::uint16_t> lengths,
                              std::string (store::URLStore::*text)(store::URLID) const);

// "Aufgelöst", "Zyklus", "Ziel nicht erfasst", "Abgebrochen (maxHops erreicht)".
std::string_view outcomeText(const ChainOutcome& outcome) noexcept;

// The URL of the resolved row, empty for every other outcome.
std::string outcomeTarget(const store::URLStore& store, const ChainOutcome& outcome);

}  // namespace tessel::exporting::cells
