/*
 * Writes a link graph as a header, a section table and eight sections: five columns with one entry
 * for each edge, two count columns with one for each row, and the serialized anchor pool. The
 * writer validates the graph against the row count, computes all offsets, then emits the sections
 * in ascending order. Reading takes two steps: constructing Mapped maps the byte range and
 * validates header and table, and materialize compares the section sizes and edge endpoints with
 * the counts before it copies the columns into a new graph and rebuilds its index.
 */
#include "TesselStore/LinkGraphSnapshot.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>

namespace tessel::store {
namespace {

using S = LinkGraphSnapshot::Section;
// The enumerator's value is the section's position in the table, so it must agree with the order
// of the lengths in layout.
constexpr std::size_t idx(S s) { return static_cast<std::size_t>(s); }

// Most rows a graph indexes: row ids are 32 bits.
constexpr std::uint64_t kMaxRows = std::numeric_limits<std::uint32_t>::max();

// The restore visitor names the columns; their sections, in the same order.
constexpr std::array<std::string_view, 7> columnNames = {"edgeSource", "edgeTarget", "edgeAnchor", "edgeKind",
                                                          "edgeRel",    "outCount",   "inCount"};

// The position in the list is the section number. An unknown name gives 7, the size of the list,
// which is also the pool's place in the table, so the caller must test the result before using it.
std::size_t sectionOfColumn(std::string_view name) {
    return static_cast<std::size_t>(std::find(columnNames.begin(), columnNames.end(), name) - columnNames.begin());
}

// Writes from one static block instead of allocating. A count of 150000 goes out as 65536, 65536
// and 18928 bytes.
void writeZeros(framing::FileWriter& out, std::uint64_t count) {
    static constexpr std::uint8_t zeros[65'536] = {};
    while (count > 0) {
        const std::size_t n = count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
        out.write(zeros, n);
        count -= n;
    }
}

// One count column written as exactly `rows` entries: cut, or continued with zeros.
void writeCounts(framing::FileWriter& out, std::span<const std::uint32_t> counts, std::uint64_t rows) {
    // With 3 counts and 5 rows this writes 12 bytes of counts and then 8 zero bytes. The kept
    // number never exceeds the rows, so the subtraction below cannot wrap.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(counts.size(), rows));
    out.write(counts.data(), kept * sizeof(std::uint32_t));
    writeZeros(out, (rows - kept) * sizeof(std::uint32_t));
}

// Reports a graph that does not fit its row count as invalid_argument, not as a snapshot failure.
// Both write functions call it before they produce any output.
void checkWritable(const LinkGraph& graph, std::int64_t rowCount) {
    if (rowCount < 0 || static_cast<std::uint64_t>(rowCount) > kMaxRows) {
        throw std::invalid_argument("link graph snapshot: row count outside 0 ... 2^32 - 1");
    }
    const auto rows = static_cast<std::uint64_t>(rowCount);
    auto highest = [](std::span<const std::uint32_t> ends) {
        std::uint32_t m = 0;
        for (const std::uint32_t r : ends) m = std::max(m, r);
        return m;
    };
    const std::size_t edges = static_cast<std::size_t>(graph.edgeCount());
    // The table takes its lengths from the edge count while the columns are written at their own
    // size, so a differing column would not match its section.
    if (graph.edgeTarget().size() != edges || graph.edgeAnchor().size() != edges || graph.edgeKind().size() != edges ||
        graph.edgeRel().size() != edges) {
        throw std::invalid_argument("link graph snapshot: edge columns differ in length");
    }
    // Without edges the highest value is 0, which would wrongly fail for a graph of 0 rows, hence
    // the first condition.
    if (edges != 0 && (highest(graph.edgeSource()) >= rows || highest(graph.edgeTarget()) >= rows)) {
        throw std::invalid_argument("link graph snapshot: an edge endpoint is not below the row count");
    }
}

// Largest value of a u32 section that may lie at any byte offset.
std::uint32_t highestElement(std::span<const std::uint8_t> bytes) {
    std::uint32_t m = 0;
    const std::size_t n = bytes.size() / sizeof(std::uint32_t);
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, framing::loadLE<std::uint32_t>(p + i * sizeof(std::uint32_t)));
    return m;
}

}  // namespace

// Gives the lengths in section order and leaves the offsets to placeSections. For 10 edges and 3
// rows they are 40, 40, 40, 10, 10, 12, 12 and the pool's size. At the limit of 2^60 the largest
// product is 2^62, which still fits.
std::vector<framing::SectionEntry> LinkGraphSnapshot::layout(std::uint64_t edges, std::uint64_t rows,
                                                             std::uint64_t poolBytes) {
    // Real graphs stay far below 2^60 edges and rows; the check keeps the lengths from wrapping.
    if (edges > (std::uint64_t{1} << 60) || rows > (std::uint64_t{1} << 60)) throw SnapshotFailure::truncated();
    const std::array<std::uint64_t, sectionCount> lengths = {4 * edges, 4 * edges, 4 * edges, edges,
                                                             edges,     4 * rows,  4 * rows,  poolBytes};
    return framing::placeSections(firstSectionOffset, lengths);
}

void LinkGraphSnapshot::write(const LinkGraph& graph, std::int64_t rowCount, framing::FileWriter& out) {
    checkWritable(graph, rowCount);
    framing::withFailureType<Failure>([&] {
        // Serialized up front because the table needs the pool's size before the header can be
        // written.
        const std::vector<std::uint8_t> pool = graph.anchorPool().serialized();
        const auto rows = static_cast<std::uint64_t>(rowCount);
        const auto edges = static_cast<std::uint64_t>(graph.edgeCount());
        const std::vector<framing::SectionEntry> table = layout(edges, rows, pool.size());

        // Header and the 12 zero bytes after it in one write.
        std::array<std::uint8_t, firstSectionOffset> header{};
        std::memcpy(header.data(), magic.data(), magic.size());
        framing::storeLE<std::uint32_t>(header.data() + 8, formatVersion);
        // The reader takes 1 as full and any other value as counted, so the enumerator values are
        // part of the format.
        framing::storeLE<std::uint32_t>(header.data() + 12, static_cast<std::uint32_t>(graph.mode()));
        framing::storeLE<std::int64_t>(header.data() + 16, rowCount);
        framing::storeLE<std::int64_t>(header.data() + 24, graph.edgeCount());
        framing::storeLE<std::uint32_t>(header.data() + 32, static_cast<std::uint32_t>(sectionCount));
        for (std::size_t i = 0; i < sectionCount; ++i) {
            // Entry i takes 16 bytes from byte 36 on, offset before length; eight entries end at
            // byte 164.
            framing::storeLE<std::uint64_t>(header.data() + 36 + 16 * i, table[i].offset);
            framing::storeLE<std::uint64_t>(header.data() + 44 + 16 * i, table[i].length);
        }
        out.write(header.data(), header.size());

        // Views a column's memory as bytes without copying, so the graph must not change until the
        // writes are done.
        auto bytesOf = [](auto column) {
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(column.data()), column.size_bytes());
        };
        const std::array<std::span<const std::uint8_t>, 5> edgeColumns = {
            bytesOf(graph.edgeSource()), bytesOf(graph.edgeTarget()), bytesOf(graph.edgeAnchor()),
            bytesOf(graph.edgeKind()), bytesOf(graph.edgeRel())};
        // The array lists the columns in section order, so i is also the section number.
        for (std::size_t i = 0; i < edgeColumns.size(); ++i) {
            out.padTo(table[i].offset);
            out.write(edgeColumns[i]);
        }
        out.padTo(table[idx(S::outCount)].offset);
        // The count columns may be shorter or longer than the row count, so they are fitted to it
        // instead of written whole.
        writeCounts(out, graph.outCount(), rows);
        out.padTo(table[idx(S::inCount)].offset);
        writeCounts(out, graph.inCount(), rows);
        out.padTo(table[idx(S::anchorPool)].offset);
        out.write(pool);
    });
}

