/*
 * Stores directed links between rows as parallel columns, one entry per edge, and answers which
 * edges leave or enter a row. addEdge raises the per-row counts and, in full mode, appends the
 * edge itself; finalizeIndex then sorts edge ids by source and by target into two indexes that
 * outlinks, inlinks and sources read. Adding an edge retires those indexes, so the three give
 * empty results until finalizeIndex runs again, while counts and per-edge lookups need no index.
 * consistencyProblems lists columns, rows and anchor ids that disagree with each other.
 */
#include "TesselStore/LinkGraph.h"

#include <algorithm>
#include <limits>

namespace tessel::store {

namespace {

constexpr std::int64_t kAnchorPoolReserve = 1'048'576;
// Ceiling of a per-row count; addEdge refuses an edge rather than let a count wrap to zero.
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Measures capacity, not size, so room reserved but not yet filled is part of the report.
template <class T>
std::int64_t bytesOf(const detail::GrowableColumn<T>& column) {
    return static_cast<std::int64_t>(column.capacity() * sizeof(T));
}
template <class T>
std::int64_t bytesOf(const std::vector<T>& v) {
    return static_cast<std::int64_t>(v.capacity() * sizeof(T));
}

// Grows a count column with zeros so that `row` has an entry.
void coverRow(detail::GrowableColumn<std::uint32_t>& counts, std::uint32_t row) {
    // Widened before the addition so that the sum is not done in 32 bits; row 7 needs 8 entries.
    const std::size_t needed = static_cast<std::size_t>(row) + 1;
    if (counts.size() >= needed) return;
    // Room for all the missing entries is secured before the unchecked pushes. With 3 entries and
    // row 7, five zeros follow.
    counts.ensureRoom(needed - counts.size());
    while (counts.size() < needed) counts.pushUnchecked(0);
}

}  // namespace

// An index of -1 means the whole column and leaves out the brackets. An edgeTarget problem at
// index 5 reads "edgeTarget[5]: row not below the indexed row count".
std::string LinkGraphProblem::description() const {
    std::string text(column);
    if (index >= 0) text += "[" + std::to_string(index) + "]";
    switch (kind) {
        case Kind::columnLength: text += ": length differs from edgeSource"; break;
        case Kind::endpointOutside: text += ": row not below the indexed row count"; break;
        case Kind::unknownAnchor: text += ": id not in the anchor pool"; break;
    }
    return text;
}

// Accepts 0 to 2 and 4 to 12; the gap at 3 has to be tested on its own, before the cast.
std::optional<LinkGraph::Kind> LinkGraph::kindFromRaw(std::uint8_t raw) noexcept {
    if (raw == 3 || raw > 12) return std::nullopt;
    return static_cast<Kind>(raw);
}

LinkGraph::LinkGraph(Mode mode) : buildAnchors_(kAnchorPoolReserve), mode_(mode) {}

void LinkGraph::reserve(std::int64_t edges) {
    // Also keeps a negative count from becoming a huge unsigned request in the cast below.
    if (edges <= 0) return;
    const auto n = static_cast<std::size_t>(edges);
    edgeSource_.reserve(n);
    edgeTarget_.reserve(n);
    edgeAnchor_.reserve(n);
    edgeKind_.reserve(n);
    edgeRel_.reserve(n);
}

// Makes room only; coverRow still adds the zero entries as edges arrive.
void LinkGraph::reserveRows(std::int64_t rows) {
    if (rows <= 0) return;
    outCount_.reserve(static_cast<std::size_t>(rows));
    inCount_.reserve(static_cast<std::size_t>(rows));
}

// Limits and allocations come first and the writes last, so an exception leaves the edges and
// existing counts as they were. In full mode the result is the edge's position in the columns, 0
// for the first edge; otherwise only the counts change and nullopt comes back.
std::optional<EdgeID> LinkGraph::addEdge(URLID from, URLID to, std::optional<std::string_view> anchor, Kind kind,
                                         RelFlags rel) {
    // URLID::none is no row; counting it would grow both count columns to 2^32 entries.
    if (from == URLID::none || to == URLID::none) throw std::invalid_argument("link endpoint is no row");
    const std::uint32_t s = from.rawValue;
    const std::uint32_t t = to.rawValue;
    // A row past the end of a column has no count yet, so only covered rows can be at the ceiling.
    if ((s < outCount_.size() && outCount_[s] == kMaxCount) || (t < inCount_.size() && inCount_[t] == kMaxCount)) {
        throw std::length_error("link count of a row exceeds 32 bits");
    }
    const bool full = mode_ == Mode::full;
    if (full) {
        // The size before the append becomes the new edge's 32-bit id, so the limit is tested
        // before that cast.
        if (static_cast<std::uint64_t>(edgeSource_.size()) >= maxEdges) {
            throw std::length_error("link graph holds 2^32 - 1 edges");
        }
        edgeSource_.ensureRoom(1);
        edgeTarget_.ensureRoom(1);
        edgeAnchor_.ensureRoom(1);
        edgeKind_.ensureRoom(1);
        edgeRel_.ensureRoom(1);
    }
    // If the second call throws, the first column has merely gained zeros, which outlinkCount
    // reports just like a missing row.
    coverRow(outCount_, s);
    coverRow(inCount_, t);
    // Interning may allocate; it runs before any column changes, and an unused pool entry is
    // harmless.
    const core::InternID anchorID = (full && anchor) ? anchorPoolForWriting().intern(*anchor) : core::InternID::none;

    // coverRow has made both entries exist, and the check against kMaxCount rules out a wrap.
    outCount_.set(s, outCount_[s] + 1);
    inCount_.set(t, inCount_[t] + 1);
    // The sorted edge lists lack the new edge, so they must not be served any longer.
    indexed_ = false;
    if (!full) return std::nullopt;

    const EdgeID edge{static_cast<std::uint32_t>(edgeSource_.size())};
    edgeSource_.pushUnchecked(s);
    edgeTarget_.pushUnchecked(t);
    // An edge without an anchor stores InternID::none, which consistencyProblems accepts; an empty
    // but present anchor is interned like any other text.
    edgeAnchor_.pushUnchecked(anchorID.rawValue);
    edgeKind_.pushUnchecked(static_cast<std::uint8_t>(kind));
    edgeRel_.pushUnchecked(rel.rawValue);
    return edge;
}

// One direction of the index: row starts by counting the endpoints themselves (in a graph
// built by addEdge these are the stored per-row counts; counting the edges keeps the fill
// inside the arrays even when loaded counts disagree with the edges), then one stable
// counting-sort pass. Edges whose endpoint is not below `rows` are skipped.
void LinkGraph::buildSide(const detail::GrowableColumn<std::uint32_t>& endpoints, std::uint32_t rows,
                          std::vector<std::uint32_t>& rowStart, std::vector<EdgeID>& byRow) {
    // An indexed edge id has to exist in edgeSource_ as well as in the column being sorted, so the
    // shorter length wins.
    const std::size_t edges = std::min(endpoints.size(), edgeSource_.size());
    const std::uint32_t* ends = endpoints.data();

    // Fresh index arrays are mapped in one call each rather than one fault per page.
    std::vector<std::uint32_t> starts;
    starts.reserve(static_cast<std::size_t>(rows) + 1);
    // Has to run between reserve and resize, before the zero fill touches the pages. The vector is
    // still empty here, so the byte length comes from its capacity.
    detail::prefaultForWrite(starts.data(), starts.capacity() * sizeof(std::uint32_t));
    starts.resize(static_cast<std::size_t>(rows) + 1, 0);
    // Each edge is counted one slot to the right of its row, so that the running sums turn counts
    // into starts. With 3 rows and endpoints 2, 0, 2 the counts are 0, 1, 0, 2 and the sums 0, 1,
    // 1, 3: row 0 owns slot 0, row 1 nothing, row 2 slots 1 and 2.
    for (std::size_t e = 0; e < edges; ++e) {
        const std::uint32_t r = ends[e];
        if (r < rows) ++starts[static_cast<std::size_t>(r) + 1];
    }
    // At most 2^32 - 1 edges, so the running sums fit in 32 bits.
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];

