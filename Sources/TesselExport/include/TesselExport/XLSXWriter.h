// XLSXWriter: a minimal one-sheet spreadsheet package (sheet "Export"). Every cell is an inline
// text cell, so a value that looks like a formula stays text, except the plain decimal numbers of
// the columns the caller marks numeric: those are number cells, so a spreadsheet sums and sorts
// them as numbers. Five small fixed parts are stored first; the worksheet is then streamed through
// the ZIP writer one row per piece, never built in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/ExportSink.h"
#include "TesselExport/RowFunction.h"

namespace tessel::exporting::XLSXWriter {

// Writes the whole package: header as row 1, row i of `row` as row i + 2. Does not close the
// sink; the caller closes it once after a successful return. Sink failures pass unchanged.
// `numeric[j]` marks column j numeric; a shorter list leaves the remaining columns text. The
// header row is always text.
void write(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink, const RowFunction& row,
           const std::vector<bool>& numeric = {});

// The same package, each data row's <row> element appended to the block by `appendRow(out, i)`
// (i from 0, sheet row i + 2): for writers that format their cells straight into the block.
using RowXMLFunction = std::function<void(std::string& out, std::int64_t row)>;
void writeRows(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
               const RowXMLFunction& appendRow);

// The package around a sheet its caller streams: `body(head, write)` hands `head` (the
// worksheet's opening and header row), then the <row> elements of the data rows (sheet rows 2
// on), to `write` in pieces of whole elements, in order.
using PieceWriter = std::function<void(std::string_view piece)>;
using SheetBody = std::function<void(std::string head, const PieceWriter& write)>;
void writeSheet(std::span<const std::string> header, ExportSink& sink, const SheetBody& body);

// Zero-based column index to letters: 0 A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
std::string columnLetters(std::int64_t index);

// One <row> element: a cell per value, also for an empty one.
std::string rowXML(std::int64_t rowNumber, std::span<const std::string> values,
                   const std::vector<bool>& numeric = {});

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
