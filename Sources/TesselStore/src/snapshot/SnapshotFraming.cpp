/*
 * Frames snapshot files as a header with a section table, followed by sections at aligned offsets.
 * For writing, placeSections fixes the offsets, encodeStandardHeader packs them, and a FileWriter
 * puts out the bytes, either straight to the path or inside a ReplacingFileWriter, whose temporary
 * file takes the target's place only in commit. For reading, a Mapping maps the file,
 * readStandardHeader checks the table against the mapped size, and a SectionReader copies sections
 * out through a descriptor of its own, falling back on the mapped bytes. Errors travel as
 * SnapshotFailure, while destructors release descriptors and mappings.
 */
#include "TesselStore/SnapshotFraming.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include <TesselCore/Describe.h>
#include <TesselCore/Random.h>

namespace tessel::store {

namespace {

std::string describeFailure(SnapshotFailure::Case kind, const std::string& text, std::uint32_t version) {
    using Case = SnapshotFailure::Case;
    // There is no default label, so a compiler can warn when a new case is missing here; the
    // return after the switch serves only values outside the enumeration.
    switch (kind) {
        case Case::cannotCreate: return core::describeCase("cannotCreate", text);
        case Case::cannotOpen: return core::describeCase("cannotOpen", text);
        case Case::unsupportedVersion: return core::describeCase("unsupportedVersion", version);
        case Case::notASnapshot: return core::describeCase("notASnapshot");
        case Case::truncated: return core::describeCase("truncated");
        case Case::corruptInternPool: return core::describeCase("corruptInternPool");
    }
    return "unknown";
}

// Offsets, lengths and row counts from a file must stay below 2^63, because they are later held in
// signed 64-bit types such as the row count of Snapshot::Mapped.
constexpr std::uint64_t kLimit63 = std::uint64_t{1} << 63;

// What a sparse section copy reads per call: a few hundred KiB stay in the core's cache between
// the read and the copy out.
constexpr std::size_t kSparseChunk = std::size_t{256} << 10;
// The step in which copyNonZeroPages skips zeros. Where the system's pages are larger the copy is
// still right, since a skipped piece already reads as zeros.
constexpr std::uintptr_t kSmallPage = 4'096;

bool allZero(const std::uint8_t* bytes, std::size_t n) noexcept {
    std::size_t i = 0;
    // 64 bytes per step; a page with values usually ends the scan at its first step.
    for (; i + 64 <= n; i += 64) {
        // Going through memcpy lets the scan start at an address that is not aligned for 64-bit
        // words.
        std::uint64_t words[8];
        std::memcpy(words, bytes + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) != 0) return false;
    }
    // The tail shorter than 64 bytes: for n = 100 one block is tested above and 36 bytes here.
    // With n = 0 neither loop runs and the answer is true.
    for (; i < n; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Copies `n` bytes to a destination that reads as zeros already, skipping every destination
// page whose bytes are all zero; runs of pages with values go in one copy. True when it wrote
// nothing.
bool copyNonZeroPages(std::uint8_t* destination, const std::uint8_t* source, std::size_t n) noexcept {
    bool wroteNothing = true;
    // The bytes from runStart up to at hold values and are still waiting to be copied.
    std::size_t runStart = 0, at = 0;
    while (at < n) {
        const auto address = reinterpret_cast<std::uintptr_t>(destination + at);
        // Pieces end at the destination's page boundaries, not the source's, because the
        // destination's pages are the ones to leave untouched. A destination at 0x1F00 gives a
        // first piece of 256 bytes, then pieces of 4096.
        const std::size_t length = std::min<std::size_t>(kSmallPage - address % kSmallPage, n - at);
        if (allZero(source + at, length)) {
            if (at > runStart) {
                std::memcpy(destination + runStart, source + runStart, at - runStart);
                wroteNothing = false;
            }
            // The zero piece belongs to no run; the next run can start right after it.
            runStart = at + length;
        }
        at += length;
    }
    // A run that reaches the end has no zero piece behind it to trigger its copy.
    if (n > runStart) {
        std::memcpy(destination + runStart, source + runStart, n - runStart);
        wroteNothing = false;
    }
    return wroteNothing;
}

}  // namespace

// The description is built from the members, because the text parameter has already been moved
// from. This needs description_ to be declared after kind_, text_ and version_.
SnapshotFailure::SnapshotFailure(Case kind, std::string text, std::uint32_t version)
    : kind_(kind), text_(std::move(text)), version_(version), description_(describeFailure(kind_, text_, version_)) {}

namespace framing {

// Adds 15 and clears the low four bits: 1176 becomes 1191, then 1184, while 1184 stays as it is. A
// value too close to the 64-bit limit throws, as the sum would wrap round to a small offset.
std::uint64_t alignUp16(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint64_t>::max() - (sectionAlignment - 1)) {
        throw SnapshotFailure::truncated();
    }
    return (value + (sectionAlignment - 1)) & ~(sectionAlignment - 1);
}

// The table is indexed by section number, whereas writeOrder decides only where each section lies.
// With firstOffset 1184 and lengths 10 and 20, the sections land at 1184 and 1200; with writeOrder
// 1, 0, section 1 lands at 1184, ends at 1204, and section 0 follows at 1216.
std::vector<SectionEntry> placeSections(std::uint64_t firstOffset, std::span<const std::uint64_t> lengths,
                                        std::span<const std::size_t> writeOrder) {
    std::vector<SectionEntry> table(lengths.size());
    std::uint64_t position = firstOffset;
    auto place = [&](std::size_t index) {
        const std::uint64_t offset = alignUp16(position);
        // The section's end must fit in 64 bits too, since the next section is placed from it.
        if (lengths[index] > std::numeric_limits<std::uint64_t>::max() - offset) throw SnapshotFailure::truncated();
        table[index] = SectionEntry{offset, lengths[index]};
        position = offset + lengths[index];
    };
    if (writeOrder.empty()) {
        for (std::size_t i = 0; i < lengths.size(); ++i) place(i);
    } else {
        // Indices are used unchecked, so each must be below lengths.size(). One that is left out
        // keeps its default table entry.
        for (std::size_t index : writeOrder) place(index);
    }
    return table;
}

// Layout: magic at 0, version at 8, section count at 12, row count at 16, then 16 bytes per
// section from 24 on. The 72 sections of a Snapshot thus give 24 + 72 * 16 = 1176 bytes. The magic
// must fit in the first 8 bytes, or the version would overwrite its end.
std::vector<std::uint8_t> encodeStandardHeader(const Magic& magic, std::uint32_t version, std::uint64_t rowCount,
                                               std::span<const SectionEntry> table) {
    std::vector<std::uint8_t> buffer(standardHeaderBytes(table.size()));
    std::uint8_t* p = buffer.data();
    std::memcpy(p, magic.data(), magic.size());
    storeLE<std::uint32_t>(p + 8, version);
    storeLE<std::uint32_t>(p + 12, static_cast<std::uint32_t>(table.size()));
    storeLE<std::uint64_t>(p + 16, rowCount);
    for (std::size_t i = 0; i < table.size(); ++i) {
        storeLE<std::uint64_t>(p + 24 + 16 * i, table[i].offset);
        storeLE<std::uint64_t>(p + 32 + 16 * i, table[i].length);
    }
    return buffer;
}

std::vector<SectionEntry> readSectionTable(std::span<const std::uint8_t> bytes, std::uint64_t tableOffset,
                                           std::uint64_t storedCount, std::size_t maxEntries) {
    // The stored count comes from the file, so it is capped: a file listing more sections than the
    // caller knows is read up to maxEntries, and the rest are ignored.
    const std::uint64_t k = storedCount < maxEntries ? storedCount : maxEntries;
    const std::uint64_t size = bytes.size();
    // k <= maxEntries keeps 16 * k small; only the addition can run past the bytes.
    if (tableOffset > size || 16 * k > size - tableOffset) throw SnapshotFailure::truncated();
    // The table has maxEntries entries however few the file lists, so callers can index every
    // section they know. Unlisted ones keep the default entry, and only the stored count tells
    // them from listed empty ones.
    std::vector<SectionEntry> table(maxEntries);
    for (std::uint64_t i = 0; i < k; ++i) {
        const std::uint8_t* entry = bytes.data() + tableOffset + 16 * i;
        const auto offset = loadLE<std::uint64_t>(entry);
        const auto length = loadLE<std::uint64_t>(entry + 8);
        // Testing the offset first keeps size - offset from wrapping: with 2000 bytes and offset
        // 1184, a length of 816 passes and 817 throws.
        if (offset >= kLimit63 || length >= kLimit63 || offset > size || length > size - offset) {
            throw SnapshotFailure::truncated();
        }
        table[i] = SectionEntry{offset, length};
    }
    return table;
}

StandardHeader readStandardHeader(std::span<const std::uint8_t> bytes, const Magic& magic, std::uint32_t version,
                                  std::size_t maxSections) {
    // The size test comes first, so that the comparison and the fixed fields up to byte 24 are
    // read inside the bytes. A wrong magic is reported before the version is looked at, because
    // only a snapshot has a meaningful version.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        throw SnapshotFailure::notASnapshot();
    }
    const auto storedVersion = loadLE<std::uint32_t>(bytes.data() + 8);
    if (storedVersion != version) throw SnapshotFailure::unsupportedVersion(storedVersion);
    StandardHeader header;
    // This keeps the file's own count, which may exceed maxSections; only the table is capped.
    header.presentSectionCount = loadLE<std::uint32_t>(bytes.data() + 12);
    header.rowCount = loadLE<std::uint64_t>(bytes.data() + 16);
    if (header.rowCount >= kLimit63) throw SnapshotFailure::truncated();
    header.table = readSectionTable(bytes, 24, header.presentSectionCount, maxSections);
    return header;
}

// Bounds are tested again because callers build entries themselves, as Snapshot::materialize does.
// The result is a view that lives no longer than the bytes behind it.
std::span<const std::uint8_t> sectionBytes(std::span<const std::uint8_t> bytes, const SectionEntry& entry) {
    if (entry.offset > bytes.size() || entry.length > bytes.size() - entry.offset) throw SnapshotFailure::truncated();
    return bytes.subspan(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.length));
}

