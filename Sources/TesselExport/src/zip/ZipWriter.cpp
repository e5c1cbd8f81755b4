/*
 * Writes an uncompressed ZIP archive from front to back without ever going back in the sink. Each
 * entry is a local header followed by its content, and is noted in central_ once complete; finish
 * turns those notes into the central directory and the end record. Stored entries know their
 * checksum and size beforehand, while streamed ones send them in a descriptor after the data.
 * offset_ counts the bytes sent and feeds both the recorded header positions and the limit checks.
 * A streamed entry must be ended before another entry or finish.
 */
#include "TesselExport/ZipWriter.h"

#include <array>
#include <cstring>

namespace tessel::exporting {

namespace zip_limits {

void checkName(std::uint64_t nameBytes) {
    if (nameBytes > ZipWriter::maxNameBytes) throw ZipLimitError("ZIP entry name longer than 65,535 bytes");
}

// The count excludes the entry about to be added, hence >= and not >.
void checkEntryCount(std::uint64_t entriesSoFar) {
    if (entriesSoFar >= ZipWriter::maxEntries) throw ZipLimitError("ZIP archive with more than 65,535 entries");
}

// Subtracting avoids a sum that could wrap. It needs sizeSoFar to be within 32 bits, which holds
// because each earlier piece passed this check. At 4,294,967,290 bytes, 5 more pass and 6 throw.
void checkEntrySize(std::uint64_t sizeSoFar, std::uint64_t more) {
    if (more > 0xFFFF'FFFFu - sizeSoFar) throw ZipLimitError("ZIP entry of 4 GiB or more");
}

void checkOffset(std::uint64_t offset, std::uint64_t more) {
    if (more > ZipWriter::maxOffset - offset) throw ZipLimitError("ZIP archive reaching 4 GiB");
}

}  // namespace zip_limits

namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDOSTime = 0;
// The day is in the low five bits and the month above it, with years counted from 1980: 1 * 32 + 1
// = 33. A fixed date keeps the output independent of the clock.
constexpr std::uint16_t kDOSDate = 33;  // 1980-01-01

// Little-endian record building.
class Record {
public:
    explicit Record(std::size_t reserve) { bytes_.reserve(reserve); }
    Record& u16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Record& u32(std::uint32_t v) {
        // Lowest byte first: 0x04034B50 becomes 50 4B 03 04, the familiar "PK" start.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    Record& text(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

void ZipWriter::checkNewEntry(std::string_view name) const {
    if (streaming_) throw std::logic_error("a streamed ZIP entry is still open");
    zip_limits::checkName(name.size());
    zip_limits::checkEntryCount(central_.size());
}

// Allocates nothing: it only checks that this many more bytes fit. Callers advance offset_
// themselves after the sink has taken the bytes.
void ZipWriter::reserve(std::uint64_t bytes) const { zip_limits::checkOffset(offset_, bytes); }

void ZipWriter::writeLocalHeader(std::string_view name, std::uint16_t flags, std::uint32_t crc, std::uint32_t size) {
    // The fixed fields take 4 + 5 * 2 + 3 * 4 + 2 * 2 = 30 bytes. The size is written twice
    // because method 0 stores the content as it is, so packed and unpacked sizes are equal.
    Record header(30 + name.size());
    header.u32(0x0403'4B50u).u16(kVersion).u16(flags).u16(0).u16(kDOSTime).u16(kDOSDate);
    header.u32(crc).u32(size).u32(size);
    header.u16(static_cast<std::uint16_t>(name.size())).u16(0).text(name);
    reserve(header.bytes().size());
    sink_.write(header.bytes());
    offset_ += header.bytes().size();
}

void ZipWriter::writeDataDescriptor(std::uint32_t crc, std::uint32_t size) {
    Record descriptor(16);
    descriptor.u32(0x0807'4B50u).u32(crc).u32(size).u32(size);
    reserve(16);
    sink_.write(descriptor.bytes());
    offset_ += 16;
}

void ZipWriter::writeStored(std::string_view name, std::span<const std::uint8_t> content) {
    checkNewEntry(name);
    zip_limits::checkEntrySize(0, content.size());
    // The whole entry must fit before its header goes out.
    reserve(30 + name.size() + std::uint64_t{content.size()});
    const std::uint32_t crc = CRC32::checksum(content);
    const auto size = static_cast<std::uint32_t>(content.size());
    // Taken before writeLocalHeader moves offset_, since the directory must point at the header
    // and not at the content.
    const auto headerOffset = static_cast<std::uint32_t>(offset_);
    writeLocalHeader(name, flagsStored, crc, size);
    sink_.write(content);
    offset_ += content.size();
    central_.push_back({std::string(name), crc, size, headerOffset, flagsStored});
}

void ZipWriter::writeStored(std::string_view name, std::string_view content) {
    writeStored(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

void ZipWriter::beginStreamedEntry(std::string_view name) {
    checkNewEntry(name);
    const auto headerOffset = static_cast<std::uint32_t>(offset_);
    writeLocalHeader(name, flagsStreamed, 0, 0);
    streaming_ = true;
    streamName_ = std::string(name);
    streamHeaderOffset_ = headerOffset;
    streamSize_ = 0;
    streamCRC_ = CRC32::Running();
}

void ZipWriter::writeStreamedPiece(std::string_view piece) {
    if (!streaming_) throw std::logic_error("no streamed ZIP entry is open");
    if (piece.empty()) return;
    // Both limits are checked before the checksum changes, so a refused piece leaves the entry's
    // state as it was.
    zip_limits::checkEntrySize(streamSize_, piece.size());
    reserve(piece.size());
    streamCRC_.update(piece);
    sink_.write(piece);
    streamSize_ += piece.size();
    offset_ += piece.size();
}

void ZipWriter::endStreamedEntry() {
    if (!streaming_) throw std::logic_error("no streamed ZIP entry is open");
    const std::uint32_t crc = streamCRC_.value();
    const auto size = static_cast<std::uint32_t>(streamSize_);
    writeDataDescriptor(crc, size);
    streaming_ = false;
    central_.push_back({std::move(streamName_), crc, size, streamHeaderOffset_, flagsStreamed});
}

void ZipWriter::finish() {
    if (streaming_) throw std::logic_error("a streamed ZIP entry is still open");
    const std::uint64_t start = offset_;
    for (const CentralEntry& entry : central_) {
        // 46 fixed bytes: 4 + 6 * 2 + 3 * 4 + 5 * 2 + 4 + 4. The zeros after the name length mean
        // no extra field, no comment, first disk and no attributes.
        Record header(46 + entry.name.size());
        header.u32(0x0201'4B50u).u16(kVersion).u16(kVersion).u16(entry.flags).u16(0).u16(kDOSTime).u16(kDOSDate);
        header.u32(entry.crc32).u32(entry.size).u32(entry.size);
        header.u16(static_cast<std::uint16_t>(entry.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0);
        header.u32(entry.localHeaderOffset).text(entry.name);
        reserve(header.bytes().size());
        sink_.write(header.bytes());
        offset_ += header.bytes().size();
    }
    // Covers the directory alone, so it is taken before the end record. Two entries with names of
    // 19 and 11 bytes give 65 + 57 = 122.
    const std::uint64_t size = offset_ - start;
    Record end(22);
    end.u32(0x0605'4B50u).u16(0).u16(0);
    end.u16(static_cast<std::uint16_t>(central_.size())).u16(static_cast<std::uint16_t>(central_.size()));
    end.u32(static_cast<std::uint32_t>(size)).u32(static_cast<std::uint32_t>(start)).u16(0);
    reserve(22);
    sink_.write(end.bytes());
    offset_ += 22;
}

}  // namespace tessel::exporting
