// TableExporter: writes a table (header plus rows of texts) as CSV, TSV, JSON or XLSX into a
// sink, one row at a time: the table is never held in memory, only the row being written.
// Both entry points close the sink once after a complete output; a failing write stops the
// table at once, passes the error on and leaves the sink unclosed (a FileExportSink dropped
// then removes its temporary file).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TesselExport/ExportColumn.h"
#include "TesselExport/ExportSink.h"
#include "TesselExport/RowFunction.h"
#include "TesselExport/TableFormat.h"
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace tessel::exporting::TableExporter {

// Numeric columns (JSON numbers, XLSX number cells) are found from the cells: a column whose
// non-empty cells are all plain decimal numbers (TableEscaping::isPlainNumber), at least one.
void writeMatrix(TableFormat format, std::span<const std::string> header,
                 const std::vector<std::vector<std::string>>& rows, ExportSink& sink);

// The header is the columns' titles; row i holds each column's value of the row at position i
// of `rows`. The columns that hold counts, sizes and codes are numeric (ExportColumns::isNumeric).
// The cells are formatted straight into the output (ExportCells), ranges of rows on helper
// threads (ChunkPipeline) while this thread writes them in order: a few ranges are in memory at
// a time, never the table. An id at or past the store's row count when it starts reads as empty
// cells.
void writeStoreTable(TableFormat format, std::span<const ExportColumn> columns, const store::URLStore& store,
                     const store::RowIndex& rows, ExportSink& sink);

// The shared core of both: calls `row` once per row, ascending, and closes the sink at the
// end. Throws std::invalid_argument for a negative row count. `numeric[j]` marks column j
// numeric: JSON writes its plain decimal cells as numbers and its empty cells as null, XLSX
// writes number cells; any other cell, and every cell of CSV and TSV, stays text.
void writeTable(TableFormat format, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                const RowFunction& row, const std::vector<bool>& numeric = {});

// The columns of `rows` that writeMatrix treats as numeric.
std::vector<bool> numericColumns(std::size_t columnCount, const std::vector<std::vector<std::string>>& rows);

// One delimited line with its CR LF, and one JSON object (a row shorter than the header gives
// "" values; values beyond it are dropped).
std::string line(std::span<const std::string> fields, char separator);
std::string jsonObject(std::span<const std::string> header, std::span<const std::string> values,
                       const std::vector<bool>& numeric = {});

}  // namespace tessel::exporting::TableExporter