// ---- FileWriter ----

FileWriter::FileWriter(const std::string& path) {
    do {
        // O_TRUNC empties an existing file right here, so its old contents are gone even if a
        // later write fails. ReplacingFileWriter keeps them until commit.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw SnapshotFailure::cannotCreate(path);
}

FileWriter::~FileWriter() {
    // An error from this close is lost; callers that need to know must call close() themselves.
    if (fd_ >= 0) ::close(fd_);
}

void FileWriter::write(const void* data, std::size_t size) {
    if (fd_ < 0) throw SnapshotFailure::cannotCreate(writeErrorText);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The system may take fewer bytes than offered, so the loop carries on from where the last
    // call stopped.
    while (size > 0) {
        const ssize_t written = ::write(fd_, p, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 1) {
            // A write that returns 0 sets no errno and could repeat forever, so it is reported as
            // a full disk.
            const int error = written < 0 ? errno : ENOSPC;  // read before anything allocates
            throw SnapshotFailure::cannotCreate(writeErrorText).withErrorNumber(error);
        }
        p += written;
        size -= static_cast<std::size_t>(written);
        position_ += static_cast<std::uint64_t>(written);
    }
}

// Works from the count of bytes written so far: at position 1176 with offset 1184 it writes 8
// zeros, and a gap of 100 takes writes of 64 and 36. At or past the offset it writes nothing, so
// sections must be written in rising order of offset.
void FileWriter::padTo(std::uint64_t offset) {
    static constexpr std::uint8_t zeros[64] = {};
    while (position_ < offset) {
        const std::uint64_t gap = offset - position_;
        write(zeros, gap < sizeof zeros ? static_cast<std::size_t>(gap) : sizeof zeros);
    }
}

void FileWriter::sync() {
    if (fd_ < 0) throw SnapshotFailure::cannotCreate(writeErrorText);
    int result;
    do {
        result = ::fsync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        throw SnapshotFailure::cannotCreate(writeErrorText).withErrorNumber(error);
    }
}

void FileWriter::close() {
    if (fd_ < 0) return;
    // The member is cleared before the call, so that neither the destructor nor a second close()
    // can close a descriptor number that has since been given to another file.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        throw SnapshotFailure::cannotCreate(writeErrorText).withErrorNumber(error);
    }
}

