// LinkGraph: the links a crawl found between crawled rows, as a column store of edges
// (source, target, interned anchor text, kind, rel flags), per-row outgoing and incoming
// counts, and a compressed-row index of each row's edges by source and by target that
// `finalizeIndex` builds once the edges are in.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/InternPool.h>
#include "TesselStore/Column.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLTypes.h"

namespace tessel::store {

// Number of an edge: its position in the edge columns, in the order the edges were added.
struct EdgeID {
    std::uint32_t rawValue = 0;

    friend constexpr bool operator==(EdgeID, EdgeID) = default;
    friend constexpr auto operator<=>(EdgeID, EdgeID) = default;
};
static_assert(sizeof(EdgeID) == 4, "the index arrays hold edge numbers as raw u32");

// A problem that `LinkGraph::consistencyProblems()` found in the columns.
struct LinkGraphProblem {
    enum class Kind : std::uint8_t {
        columnLength,     // the five edge columns differ in length
        endpointOutside,  // an edge's source or target is not below the indexed row count
        unknownAnchor,    // an anchor id the anchor pool does not hold
    };
    Kind kind;
    std::string_view column;
    std::int64_t index;  // the edge, or -1 for a whole column

    std::string description() const;
    friend bool operator==(const LinkGraphProblem&, const LinkGraphProblem&) = default;
};

class LinkGraph {
public:
    enum class Mode : std::uint8_t { counted = 0, full = 1 };

    // The kind of a link; the raw values are those of the extractor's link kinds, so a kind
    // passes from extraction to the graph as its byte. 3 belongs to no case.
    enum class Kind : std::uint8_t {
        anchor = 0,
        canonical = 1,
        alternate = 2,
        stylesheet = 4,
        image = 5,
        script = 6,
        iframe = 7,
        form = 8,
        amphtml = 9,
        other = 10,
        next = 11,
        prev = 12,
    };
    static constexpr std::array<Kind, 12> allKinds{
        Kind::anchor, Kind::canonical, Kind::alternate, Kind::stylesheet, Kind::image, Kind::script,
        Kind::iframe, Kind::form,      Kind::amphtml,   Kind::other,      Kind::next,  Kind::prev,
    };
    // The case of a raw value; nothing for 3 and for 13 and above.
    static std::optional<Kind> kindFromRaw(std::uint8_t raw) noexcept;
    // The case of a stored byte, `other` where the byte is no kind.
    static Kind kindFromStored(std::uint8_t raw) noexcept { return kindFromRaw(raw).value_or(Kind::other); }

    // The rel tokens of a link. Bits other than the named ones are kept as they are.
    struct RelFlags : OptionSet<RelFlags, std::uint8_t> {
        using OptionSet::OptionSet;
        static const RelFlags nofollow;
        static const RelFlags ugc;
        static const RelFlags sponsored;
    };

    struct MemoryReport {
        std::int64_t fixedColumns = 0;
        std::int64_t csrIndex = 0;
        std::int64_t anchorPool = 0;

        std::int64_t total() const noexcept { return fixedColumns + csrIndex + anchorPool; }
        double perEdge(std::int64_t edgeCount) const noexcept {
            return edgeCount <= 0 ? 0.0 : static_cast<double>(total()) / static_cast<double>(edgeCount);
        }
        friend bool operator==(const MemoryReport&, const MemoryReport&) = default;
    };

    // Widths of the five edge columns: 4 + 4 + 4 + 1 + 1.
    static constexpr std::int64_t fixedBytesPerEdge = 14;
    // Most edges a graph holds, so that every row start of the index fits in 32 bits.
    static constexpr std::uint64_t maxEdges = 0xFFFF'FFFFu;

    // An empty, unindexed graph. One owner at a time; a moved-from graph is only to be
    // assigned or destroyed.
    explicit LinkGraph(Mode mode);
    LinkGraph(const LinkGraph&) = delete;
    LinkGraph& operator=(const LinkGraph&) = delete;
    LinkGraph(LinkGraph&&) noexcept = default;
    LinkGraph& operator=(LinkGraph&&) noexcept = default;

    void reserve(std::int64_t edges);
    void reserveRows(std::int64_t rows);

    // Records one link: counts it for both rows and, in full mode, stores it and returns its
    // number. Leaves the graph unchanged and throws std::invalid_argument when an endpoint is
    // URLID::none, and std::length_error when the edge or a row's count would not fit in 32 bits.
    std::optional<EdgeID> addEdge(URLID from, URLID to, std::optional<std::string_view> anchor, Kind kind,
                                  RelFlags rel);

    // Builds the index of rows 0 ..< rowCount from scratch (linear in rows plus edges). Edges
    // with an endpoint at or beyond rowCount are left out of that endpoint's side of the index.
    // A negative count indexes no rows.
    void finalizeIndex(std::int64_t rowCount);

    // The row's edges in ascending edge number; empty when not indexed or the row is not below
    // rowCount(). The span stays valid until the next finalizeIndex or restore.
    std::span<const EdgeID> outlinks(URLID row) const noexcept;
    std::span<const EdgeID> inlinks(URLID row) const noexcept;
    // Counted during addEdge, in both modes and without the index; 0 beyond the counted rows.
    std::uint32_t outlinkCount(URLID row) const noexcept;
    std::uint32_t inlinkCount(URLID row) const noexcept;

    // The distinct sources of the edges that end in any of the rows, ascending.
    RowIndex sources(const RowIndex& linkingTo) const;

