// The framing shared by the store's snapshot files (URL store, page findings, link graph) and
// the project document that embeds them: little-endian integers, an 8-byte magic, a table of
// (u64 offset, u64 length) pairs, sections on 16-byte boundaries with zero bytes between them,
// a write loop that survives short writes, and a read-only mapping of a whole file or of a
// page-aligned slice with every bound checked before a byte is read.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessel::store {

static_assert(std::endian::native == std::endian::little,
              "snapshot sections are written straight from column storage; add byte swapping first");

// The failure vocabulary of every snapshot format. The cases carry no text of their own;
// `what()` gives the case name with its payload, as the shared case description writes it
// ("cannotOpen(\"/x\")").
class SnapshotFailure : public std::exception {
public:
    enum class Case { cannotCreate, cannotOpen, unsupportedVersion, notASnapshot, truncated, corruptInternPool };

    SnapshotFailure(Case kind, std::string text, std::uint32_t version);

    Case kind() const noexcept { return kind_; }
    // The path or "Schreibfehler" for cannotCreate, the path for cannotOpen, else empty.
    const std::string& text() const noexcept { return text_; }
    // The version read, for unsupportedVersion; else 0.
    std::uint32_t version() const noexcept { return version_; }
    // The system error number behind a failed file operation (0 when none was reported), for
    // callers that pass file errors on as system errors. Not part of equality.
    int errorNumber() const noexcept { return errorNumber_; }
    SnapshotFailure& withErrorNumber(int errorNumber) noexcept {
        errorNumber_ = errorNumber;
        return *this;
    }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const SnapshotFailure& a, const SnapshotFailure& b) noexcept {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.version_ == b.version_;
    }

    static SnapshotFailure cannotCreate(std::string text) { return {Case::cannotCreate, std::move(text), 0}; }
    static SnapshotFailure cannotOpen(std::string path) { return {Case::cannotOpen, std::move(path), 0}; }
    static SnapshotFailure unsupportedVersion(std::uint32_t version) { return {Case::unsupportedVersion, {}, version}; }
    static SnapshotFailure notASnapshot() { return {Case::notASnapshot, {}, 0}; }
    static SnapshotFailure truncated() { return {Case::truncated, {}, 0}; }
    static SnapshotFailure corruptInternPool() { return {Case::corruptInternPool, {}, 0}; }

private:
    Case kind_;
    std::string text_;
    std::uint32_t version_;
    std::string description_;
    int errorNumber_ = 0;
};

namespace framing {

// The payload of cannotCreate when a write accepts nothing.
inline constexpr const char* writeErrorText = "Schreibfehler";
inline constexpr std::uint64_t sectionAlignment = 16;

using Magic = std::array<std::uint8_t, 8>;

// 0x00, five ASCII letters, 0x00, 0x01.
constexpr Magic makeMagic(const char (&letters)[6]) {
    return Magic{0x00,
                 static_cast<std::uint8_t>(letters[0]),
                 static_cast<std::uint8_t>(letters[1]),
                 static_cast<std::uint8_t>(letters[2]),
                 static_cast<std::uint8_t>(letters[3]),
                 static_cast<std::uint8_t>(letters[4]),
                 0x00,
                 0x01};
}

struct SectionEntry {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const SectionEntry&, const SectionEntry&) = default;
};

// ---- little-endian fields ----

template <class T>
T loadLE(const std::uint8_t* p) noexcept {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}
template <class T>
void storeLE(std::uint8_t* p, T value) noexcept {
    std::memcpy(p, &value, sizeof(T));
}

// ---- placement ----

// `value` rounded up to a multiple of 16; throws SnapshotFailure::truncated on overflow.
std::uint64_t alignUp16(std::uint64_t value);

// Offsets for sections of the given lengths: the first section written starts at `firstOffset`,
// every further one at the end of the one written before it rounded up to 16. `writeOrder`
// lists table indices in file order (empty: table order). The result is in table order.
std::vector<SectionEntry> placeSections(std::uint64_t firstOffset, std::span<const std::uint64_t> lengths,
                                        std::span<const std::size_t> writeOrder = {});