void LinkGraphSnapshot::write(const LinkGraph& graph, std::int64_t rowCount, const std::string& path) {
    // The inner write checks again, but doing it here refuses an unsuitable graph before any file
    // is begun.
    checkWritable(graph, rowCount);
    framing::withFailureType<Failure>([&] {
        framing::ReplacingFileWriter file(path);
        write(graph, rowCount, file.file());
        file.commit();
    });
}

// The offset and length select a range of a larger file, which is how a graph inside a crawl
// document is opened. Only the header and table are examined here; the section contents wait for
// materialize.
LinkGraphSnapshot::Mapped::Mapped(const std::string& path, std::int64_t offset, std::optional<std::int64_t> length)
    : mapping_(framing::withFailureType<Failure>([&] { return framing::Mapping(path, offset, length); })) {
    // A failure from here on unmaps through mapping_'s destructor.
    framing::withFailureType<Failure>([&] {
        const std::span<const std::uint8_t> bytes = mapping_.bytes();
        // The fixed fields end at byte 36, where the table starts, so with this many bytes all the
        // loads below stay inside the mapping.
        if (bytes.size() < 36 || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
            throw SnapshotFailure::notASnapshot();
        }
        const auto version = framing::loadLE<std::uint32_t>(bytes.data() + 8);
        if (version != formatVersion) throw SnapshotFailure::unsupportedVersion(version);
        mode_ = framing::loadLE<std::uint32_t>(bytes.data() + 12) == 1 ? LinkGraph::Mode::full : LinkGraph::Mode::counted;
        rowCount_ = framing::loadLE<std::int64_t>(bytes.data() + 16);
        edgeCount_ = framing::loadLE<std::int64_t>(bytes.data() + 24);
        // These limits also keep the products of count and element width in materialize from
        // wrapping.
        if (rowCount_ < 0 || edgeCount_ < 0 || static_cast<std::uint64_t>(rowCount_) > kMaxRows ||
            static_cast<std::uint64_t>(edgeCount_) > LinkGraph::maxEdges) {
            throw SnapshotFailure::truncated();
        }
        const auto storedSections = framing::loadLE<std::uint32_t>(bytes.data() + 32);
        const std::vector<framing::SectionEntry> table = framing::readSectionTable(bytes, 36, storedSections, sectionCount);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            offsets_[i] = table[i].offset;
            sizes_[i] = table[i].length;
        }
    });
}

