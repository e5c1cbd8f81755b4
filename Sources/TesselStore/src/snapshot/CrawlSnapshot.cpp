/*
 * Packs a whole crawl into one document and unpacks it again. Saving has the URL store, the
 * findings and the link graph written to temporary files by their own writers, takes their sizes
 * to fix the offsets, then copies them and the raw sitemap bytes into a file that replaces the
 * target on commit. A trailer at the very end holds the offset and length of each part. Loading
 * starts from that trailer and hands each part's byte range to the mapped reader of its own
 * format. A file without the trailer is read as a bare URL store, and a length of zero stands for
 * an absent part.
 */
#include "TesselStore/CrawlSnapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <TesselCore/Describe.h>
#include <TesselCore/Random.h>
#include "TesselStore/LinkGraphSnapshot.h"
#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"

namespace tessel::store {
namespace {

using Part = CrawlSnapshot::Part;
// The enumerator's value is the part's slot in the directory array and therefore its position in
// the trailer, so renumbering Part changes the file format.
constexpr std::size_t idx(Part p) { return static_cast<std::size_t>(p); }
// Offsets and lengths read from a trailer must stay below this, because they are later cast to
// signed 64-bit values for the mapped readers and for pread.
constexpr std::uint64_t kLimit63 = std::uint64_t{1} << 63;

// Passes on only the payload that belongs to the case: the text for the two path cases, the
// version for an unsupported one, nothing for the rest.
std::string describeFailure(CrawlSnapshot::Failure::Case kind, const std::string& text, std::uint32_t version) {
    using Case = CrawlSnapshot::Failure::Case;
    switch (kind) {
        case Case::cannotCreate: return core::describeCase("cannotCreate", text);
        case Case::cannotOpen: return core::describeCase("cannotOpen", text);
        case Case::unsupportedVersion: return core::describeCase("unsupportedVersion", version);
        case Case::notACrawlSnapshot: return core::describeCase("notACrawlSnapshot");
        case Case::truncated: return core::describeCase("truncated");
    }
    // Reached only by a value outside the enumerators handled above.
    return "unknown";
}

// Runs `body`, giving failures of the shared framing (the document file itself) the
// container's failure type; the snapshot formats' own failures pass unchanged.
template <class Body>
decltype(auto) asContainerFailure(Body&& body) {
    // Handlers are tried in order, so the three formats' own failures are rethrown before the
    // SnapshotFailure handler could relabel them.
    try {
        return body();
    } catch (const Snapshot::Failure&) {
        throw;
    } catch (const PageFindingsSnapshot::Failure&) {
        throw;
    } catch (const LinkGraphSnapshot::Failure&) {
        throw;
    } catch (const SnapshotFailure& failure) {
        using C = SnapshotFailure::Case;
        // The last three kinds all come out as truncated. A kind not listed leaves the switch and
        // is rethrown as it came.
        switch (failure.kind()) {
            case C::cannotCreate: throw CrawlSnapshot::Failure::cannotCreate(failure.text());
            case C::cannotOpen: throw CrawlSnapshot::Failure::cannotOpen(failure.text());
            case C::unsupportedVersion: throw CrawlSnapshot::Failure::unsupportedVersion(failure.version());
            case C::notASnapshot:
            case C::truncated:
            case C::corruptInternPool: throw CrawlSnapshot::Failure::truncated();
        }
        throw;
    }
}

// A random (version 4) UUID in its upper-case hyphenated text form; a failing generator
// is a failure to create the document.
std::string randomUUID() {
    try {
        return core::randomUUIDText(core::HexCase::upper);
    } catch (const std::system_error&) {
        throw CrawlSnapshot::Failure::cannotCreate(framing::writeErrorText);
    }
}

// Repeats the open while a signal interrupts it. Any other failure comes back as a negative
// descriptor for the caller to turn into its own failure type. The mode matters only with flags
// that create a file.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Owns one descriptor and closes it when the scope ends, also when an exception leaves it. Copying
// is deleted because two owners would close the same number twice, and by the second time it could
// belong to another file.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);  // read-only or already-flushed files: a failing close loses nothing
    }
};