// ---- the standard header: magic, u32 version, u32 section count, u64 row count, table ----

constexpr std::uint64_t standardHeaderBytes(std::size_t sections) { return 24 + 16 * std::uint64_t{sections}; }

// The header and table in one buffer of standardHeaderBytes(table.size()) bytes.
std::vector<std::uint8_t> encodeStandardHeader(const Magic& magic, std::uint32_t version, std::uint64_t rowCount,
                                               std::span<const SectionEntry> table);

struct StandardHeader {
    std::uint32_t presentSectionCount = 0;  // as stored, not capped
    std::uint64_t rowCount = 0;
    std::vector<SectionEntry> table;        // `maxSections` entries; those not stored are (0, 0)
};

// Reads and checks a standard header from the mapped bytes:
// - fewer than 24 bytes or another magic: notASnapshot;
// - a version other than `version`: unsupportedVersion(v);
// - a row count of 2^63 or more, a table running past the bytes, or an entry whose offset or
//   length is 2^63 or more or that ends past the bytes: truncated.
// Entries past `maxSections` are ignored.
StandardHeader readStandardHeader(std::span<const std::uint8_t> bytes, const Magic& magic, std::uint32_t version,
                                  std::size_t maxSections);

// Reads `min(storedCount, maxEntries)` entries at `tableOffset` (the rest stay (0, 0)) and
// checks each lies within the bytes; for formats with a header layout of their own.
std::vector<SectionEntry> readSectionTable(std::span<const std::uint8_t> bytes, std::uint64_t tableOffset,
                                           std::uint64_t storedCount, std::size_t maxEntries);

// The bytes of a section that readSectionTable or readStandardHeader has checked; throws
// truncated if the entry does not lie within `bytes`.
std::span<const std::uint8_t> sectionBytes(std::span<const std::uint8_t> bytes, const SectionEntry& entry);

// ---- private temporary files ----

// The temporary folder: $TMPDIR, else /tmp, without trailing slashes.
std::string temporaryFolder();

// Creates `path` for writing, exclusively and with mode 0600, never through a link planted at
// the name (the temporary folder is shared by every user); interrupted calls are retried.
// Returns the descriptor, or -1 with errno set.
int createPrivateFile(const std::string& path) noexcept;

// ---- writing ----

// A file opened for writing (created or truncated). Every byte range goes through one loop
// that continues after short writes and interrupted calls; a call that accepts nothing or fails
// throws cannotCreate("Schreibfehler"). The descriptor is closed on every path; a failed
// write leaves the partial file behind.
class FileWriter {
public:
    // Throws cannotCreate(path) when the file cannot be created.
    explicit FileWriter(const std::string& path);
    // Takes over a descriptor opened for writing elsewhere (a file created exclusively).
    struct Descriptor {
        int fd;
    };
    explicit FileWriter(Descriptor descriptor) noexcept : fd_(descriptor.fd) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    void write(const void* data, std::size_t size);
    void write(std::span<const std::uint8_t> bytes) { write(bytes.data(), bytes.size()); }
    // Zero bytes up to `offset` (nothing when already there).
    void padTo(std::uint64_t offset);
    std::uint64_t position() const noexcept { return position_; }
    // Flushes the written bytes to the disk; a failure is a write error.
    void sync();
    // Closes the file; a failing close (data that never reached the file) is a write error.
    void close();

private:
    int fd_ = -1;
    std::uint64_t position_ = 0;
};

// A file that replaces `path` only once it is complete, so that a failed save (disk full, a
// quota, a size limit) leaves the previous file as it was: the bytes go to a fresh temporary
// file in the target's folder (created exclusively, with the target's permissions when it
// exists), which commit() syncs, closes, renames over the target, after which it syncs the
// folder. Until commit() succeeds the target is untouched; a writer destroyed without a
// successful commit removes its temporary file. A symbolic link is followed (the file it
// names is replaced); an existing target that is no regular file is refused.
class ReplacingFileWriter {
public:
    // Throws cannotCreate(path) when the temporary file cannot be created.
    explicit ReplacingFileWriter(const std::string& path);
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;
    ~ReplacingFileWriter();