// ---- ReplacingFileWriter ----

namespace {

// Random lower-case hex digits for a temporary name.
std::string randomSuffix() {
    try {
        return core::randomHex(6, core::HexCase::lower);
    } catch (const std::system_error&) {
        throw SnapshotFailure::cannotCreate(writeErrorText);
    }
}

// The file a save to `path` replaces: the file a symbolic link names (so the link stays a
// link), else the path itself. Anything but a regular file or nothing is refused.
std::string replacementTarget(const std::string& path) {
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code error;
        // Resolving fails for a link whose target does not exist. The target then remains the
        // link's own path, and the rename in commit replaces the link itself.
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (!error) target = resolved.string();
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) throw SnapshotFailure::cannotCreate(path);
    return target;
}

// A fresh file beside `path`, created exclusively: (its path, its descriptor). The mode is
// that of an existing target, else 0666 less the umask, as a direct create gives.
// Failures name `shownPath`, the path the caller gave.
std::pair<std::string, int> createBeside(const std::string& path, const std::string& shownPath) {
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    // A bare file name has no parent part, so its folder is the current one.
    if (folder.empty()) folder = ".";
    std::string base = target.filename().string();
    if (base.empty()) throw SnapshotFailure::cannotCreate(shownPath);
    if (base.size() > 200) base.resize(200);  // the name stays within NAME_MAX

    struct stat existing {};
    const bool keepMode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Only a name already taken leads to another try with a new suffix; other errors would most
    // likely repeat and are thrown at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = (folder / ("." + base + "." + randomSuffix() + ".tmp")).string();
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw SnapshotFailure::cannotCreate(shownPath);
        }
        // The mode passed to open is cut by the umask, so an existing target's mode is set
        // separately. A refusal is ignored and leaves the mode from open.
        if (keepMode) (void)::fchmod(fd, existing.st_mode & 07777);
        return {candidate, fd};
    }
    throw SnapshotFailure::cannotCreate(shownPath);
}

}  // namespace