// Reads exactly `size` bytes at `offset` unless the file ends first; returns the count read,
// or -1 on a read error.
std::int64_t readFully(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    // Counts the bytes delivered so far. It moves both the destination and the file position,
    // since one pread may return less than it was asked for.
    std::size_t done = 0;
    while (done < size) {
        // The position is passed with each call, so the descriptor's own file offset is neither
        // used nor moved.
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // Zero means the end of the file. The short count is returned as it is, and the caller
        // decides whether that is an error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// The three temporary part files of one save, removed on every path out of it.
class TemporaryParts {
public:
    // Only builds the names. The three share one UUID and differ in their prefix; no file exists
    // until create is called for it.
    explicit TemporaryParts(const std::string& folder) {
        const std::string uuid = randomUUID();
        paths_[0] = folder + "/" + CrawlSnapshot::storePartPrefix + uuid;
        paths_[1] = folder + "/" + CrawlSnapshot::findingsPartPrefix + uuid;
        paths_[2] = folder + "/" + CrawlSnapshot::edgesPartPrefix + uuid;
    }
    TemporaryParts(const TemporaryParts&) = delete;
    TemporaryParts& operator=(const TemporaryParts&) = delete;
    ~TemporaryParts() {
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            // Only files that create made are removed. The result of unlink is dropped because a
            // destructor has no way to report it.
            if (created_[i]) (void)::unlink(paths_[i].c_str());
        }
    }

    const std::string& path(std::size_t i) const { return paths_[i]; }

    // Creates part `i` exclusively with mode 0600 (never following a planted link) and
    // returns its open descriptor.
    int create(std::size_t i) {
        const int fd = framing::createPrivateFile(paths_[i]);
        if (fd < 0) throw CrawlSnapshot::Failure::cannotCreate(paths_[i]);
        // Set only after the file was created, so a failed create never leads the destructor to
        // delete a file that was already there. The caller owns the returned descriptor and must
        // close it.
        created_[i] = true;
        return fd;
    }

private:
    // Slot 0 is the store, 1 the findings and 2 the link graph; write uses the same numbers.
    std::array<std::string, 3> paths_;
    std::array<bool, 3> created_{};
};

std::uint64_t fileSize(const std::string& path) {
    struct stat status {};
    // The sign is checked before the cast, since a negative size would turn into a huge unsigned
    // one.
    if (::stat(path.c_str(), &status) != 0 || status.st_size < 0) throw CrawlSnapshot::Failure::cannotOpen(path);
    return static_cast<std::uint64_t>(status.st_size);
}

// Copies a file into the document in chunks of one reused 1 MiB buffer; returns the bytes
// copied.
std::uint64_t appendFile(const std::string& source, framing::FileWriter& out, std::vector<std::uint8_t>& buffer) {
    const Descriptor in(openRetrying(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) throw CrawlSnapshot::Failure::cannotOpen(source);
    (void)::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Allocates on the first part only; later parts find the buffer at this size already.
    buffer.resize(CrawlSnapshot::copyChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t n = readFully(in.fd, buffer.data(), buffer.size(), total);
        if (n < 0) throw CrawlSnapshot::Failure::cannotOpen(source);
        if (n == 0) return total;
        out.write(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        // A chunk that is not full means the end was reached, which saves one more read. With 1
        // MiB chunks a 2.5 MiB file returns here on its third chunk, while a 2 MiB file fills two
        // chunks and ends on the empty third read above.
        if (static_cast<std::size_t>(n) < buffer.size()) return total;
    }
}

// A part whose offset is no multiple of this system's page size (written where pages are
// smaller) cannot be mapped in place; it is copied into an anonymous in-memory file instead.
class MemoryCopy {
public:
    // Copies exactly part.length bytes from part.offset to the start of the memory file, so the
    // copy can be mapped at offset 0 whatever the page size.
    MemoryCopy(const std::string& path, const framing::SectionEntry& part) {
        const Descriptor in(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.fd < 0) throw CrawlSnapshot::Failure::cannotOpen(path);
        // The memory file has no directory entry to clean up; the system frees it once nothing
        // refers to it.
        fd_ = ::memfd_create("tessel-document-part", MFD_CLOEXEC);
        if (fd_ < 0) throw CrawlSnapshot::Failure::cannotOpen(path);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
            std::min<std::uint64_t>(part.length, CrawlSnapshot::copyChunkBytes)));
        std::uint64_t done = 0;
        while (done < part.length) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), part.length - done));
            const std::int64_t n = readFully(in.fd, buffer.data(), want, part.offset + done);
            if (n < 0) throw CrawlSnapshot::Failure::cannotOpen(path);
            // The document ends before the length its directory gives for this part.
            if (static_cast<std::size_t>(n) < want) throw CrawlSnapshot::Failure::truncated();
            std::size_t written = 0;
            // One pwrite may take only some of the bytes, so the rest is offered again at the
            // matching position.
            while (written < want) {
                const ssize_t w = ::pwrite(fd_, buffer.data() + written, want - written,
                                           static_cast<off_t>(done + written));
                if (w < 0 && errno == EINTR) continue;
                // Zero bytes written counts as a failure too; otherwise this loop could repeat
                // without progress.
                if (w < 1) throw CrawlSnapshot::Failure::cannotOpen(path);
                written += static_cast<std::size_t>(w);
            }
            done += want;
        }
    }
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;
    ~MemoryCopy() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Lets a reader that accepts only a path open the memory file. The path is good only while
    // this object keeps the descriptor open.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

