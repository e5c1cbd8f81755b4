// The link-graph snapshot: the binary file form of one LinkGraph, on its own (the hand-over of
// a finished crawl's graph to the window) or as a part of the project document. A 164-byte
// header (magic 00 "TLNKS" 00 01, u32 version, u32 mode, i64 row count, i64 edge count, u32
// section count 8, 8 (u64 offset, u64 length) pairs) and 12 zero bytes, then the sections
// edgeSource, edgeTarget, edgeAnchor, edgeKind, edgeRel, outCount, inCount and the serialised
// anchor pool, each on a 16-byte boundary from offset 176; nothing follows the pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TesselStore/LinkGraph.h"
#include "TesselStore/SnapshotFraming.h"

namespace tessel::store {

class LinkGraphSnapshot {
public:
    LinkGraphSnapshot() = delete;

    static constexpr std::uint32_t formatVersion = 1;
    static constexpr framing::Magic magic = framing::makeMagic("TLNKS");

    enum class Section : std::uint8_t { edgeSource, edgeTarget, edgeAnchor, edgeKind, edgeRel, outCount, inCount, anchorPool };
    static constexpr std::size_t sectionCount = 8;

    static constexpr std::uint64_t headerBytes = 164;
    static constexpr std::uint64_t firstSectionOffset = 176;

    class Failure : public SnapshotFailure {
    public:
        explicit Failure(const SnapshotFailure& failure) : SnapshotFailure(failure) {}
    };

    // The section table of a graph with `edges` edges, `rows` rows and a serialised anchor pool
    // of `poolBytes` bytes: empty sections keep their place and computed offset.
    static std::vector<framing::SectionEntry> layout(std::uint64_t edges, std::uint64_t rows, std::uint64_t poolBytes);

    // Writes the snapshot of the graph for `rowCount` rows to `path`: the count columns are
    // cut to or padded with zeros to exactly `rowCount` entries. The file replaces `path` only
    // once it is complete and on the disk; on any failure the previous file stays as it was and
    // no temporary file remains. Throws Failure cannotCreate(path) when the file cannot be
    // created, cannotCreate("Schreibfehler") when a write, sync or close fails, and
    // std::invalid_argument, before any file is touched, when `rowCount` is negative or above
    // 2^32 - 1 or an edge endpoint is not below it (a file the reader would refuse).
    static void write(const LinkGraph& graph, std::int64_t rowCount, const std::string& path);
    // The same bytes into an open file at its current position 0, without the replacement
    // steps; for files the caller owns (the parts of a document being assembled).
    static void write(const LinkGraph& graph, std::int64_t rowCount, framing::FileWriter& out);

    // A snapshot mapped read-only: a whole file (offset 0, no length) or a slice of a larger
    // file at a page-aligned offset. The header and the section table are checked here; the
    // sections themselves in materialize(). Immutable once constructed.
    // - the file cannot be opened or mapped: cannotOpen(path);
    // - its size cannot be read, the offset is negative or past the end, or nothing is left to
    //   map: truncated;
    // - fewer than 36 bytes or another magic: notASnapshot; a version other than 1:
    //   unsupportedVersion(v);
    // - a negative row or edge count, more rows or edges than 32-bit ids name, a table running
    //   past the bytes, or a section (of the first min(count, 8)) not within them: truncated.
    class Mapped {
    public:
        Mapped(const std::string& path, std::int64_t offset = 0, std::optional<std::int64_t> length = std::nullopt);
        Mapped(const Mapped&) = delete;
        Mapped& operator=(const Mapped&) = delete;

        LinkGraph::Mode mode() const noexcept { return mode_; }
        std::int64_t rowCount() const noexcept { return rowCount_; }
        std::int64_t edgeCount() const noexcept { return edgeCount_; }
        std::int64_t byteCount() const noexcept { return static_cast<std::int64_t>(mapping_.size()); }
        const std::array<std::uint64_t, sectionCount>& offsets() const noexcept { return offsets_; }
        const std::array<std::uint64_t, sectionCount>& sizes() const noexcept { return sizes_; }

        // A new, independent graph with copies of the columns, the anchor pool as its loaded
        // pool and its index built for the row count. Checked before the first copy, each
        // failing with truncated: edge sections whose lengths are not 4, 4, 4, 1 and 1 times the
        // edge count, a counted snapshot with edges, count sections shorter than the row count,
        // and edge endpoints not below the row count; a pool that does not decode fails with
        // corruptInternPool. A count section longer than the row count is cut to it.
        LinkGraph materialize() const;

    private:
        framing::Mapping mapping_;
        std::array<std::uint64_t, sectionCount> offsets_{};
        std::array<std::uint64_t, sectionCount> sizes_{};
        std::int64_t rowCount_ = 0;
        std::int64_t edgeCount_ = 0;
        LinkGraph::Mode mode_ = LinkGraph::Mode::counted;
    };
};

}  // namespace tessel::store