    std::vector<EdgeID> sorted;
    // The last sum is the number of edges that passed the row test, which can be below the edge
    // count.
    sorted.reserve(starts.back());
    detail::prefaultForWrite(sorted.data(), sorted.capacity() * sizeof(EdgeID));
    sorted.resize(starts.back());
    std::vector<std::uint32_t> cursor;
    cursor.reserve(rows);
    detail::prefaultForWrite(cursor.data(), cursor.capacity() * sizeof(std::uint32_t));
    // The fill advances these copies because the starts themselves are part of the result. The
    // last start is the total and belongs to no row.
    cursor.assign(starts.begin(), starts.end() - 1);
    for (std::size_t e = 0; e < edges; ++e) {
        const std::uint32_t r = ends[e];
        // Visiting edges in id order keeps each row's list ascending. In the example above, edge 0
        // goes to slot 1, edge 1 to slot 0 and edge 2 to slot 2, giving 1, 0, 2.
        if (r < rows) sorted[cursor[r]++] = EdgeID{static_cast<std::uint32_t>(e)};
    }
    // Handed over only when both arrays are complete, so a failed allocation above leaves this
    // side's arrays untouched.
    rowStart = std::move(starts);
    byRow = std::move(sorted);
}

// Call this after the last addEdge and before any outlinks, inlinks or sources. The row count is
// the caller's: an edge with an endpoint at or beyond it stays in the columns but is left out of
// that side's list.
void LinkGraph::finalizeIndex(std::int64_t rowCount) {
    const std::int64_t n = std::clamp<std::int64_t>(rowCount, 0, std::numeric_limits<std::uint32_t>::max());
    rowCount_ = n;
    const auto rows = static_cast<std::uint32_t>(n);
    if (mode_ == Mode::full) {
        buildSide(edgeSource_, rows, sourceRowStart_, byOutgoing_);
        buildSide(edgeTarget_, rows, targetRowStart_, byIncoming_);
    } else {
        // No edges are stored in this mode, so all-zero starts give each row an empty range.
        sourceRowStart_.assign(static_cast<std::size_t>(rows) + 1, 0);
        targetRowStart_.assign(static_cast<std::size_t>(rows) + 1, 0);
        byOutgoing_.clear();
        byOutgoing_.shrink_to_fit();
        byIncoming_.clear();
        byIncoming_.shrink_to_fit();
    }
    indexed_ = true;
}