// Maps one part of the document with the snapshot reader `Mapped` and materialises it.
template <class Mapped>
auto materializePart(const std::string& path, const framing::SectionEntry& part) {
    // The cast keeps the value because directory() refuses lengths of 2^63 or more.
    const auto length = static_cast<std::int64_t>(part.length);
    // A file can be mapped only from a multiple of the page size. A part at offset 4096 maps in
    // place with 4096-byte pages, but with 16384-byte pages the remainder is 4096 and the copy
    // below is used.
    if (part.offset % framing::Mapping::pageSize() == 0) {
        const Mapped mapped(path, static_cast<std::int64_t>(part.offset), length);
        return mapped.materialize();
    }
    // Declared before the mapping so that it is destroyed after it, and its path is valid when the
    // mapping opens it.
    const MemoryCopy copy(path, part);
    const Mapped mapped(copy.path(), 0, length);
    return mapped.materialize();
}

}  // namespace

// The text parameter has been moved from by the time the description is built, so the description
// reads the members. That needs description_ to be declared after the other three, as members are
// initialised in declaration order.
CrawlSnapshot::Failure::Failure(Case kind, std::string text, std::uint32_t version)
    : kind_(kind), text_(std::move(text)), version_(version), description_(describeFailure(kind_, text_, version_)) {}

// Puts the store at 0 and every other non-empty part at the next page boundary after the one
// before it; the trailer follows the last part without padding. With 4096-byte pages, a store of
// 5000 bytes, no findings, a graph of 100 and a sitemap of 10, the graph lies at 8192 and ends at
// 8292, the sitemap lies at 12288, and the trailer starts at 12298.
CrawlSnapshot::Placement CrawlSnapshot::place(std::uint64_t storeBytes, std::uint64_t findingsBytes,
                                              std::uint64_t graphBytes, std::uint64_t sitemapBytes,
                                              std::uint64_t pageSize) {
    // A page size of zero would divide by zero in align; one makes every offset count as aligned.
    if (pageSize == 0) pageSize = 1;
    auto align = [&](std::uint64_t x) {
        const std::uint64_t rest = x % pageSize;
        if (rest == 0) return x;
        // Tests against the space left before adding, because the unsigned sum would wrap
        // silently.
        if (x > std::numeric_limits<std::uint64_t>::max() - (pageSize - rest)) throw Failure::truncated();
        return x + (pageSize - rest);
    };
    auto end = [](const framing::SectionEntry& e) {
        if (e.length > std::numeric_limits<std::uint64_t>::max() - e.offset) throw Failure::truncated();
        return e.offset + e.length;
    };
    Placement placement;
    auto& parts = placement.directory.parts;
    parts[idx(Part::store)] = {0, storeBytes};
    std::uint64_t last = storeBytes;
    const std::array<std::pair<Part, std::uint64_t>, 3> following = {
        {{Part::findings, findingsBytes}, {Part::linkGraph, graphBytes}, {Part::sitemapData, sitemapBytes}}};
    for (const auto& [part, bytes] : following) {
        // An absent part keeps its default entry and takes up no padding.
        if (bytes == 0) continue;
        parts[idx(part)] = {align(last), bytes};
        last = end(parts[idx(part)]);
    }
    placement.trailerOffset = last;
    return placement;
}

