/*
 * Writes tables as CSV, TSV, JSON or XLSX into a sink. Rows that come from a function or a matrix
 * are encoded one after another, while rows of the URL store go through ChunkPipeline, where
 * several builders encode ranges of rows at once. Both ways use the same row encoders, so cells
 * are escaped alike. Closing the sink is the last step of either way, and an exception skips it.
 */
#include "TesselExport/TableExporter.h"

#include <algorithm>
#include <stdexcept>

#include "TesselExport/TableEscaping.h"
#include "TesselExport/XLSXWriter.h"
#include "TesselExport/ChunkPipeline.h"
#include "tables/RowEncoding.h"

namespace tessel::exporting::TableExporter {

namespace {

// A row of the URL store: its cells formatted straight into the block.
class StoreRow {
public:
    StoreRow(const ExportCells& cells, std::span<const ExportColumn> columns, store::URLID id) noexcept
        : cells_(cells), columns_(columns), id_(id) {}
    std::size_t size() const noexcept { return columns_.size(); }
    void append(std::string& out, std::size_t column) const { cells_.append(out, columns_[column], id_); }
    // Non-ASCII text is checked once, when it is read, not again when it is escaped.
    bool wellFormed(std::size_t column) const noexcept { return ExportCells::appendsWellFormedUTF8(columns_[column]); }

private:
    // A row holds only references and an id, so making one per position is cheap, but the cells
    // and columns must outlive it.
    const ExportCells& cells_;
    std::span<const ExportColumn> columns_;
    store::URLID id_;
};

// A builder's own state on cache lines of its own: its scratch buffer is written for every
// number cell, and builders side by side in one vector would slow each other down.
template <class T>
struct alignas(64) OwnLine {
    T value;
};

// `rowAt(i)` gives the row at position i (a rows:: row type).
template <class RowAt>
void writeDelimited(char separator, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                    const RowAt& rowAt) {
    ExportBlock block(sink);
    // The header goes in before the loop, so a table without rows still has its header line.
    rows::appendLine(block.text(), rows::TextRow(header), separator);
    for (std::int64_t i = 0; i < rowCount; ++i) {
        rows::appendLine(block.text(), rowAt(i), separator);
        block.endPiece();
    }
    block.flush();
}

// What comes before object m. Rows stay on one line in groups of 4096, so a huge export neither
// becomes one endless line nor spends a line per row.
std::string_view jsonSeparator(std::int64_t m) noexcept {
    if (m == 0) return "\n  ";
    // Objects 0 to 4095 share the first line and 4096 starts the next. The answer depends on the
    // position alone, so builders working on different chunks agree on it.
    return m % 4096 == 0 ? std::string_view(",\n  ") : std::string_view(", ");
}

template <class RowAt>
void writeJSON(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink, const RowAt& rowAt,
               const std::vector<bool>& numeric) {
    ExportBlock block(sink);
    std::string& out = block.text();
    out += '[';
    // An empty table is "[]" on one line, the same bytes writeStoreTable gives.
    if (rowCount == 0) {
        out += "]\n";
        block.flush();
        return;
    }
    rows::JSONObjects objects(header, numeric);
    for (std::int64_t m = 0; m < rowCount; ++m) {
        out += jsonSeparator(m);
        objects.append(out, rowAt(m));
        block.endPiece();
    }
    out += "\n]\n";
    block.flush();
}

template <class RowAt>
void writeAnyTable(TableFormat format, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                   const RowAt& rowAt, const std::vector<bool>& numeric) {
    // Checked before anything is encoded, so a bad count leaves the sink without output.
    if (rowCount < 0) throw std::invalid_argument("negative row count");
    switch (format) {
        case TableFormat::csv: writeDelimited(',', header, rowCount, sink, rowAt); break;
        case TableFormat::tsv: writeDelimited('\t', header, rowCount, sink, rowAt); break;
        case TableFormat::json: writeJSON(header, rowCount, sink, rowAt, numeric); break;
        case TableFormat::xlsx: {
            rows::SheetRows sheet(numeric);
            // Row numbers in a sheet start at 1 and the header has the first, so data row 0
            // becomes sheet row 2.
            XLSXWriter::writeRows(header, rowCount, sink,
                                  [&](std::string& out, std::int64_t i) { sheet.append(out, i + 2, rowAt(i)); });
            break;
        }
    }
    // Reached only when every row went through. FileExportSink replaces its target file here, so a
    // failed export leaves the old file as it was.
    sink.close();
}

}  // namespace

std::string line(std::span<const std::string> fields, char separator) {
    std::string out;
    rows::appendLine(out, rows::TextRow(fields), separator);
    return out;
}

// Escapes the header keys anew on each call; a caller with many rows does better with one
// JSONObjects for all of them.
std::string jsonObject(std::span<const std::string> header, std::span<const std::string> values,
                       const std::vector<bool>& numeric) {
    std::string out;
    rows::JSONObjects(header, numeric).append(out, rows::TextRow(values));
    return out;
}

void writeTable(TableFormat format, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                const RowFunction& row, const std::vector<bool>& numeric) {
    // TextRow keeps a span, so the strings behind row(i) must stay alive until that row is
    // encoded.
    writeAnyTable(format, header, rowCount, sink, [&row](std::int64_t i) { return rows::TextRow(row(i)); }, numeric);
}

// A column counts as numeric when it has at least one non-empty cell and all such cells are plain
// numbers. The cells "1", "" and "2.5" make a numeric column; a "007" among them makes it text,
// because isPlainNumber rejects leading zeros.
std::vector<bool> numericColumns(std::size_t columnCount, const std::vector<std::vector<std::string>>& rows) {
    std::vector<bool> numeric(columnCount, true);
    std::vector<bool> seen(columnCount, false);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t j = 0; j < columnCount && j < row.size(); ++j) {
            // Empty cells decide nothing, and a column once found to be text stays text.
            if (row[j].empty() || !numeric[j]) continue;
            seen[j] = true;
            numeric[j] = TableEscaping::isPlainNumber(row[j]);
        }
    }
    // A column with no value at all starts out as true and is turned back here, so JSON shows its
    // cells as "" and not as null.
    for (std::size_t j = 0; j < columnCount; ++j) numeric[j] = numeric[j] && seen[j];
    return numeric;
}