namespace {

// Cuts one row's edge ids out of the sorted list. The span points into the index vectors, so the
// next finalizeIndex invalidates it.
std::span<const EdgeID> rowSlice(bool indexed, std::int64_t rowCount, const std::vector<std::uint32_t>& rowStart,
                                 const std::vector<EdgeID>& byRow, URLID row) noexcept {
    const std::uint64_t r = row.rawValue;
    // The 64-bit r keeps r + 1 from wrapping for the largest row value.
    if (!indexed || static_cast<std::int64_t>(r) >= rowCount || r + 1 >= rowStart.size()) return {};
    const std::uint32_t begin = rowStart[r];
    const std::uint32_t end = rowStart[r + 1];
    // Loaded starts may run backwards or past the list; such a row reads as having no edges.
    if (begin > end || end > byRow.size()) return {};
    return std::span<const EdgeID>(byRow).subspan(begin, end - begin);
}

}  // namespace

std::span<const EdgeID> LinkGraph::outlinks(URLID row) const noexcept {
    return rowSlice(indexed_, rowCount_, sourceRowStart_, byOutgoing_, row);
}

std::span<const EdgeID> LinkGraph::inlinks(URLID row) const noexcept {
    return rowSlice(indexed_, rowCount_, targetRowStart_, byIncoming_, row);
}

// Read from the counts that addEdge keeps, so it works in both modes and before finalizeIndex. A
// row past the column has no recorded links.
std::uint32_t LinkGraph::outlinkCount(URLID row) const noexcept {
    return row.rawValue < outCount_.size() ? outCount_[row.rawValue] : 0;
}

std::uint32_t LinkGraph::inlinkCount(URLID row) const noexcept {
    return row.rawValue < inCount_.size() ? inCount_[row.rawValue] : 0;
}

// Collects the distinct rows that link to any row of the set: inlinks yields edge ids, edgeSource_
// turns them into rows, and one flag per row drops repeats.
RowIndex LinkGraph::sources(const RowIndex& linkingTo) const {
    if (rowCount_ <= 0 || !indexed_) return RowIndex();
    std::vector<bool> seen(static_cast<std::size_t>(rowCount_), false);
    std::vector<std::uint32_t> out;
    for (const std::uint32_t r : linkingTo.ids()) {
        for (const EdgeID e : inlinks(URLID{r})) {
            if (e.rawValue >= edgeSource_.size()) continue;
            const std::uint32_t s = edgeSource_[e.rawValue];
            // A source at or beyond the row count (a damaged graph) has no flag to mark.
            if (s >= seen.size() || seen[s]) continue;
            seen[s] = true;
            out.push_back(s);
        }
    }
    // Rows were found in the order of their targets, so they are sorted before the index is built.
    std::sort(out.begin(), out.end());
    return RowIndex(std::move(out));
}

