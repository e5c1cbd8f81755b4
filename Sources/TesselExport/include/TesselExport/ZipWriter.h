// ZipWriter: a minimal ZIP archive written strictly forward into an ExportSink. Every entry is
// stored without compression; names are UTF-8 (flag bit 11); every entry carries the date
// 1980-01-01 and time 00:00, independent of the clock. One entry at a time can be streamed
// piece by piece, its CRC and size following the data in a data descriptor (flags 0x0808), so
// a worksheet of any length is written with the memory of one piece.
//
// There are no ZIP64 records, so the 16- and 32-bit fields bound the archive: a name over
// 65,535 bytes, entry data or an archive reaching 4 GiB, or a 65,536th entry throws
// ZipLimitError before anything of the offending record is written; a field is never written
// truncated or wrapped.
//
// The writer holds the sink but never closes it: the caller closes it after finish().
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/CRC32.h"
#include "TesselExport/ExportSink.h"

namespace tessel::exporting {

class ZipLimitError : public std::length_error {
public:
    using std::length_error::length_error;
};

class ZipWriter {
public:
    static constexpr std::uint16_t flagsStored = 0x0800;
    static constexpr std::uint16_t flagsStreamed = 0x0808;
    static constexpr std::uint64_t maxNameBytes = 0xFFFF;
    static constexpr std::uint64_t maxEntries = 0xFFFF;
    static constexpr std::uint64_t maxOffset = 0xFFFF'FFFFu;  // no byte of the archive lies at 4 GiB

    struct CentralEntry {
        std::string name;
        std::uint32_t crc32 = 0;
        std::uint32_t size = 0;
        std::uint32_t localHeaderOffset = 0;
        std::uint16_t flags = 0;
    };

    explicit ZipWriter(ExportSink& sink) noexcept : sink_(sink) {}
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // An entry whose data is known in advance (flags 0x0800): local header, then the data in
    // one write.
    void writeStored(std::string_view name, std::span<const std::uint8_t> content);
    void writeStored(std::string_view name, std::string_view content);

    // The streamed entry: begin (local header with zero CRC and sizes), any number of pieces
    // (an empty piece is skipped), end (data descriptor). No other entry may start in between.
    void beginStreamedEntry(std::string_view name);
    void writeStreamedPiece(std::string_view piece);
    void endStreamedEntry();

    // The central directory and the end record. Does not close the sink.
    void finish();

    // Bytes written to the sink so far.
    std::uint32_t offset() const noexcept { return static_cast<std::uint32_t>(offset_); }
    const std::vector<CentralEntry>& central() const noexcept { return central_; }

private:
    void checkNewEntry(std::string_view name) const;
    void reserve(std::uint64_t bytes) const;
    void writeLocalHeader(std::string_view name, std::uint16_t flags, std::uint32_t crc, std::uint32_t size);
    void writeDataDescriptor(std::uint32_t crc, std::uint32_t size);

    ExportSink& sink_;
    std::uint64_t offset_ = 0;
    std::vector<CentralEntry> central_;

    // The open streamed entry.
    bool streaming_ = false;
    std::string streamName_;
    std::uint32_t streamHeaderOffset_ = 0;
    std::uint64_t streamSize_ = 0;
    CRC32::Running streamCRC_;
};

namespace zip_limits {
// The checks behind the writer's limits, apart so they can be tested at their boundaries
// without writing 4 GiB: each throws ZipLimitError when the value passes its field.
void checkName(std::uint64_t nameBytes);
void checkEntryCount(std::uint64_t entriesSoFar);
void checkEntrySize(std::uint64_t sizeSoFar, std::uint64_t more);
void checkOffset(std::uint64_t offset, std::uint64_t more);
}  // namespace zip_limits

}  // namespace tessel::exporting