void writeMatrix(TableFormat format, std::span<const std::string> header,
                 const std::vector<std::vector<std::string>>& rows, ExportSink& sink) {
    // Only the typed formats need the column types; CSV and TSV skip the extra pass.
    const bool typed = format == TableFormat::json || format == TableFormat::xlsx;
    // The spans point into 'rows', which outlives the call. An empty type list makes every column
    // text.
    writeTable(
        format, header, static_cast<std::int64_t>(rows.size()), sink,
        [&rows](std::int64_t i) { return std::span<const std::string>(rows[static_cast<std::size_t>(i)]); },
        typed ? numericColumns(header.size(), rows) : std::vector<bool>{});
}

void writeStoreTable(TableFormat format, std::span<const ExportColumn> columns, const store::URLStore& store,
                     const store::RowIndex& rows, ExportSink& sink) {
    std::vector<std::string> header;
    header.reserve(columns.size());
    for (ExportColumn column : columns) header.emplace_back(ExportColumns::title(column));
    std::vector<bool> numeric;
    numeric.reserve(columns.size());
    for (ExportColumn column : columns) numeric.push_back(ExportColumns::isNumeric(column));
    const ExportCells cells(store);
    // Called from several builder threads at once, so it must only read what it captures.
    const auto rowAt = [&](std::int64_t i) { return StoreRow(cells, columns, rows[i]); };
    const std::int64_t rowCount = rows.count();
    // One encoder per builder of the pipeline: they keep scratch buffers.
    const std::size_t builders = ChunkPipeline::helperCount() + 1;
    const auto toSink = [&sink](std::string_view text) { sink.write(text); };
    switch (format) {
        case TableFormat::csv:
        case TableFormat::tsv: {
            const char separator = format == TableFormat::csv ? ',' : '\t';
            std::string head;
            rows::appendLine(head, rows::TextRow(header), separator);
            ChunkPipeline::run(
                std::move(head), rowCount, ExportBlock::blockBytes,
                [&](unsigned, std::string& out, std::int64_t first, std::int64_t end) {
                    // Delimited lines need no state between rows, so the builder number goes
                    // unused.
                    for (std::int64_t i = first; i < end; ++i) rows::appendLine(out, rowAt(i), separator);
                },
                toSink);
            break;
        }
        case TableFormat::json: {
            // The pipeline would join "[" and the suffix into a bracket pair with a line break
            // inside, so the empty table is written here. The break still leads to the close.
            if (rowCount == 0) {
                sink.write(std::string_view("[]\n"));
                break;
            }
            // Each builder gets its own copy, because append writes to a scratch buffer and
            // sharing one would be a data race.
            std::vector<OwnLine<rows::JSONObjects>> objects(builders, {rows::JSONObjects(header, numeric)});
            ChunkPipeline::run(
                "[", rowCount, ExportBlock::blockBytes,
                [&](unsigned builder, std::string& out, std::int64_t first, std::int64_t end) {
                    for (std::int64_t m = first; m < end; ++m) {
                        // m is the position in the whole table, so a chunk that begins at row 5000
                        // starts with ", " and joins the chunk before it without a seam.
                        out += jsonSeparator(m);
                        objects[builder].value.append(out, rowAt(m));
                    }
                },
                toSink, "\n]\n");
            break;
        }
        case TableFormat::xlsx: {
            // Copies again, since a sheet encoder also fills its list of column letters as it
            // meets new columns.
            std::vector<OwnLine<rows::SheetRows>> sheets(builders, {rows::SheetRows(numeric)});
            // The pieces go to the writer that writeSheet passes in, not straight to the sink, and
            // the head it supplies becomes the start of the first piece.
            XLSXWriter::writeSheet(header, sink, [&](std::string head, const XLSXWriter::PieceWriter& write) {
                ChunkPipeline::run(
                    std::move(head), rowCount, ExportBlock::blockBytes,
                    [&](unsigned builder, std::string& out, std::int64_t first, std::int64_t end) {
                        for (std::int64_t i = first; i < end; ++i) sheets[builder].value.append(out, i + 2, rowAt(i));
                    },
                    write);
            });
            break;
        }
    }
    // The pipeline has joined its helpers by now, so no builder is still running when the sink
    // closes.
    sink.close();
}

}  // namespace tessel::exporting::TableExporter
