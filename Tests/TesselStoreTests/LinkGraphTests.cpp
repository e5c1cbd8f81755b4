/*
 * Exercises LinkGraph from adding edges, through finalizeIndex, to the row queries. addEdge fills
 * per-edge columns and per-row counts; finalizeIndex then groups the stored edge ids by source and
 * by target, with row starts marking each row's slice. The queries outlinks, inlinks and sources
 * answer from that index and come back empty while it is out of date, whereas counts and per-edge
 * values can be read at once. The helpers turn spans and ids into comparable vectors, add edges
 * that are expected to be stored, and replace whole columns to produce damaged graphs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TesselStore/LinkGraph.h"

using namespace tessel::store;
using Kind = LinkGraph::Kind;
using Rel = LinkGraph::RelFlags;

namespace {

// Unwraps the ids into a vector because std::span has no operator==, and so that a mismatch prints
// plain numbers.
std::vector<std::uint32_t> raw(std::span<const EdgeID> edges) {
    std::vector<std::uint32_t> out;
    for (EdgeID e : edges) out.push_back(e.rawValue);
    return out;
}

std::vector<std::uint32_t> values(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

// For graphs in full mode: counted mode returns no id, which the check inside would report.
// ASSERT_TRUE cannot be used in a function that returns a value, so a failed add yields a default
// EdgeID and the test runs on.
EdgeID add(LinkGraph& g, std::uint32_t from, std::uint32_t to, std::optional<std::string_view> anchor = std::nullopt,
           Kind kind = Kind::anchor, Rel rel = Rel()) {
    const auto e = g.addEdge(URLID{from}, URLID{to}, anchor, kind, rel);
    EXPECT_TRUE(e.has_value());
    return e.value_or(EdgeID{});
}

// T must be the column's exact element type. With a right name but a wrong type the assignment is
// compiled out, found stays false and the assertion reports the column. That assertion returns
// from this helper, not from the calling test.
template <class T>
void overwrite(LinkGraph& g, std::string_view column, std::vector<T> v) {
    bool found = false;
    g.forEachColumnForRestore([&](std::string_view name, auto& c) {
        using Element = std::remove_cvref_t<decltype(*c.data())>;
        if constexpr (std::is_same_v<Element, T>) {
            if (name == column) {
                // The second argument counts elements, not bytes, and the new length replaces the
                // old one, so a column can also be made shorter than its neighbours.
                c.assignBytes(v.data(), v.size());
                found = true;
            }
        }
    });
    ASSERT_TRUE(found) << column;
}

}  // namespace

TEST(LinkGraphTest, KindsMatchTheExtractorRawValues) {
    // The value 3 is a gap in the numbering, so a kind's position in allKinds differs from its raw
    // value from the fourth entry on: position 3 holds raw value 4.
    const std::uint8_t expected[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (std::size_t i = 0; i < LinkGraph::allKinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(LinkGraph::allKinds[i]), expected[i]);
        EXPECT_EQ(LinkGraph::kindFromRaw(expected[i]), LinkGraph::allKinds[i]);
    }
    EXPECT_FALSE(LinkGraph::kindFromRaw(3).has_value());
    EXPECT_FALSE(LinkGraph::kindFromRaw(13).has_value());
    EXPECT_FALSE(LinkGraph::kindFromRaw(255).has_value());
    // Source, target and anchor id take 4 bytes each and the kind takes 1, which leaves 1 byte for
    // the rel flags.
    EXPECT_EQ(LinkGraph::fixedBytesPerEdge, 14);
    EXPECT_EQ((Rel::nofollow | Rel::ugc | Rel::sponsored).rawValue, 0x07);
}

TEST(LinkGraphTest, CountedModeCountsButStoresNothing) {
    LinkGraph g(LinkGraph::Mode::counted);
    EXPECT_FALSE(g.addEdge(URLID{0}, URLID{1}, "Start", Kind::anchor, Rel()).has_value());
    EXPECT_FALSE(g.addEdge(URLID{0}, URLID{2}, std::nullopt, Kind::image, Rel::nofollow).has_value());
    EXPECT_EQ(g.edgeCount(), 0);
    EXPECT_EQ(g.outlinkCount(URLID{0}), 2u);
    EXPECT_EQ(g.inlinkCount(URLID{2}), 1u);
    EXPECT_EQ(g.anchorPool().count(), 0);
    g.finalizeIndex(3);
    EXPECT_TRUE(g.indexed());
    // The row starts are built from stored edges, not from the counts: row 0 counts two outlinks,
    // yet all 3 + 1 boundaries stay 0.
    EXPECT_EQ(values(g.sourceRowStart()), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(values(g.targetRowStart()), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_TRUE(g.outlinks(URLID{r}).empty());
        EXPECT_TRUE(g.inlinks(URLID{r}).empty());
    }
    EXPECT_TRUE(g.sources(RowIndex({1, 2})).empty());
}

TEST(LinkGraphTest, CountArraysGrowToTheHighestRowSeen) {
    LinkGraph g(LinkGraph::Mode::full);
    EXPECT_EQ(add(g, 10, 3), EdgeID{0});
    // The two count arrays grow independently: source 10 needs 11 entries on the out side, target
    // 3 needs 4 on the in side. Asking for the inlinks of row 10 therefore reads past the shorter
    // array's end and must give 0.
    EXPECT_EQ(values(g.outCount()), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(values(g.inCount()), (std::vector<std::uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(g.outlinkCount(URLID{3}), 0u);
    EXPECT_EQ(g.inlinkCount(URLID{10}), 0u);
    EXPECT_EQ(g.inlinkCount(URLID::none), 0u);
}

TEST(LinkGraphTest, IndexListsEachRowsEdgesInAddOrder) {
    LinkGraph g(LinkGraph::Mode::full);
    // Edges 2, 7 and 9 leave row 5; other rows' edges in between.
    const std::pair<std::uint32_t, std::uint32_t> edges[] = {{0, 1}, {1, 5}, {5, 0}, {2, 5}, {3, 3}, {0, 5},
                                                             {6, 1}, {5, 6}, {1, 0}, {5, 1}, {6, 6}};
    for (std::size_t i = 0; i < std::size(edges); ++i) {
        EXPECT_EQ(add(g, edges[i].first, edges[i].second), EdgeID{static_cast<std::uint32_t>(i)});
    }
    // Seven rows need eight boundaries. By source they are 0, 2, 4, 5, 6, 6, 9, 11: row 5 owns
    // positions 6 to 8, and row 4 is empty because its start equals the next one.
    g.finalizeIndex(7);
    EXPECT_EQ(raw(g.outlinks(URLID{5})), (std::vector<std::uint32_t>{2, 7, 9}));
    EXPECT_EQ(g.sourceRowStart()[6] - g.sourceRowStart()[5], 3u);
    EXPECT_EQ(raw(g.inlinks(URLID{5})), (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(raw(g.inlinks(URLID{1})), (std::vector<std::uint32_t>{0, 6, 9}));
    EXPECT_TRUE(g.outlinks(URLID{4}).empty());
    EXPECT_TRUE(g.outlinks(URLID{7}).empty());
    EXPECT_TRUE(g.outlinks(URLID::none).empty());
    EXPECT_EQ(g.sourceRowStart().size(), 8u);
    EXPECT_EQ(g.sourceRowStart().front(), 0u);
    EXPECT_EQ(g.sourceRowStart().back(), 11u);

    // Every edge appears once on each side, and the slices agree with the counts.
    std::size_t total = 0;
    for (std::uint32_t r = 0; r < 7; ++r) {
        // Slices and counts come from different places, the index and the arrays kept by addEdge,
        // so they agree only when the index is current and covers the rows in use.
        EXPECT_EQ(g.outlinks(URLID{r}).size(), g.outlinkCount(URLID{r}));
        EXPECT_EQ(g.inlinks(URLID{r}).size(), g.inlinkCount(URLID{r}));
        for (EdgeID e : g.outlinks(URLID{r})) EXPECT_EQ(g.source(e), URLID{r});
        for (EdgeID e : g.inlinks(URLID{r})) EXPECT_EQ(g.target(e), URLID{r});
        total += g.outlinks(URLID{r}).size();
    }
    EXPECT_EQ(total, 11u);
}

TEST(LinkGraphTest, AnEdgeAddedAfterFinalizeStaysInvisibleUntilTheNextFinalize) {
    LinkGraph g(LinkGraph::Mode::full);
    add(g, 0, 1);
    g.finalizeIndex(2);
    EXPECT_EQ(raw(g.outlinks(URLID{0})), (std::vector<std::uint32_t>{0}));
    // A second edge between the same rows is kept as a separate edge. Adding it withdraws the
    // whole index, so even edge 0 disappears from the slices, while counts and endpoint columns
    // show the new edge immediately.
    add(g, 0, 1);
    EXPECT_FALSE(g.indexed());
    EXPECT_TRUE(g.outlinks(URLID{0}).empty());
    EXPECT_TRUE(g.sources(RowIndex({1})).empty());
    EXPECT_EQ(g.outlinkCount(URLID{0}), 2u);
    EXPECT_EQ(g.target(EdgeID{1}), URLID{1});
    g.finalizeIndex(2);
    EXPECT_EQ(raw(g.outlinks(URLID{0})), (std::vector<std::uint32_t>{0, 1}));
}

TEST(LinkGraphTest, FinalizeWithNoRows) {
    LinkGraph g(LinkGraph::Mode::full);
    add(g, 0, 1);
    // Both ends of the stored edge lie outside zero rows, so the index holds just the closing
    // boundary 0.
    g.finalizeIndex(0);
    EXPECT_EQ(values(g.sourceRowStart()), std::vector<std::uint32_t>{0});
    EXPECT_EQ(values(g.targetRowStart()), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(g.outlinks(URLID{0}).empty());
    EXPECT_TRUE(g.sources(RowIndex({0, 1})).empty());
}

TEST(LinkGraphTest, SourcesAreDistinctAndAscending) {
    LinkGraph g(LinkGraph::Mode::full);
    add(g, 4, 1);
    add(g, 2, 1);
    add(g, 4, 3);
    add(g, 0, 3);
    add(g, 2, 2);
    add(g, 4, 1);
    g.finalizeIndex(5);
    // Target 1 is reached from 4, 2 and 4, target 3 from 4 and 0. Merging gives 0, 2, 4, and
    // naming target 1 twice changes nothing.
    EXPECT_EQ(g.sources(RowIndex({3, 1, 1})).ids(), (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_EQ(g.sources(RowIndex({2})).ids(), (std::vector<std::uint32_t>{2}));
    // Rows without inlinks and rows outside the index add nothing.
    EXPECT_TRUE(g.sources(RowIndex({0, 4, 9, 0xFFFF'FFFEu})).empty());
}

TEST(LinkGraphTest, PerEdgeValues) {
    LinkGraph g(LinkGraph::Mode::full);
    const EdgeID a = add(g, 0, 1, "Über uns", Kind::canonical, Rel::nofollow | Rel::sponsored);
    const EdgeID b = add(g, 1, 0, std::nullopt, Kind::prev, Rel(0x80));
    const EdgeID c = add(g, 1, 1, "", Kind::image);
    const EdgeID d = add(g, 1, 0, "Über uns");
    EXPECT_EQ(g.anchorText(a), "Über uns");
    EXPECT_EQ(g.anchorText(b), "");
    // A missing anchor and an empty one both read as empty text. The id column tells them apart:
    // missing is stored as none, while the empty string is interned under an id of its own.
    EXPECT_EQ(g.edgeAnchor()[b.rawValue], tessel::core::InternID::none.rawValue);
    EXPECT_NE(g.edgeAnchor()[c.rawValue], tessel::core::InternID::none.rawValue);
    EXPECT_EQ(g.edgeAnchor()[d.rawValue], g.edgeAnchor()[a.rawValue]);
    EXPECT_EQ(g.kind(a), Kind::canonical);
    EXPECT_EQ(g.kind(b), Kind::prev);
    EXPECT_EQ(g.relFlags(a), Rel::nofollow | Rel::sponsored);
    EXPECT_EQ(g.relFlags(b).rawValue, 0x80);
    EXPECT_EQ(g.source(b), URLID{1});
    EXPECT_EQ(g.target(b), URLID{0});

    // Bytes 3 and 13 belong to no kind and read as other, whereas 12 is prev. The column is
    // replaced in edge order, so a gets 3 and c gets 12.
    overwrite<std::uint8_t>(g, "edgeKind", {3, 13, 12, 0});
    EXPECT_EQ(g.kind(a), Kind::other);
    EXPECT_EQ(g.kind(b), Kind::other);
    EXPECT_EQ(g.kind(c), Kind::prev);
}

TEST(LinkGraphTest, InvalidEndpointsLeaveTheGraphUnchanged) {
    LinkGraph g(LinkGraph::Mode::full);
    EXPECT_THROW(g.addEdge(URLID::none, URLID{0}, std::nullopt, Kind::anchor, Rel()), std::invalid_argument);
    // The source is valid here, yet outCount must stay empty: both endpoints are checked before
    // either count array grows.
    EXPECT_THROW(g.addEdge(URLID{0}, URLID::none, std::nullopt, Kind::anchor, Rel()), std::invalid_argument);
    EXPECT_EQ(g.edgeCount(), 0);
    EXPECT_TRUE(g.outCount().empty());
    EXPECT_TRUE(g.inCount().empty());
}

TEST(LinkGraphTest, MemoryReportCountsCapacities) {
    LinkGraph g(LinkGraph::Mode::full);
    EXPECT_EQ(g.memoryReport().total(), 0);
    EXPECT_EQ(g.memoryReport().perEdge(0), 0.0);
    g.reserve(100);
    g.reserveRows(10);
    // Each row costs 8 bytes, one 4-byte count per direction, so the reservation comes to 1,400 +
    // 80 = 1,480 bytes. The hundred edges added below fit into it and leave the figure unchanged.
    EXPECT_EQ(g.memoryReport().fixedColumns, 100 * LinkGraph::fixedBytesPerEdge + 10 * 8);
    for (std::uint32_t i = 0; i < 100; ++i) add(g, i % 10, (i + 1) % 10, "x");
    const auto report = g.memoryReport();
    EXPECT_EQ(report.fixedColumns, 100 * LinkGraph::fixedBytesPerEdge + 10 * 8);
    EXPECT_EQ(report.anchorPool, 1);
    g.finalizeIndex(10);
    // Per direction the index holds 10 + 1 row starts and 100 edge ids of 4 bytes each, 888 bytes
    // in total.
    EXPECT_EQ(g.memoryReport().csrIndex, 4 * (11 + 100 + 11 + 100));
    LinkGraph::MemoryReport r{10, 20, 30};
    EXPECT_EQ(r.total(), 60);
    EXPECT_DOUBLE_EQ(r.perEdge(8), 7.5);
}

TEST(LinkGraphTest, DamagedGraphIsFinalizedAndQueriedInsideItsArrays) {
    LinkGraph g(LinkGraph::Mode::full);
    add(g, 0, 1, "a");
    add(g, 1, 2, "b");
    add(g, 2, 0, "c");
    // An endpoint at and far beyond the row count, counts that disagree with the edges, an
    // anchor id past the pool and a short kind column.
    overwrite<std::uint32_t>(g, "edgeSource", {0, 3, 0xFFFF'FFF0u});
    overwrite<std::uint32_t>(g, "edgeTarget", {1, 2, 0});
    overwrite<std::uint32_t>(g, "outCount", {0, 0, 7});
    overwrite<std::uint32_t>(g, "inCount", {9});
    overwrite<std::uint32_t>(g, "edgeAnchor", {0, 1000, 0xFFFF'FFFFu});
    overwrite<std::uint8_t>(g, "edgeKind", {0});
    g.finalizeIndex(3);

    EXPECT_EQ(raw(g.outlinks(URLID{0})), (std::vector<std::uint32_t>{0}));
    // outCount claims seven edges for row 2, but the slice comes from the edges themselves and is
    // empty.
    EXPECT_TRUE(g.outlinks(URLID{2}).empty());
    EXPECT_EQ(raw(g.inlinks(URLID{0})), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(raw(g.inlinks(URLID{2})), (std::vector<std::uint32_t>{1}));
    // Sources outside the rows are skipped rather than marked.
    EXPECT_EQ(g.sources(RowIndex({0, 1, 2})).ids(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(g.anchorText(EdgeID{1}), "");
    EXPECT_EQ(g.kind(EdgeID{2}), Kind::other);
    EXPECT_EQ(g.source(EdgeID{99}), URLID::none);
    EXPECT_EQ(g.anchorText(EdgeID{99}), "");

    const auto problems = g.consistencyProblems();
    // For a problem with one entry the index is the edge's position; a problem with a whole column
    // carries -1.
    auto has = [&](LinkGraphProblem::Kind kind, std::string_view column, std::int64_t index) {
        for (const auto& p : problems) {
            if (p.kind == kind && p.column == column && p.index == index) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(LinkGraphProblem::Kind::endpointOutside, "edgeSource", 1));
    EXPECT_TRUE(has(LinkGraphProblem::Kind::endpointOutside, "edgeSource", 2));
    EXPECT_TRUE(has(LinkGraphProblem::Kind::unknownAnchor, "edgeAnchor", 1));
    EXPECT_TRUE(has(LinkGraphProblem::Kind::columnLength, "edgeKind", -1));
    EXPECT_FALSE(has(LinkGraphProblem::Kind::endpointOutside, "edgeTarget", 0));
    for (const auto& p : problems) EXPECT_FALSE(p.description().empty());

    LinkGraph clean(LinkGraph::Mode::full);
    add(clean, 0, 1);
    clean.finalizeIndex(2);
    EXPECT_TRUE(clean.consistencyProblems().empty());
}