URLID LinkGraph::source(EdgeID edge) const noexcept {
    return edge.rawValue < edgeSource_.size() ? URLID{edgeSource_[edge.rawValue]} : URLID::none;
}

URLID LinkGraph::target(EdgeID edge) const noexcept {
    return edge.rawValue < edgeTarget_.size() ? URLID{edgeTarget_[edge.rawValue]} : URLID::none;
}

LinkGraph::RelFlags LinkGraph::relFlags(EdgeID edge) const noexcept {
    return edge.rawValue < edgeRel_.size() ? RelFlags(edgeRel_[edge.rawValue]) : RelFlags();
}

LinkGraph::Kind LinkGraph::kind(EdgeID edge) const noexcept {
    return edge.rawValue < edgeKind_.size() ? kindFromStored(edgeKind_[edge.rawValue]) : Kind::other;
}

// An edge out of range and an id the pool cannot resolve both read as empty, so a caller cannot
// tell them from an anchor stored as empty text.
std::string LinkGraph::anchorText(EdgeID edge) const {
    if (edge.rawValue >= edgeAnchor_.size()) return {};
    return anchorPool().string(core::InternID{edgeAnchor_[edge.rawValue]}).value_or(std::string());
}

LinkGraph::MemoryReport LinkGraph::memoryReport() const noexcept {
    MemoryReport report;
    report.fixedColumns = bytesOf(edgeSource_) + bytesOf(edgeTarget_) + bytesOf(edgeAnchor_) + bytesOf(edgeKind_) +
                          bytesOf(edgeRel_) + bytesOf(outCount_) + bytesOf(inCount_);
    report.csrIndex = bytesOf(sourceRowStart_) + bytesOf(byOutgoing_) + bytesOf(targetRowStart_) + bytesOf(byIncoming_);
    report.anchorPool = anchorPool().byteSize();
    return report;
}

// Checks run from column lengths to source rows, target rows and anchor ids, so a small limit can
// be used up by the earlier ones. Rows are judged against rowCount_, which finalizeIndex sets.
std::vector<LinkGraphProblem> LinkGraph::consistencyProblems(std::size_t limit) const {
    std::vector<LinkGraphProblem> problems;
    // Returns false as soon as the list is full, counting the entry just added; with a limit of 2
    // the second problem ends a scan.
    auto add = [&](LinkGraphProblem::Kind kind, std::string_view column, std::int64_t index) {
        if (problems.size() < limit) problems.push_back({kind, column, index});
        return problems.size() < limit;
    };
    const std::size_t edges = edgeSource_.size();
    if (edgeTarget_.size() != edges) add(LinkGraphProblem::Kind::columnLength, "edgeTarget", -1);
    if (edgeAnchor_.size() != edges) add(LinkGraphProblem::Kind::columnLength, "edgeAnchor", -1);
    if (edgeKind_.size() != edges) add(LinkGraphProblem::Kind::columnLength, "edgeKind", -1);
    if (edgeRel_.size() != edges) add(LinkGraphProblem::Kind::columnLength, "edgeRel", -1);

    const auto rows = static_cast<std::uint64_t>(rowCount_);
    for (std::size_t e = 0; e < edges; ++e) {
        if (edgeSource_[e] >= rows && !add(LinkGraphProblem::Kind::endpointOutside, "edgeSource", std::int64_t(e))) {
            return problems;
        }
    }
    // Scanned over its own length, since the columns may differ in size.
    for (std::size_t e = 0; e < edgeTarget_.size(); ++e) {
        if (edgeTarget_[e] >= rows && !add(LinkGraphProblem::Kind::endpointOutside, "edgeTarget", std::int64_t(e))) {
            return problems;
        }
    }
    const auto anchors = static_cast<std::uint64_t>(anchorPool().count());
    for (std::size_t e = 0; e < edgeAnchor_.size(); ++e) {
        const std::uint32_t id = edgeAnchor_[e];
        // InternID::none marks an edge without an anchor and is exempt from the range test.
        if (id != core::InternID::none.rawValue && id >= anchors &&
            !add(LinkGraphProblem::Kind::unknownAnchor, "edgeAnchor", std::int64_t(e))) {
            return problems;
        }
    }
    return problems;
}

}  // namespace tessel::store