LinkGraph LinkGraphSnapshot::Mapped::materialize() const {
    mapping_.populate();  // every section is copied next
    return framing::withFailureType<Failure>([&]() -> LinkGraph {
        const std::span<const std::uint8_t> bytes = mapping_.bytes();
        std::array<std::span<const std::uint8_t>, sectionCount> section{};
        for (std::size_t i = 0; i < sectionCount; ++i) section[i] = framing::sectionBytes(bytes, {offsets_[i], sizes_[i]});

        const auto edges = static_cast<std::uint64_t>(edgeCount_);
        const auto rows = static_cast<std::uint64_t>(rowCount_);
        // A counted graph keeps no edges.
        if (mode_ == LinkGraph::Mode::counted && edges != 0) throw SnapshotFailure::truncated();
        const std::array<std::uint64_t, 5> edgeWidths = {4, 4, 4, 1, 1};
        for (std::size_t i = 0; i < edgeWidths.size(); ++i) {
            // Edge columns must match exactly. With 10 edges a target section of 44 bytes is
            // refused, although it would hold enough data.
            if (sizes_[i] != edgeWidths[i] * edges) throw SnapshotFailure::truncated();
        }
        // Count sections may be longer than needed; only the first entries, one for each row, are
        // copied below. Dividing the size avoids a product.
        if (sizes_[idx(S::outCount)] / 4 < rows || sizes_[idx(S::inCount)] / 4 < rows) throw SnapshotFailure::truncated();
        // The index holds rows below the row count only.
        if (edges != 0 && (highestElement(section[idx(S::edgeSource)]) >= rows ||
                           highestElement(section[idx(S::edgeTarget)]) >= rows)) {
            throw SnapshotFailure::truncated();
        }
        // Parsed before the graph is created, so a damaged pool ends the load with nothing built.
        std::optional<core::InternPool> pool = core::InternPool::fromSerialized(section[idx(S::anchorPool)]);
        if (!pool) throw SnapshotFailure::corruptInternPool();

        LinkGraph graph(mode_);
        graph.forEachColumnForRestore([&](std::string_view name, auto& column) {
            const std::size_t i = sectionOfColumn(name);
            // A column without a section here is left as the new graph made it.
            if (i >= columnNames.size()) return;
            // Sections from outCount on have one entry for each row, those before it one for each
            // edge. The number counts elements, not bytes.
            const std::size_t n = i >= idx(S::outCount) ? static_cast<std::size_t>(rows)
                                                          : static_cast<std::size_t>(edges);
            column.assignBytes(section[i].data(), n);
        });
        graph.setLoadedAnchors(std::move(*pool));
        // Has to come last: the index is built from the columns just restored, whose endpoints
        // were verified against this row count above.
        graph.finalizeIndex(rowCount_);
        return graph;
    });
}

}  // namespace tessel::store