// The version is at byte 8 and the directory begins at byte 16, with 16 bytes for each part:
// offset, then length. Part 2 thus has its offset at byte 48 and its length at 56. directory()
// reads the same positions, so both must change together.
std::array<std::uint8_t, CrawlSnapshot::trailerBytes> CrawlSnapshot::encodeTrailer(const Directory& directory) {
    std::array<std::uint8_t, trailerBytes> trailer{};
    std::memcpy(trailer.data(), magic.data(), magic.size());
    framing::storeLE<std::uint32_t>(trailer.data() + 8, formatVersion);
    framing::storeLE<std::uint32_t>(trailer.data() + 12, 4);
    for (std::size_t i = 0; i < directory.parts.size(); ++i) {
        framing::storeLE<std::uint64_t>(trailer.data() + 16 + 16 * i, directory.parts[i].offset);
        framing::storeLE<std::uint64_t>(trailer.data() + 24 + 16 * i, directory.parts[i].length);
    }
    return trailer;
}

void CrawlSnapshot::write(const URLStore& store, const PageFindings& findings, const LinkGraph& linkGraph,
                          const std::optional<std::vector<std::uint8_t>>& sitemapData, const std::string& path) {
    // Declared first, so its destructor runs after every writer below is gone and removes the part
    // files on success as well as on an exception.
    TemporaryParts temporary(framing::temporaryFolder());
    const bool hasFindings = findings.rowCount() > 0;
    const bool hasGraph = linkGraph.edgeCount() > 0;
    const std::uint64_t sitemapBytes = sitemapData ? sitemapData->size() : 0;

    // 1. The parts, each by its own writer (whose failures pass through).
    ::close(temporary.create(0));
    Snapshot::write(store, temporary.path(0));
    if (hasFindings) {
        ::close(temporary.create(1));
        PageFindingsSnapshot::write(findings, temporary.path(1));
    }
    if (hasGraph) {
        framing::FileWriter out(framing::FileWriter::Descriptor{temporary.create(2)});
        // The store's count is the graph's row count, so an edge that points at or beyond it is
        // refused before anything is written.
        LinkGraphSnapshot::write(linkGraph, store.count(), out);
        // Closed explicitly so that an error at this point is reported, and as a link graph
        // failure like those of the writes before it.
        framing::withFailureType<LinkGraphSnapshot::Failure>([&] { out.close(); });
    }

    // 2. Their sizes fix every offset before the document is begun.
    const std::uint64_t storeBytes = fileSize(temporary.path(0));
    const std::uint64_t findingsBytes = hasFindings ? fileSize(temporary.path(1)) : 0;
    const std::uint64_t graphBytes = hasGraph ? fileSize(temporary.path(2)) : 0;
    const Placement placement = asContainerFailure(
        [&] { return place(storeBytes, findingsBytes, graphBytes, sitemapBytes, framing::Mapping::pageSize()); });
    const auto& parts = placement.directory.parts;

    // 3. The document, which replaces `path` only once complete.
    asContainerFailure([&] {
        framing::ReplacingFileWriter document(path);
        framing::FileWriter& out = document.file();
        std::vector<std::uint8_t> buffer;
        auto copyPart = [&](std::size_t temporaryIndex, Part part) {
            // Fills the gap up to the planned page boundary, so the part starts exactly where the
            // trailer will say.
            out.padTo(parts[idx(part)].offset);
            const std::string& source = temporary.path(temporaryIndex);
            // The offsets were computed from the earlier size. If the copy has another length, the
            // directory would be wrong, so the save stops before the commit.
            if (appendFile(source, out, buffer) != parts[idx(part)].length) throw Failure::cannotOpen(source);
        };
        copyPart(0, Part::store);
        if (hasFindings) copyPart(1, Part::findings);
        if (hasGraph) copyPart(2, Part::linkGraph);
        // An empty sitemap is stored like a missing one, and load returns no value for both.
        if (sitemapBytes > 0) {
            out.padTo(parts[idx(Part::sitemapData)].offset);
            out.write(sitemapData->data(), sitemapData->size());
        }
        const auto trailer = encodeTrailer(placement.directory);
        out.write(trailer.data(), trailer.size());
        document.commit();
    });
}

