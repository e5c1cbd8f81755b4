// LookerStudioExport: the crawled rows as a dated CSV table, a data source for a dashboard
// tool. One line per URL with 17 columns, the first the export day; exporting again into the
// same file appends the new day's lines, so the file becomes a history of crawls. UTF-8, comma
// separated, every line (the last too) ending in LF; the header only atop a new file.
//
// Appending is atomic: the old file is copied into a temporary file beside it, the new lines
// appended, the copy synced and renamed over the original. A failure at any step leaves the
// original byte for byte as it was.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting {

struct LookerStudioExport {
    LookerStudioExport() = delete;

    using Date = std::chrono::system_clock::time_point;

    static constexpr std::array<std::string_view, 17> columns{
        "Datum",          "URL",   "Host",   "Pfad",     "Status",   "Titel",          "Titellänge",
        "Meta-Description", "H1",  "Wörter", "Klicktiefe", "Inlinks", "Outlinks",      "Antwortzeit ms",
        "Grösse Byte",    "Indexierbar", "Befunde"};

    struct WriteResult {
        std::int64_t rowsWritten = 0;
        bool appended = false;  // the file held earlier lines: no header was written
    };

    // One 17-cell row per entry of the context's index, in index order.
    static ReportTable rows(const ReportContext& context, Date date);

    // Creates the file (header, then the rows), or appends the rows to a file that already
    // holds something; a zero-length file counts as new. No rows into a non-empty file touch
    // nothing. Throws ExportError::cannotOpenFile when no temporary file can be made beside the
    // target, std::system_error for a failed read, write, sync or rename.
    static WriteResult write(const ReportTable& rows, const std::string& path);

    // "yyyy-MM-dd" of the date in UTC, whatever the process's time zone and locale.
    static std::string dayString(Date date);

    // The fields through the delimited-field rule (formula guard, quoting) joined by commas;
    // no line end.
    static std::string csvLine(std::span<const std::string> fields);

    // Head issues, form issues, insecure resources, accessibility issues and structured-data
    // issues of the row, plus its images with any finding flag, as decimal text; "0" without a
    // findings store.
    static std::string findingCount(const ReportContext& context, store::URLID id);
};

}  // namespace tessel::exporting