    FileWriter& file() noexcept { return file_; }
    const std::string& temporaryPath() const noexcept { return temporaryPath_; }

    // A failing sync, close or folder sync throws cannotCreate("Schreibfehler"), a failing
    // rename cannotCreate(path); the temporary file is gone either way.
    void commit();

private:
    ReplacingFileWriter(const std::string& path, const std::string& target);
    ReplacingFileWriter(const std::string& path, const std::string& target, std::pair<std::string, int> created);

    std::string path_;
    std::string target_;
    std::string temporaryPath_;
    FileWriter file_;
    bool finished_ = false;
};

// ---- reading ----

// A read-only private mapping of `length` bytes at `offset` of a file (the rest of the file
// when no length is given). The descriptor is closed before the constructor returns; the
// mapping lives until the object is destroyed.
// - the file cannot be opened, or mmap refuses (an offset that is not a multiple of the page
//   size included): cannotOpen(path);
// - the size cannot be read, the offset is negative, the length is below 1, or offset + length
//   runs past the end of the file: truncated.
class Mapping {
public:
    Mapping(const std::string& path, std::int64_t offset, std::optional<std::int64_t> length);
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();

    const std::uint8_t* data() const noexcept { return base_; }
    std::uint64_t size() const noexcept { return size_; }
    std::span<const std::uint8_t> bytes() const noexcept { return {base_, static_cast<std::size_t>(size_)}; }

    // Maps every page of the file in one system call, ahead of reading all of it (a bulk copy
    // then takes no page faults); a system that refuses leaves the pages to fault in on use.
    void populate() const noexcept;

    // Reads the first byte of every page from offset 0 and returns their sum (pulls the whole
    // mapping in ahead of use); 0 for an empty mapping.
    std::uint64_t touchAllPages() const noexcept;

    static std::size_t pageSize() noexcept;

    // Copies whole sections out of a mapping for a bulk load. A read from the file copies
    // straight out of the page cache, where copying through the mapping first maps every page
    // of the file (one fault each, and on a virtual machine a fault costs more than copying
    // its 4 KiB). So the reader opens the mapped file again and reads from it while it is
    // still the file that was mapped (same device and inode), and copies through the mapping
    // otherwise. The descriptor lives as long as the reader.
    class SectionReader {
    public:
        explicit SectionReader(const Mapping& mapping) noexcept;
        SectionReader(const SectionReader&) = delete;
        SectionReader& operator=(const SectionReader&) = delete;
        ~SectionReader();

        // Copies the section's bytes to `destination` (room for entry.length bytes). Throws
        // truncated when the section lies outside the mapping or the file has become shorter.
        // With `destinationIsZero` (fresh mapped memory, which reads as zeros until written) the
        // bytes pass through a small buffer and only pages of `destination` that get a non-zero
        // byte are written: a column that is zero over whole pages (a field most pages lack)
        // leaves them untouched, and the system never has to supply them. Returns true when it
        // left every byte of the destination unwritten (all zero); false otherwise and always
        // without `destinationIsZero`.
        bool copy(const SectionEntry& entry, void* destination, bool destinationIsZero = false) const;

    private:
        const Mapping& mapping_;
        int fd_ = -1;
        mutable std::unique_ptr<std::uint8_t[]> chunk_;  // for destinationIsZero, made on first use
    };

private:
    const std::uint8_t* base_ = nullptr;
    std::uint64_t size_ = 0;
    // Where the mapping came from, for SectionReader.
    std::string path_;
    std::int64_t fileOffset_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

// Runs `body`, turning a SnapshotFailure of the shared framing into the format's own failure
// type `F` (derived from SnapshotFailure); other exceptions pass unchanged.
template <class F, class Body>
decltype(auto) withFailureType(Body&& body) {
    try {
        return body();
    } catch (const F&) {
        throw;
    } catch (const SnapshotFailure& failure) {
        throw F(failure);
    }
}

}  // namespace framing
}  // namespace tessel::store