    // Per-edge values. The edge must be below edgeCount(); beyond it the answers are
    // URLID::none, no flags, `other` and the empty text, never a read outside the columns.
    URLID source(EdgeID edge) const noexcept;
    URLID target(EdgeID edge) const noexcept;
    RelFlags relFlags(EdgeID edge) const noexcept;
    Kind kind(EdgeID edge) const noexcept;
    // The anchor text; empty for an edge without one or with an id the pool does not hold.
    std::string anchorText(EdgeID edge) const;

    std::span<const std::uint32_t> edgeSource() const noexcept { return span(edgeSource_); }
    std::span<const std::uint32_t> edgeTarget() const noexcept { return span(edgeTarget_); }
    std::span<const std::uint32_t> edgeAnchor() const noexcept { return span(edgeAnchor_); }
    std::span<const std::uint8_t> edgeKind() const noexcept { return span(edgeKind_); }
    std::span<const std::uint8_t> edgeRel() const noexcept { return span(edgeRel_); }
    std::span<const std::uint32_t> outCount() const noexcept { return span(outCount_); }
    std::span<const std::uint32_t> inCount() const noexcept { return span(inCount_); }
    std::span<const std::uint32_t> sourceRowStart() const noexcept { return sourceRowStart_; }
    std::span<const EdgeID> byOutgoing() const noexcept { return byOutgoing_; }
    std::span<const std::uint32_t> targetRowStart() const noexcept { return targetRowStart_; }
    std::span<const EdgeID> byIncoming() const noexcept { return byIncoming_; }

    // The pool that serves anchors: the loaded one when present, else the build pool.
    const core::InternPool& anchorPool() const noexcept { return loadedAnchors_ ? *loadedAnchors_ : buildAnchors_; }
    const core::InternPool& buildAnchors() const noexcept { return buildAnchors_; }
    const std::optional<core::InternPool>& loadedAnchors() const noexcept { return loadedAnchors_; }
    Mode mode() const noexcept { return mode_; }
    std::int64_t rowCount() const noexcept { return rowCount_; }
    std::int64_t edgeCount() const noexcept { return static_cast<std::int64_t>(edgeSource_.size()); }
    bool indexed() const noexcept { return indexed_; }

    // Capacities, not element counts.
    MemoryReport memoryReport() const noexcept;

    // What breaks the invariants of the columns (for readers of stored graphs and for checks
    // after loading): at most `limit` problems are listed.
    std::vector<LinkGraphProblem> consistencyProblems(std::size_t limit = 64) const;

    // The seven columns by name, for snapshot writers: visit(name, span).
    template <class Visitor>
    void forEachColumn(Visitor&& visit) const {
        visit(std::string_view("edgeSource"), edgeSource());
        visit(std::string_view("edgeTarget"), edgeTarget());
        visit(std::string_view("edgeAnchor"), edgeAnchor());
        visit(std::string_view("edgeKind"), edgeKind());
        visit(std::string_view("edgeRel"), edgeRel());
        visit(std::string_view("outCount"), outCount());
        visit(std::string_view("inCount"), inCount());
    }

    // Restoring from a snapshot (and damaging a graph on purpose in tests): visit(name, column)
    // with the writable columns, then the loaded anchor pool. The caller ends with finalizeIndex.
    template <class Visitor>
    void forEachColumnForRestore(Visitor&& visit) {
        indexed_ = false;
        visit(std::string_view("edgeSource"), edgeSource_);
        visit(std::string_view("edgeTarget"), edgeTarget_);
        visit(std::string_view("edgeAnchor"), edgeAnchor_);
        visit(std::string_view("edgeKind"), edgeKind_);
        visit(std::string_view("edgeRel"), edgeRel_);
        visit(std::string_view("outCount"), outCount_);
        visit(std::string_view("inCount"), inCount_);
    }
    void setLoadedAnchors(core::InternPool pool) { loadedAnchors_ = std::move(pool); }

private:
    template <class T>
    static std::span<const T> span(const detail::GrowableColumn<T>& c) noexcept {
        return {c.data(), c.size()};
    }
    core::InternPool& anchorPoolForWriting() noexcept { return loadedAnchors_ ? *loadedAnchors_ : buildAnchors_; }
    void buildSide(const detail::GrowableColumn<std::uint32_t>& endpoints, std::uint32_t rows,
                   std::vector<std::uint32_t>& rowStart, std::vector<EdgeID>& byRow);

    detail::GrowableColumn<std::uint32_t> edgeSource_;
    detail::GrowableColumn<std::uint32_t> edgeTarget_;
    detail::GrowableColumn<std::uint32_t> edgeAnchor_;
    detail::GrowableColumn<std::uint8_t> edgeKind_;
    detail::GrowableColumn<std::uint8_t> edgeRel_;
    detail::GrowableColumn<std::uint32_t> outCount_;
    detail::GrowableColumn<std::uint32_t> inCount_;
    core::InternPool buildAnchors_;
    std::optional<core::InternPool> loadedAnchors_;
    Mode mode_;
    std::int64_t rowCount_ = 0;
    std::vector<std::uint32_t> sourceRowStart_;
    std::vector<EdgeID> byOutgoing_;
    std::vector<std::uint32_t> targetRowStart_;
    std::vector<EdgeID> byIncoming_;
    bool indexed_ = false;
};

inline constexpr LinkGraph::RelFlags LinkGraph::RelFlags::nofollow{std::uint8_t{0x01}};
inline constexpr LinkGraph::RelFlags LinkGraph::RelFlags::ugc{std::uint8_t{0x02}};
inline constexpr LinkGraph::RelFlags LinkGraph::RelFlags::sponsored{std::uint8_t{0x04}};

}  // namespace tessel::store

template <>
struct std::hash<tessel::store::EdgeID> {
    std::size_t operator()(tessel::store::EdgeID id) const noexcept { return std::hash<std::uint32_t>{}(id.rawValue); }
};
