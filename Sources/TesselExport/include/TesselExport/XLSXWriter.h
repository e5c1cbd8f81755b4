// XLSXWriter: a minimal one-sheet spreadsheet package (sheet "Export") in which every cell,
// header included, is an inline text cell, so a value that looks like a formula or a number
// stays text. Five small fixed parts are stored first; the worksheet is then streamed through
// the ZIP writer one row per piece, never built in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TesselExport/ExportSink.h"
#include "TesselExport/RowFunction.h"

namespace tessel::exporting::XLSXWriter {

// Writes the whole package: header as row 1, row i of `row` as row i + 2. Does not close the
// sink; the caller closes it once after a successful return. Sink failures pass unchanged.
void write(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink, const RowFunction& row);

// Zero-based column index to letters: 0 A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
std::string columnLetters(std::int64_t index);

// One <row> element: a cell per value, also for an empty one.
std::string rowXML(std::int64_t rowNumber, std::span<const std::string> values);

// The five fixed parts, in the order they are written, and the worksheet's head and tail.
struct FixedPart {
    std::string_view name;
    std::string_view content;
};
std::span<const FixedPart> fixedParts() noexcept;
extern const std::string_view worksheetHead;
extern const std::string_view worksheetTail;
inline constexpr std::string_view worksheetName = "xl/worksheets/sheet1.xml";

}  // namespace tessel::exporting::XLSXWriter