// Finds the trailer by its fixed distance from the end of the file, so nothing about the parts has
// to be known first. A file too short for a trailer, or without the magic there, yields a
// directory whose store part is the whole file.
CrawlSnapshot::Directory CrawlSnapshot::directory(const std::string& path) {
    const Descriptor file(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) throw Failure::cannotOpen(path);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || status.st_size < 0) throw Failure::cannotOpen(path);
    const auto size = static_cast<std::uint64_t>(status.st_size);

    Directory bare;
    bare.parts[idx(Part::store)] = {0, size};
    if (size < trailerBytes) return bare;

    std::array<std::uint8_t, trailerBytes> trailer{};
    const std::int64_t n = readFully(file.fd, trailer.data(), trailer.size(), size - trailerBytes);
    if (n < 0) throw Failure::cannotOpen(path);
    // The size said these bytes exist, so a short read means the file shrank in between.
    if (static_cast<std::uint64_t>(n) < trailerBytes) throw Failure::truncated();
    if (std::memcmp(trailer.data(), magic.data(), magic.size()) != 0) return bare;
    const auto version = framing::loadLE<std::uint32_t>(trailer.data() + 8);
    // Checked before the entries are read, since another version may arrange them differently.
    if (version != formatVersion) throw Failure::unsupportedVersion(version);

    // Every present part lies within the bytes before the trailer.
    const std::uint64_t limit = size - trailerBytes;
    Directory directory;
    for (std::size_t i = 0; i < directory.parts.size(); ++i) {
        const auto offset = framing::loadLE<std::uint64_t>(trailer.data() + 16 + 16 * i);
        const auto length = framing::loadLE<std::uint64_t>(trailer.data() + 24 + 16 * i);
        if (offset >= kLimit63 || length >= kLimit63) throw Failure::truncated();
        // Written as a subtraction because offset plus length could wrap. With a limit of 10000
        // and an offset of 8192, a length of 1808 is accepted and 1809 is not. The offset of an
        // absent part is not held to the limit.
        if (length != 0 && (offset > limit || length > limit - offset)) throw Failure::truncated();
        directory.parts[i] = {offset, length};
    }
    return directory;
}

// Reads the directory and the store part only; the contents of the other parts are not looked at.
URLStore CrawlSnapshot::loadStore(const std::string& path) {
    const Directory dir = directory(path);
    return materializePart<Snapshot::Mapped>(path, dir.parts[idx(Part::store)]);
}

// Reads the directory once and then each part by its range. The store has no shortcut for length
// zero, so its reader must accept the bytes it is given.
CrawlSnapshot::Contents CrawlSnapshot::load(const std::string& path) {
    const Directory dir = directory(path);
    const auto& parts = dir.parts;

    URLStore store = materializePart<Snapshot::Mapped>(path, parts[idx(Part::store)]);
    PageFindings findings = parts[idx(Part::findings)].length == 0
                                ? PageFindings()
                                : materializePart<PageFindingsSnapshot::Mapped>(path, parts[idx(Part::findings)]);
    // A graph without edges was never written, so it comes back as an empty graph in full mode.
    LinkGraph graph = parts[idx(Part::linkGraph)].length == 0
                          ? LinkGraph(LinkGraph::Mode::full)
                          : materializePart<LinkGraphSnapshot::Mapped>(path, parts[idx(Part::linkGraph)]);

    std::optional<std::vector<std::uint8_t>> sitemapData;
    const framing::SectionEntry& sitemap = parts[idx(Part::sitemapData)];
    if (sitemap.length > 0) {
        // The sitemap is plain bytes without a format of its own, so it is read directly and its
        // offset need not suit the page size.
        const Descriptor file(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.fd < 0) throw Failure::cannotOpen(path);
        // Matters where size_t is narrower than 64 bits: the cast below would otherwise cut the
        // length.
        if (sitemap.length > std::numeric_limits<std::size_t>::max()) throw Failure::truncated();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sitemap.length));
        const std::int64_t n = readFully(file.fd, bytes.data(), bytes.size(), sitemap.offset);
        if (n < 0) throw Failure::cannotOpen(path);
        if (static_cast<std::uint64_t>(n) < sitemap.length) throw Failure::truncated();
        sitemapData = std::move(bytes);
    }
    return Contents{std::move(store), std::move(findings), std::move(graph), std::move(sitemapData)};
}

}  // namespace tessel::store
