/*
 * Checks the file form of a link graph, from its exact byte layout to the way saving and loading
 * behave on damaged input and failed writes. A test builds a graph in memory, writes it into its
 * own scratch folder, then reads the raw bytes or loads the file again and compares every answer
 * with the first graph. The byte offsets used throughout come from one layout: a 36-byte fixed
 * header, a table of eight 16-byte entries holding offset and length, then the sections, each
 * starting on a multiple of 16. Failures are turned into optional values, so a refusal and a
 * successful load can be compared in the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TesselStore/LinkGraphSnapshot.h"
#include "TestSupport.h"

namespace tessel::store {
namespace {

using testing::inChildWithFileSizeLimit;
using testing::readFile;
using testing::readLE;
using testing::ScratchDir;
using testing::writeFile;
using testing::writeLE;
using Failure = LinkGraphSnapshot::Failure;
using Case = SnapshotFailure::Case;
using Kind = LinkGraph::Kind;
using Rel = LinkGraph::RelFlags;

// Turns a thrown Failure into a value; nullopt means the body ran to its end. Other exception
// types, such as the std::invalid_argument that write throws for bad row counts, are not caught
// here and reach the calling test.
std::optional<SnapshotFailure> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The mapping is a local object and is gone when this returns, so whatever a test asks of the
// result is answered by a graph that has outlived its mapping.
LinkGraph load(const std::string& path, std::int64_t offset = 0, std::optional<std::int64_t> length = std::nullopt) {
    const LinkGraphSnapshot::Mapped mapped(path, offset, length);
    return mapped.materialize();
}

// 3 edges over 2 rows: 0 -> 1 "Start", 1 -> 0 without anchor, 0 -> 0 "Start" again.
LinkGraph threeEdges() {
    // The edges are chosen so that the counts differ by row: row 0 has two outgoing links (edges 0
    // and 2) and two incoming (edges 1 and 2), row 1 has one of each. The layout and damage tests
    // rely on this edge order and on there being exactly 3 edges and 2 rows.
    LinkGraph g(LinkGraph::Mode::full);
    g.addEdge(URLID{0}, URLID{1}, "Start", Kind::anchor, Rel());
    g.addEdge(URLID{1}, URLID{0}, std::nullopt, Kind::canonical, Rel::nofollow);
    g.addEdge(URLID{0}, URLID{0}, "Start", Kind::next, Rel::ugc | Rel::sponsored);
    g.finalizeIndex(2);
    return g;
}

// Every kind, stored kind bytes that are no kind, extra rel bits, anchors absent, empty,
// shared and non-ASCII, rows without links and rows only linked to.
LinkGraph richGraph(std::uint32_t rows) {
    // Sources step by 3 and targets by 5, so 40 rows give 14 * 8 = 112 edges and 300 rows give 100
    // * 60 = 6000. The running number k picks kind, anchor and rel bits with different periods,
    // which mixes their combinations.
    LinkGraph g(LinkGraph::Mode::full);
    std::uint32_t k = 0;
    for (std::uint32_t s = 0; s < rows; s += 3) {
        for (std::uint32_t t = 1; t < rows; t += 5) {
            const std::uint8_t kindByte = static_cast<std::uint8_t>(k % 15);  // 3, 13 and 14 are no kind
            std::optional<std::string> anchor;
            // The text repeats as k grows: k = 5 and k = 33 both give "Größe 5", so several edges
            // share one pool entry. When k % 4 is 0 or 3 the anchor stays absent, which must
            // remain distinct from the empty text set below.
            if (k % 4 == 1) anchor = "Größe " + std::to_string(k % 7);
            if (k % 4 == 2) anchor = "";
            // Adding s shifts the targets from one source to the next, and the modulo keeps them
            // below the row count. The cast keeps the low 8 bits of k * 37, so k = 7 gives 259 and
            // is stored as 3; the factor is odd, so 256 consecutive values of k would produce
            // every byte.
            g.addEdge(URLID{s}, URLID{(t + s) % rows}, anchor, static_cast<Kind>(kindByte),
                      Rel(static_cast<std::uint8_t>(k * 37)));
            ++k;
        }
    }
    g.finalizeIndex(rows);
    return g;
}

// Compares two graphs through their queries; b is the loaded one and must also be indexed and
// report the given row count. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void expectSameAnswers(const LinkGraph& a, const LinkGraph& b, std::uint32_t rows) {
    ASSERT_EQ(a.mode(), b.mode());
    ASSERT_EQ(a.edgeCount(), b.edgeCount());
    EXPECT_EQ(b.rowCount(), rows);
    EXPECT_TRUE(b.indexed());
    for (std::uint32_t e = 0; e < a.edgeCount(); ++e) {
        const EdgeID id{e};
        EXPECT_EQ(a.source(id), b.source(id)) << e;
        EXPECT_EQ(a.target(id), b.target(id)) << e;
        EXPECT_EQ(a.kind(id), b.kind(id)) << e;
        EXPECT_EQ(a.relFlags(id), b.relFlags(id)) << e;
        EXPECT_EQ(a.anchorText(id), b.anchorText(id)) << e;
        // The raw column is compared besides kind(), because two different bytes that are no kind
        // could still give the same answer there.
        EXPECT_EQ(a.edgeKind()[e], b.edgeKind()[e]) << e;
    }
    // Runs two rows past the end, so both graphs must also agree on rows they do not have.
    for (std::uint32_t r = 0; r < rows + 2; ++r) {
        const URLID row{r};
        EXPECT_TRUE(std::ranges::equal(a.outlinks(row), b.outlinks(row))) << r;
        EXPECT_TRUE(std::ranges::equal(a.inlinks(row), b.inlinks(row))) << r;
        EXPECT_EQ(a.outlinkCount(row), b.outlinkCount(row)) << r;
        EXPECT_EQ(a.inlinkCount(row), b.inlinkCount(row)) << r;
    }
    std::vector<std::uint32_t> all(rows);
    for (std::uint32_t r = 0; r < rows; ++r) all[r] = r;
    // One query covers all rows, the other names row 1 twice, so duplicate targets must give the
    // same sources in the same order too.
    for (const auto& targets : {RowIndex(all), RowIndex(std::vector<std::uint32_t>{1, 1, 2})}) {
        EXPECT_EQ(a.sources(targets).ids().size(), b.sources(targets).ids().size());
        EXPECT_TRUE(std::ranges::equal(a.sources(targets).ids(), b.sources(targets).ids()));
    }
}

TEST(LinkGraphSnapshot, ThreeEdgesOverTwoRowsLayout) {
    ScratchDir dir;
    const std::string path = dir.file("g.tlnk");
    const LinkGraph graph = threeEdges();
    LinkGraphSnapshot::write(graph, 2, path);
    const auto bytes = readFile(path);
    const std::vector<std::uint8_t> head = {
        0x00, 'T', 'L', 'N', 'K', 'S', 0x00, 0x01,  // magic
        1,    0,   0,   0,                          // version
        1,    0,   0,   0,                          // full
        2,    0,   0,   0,   0, 0, 0, 0,            // rows
        3,    0,   0,   0,   0, 0, 0, 0,            // edges
        8,    0,   0,   0};                         // sections
    // The reads below use fixed offsets up to 287, so a shorter file has to stop the test here.
    ASSERT_GE(bytes.size(), 288u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 36), head);
    // The pool size is taken from the graph itself; the other lengths follow from 3 edges and 2
    // rows.
    const std::uint64_t poolBytes = graph.anchorPool().serialized().size();
    // Sections in file order: source, target, anchor id, kind, rel flags, outgoing counts,
    // incoming counts, pool. Each offset is the previous end rounded up to 16: the kinds end at
    // 224 + 3 = 227, so the rel flags start at 240.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> table = {
        {176, 12}, {192, 12}, {208, 12}, {224, 3}, {240, 3}, {256, 8}, {272, 8}, {288, poolBytes}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(readLE<std::uint64_t>(bytes, 36 + 16 * i), table[i].first) << "offset of section " << i;
        EXPECT_EQ(readLE<std::uint64_t>(bytes, 44 + 16 * i), table[i].second) << "length of section " << i;
    }
    EXPECT_EQ(bytes.size(), 288 + poolBytes) << "nothing after the pool";
    // The table ends at 36 + 8 * 16 = 164, and the bytes up to the first section at 176 must be
    // zero.
    for (std::size_t i = 164; i < 176; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Columns as they lie in memory; zero gaps between them.
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 176 + 4), 1u);   // source of edge 1
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 192), 1u);       // target of edge 0
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 208 + 4), 0xFFFF'FFFFu);  // edge 1 has no anchor
    // Edges 0 and 2 both carry "Start". Their ids are compared with each other, so the test does
    // not depend on which id the pool hands out.
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 208 + 8), readLE<std::uint32_t>(bytes, 208));  // shared anchor
    EXPECT_EQ(bytes[224 + 2], 11);    // next
    EXPECT_EQ(bytes[240 + 1], 0x01);  // nofollow
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 256), 2u);  // row 0 links out twice
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 272), 2u);  // row 0 is linked to twice
    // Samples from the gaps between sections: 227 and 239, for instance, are the first and last
    // byte between the kinds and the rel flags.
    for (std::size_t i : {188u, 189u, 227u, 239u, 243u, 255u, 264u, 271u, 280u, 287u}) EXPECT_EQ(bytes[i], 0) << i;

    const LinkGraphSnapshot::Mapped mapped(path);
    EXPECT_EQ(mapped.mode(), LinkGraph::Mode::full);
    EXPECT_EQ(mapped.rowCount(), 2);
    EXPECT_EQ(mapped.edgeCount(), 3);
    EXPECT_EQ(mapped.byteCount(), static_cast<std::int64_t>(bytes.size()));
    expectSameAnswers(graph, mapped.materialize(), 2);
}

TEST(LinkGraphSnapshot, CountedGraphLayoutAndLoad) {
    ScratchDir dir;
    const std::string path = dir.file("counted.tlnk");
    // A counted graph keeps only the per-row counts. Both edges raise the counts, but neither is
    // stored and the anchor "a" leaves the pool empty. The graph is written without a call to
    // finalizeIndex.
    LinkGraph graph(LinkGraph::Mode::counted);
    graph.addEdge(URLID{0}, URLID{2}, "a", Kind::anchor, Rel());
    graph.addEdge(URLID{2}, URLID{2}, std::nullopt, Kind::image, Rel());
    LinkGraphSnapshot::write(graph, 3, path);
    const auto bytes = readFile(path);
    EXPECT_EQ(readLE<std::uint32_t>(bytes, 12), 0u);
    EXPECT_EQ(readLE<std::int64_t>(bytes, 24), 0);
    // The five edge columns are empty and take no room, so they all share offset 176, where the
    // outgoing counts also begin. Those fill 3 * 4 = 12 bytes, and rounding 188 up puts the
    // incoming counts at 192.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(readLE<std::uint64_t>(bytes, 36 + 16 * i), 176u) << i;
        EXPECT_EQ(readLE<std::uint64_t>(bytes, 44 + 16 * i), 0u) << i;
    }
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 36 + 16 * 5), 176u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 44 + 16 * 5), 12u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 36 + 16 * 6), 192u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 36 + 16 * 7), 208u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 44 + 16 * 7), 8u) << "an empty pool is its 8-byte header";

    const LinkGraph loaded = load(path);
    EXPECT_EQ(loaded.mode(), LinkGraph::Mode::counted);
    EXPECT_EQ(loaded.edgeCount(), 0);
    EXPECT_TRUE(loaded.indexed());
    EXPECT_EQ(loaded.outlinkCount(URLID{0}), 1u);
    EXPECT_EQ(loaded.inlinkCount(URLID{2}), 2u);
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_TRUE(loaded.outlinks(URLID{r}).empty());
        EXPECT_TRUE(loaded.inlinks(URLID{r}).empty());
    }
}

TEST(LinkGraphSnapshot, RowCountPadsOrCutsTheCounts) {
    ScratchDir dir;
    LinkGraph graph(LinkGraph::Mode::counted);
    graph.addEdge(URLID{1}, URLID{3}, std::nullopt, Kind::anchor, Rel());  // outCount 2 entries, inCount 4
    struct Case {
        std::int64_t rows;
        std::vector<std::uint32_t> out, in;
    };
    // Six rows pad both columns with zeros. Two rows cut the incoming counts before row 3, so that
    // link's count is lost without an error; no edges are stored here that could point past the
    // end. Zero rows give empty columns.
    for (const Case& c : {Case{6, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}}, Case{2, {0, 1}, {0, 0}}, Case{0, {}, {}}}) {
        const std::string path = dir.file("rows" + std::to_string(c.rows));
        LinkGraphSnapshot::write(graph, c.rows, path);
        const LinkGraph loaded = load(path);
        EXPECT_EQ(std::vector<std::uint32_t>(loaded.outCount().begin(), loaded.outCount().end()), c.out) << c.rows;
        EXPECT_EQ(std::vector<std::uint32_t>(loaded.inCount().begin(), loaded.inCount().end()), c.in) << c.rows;
    }
}

TEST(LinkGraphSnapshot, RoundTripAnswersEveryQueryAndRewritesTheSameBytes) {
    ScratchDir dir;
    const std::uint32_t rows = 40;
    const LinkGraph graph = richGraph(rows);
    const std::string first = dir.file("first.tlnk");
    LinkGraphSnapshot::write(graph, rows, first);
    const LinkGraph loaded = load(first);
    expectSameAnswers(graph, loaded, rows);
    ASSERT_TRUE(loaded.loadedAnchors().has_value());
    EXPECT_TRUE(loaded.consistencyProblems().empty());

    // A loaded graph writes its loaded pool: the same file again.
    const std::string second = dir.file("second.tlnk");
    // Identical bytes mean that loading lost nothing the format stores and that the loaded pool is
    // written in the same order, with no text added or dropped.
    LinkGraphSnapshot::write(loaded, rows, second);
    EXPECT_EQ(readFile(first), readFile(second));

    // New anchors after loading go to the loaded pool.
    LinkGraph grown = load(first);
    const auto edge = grown.addEdge(URLID{2}, URLID{3}, "Größe 3", Kind::anchor, Rel());
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(grown.anchorText(*edge), "Größe 3");
    const auto anchors = grown.edgeAnchor();
    // The search leaves out the last entry, which is the new edge's own anchor; otherwise it could
    // find itself and prove nothing. "Größe 3" is already in the file, for instance from k = 17,
    // where 17 % 4 is 1 and 17 % 7 is 3.
    const auto same = std::find_if(anchors.begin(), anchors.end() - 1, [&](std::uint32_t id) {
        return grown.anchorPool().string(core::InternID{id}) == "Größe 3";
    });
    ASSERT_NE(same, anchors.end() - 1);
    EXPECT_EQ(anchors.back(), *same) << "the loaded entry is reused";
}

TEST(LinkGraphSnapshot, SliceOfALargerFile) {
    ScratchDir dir;
    const std::string single = dir.file("single.tlnk");
    const LinkGraph graph = threeEdges();
    LinkGraphSnapshot::write(graph, 2, single);
    const auto snapshot = readFile(single);
    // Sized once and filled in place: GCC 12 at -O2 misjudges an insert into the vector as
    // writing past its end (-Warray-bounds).
    std::vector<std::uint8_t> container(4096 + snapshot.size() + 100, 0xEE);
    // The snapshot is copied unchanged, so its section offsets still count from its own start: the
    // source column at 176 now lies at 4096 + 176 = 4272 in the container. The 0xEE filler on both
    // sides is neither magic nor zero padding, so reading from a wrong base would show.
    std::copy(snapshot.begin(), snapshot.end(), container.begin() + 4096);
    const std::string path = dir.file("container.bin");
    writeFile(path, container);
    expectSameAnswers(graph, load(path, 4096, static_cast<std::int64_t>(snapshot.size())), 2);
}

// Damaged files: each change to a valid file of threeEdges() and its expected failure.
TEST(LinkGraphSnapshot, DamagedFilesFailWithTheirCase) {
    ScratchDir dir;
    const std::string good = dir.file("good.tlnk");
    LinkGraphSnapshot::write(threeEdges(), 2, good);
    const auto valid = readFile(good);
    // Position of a table field: entry(1, false) is 52, the offset of the target column, and
    // entry(7, true) is 156, the length of the pool.
    auto entry = [](std::size_t section, bool length) { return 36 + 16 * section + (length ? 8 : 0); };

    struct Damage {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::optional<SnapshotFailure> expected;
    };
    // The expected case depends on how far reading gets. Fewer than 36 bytes or a wrong magic is
    // no snapshot at all; an unknown version is reported with its number; sizes, offsets and row
    // numbers that do not fit together count as truncated; a missing or inconsistent pool has its
    // own case. Edge columns must match the edge count exactly, so both 4 and 2 edges fail against
    // 12 bytes. Count columns may be longer than the rows need, but not shorter. A ninth table
    // entry would start at 164 and run into the source column at 176, yet the file still loads.
    const std::vector<Damage> damages = {
        {"35 bytes", [](auto& b) { b.resize(35); }, SnapshotFailure::notASnapshot()},
        {"other magic", [](auto& b) { b[3] = 'X'; }, SnapshotFailure::notASnapshot()},
        {"version 2", [](auto& b) { writeLE<std::uint32_t>(b, 8, 2); }, SnapshotFailure::unsupportedVersion(2)},
        {"header cut in the table", [](auto& b) { b.resize(100); }, SnapshotFailure::truncated()},
        {"negative row count", [](auto& b) { writeLE<std::int64_t>(b, 16, -1); }, SnapshotFailure::truncated()},
        {"negative edge count", [](auto& b) { writeLE<std::int64_t>(b, 24, -3); }, SnapshotFailure::truncated()},
        {"row count past 32 bits", [](auto& b) { writeLE<std::int64_t>(b, 16, std::int64_t{1} << 32); },
         SnapshotFailure::truncated()},
        {"section beyond the mapping", [&](auto& b) { writeLE<std::uint64_t>(b, entry(1, false), 1 << 20); },
         SnapshotFailure::truncated()},
        {"section running past the end", [&](auto& b) { writeLE<std::uint64_t>(b, entry(7, true), 4096); },
         SnapshotFailure::truncated()},
        {"negative section offset", [&](auto& b) { writeLE<std::int64_t>(b, entry(2, false), -16); },
         SnapshotFailure::truncated()},
        {"file cut inside the pool", [](auto& b) { b.pop_back(); }, SnapshotFailure::truncated()},
        {"edge count above the columns", [](auto& b) { writeLE<std::int64_t>(b, 24, 4); }, SnapshotFailure::truncated()},
        {"edge count below the columns", [](auto& b) { writeLE<std::int64_t>(b, 24, 2); }, SnapshotFailure::truncated()},
        {"kind section of the wrong length", [&](auto& b) { writeLE<std::uint64_t>(b, entry(3, true), 2); },
         SnapshotFailure::truncated()},
        {"count section shorter than the rows", [&](auto& b) { writeLE<std::uint64_t>(b, entry(6, true), 4); },
         SnapshotFailure::truncated()},
        {"more rows than counted", [](auto& b) { writeLE<std::int64_t>(b, 16, 3); }, SnapshotFailure::truncated()},
        {"source at the row count", [](auto& b) { writeLE<std::uint32_t>(b, 176 + 8, 2); }, SnapshotFailure::truncated()},
        {"target far beyond the rows", [](auto& b) { writeLE<std::uint32_t>(b, 192, 0xFFFF'FFF0u); },
         SnapshotFailure::truncated()},
        {"counted mode with edges", [](auto& b) { writeLE<std::uint32_t>(b, 12, 0); }, SnapshotFailure::truncated()},
        {"pool announcing more bytes", [](auto& b) { writeLE<std::uint32_t>(b, 292, 1'000); },
         SnapshotFailure::corruptInternPool()},
        {"seven sections: no pool", [](auto& b) { writeLE<std::uint32_t>(b, 32, 7); }, SnapshotFailure::corruptInternPool()},
        {"any mode value but 1 is counted", [](auto& b) { writeLE<std::uint32_t>(b, 12, 7); }, SnapshotFailure::truncated()},
        {"nine sections: the ninth is not read", [](auto& b) { writeLE<std::uint32_t>(b, 32, 9); }, std::nullopt},
        {"a count section longer than the rows is cut", [&](auto& b) { writeLE<std::uint64_t>(b, entry(5, true), 12); },
         std::nullopt},
        {"an anchor id the pool lacks reads as no text", [](auto& b) { writeLE<std::uint32_t>(b, 208, 9); }, std::nullopt},
    };
    for (const Damage& d : damages) {
        // Each change starts from a fresh copy of the valid bytes, so damages do not add up.
        std::vector<std::uint8_t> bytes = valid;
        d.change(bytes);
        const std::string path = dir.file("damaged.tlnk");
        writeFile(path, bytes);
        const auto failure = failureOf([&] {
            const LinkGraph g = load(path);
            // Reached only by the entries that load. The section stretched to 12 bytes holds three
            // counts, and the third must be dropped to leave two.
            EXPECT_EQ(g.outCount().size(), 2u) << d.name;
            // The texts are discarded: asking for each one must merely finish without a Failure,
            // even for the id the pool lacks.
            for (std::uint32_t e = 0; e < g.edgeCount(); ++e) (void)g.anchorText(EdgeID{e});
        });
        EXPECT_EQ(failure, d.expected) << d.name << ": " << (failure ? failure->what() : "loaded");
    }

    const std::string missing = dir.file("missing.tlnk");
    EXPECT_EQ(failureOf([&] { load(missing); }), SnapshotFailure::cannotOpen(missing));
    EXPECT_EQ(failureOf([&] { load(good, 8192); }), SnapshotFailure::truncated()) << "offset past the end";
    EXPECT_EQ(failureOf([&] { load(good, -4096); }), SnapshotFailure::truncated());
    // A range of zero bytes counts as truncated, as does the empty file below, while the 35-byte
    // file above is reported as no snapshot.
    EXPECT_EQ(failureOf([&] { load(good, 0, 0); }), SnapshotFailure::truncated());
    const std::string empty = dir.file("empty.tlnk");
    writeFile(empty, {});
    EXPECT_EQ(failureOf([&] { load(empty); }), SnapshotFailure::truncated());
}

// Sorted because directory iteration has no specified order, which keeps the comparison with an
// expected list stable.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LinkGraphSnapshot, AFailedSaveKeepsThePreviousFile) {
    ScratchDir dir;
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/graph.tlnk";
    const LinkGraph small = threeEdges();
    // The mode set next is deliberately not left to the process defaults, so the check at the end
    // can tell kept permissions from newly created ones.
    LinkGraphSnapshot::write(small, 2, path);
    ::chmod(path.c_str(), 0640);
    const auto before = readFile(path);

    const LinkGraph big = richGraph(300);
    // The source column of 6000 edges alone needs 24000 bytes, so the write hits the 2000-byte
    // limit partway. The outcome travels back as a number, since a failed EXPECT in a child
    // process would not be recorded in this one: 0 is the expected failure, 1 a different Failure,
    // 2 a write that succeeded.
    const int status = inChildWithFileSizeLimit(2'000, [&] {
        try {
            LinkGraphSnapshot::write(big, 300, path);
        } catch (const Failure& failure) {
            // A write that breaks off carries this fixed text, whereas a target that cannot be
            // created is reported with its path, as in WriteRefusals.
            return failure == SnapshotFailure::cannotCreate("Schreibfehler") ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(path), before);
    expectSameAnswers(small, load(path), 2);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"graph.tlnk"}) << "no temporary file stays";

    // A successful save replaces the file and keeps its permissions.
    LinkGraphSnapshot::write(big, 300, path);
    expectSameAnswers(big, load(path), 300);
    // The word struct is needed because stat also names the function called below.
    struct stat status2 {};
    ASSERT_EQ(::stat(path.c_str(), &status2), 0);
    // The mask removes the file type bits from st_mode and leaves only the permission and special
    // bits.
    EXPECT_EQ(status2.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"graph.tlnk"});
}

TEST(LinkGraphSnapshot, WriteRefusals) {
    ScratchDir dir;
    const LinkGraph graph = threeEdges();
    const std::string unwritable = dir.file("no/such/folder/g.tlnk");
    // Both refusals carry the path the caller passed, first for a missing parent folder and then
    // for a target that is itself a folder.
    EXPECT_EQ(failureOf([&] { LinkGraphSnapshot::write(graph, 2, unwritable); }),
              SnapshotFailure::cannotCreate(unwritable));
    const std::string folderTarget = dir.file("folder");
    std::filesystem::create_directory(folderTarget);
    EXPECT_EQ(failureOf([&] { LinkGraphSnapshot::write(graph, 2, folderTarget); }),
              SnapshotFailure::cannotCreate(folderTarget));

    // Row counts the reader would refuse are refused before any file is touched.
    const std::string path = dir.file("g.tlnk");
    LinkGraphSnapshot::write(graph, 2, path);
    const auto before = readFile(path);
    // One row is too few because edges 0 and 1 touch row 1, so a full graph is not cut the way a
    // counted one is. These errors are std::invalid_argument instead of Failure: the argument is
    // wrong, not the file.
    EXPECT_THROW(LinkGraphSnapshot::write(graph, 1, path), std::invalid_argument);
    EXPECT_THROW(LinkGraphSnapshot::write(graph, -1, path), std::invalid_argument);
    EXPECT_THROW(LinkGraphSnapshot::write(graph, std::int64_t{1} << 32, path), std::invalid_argument);
    EXPECT_EQ(readFile(path), before);
}

TEST(LinkGraphSnapshot, WriteFollowsASymbolicLink) {
    ScratchDir dir;
    const std::string real = dir.file("real.tlnk");
    const std::string link = dir.file("link.tlnk");
    // The file starts with no edges, so finding 3 in it at the end proves that the write through
    // the link reached it.
    LinkGraphSnapshot::write(LinkGraph(LinkGraph::Mode::full), 0, real);
    std::filesystem::create_symlink(real, link);
    LinkGraphSnapshot::write(threeEdges(), 2, link);
    // Putting a new file in place of the link's own name would leave a regular file here and the
    // old content in the real one; both checks together rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(load(real).edgeCount(), 3);
}

}  // namespace
}  // namespace tessel::store