// The constructors delegate in steps because each needs the previous result: first the target is
// resolved, then the temporary file is created beside that target rather than beside a link to it,
// which keeps the later rename within one folder.
ReplacingFileWriter::ReplacingFileWriter(const std::string& path) : ReplacingFileWriter(path, replacementTarget(path)) {}

ReplacingFileWriter::ReplacingFileWriter(const std::string& path, const std::string& target)
    : ReplacingFileWriter(path, target, createBeside(target, path)) {}

ReplacingFileWriter::ReplacingFileWriter(const std::string& path, const std::string& target,
                                         std::pair<std::string, int> created)
    : path_(path), target_(target), temporaryPath_(std::move(created.first)), file_(FileWriter::Descriptor{created.second}) {}

// Without a commit the temporary file is removed and the target stays as it was.
ReplacingFileWriter::~ReplacingFileWriter() {
    if (finished_) return;
    try {
        file_.close();
    } catch (...) {
        // Only the temporary file is affected, and it goes next.
    }
    (void)::unlink(temporaryPath_.c_str());
}

void ReplacingFileWriter::commit() {
    try {
        // The data must be on disk before the rename; otherwise a crash could leave the target's
        // name on a file with missing contents. The explicit close brings out errors that the
        // destructor would drop.
        file_.sync();
        file_.close();
    } catch (...) {
        (void)::unlink(temporaryPath_.c_str());
        finished_ = true;  // nothing left to remove
        throw;
    }
    if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(temporaryPath_.c_str());
        finished_ = true;
        throw SnapshotFailure::cannotCreate(path_).withErrorNumber(error);
    }
    // The temporary name is gone after the rename, so the destructor has nothing to unlink, even
    // if syncing the folder throws below.
    finished_ = true;
    // The rename lives in the folder's entries; only the folder's sync makes it durable.
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    if (folder.empty()) folder = ".";
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw SnapshotFailure::cannotCreate(writeErrorText);
    const int result = ::fsync(fd);
    // Saved at once, since the close that follows may change errno.
    const int error = errno;
    ::close(fd);
    // File systems that cannot sync a folder say EINVAL; their renames need no sync.
    if (result != 0 && error != EINVAL) throw SnapshotFailure::cannotCreate(writeErrorText).withErrorNumber(error);
}

