// TableFormat: the four table formats; the raw value is the file extension.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessel::exporting {

enum class TableFormat : std::uint8_t { csv, tsv, json, xlsx };

inline constexpr std::array<TableFormat, 4> allTableFormats{TableFormat::csv, TableFormat::tsv, TableFormat::json,
                                                             TableFormat::xlsx};

// "csv", "tsv", "json", "xlsx".
constexpr std::string_view rawValue(TableFormat format) noexcept {
    switch (format) {
        case TableFormat::csv: return "csv";
        case TableFormat::tsv: return "tsv";
        case TableFormat::json: return "json";
        case TableFormat::xlsx: return "xlsx";
    }
    return "";
}

// Callers append it after a full stop to form file names.
constexpr std::string_view fileExtension(TableFormat format) noexcept { return rawValue(format); }

// Exactly the four raw values, case-sensitive ("CSV" is none).
constexpr std::optional<TableFormat> tableFormatFromRaw(std::string_view raw) noexcept {
    for (TableFormat format : allTableFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

}  // namespace tessel::exporting
