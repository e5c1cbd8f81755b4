// Cell helpers shared by the report row builders (internal).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "TesselExport/ChainWalk.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting::cells {

// Plain decimal, independent of the process locale.
template <class T>
    requires std::is_integral_v<T>
std::string number(T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// "Aufgelöst", "Zyklus", "Ziel nicht erfasst", "Abgebrochen (maxHops erreicht)".
std::string_view outcomeText(const ChainOutcome& outcome) noexcept;

// The URL of the resolved row, empty for every other outcome.
std::string outcomeTarget(const store::URLStore& store, const ChainOutcome& outcome);

}  // namespace tessel::exporting::cells