// ---- Mapping ----

namespace {

// Closes a descriptor when the mapping constructor leaves, on success and on failure alike.
struct DescriptorGuard {
    int fd;
    ~DescriptorGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Mapping::Mapping(const std::string& path, std::int64_t offset, std::optional<std::int64_t> length) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw SnapshotFailure::cannotOpen(path);
    // A mapping stays valid after its descriptor is closed, so the guard may close it on success
    // too.
    DescriptorGuard guard{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) throw SnapshotFailure::truncated();
    const std::int64_t fileSize = status.st_size;

    if (offset < 0 || offset > fileSize) throw SnapshotFailure::truncated();
    const std::int64_t mapLength = length ? *length : fileSize - offset;
    // Nothing to map counts as truncated, which covers an empty file and an offset at the very
    // end. In a file of 10000 bytes, offset 4096 without a length maps 5904 bytes.
    if (mapLength < 1 || mapLength > fileSize - offset) throw SnapshotFailure::truncated();
    if (static_cast<std::uint64_t>(mapLength) > std::numeric_limits<std::size_t>::max()) {
        throw SnapshotFailure::cannotOpen(path);
    }

    // The system accepts only an offset that is a multiple of its page size; another one fails
    // here and is reported as cannotOpen.
    void* base = ::mmap(nullptr, static_cast<std::size_t>(mapLength), PROT_READ, MAP_PRIVATE, fd,
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) throw SnapshotFailure::cannotOpen(path);
    // Read-ahead advice only; a refusal changes nothing about the mapping.
    (void)::madvise(base, static_cast<std::size_t>(mapLength), MADV_WILLNEED);
    base_ = static_cast<const std::uint8_t*>(base);
    size_ = static_cast<std::uint64_t>(mapLength);
    path_ = path;
    fileOffset_ = offset;
    // Device and inode identify the mapped file, so that a SectionReader opening the path again
    // can tell whether it got the same one.
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
}

Mapping::Mapping(Mapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)),
      fileOffset_(other.fileOffset_),
      device_(other.device_),
      inode_(other.inode_) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        // The mapping held so far must go before its address is overwritten. The self-assignment
        // test above keeps this from unmapping the very bytes being taken over.
        if (base_) ::munmap(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(size_));
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        path_ = std::move(other.path_);
        fileOffset_ = other.fileOffset_;
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

