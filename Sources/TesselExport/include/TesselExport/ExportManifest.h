// ExportManifest: what a preset export wrote into its folder, saved there as "manifest.json"
// after every other file, so its presence means the run finished. The JSON object has exactly
// the member names of the fields, sorted by name in every object, one member per line;
// generatedAt is "YYYY-MM-DDTHH:MM:SSZ" in UTC (whole seconds), rowCount a JSON number.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::exporting {

struct ExportManifest {
    struct FileEntry {
        std::string reportID;  // the report's id, or "alle-urls" for the full table
        std::string title;     // the report's title, or "Alle URLs"
        std::string fileName;  // the name inside the export folder
        std::int64_t rowCount = 0;  // data rows, the header not counted

        friend bool operator==(const FileEntry&, const FileEntry&) = default;
    };

    // A manifest text that lacks a member, has one of another type or is no JSON at all.
    class DecodingError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::string presetName;
    std::chrono::system_clock::time_point generatedAt;  // written in whole seconds (floored)
    std::string crawlSource;
    std::string format;  // raw value of the table format: "csv", "tsv", "json" or "xlsx"
    std::vector<FileEntry> files;  // in the order of writing

    friend bool operator==(const ExportManifest&, const ExportManifest&) = default;

    // Pretty-printed with sorted members and a final line feed. Ill-formed UTF-8 in a text (a
    // crawl source named after an odd host) is written as U+FFFD rather than failing.
    std::string encode() const;

    // Every member required, in each entry too; members beyond them are ignored. Throws
    // DecodingError.
    static ExportManifest decode(std::string_view json);
};

}  // namespace tessel::exporting
