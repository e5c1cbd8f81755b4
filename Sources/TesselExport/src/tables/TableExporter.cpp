#include "TesselExport/TableExporter.h"

#include <stdexcept>

#include "TesselExport/TableEscaping.h"
#include "TesselExport/XLSXWriter.h"

namespace tessel::exporting::TableExporter {

namespace {

// One line appended to `out`: fields through the delimited rule, joined, CR LF.
void appendLine(std::string& out, std::span<const std::string> fields, char separator) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out += separator;
        TableEscaping::appendDelimitedField(out, fields[i], separator);
    }
    out += "\r\n";
}

void appendJSONObject(std::string& out, std::span<const std::string> header, std::span<const std::string> values,
                      const std::vector<bool>& numeric) {
    out += '{';
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (k != 0) out += ',';
        TableEscaping::appendJSONString(out, header[k]);
        out += ':';
        const std::string_view value = k < values.size() ? std::string_view(values[k]) : std::string_view();
        if (k < numeric.size() && numeric[k]) {
            // A number column without a value (no port, no title) has none, not the text "".
            if (value.empty()) {
                out += "null";
                continue;
            }
            if (TableEscaping::isPlainNumber(value)) {
                out += value;
                continue;
            }
        }
        TableEscaping::appendJSONString(out, value);
    }
    out += '}';
}

void writeDelimited(char separator, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                    const RowFunction& row) {
    ExportBlock block(sink);
    appendLine(block.text(), header, separator);
    for (std::int64_t i = 0; i < rowCount; ++i) {
        appendLine(block.text(), row(i), separator);
        block.endPiece();
    }
    block.flush();
}

// Rows stay on one line in groups of 4096, so a huge export neither becomes one endless line
// nor spends a line per row.
void writeJSON(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink, const RowFunction& row,
               const std::vector<bool>& numeric) {
    ExportBlock block(sink);
    std::string& out = block.text();
    out += '[';
    if (rowCount == 0) {
        out += "]\n";
        block.flush();
        return;
    }
    for (std::int64_t m = 0; m < rowCount; ++m) {
        if (m == 0) {
            out += "\n  ";
        } else {
            out += m % 4096 == 0 ? std::string_view(",\n  ") : std::string_view(", ");
        }
        appendJSONObject(out, header, row(m), numeric);
        block.endPiece();
    }
    out += "\n]\n";
    block.flush();
}

}  // namespace

std::string line(std::span<const std::string> fields, char separator) {
    std::string out;
    appendLine(out, fields, separator);
    return out;
}

std::string jsonObject(std::span<const std::string> header, std::span<const std::string> values,
                       const std::vector<bool>& numeric) {
    std::string out;
    appendJSONObject(out, header, values, numeric);
    return out;
}

void writeTable(TableFormat format, std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
                const RowFunction& row, const std::vector<bool>& numeric) {
    if (rowCount < 0) throw std::invalid_argument("negative row count");
    switch (format) {
        case TableFormat::csv: writeDelimited(',', header, rowCount, sink, row); break;
        case TableFormat::tsv: writeDelimited('\t', header, rowCount, sink, row); break;
        case TableFormat::json: writeJSON(header, rowCount, sink, row, numeric); break;
        case TableFormat::xlsx: XLSXWriter::write(header, rowCount, sink, row, numeric); break;
    }
    sink.close();
}

std::vector<bool> numericColumns(std::size_t columnCount, const std::vector<std::vector<std::string>>& rows) {
    std::vector<bool> numeric(columnCount, true);
    std::vector<bool> seen(columnCount, false);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t j = 0; j < columnCount && j < row.size(); ++j) {
            if (row[j].empty() || !numeric[j]) continue;
            seen[j] = true;
            numeric[j] = TableEscaping::isPlainNumber(row[j]);
        }
    }
    for (std::size_t j = 0; j < columnCount; ++j) numeric[j] = numeric[j] && seen[j];
    return numeric;
}

void writeMatrix(TableFormat format, std::span<const std::string> header,
                 const std::vector<std::vector<std::string>>& rows, ExportSink& sink) {
    // Only the typed formats need the column types; CSV and TSV skip the extra pass.
    const bool typed = format == TableFormat::json || format == TableFormat::xlsx;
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
    std::vector<std::string> fields(columns.size());
    writeTable(format, header, rows.count(), sink, [&](std::int64_t i) {
        const store::URLID id = rows[i];
        for (std::size_t c = 0; c < columns.size(); ++c) {
            fields[c].clear();  // keeps its capacity: most cells then allocate nothing
            ExportColumns::appendValue(fields[c], columns[c], id, store);
        }
        return std::span<const std::string>(fields);
    }, numeric);
}

}  // namespace tessel::exporting::TableExporter
