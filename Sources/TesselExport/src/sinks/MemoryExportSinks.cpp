/*
 * Collects exported output in memory, as text with ill-formed UTF-8 repaired or as bytes appended
 * unchanged.
 */
#include <TesselCore/Text.h>
#include "TesselExport/ExportSink.h"

namespace tessel::exporting {

namespace {

// Looks at one write alone, so a multi-byte character split over two writes is repaired as
// ill-formed; callers must pass whole characters.
void appendLossy(std::string& out, std::string_view bytes) {
    if (core::text::isValidUTF8(bytes)) {
        out.append(bytes);
    } else {
        out += core::text::decodeUTF8Lossy(bytes);
    }
}

}  // namespace

void StringExportSink::write(std::string_view text) { appendLossy(text_, text); }

void StringExportSink::write(std::span<const std::uint8_t> bytes) {
    appendLossy(text_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void DataExportSink::write(std::string_view text) { data_.insert(data_.end(), text.begin(), text.end()); }

void DataExportSink::write(std::span<const std::uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

}  // namespace tessel::exporting