// Failing to open the file is no error: without a descriptor, copy takes everything from the
// mapping. The mapping must outlive the reader.
Mapping::SectionReader::SectionReader(const Mapping& mapping) noexcept : mapping_(mapping) {
    if (!mapping.base_) return;
    int fd;
    do {
        fd = ::open(mapping.path_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != mapping.device_ ||
        static_cast<std::uint64_t>(status.st_ino) != mapping.inode_) {
        ::close(fd);  // replaced since it was mapped: the mapping holds the bytes that were checked
        return;
    }
    fd_ = fd;
}

Mapping::SectionReader::~SectionReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns true only if the destination was zero beforehand and still is, which lets the caller
// skip checks on that section. With destinationIsZero set, data goes through a chunk so that zero
// pages are never written; otherwise it is read straight into place.
bool Mapping::SectionReader::copy(const SectionEntry& entry, void* destination, bool destinationIsZero) const {
    const std::span<const std::uint8_t> source = sectionBytes(mapping_.bytes(), entry);
    if (source.empty()) return destinationIsZero;
    auto* out = static_cast<std::uint8_t*>(destination);
    bool wroteNothing = destinationIsZero;
    std::size_t done = 0;
    if (fd_ >= 0) {
        // The chunk is made on the first sparse copy and reused by later ones, so one reader must
        // not copy on two threads at once.
        if (destinationIsZero && !chunk_) chunk_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSparseChunk);
        // Entries count from the start of the mapping but pread counts from the start of the file:
        // a mapping at 4096 and an entry at 1184 give 5280.
        const auto at = static_cast<std::uint64_t>(mapping_.fileOffset_) + entry.offset;
        while (done < source.size()) {
            std::uint8_t* into = destinationIsZero ? chunk_.get() : out + done;
            const std::size_t want = destinationIsZero ? std::min(kSparseChunk, source.size() - done) : source.size() - done;
            const ssize_t n = ::pread(fd_, into, want, static_cast<off_t>(at + done));
            if (n > 0) {
                if (destinationIsZero) {
                    // The call stands to the left of && so that it still runs once wroteNothing is
                    // false; the other way round, later chunks would not be copied.
                    wroteNothing = copyNonZeroPages(out + done, into, static_cast<std::size_t>(n)) && wroteNothing;
                }
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                throw SnapshotFailure::truncated();  // the file shrank under the mapping
            } else if (errno != EINTR) {
                break;  // a read error: the mapping has the last word, as without a reader
            }
        }
    }
    // Takes the whole section when there is no descriptor, or just the part after the last good
    // read.
    if (done < source.size()) {
        if (destinationIsZero) {
            wroteNothing = copyNonZeroPages(out + done, source.data() + done, source.size() - done) && wroteNothing;
        } else {
            std::memcpy(out + done, source.data() + done, source.size() - done);
        }
    }
    return wroteNothing;
}

Mapping::~Mapping() {
    if (base_) ::munmap(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(size_));
}

#ifndef MADV_POPULATE_READ
// Defined here for system headers that lack the name. A kernel that does not know the advice
// refuses it, and populate ignores the result.
#define MADV_POPULATE_READ 22
#endif

void Mapping::populate() const noexcept {
    if (base_) (void)::madvise(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(size_), MADV_POPULATE_READ);
}

// Reading one byte per page brings that page into memory; 10000 bytes with 4096-byte pages are
// read at 0, 4096 and 8192. The sum is returned so that the compiler cannot drop the reads as
// unused.
std::uint64_t Mapping::touchAllPages() const noexcept {
    const std::uint64_t page = pageSize();
    std::uint64_t sum = 0;
    for (std::uint64_t at = 0; at < size_; at += page) sum += base_[at];
    return sum;
}

std::size_t Mapping::pageSize() noexcept {
    // Asked once and kept; initialization of a local static is thread-safe.
    static const std::size_t size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    return size;
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Trailing slashes are then stripped, though a lone "/" is
    // kept as the root.
    std::string path = (folder && *folder) ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Fails if the name exists in any form, a symbolic link included, and gives access to the owner
// alone. It returns a negative value instead of throwing, with errno still set by open; on success
// the caller must close the descriptor.
int createPrivateFile(const std::string& path) noexcept {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace framing
}  // namespace tessel::store
