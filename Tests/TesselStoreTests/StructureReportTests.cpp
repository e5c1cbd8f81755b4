// Structure report: depth histogram, orphans, dead ends, redirect chains and near-duplicate
// clusters over small stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TesselStore/RowIndex.h"
#include "TesselStore/StructureReport.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

using Chain = StructureReport::RedirectChain;
using Outcome = Chain::Outcome;

// Stands for "no redirect": `makeStore` writes it as the target of ordinary rows, and the report
// must not count those as redirects.
constexpr std::uint32_t kNone = 0xFFFF'FFFF;

// The defaults describe a page that lands in no list: one link in and one out, no redirect, no
// fingerprint. A test then sets just the fields it is about. Designated initialisers must follow
// declaration order, so moving a field can break the tests that name several.
struct Row {
    std::uint8_t depth = 1;
    std::uint32_t inlinks = 1;
    std::uint32_t outlinks = 1;
    std::uint32_t redirectsTo = kNone;
    std::uint64_t simhash = 0;
    URLFlags flags = URLFlags::isHTML;
};

// Row i becomes id i. Link counts and the redirect target need the id, so they are set after the
// append. A target may name a row that is not there yet, the row itself or no row, which is how
// the tests build forward chains, loops and dangling redirects.
URLStore makeStore(const std::vector<Row>& rows) {
    URLStore store;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        URLStore::Incoming in;
        in.urlHash = i + 1;
        in.host = "www.example.test";
        in.path = "/p/" + std::to_string(i);
        in.statusCode = 200;
        in.depth = rows[i].depth;
        in.flags = rows[i].flags;
        in.simhash = rows[i].simhash;
        const URLID id = store.append(in);
        store.setLinkCounts(id, rows[i].inlinks, rows[i].outlinks);
        store.setRedirectTarget(id, URLID{rows[i].redirectsTo});
    }
    return store;
}

// In order: at most 20 hops, chains listed from 2 hops, fingerprints alike up to 3 differing bits,
// buckets of up to 512 rows.
const StructureReport::Options kOptions(20, 2, 3, 512);

StructureReport reportOf(const URLStore& store, const StructureReport::Options& options = kOptions) {
    return StructureReport::build(store, RowIndex::identityUpTo(store.count()), options);
}

std::vector<URLID> ids(std::initializer_list<std::uint32_t> raw) {
    std::vector<URLID> out;
    for (const std::uint32_t r : raw) out.push_back(URLID{r});
    return out;
}

TEST(StructureReportOptions, ClampsOutOfRangeNumbers) {
    // Each argument is just below its lower limit, and each must be raised to that limit rather
    // than rejected.
    const StructureReport::Options clamped(0, 0, -1, 1);
    EXPECT_EQ(clamped.maxHops, 1);
    EXPECT_EQ(clamped.minChainHops, 1);
    EXPECT_EQ(clamped.hammingThreshold, 0);
    EXPECT_EQ(clamped.maxBucketSize, 2);
    const StructureReport::Options kept(20, 2, 3, 512);
    EXPECT_EQ(kept, StructureReport::Options(20, 2, 3, 512));
    EXPECT_EQ(kept.maxBucketSize, 512);
}

TEST(StructureReport, EmptyRowSet) {
    const URLStore store = makeStore({{}, {}});
    const StructureReport report = StructureReport::build(store, RowIndex(), kOptions);
    // The histogram has one zero entry even without rows; it is not empty. The store itself holds
    // two rows, so this also shows that only the rows in the index count.
    EXPECT_EQ(report.depthHistogram, std::vector<std::int64_t>{0});
    EXPECT_TRUE(report.orphans.empty());
    EXPECT_TRUE(report.deadEnds.empty());
    EXPECT_TRUE(report.chains.empty());
    EXPECT_TRUE(report.duplicateClusters.empty());
    EXPECT_EQ(report.redirectCount, 0);
    EXPECT_EQ(report.cycleCount, 0);
    EXPECT_EQ(report.longestChain, 0);
    EXPECT_EQ(report.truncatedBuckets, 0);
}

TEST(StructureReport, HistogramOrphansAndDeadEndsInInputOrder) {
    // Depths 0, 1, 1, 3 (+ 255 for the top entry); the start page without inlinks is no orphan.
    const URLStore store = makeStore({
        {.depth = 0, .inlinks = 0, .outlinks = 4},
        {.depth = 1, .inlinks = 0, .outlinks = 0},
        {.depth = 1, .inlinks = 2, .outlinks = 3},
        {.depth = 3, .inlinks = 0, .outlinks = 0},
        {.depth = 255, .inlinks = 1, .outlinks = 1},
    });
    const StructureReport first = StructureReport::build(store, RowIndex({0, 1, 2, 3}), kOptions);
    // The histogram runs up to the deepest row given, so depth 2 gets an explicit 0, and row 4
    // with depth 255 has no effect because it is not in this index.
    EXPECT_EQ(first.depthHistogram, (std::vector<std::int64_t>{1, 2, 0, 1}));

    const StructureReport report = StructureReport::build(store, RowIndex({3, 4, 2, 1, 0}), kOptions);
    EXPECT_EQ(report.depthHistogram.size(), 256u);
    EXPECT_EQ(report.depthHistogram[255], 1);
    // Rows 0, 1 and 3 have no inlinks, but row 0 has depth 0 and is left out. The rest follow the
    // index, so 3 comes before 1.
    EXPECT_EQ(report.orphans, RowIndex({3, 1}));
    EXPECT_EQ(report.deadEnds, RowIndex({3, 1}));
}

TEST(StructureReport, ChainsKeptByLengthCyclesAlways) {
    // 0 -> 1 -> 2 (resolved), 3 <-> 4 (two cycles), 5 -> 5 (self), 6 -> 99 (dangling).
    const URLStore store = makeStore({
        {.redirectsTo = 1}, {.redirectsTo = 2}, {}, {.redirectsTo = 4}, {.redirectsTo = 3},
        {.redirectsTo = 5}, {.redirectsTo = 99}, {}, {}, {},
    });
    const StructureReport report = reportOf(store);
    // Counts every row with a redirect, including row 6 whose target does not exist.
    EXPECT_EQ(report.redirectCount, 6);
    EXPECT_EQ(report.cycleCount, 3);
    // The chain 1 -> 2 has one hop and is dropped by the minimum of 2, while 5 -> 5 also has one
    // hop and stays because it is a cycle.
    EXPECT_EQ(report.longestChain, 2);
    ASSERT_EQ(report.chains.size(), 4u);

    const Chain& resolved = report.chains[0];
    EXPECT_EQ(resolved.start, URLID{0});
    EXPECT_EQ(resolved.hops, ids({1, 2}));
    EXPECT_EQ(resolved.outcome, Outcome::resolved(URLID{2}));
    EXPECT_EQ(resolved.destination(), URLID{2});
    EXPECT_EQ(resolved.length(), 2);

    // The hops end with the row that was seen before, here the start itself. Both members of the
    // loop get a chain of their own, which is why two rows add two to the cycle count.
    EXPECT_EQ(report.chains[1], (Chain{URLID{3}, ids({4, 3}), Outcome::cycle()}));
    EXPECT_EQ(report.chains[2], (Chain{URLID{4}, ids({3, 4}), Outcome::cycle()}));
    EXPECT_EQ(report.chains[3], (Chain{URLID{5}, ids({5}), Outcome::cycle()}));
    EXPECT_TRUE(report.chains[3].isCycle());
    EXPECT_FALSE(report.chains[3].destination().has_value());

    // With one hop enough, the chain from 1 is listed too; the dangling one has no hop at all.
    const StructureReport all = reportOf(store, StructureReport::Options(20, 1, 3, 512));
    ASSERT_EQ(all.chains.size(), 5u);
    EXPECT_EQ(all.chains[1], (Chain{URLID{1}, ids({2}), Outcome::resolved(URLID{2})}));
    EXPECT_EQ(all.chains[4].start, URLID{5});
}

TEST(StructureReport, RedirectChainEndings) {
    // 22 rows: 0 -> 1 -> ... -> 21 makes 21 redirects; row 22 points at the row count.
    std::vector<Row> rows(23);
    for (std::uint32_t i = 0; i < 21; ++i) rows[i].redirectsTo = i + 1;
    rows[22].redirectsTo = 23;
    const URLStore store = makeStore(rows);

    // Twenty hops reach row 20, which still redirects, so the limit ends the chain. One more hop
    // reaches row 21, which has no redirect, and the same chain is resolved.
    const Chain truncated = Chain::follow(store, URLID{0}, 20);
    EXPECT_EQ(truncated.outcome, Outcome::truncated());
    EXPECT_EQ(truncated.length(), 20);
    EXPECT_EQ(truncated.hops.back(), URLID{20});
    EXPECT_EQ(Chain::follow(store, URLID{0}, 21).outcome, Outcome::resolved(URLID{21}));
    // `follow` takes the limit as given, without the minimum of 1 that `Options` applies, so zero
    // or a negative limit stops before the first hop.
    EXPECT_EQ(Chain::follow(store, URLID{0}, 0), (Chain{URLID{0}, {}, Outcome::truncated()}));
    EXPECT_EQ(Chain::follow(store, URLID{0}, -5).outcome, Outcome::truncated());
    // A start without a redirect counts as dangling, not resolved: resolved needs at least one
    // hop. Row 22 ends the same way because its target 23 is the first id past the store, and so
    // does start 500, which is itself no row.
    EXPECT_EQ(Chain::follow(store, URLID{21}, 20), (Chain{URLID{21}, {}, Outcome::dangling()}));
    EXPECT_EQ(Chain::follow(store, URLID{22}, 20), (Chain{URLID{22}, {}, Outcome::dangling()}));
    EXPECT_EQ(Chain::follow(store, URLID{500}, 20).outcome, Outcome::dangling());

    const StructureReport report = reportOf(store);
    // The 20 comes from the hop limit in `kOptions`; the real chain from row 0 has 21.
    EXPECT_EQ(report.longestChain, 20);
    EXPECT_EQ(report.chains.front().outcome, Outcome::truncated());
}

TEST(StructureReport, DanglingTargetInSmallStore) {
    std::vector<Row> rows(10);
    rows[3].redirectsTo = 99;
    const URLStore store = makeStore(rows);
    const Chain chain = Chain::follow(store, URLID{3}, 20);
    EXPECT_EQ(chain.outcome, Outcome::dangling());
    EXPECT_TRUE(chain.hops.empty());
}

TEST(StructureReport, LongChainsFindTheirRepeat) {
    // 0 -> 1 -> ... -> 199 -> 100: the repeat lies far beyond the first hops.
    std::vector<Row> rows(200);
    for (std::uint32_t i = 0; i < 200; ++i) rows[i].redirectsTo = i + 1;
    // Replaces the target 200 that the loop has just written, which would lie outside the store.
    rows[199].redirectsTo = 100;
    const URLStore store = makeStore(rows);
    const Chain chain = Chain::follow(store, URLID{0}, 1'000'000);
    EXPECT_EQ(chain.outcome, Outcome::cycle());
    // Hops 1 to 199 are new rows, and the 200th returns to 100. The hop limit is far higher, so
    // only finding the repeat can end the walk.
    EXPECT_EQ(chain.length(), 200);
    EXPECT_EQ(chain.hops.back(), URLID{100});
    // Same chain from the loop itself: it comes back to its start.
    const Chain loop = Chain::follow(store, URLID{150}, 1'000'000);
    EXPECT_EQ(loop.outcome, Outcome::cycle());
    // From 150 there are 49 hops to 199 and 51 more from 100 to 150. The start has to count as
    // visited, or the walk would go on to 151.
    EXPECT_EQ(loop.length(), 100);
    EXPECT_EQ(loop.hops.back(), URLID{150});
}

// `clusters` lists the expected ids in ascending order, because the check takes the fingerprint of
// the first one as that of the cluster.
struct ClusterCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::vector<std::uint32_t>> clusters;
};

TEST(DuplicateClusters, WhichRowsCluster) {
    const URLFlags pdf = URLFlags::pdfFingerprint;
    // Each case flips chosen bits of this value with XOR, so the number of set bits in the mask is
    // the distance. With a threshold of 3 and four 16-bit bands, at least one band of a matching
    // pair is unchanged, which the case with three altered bands relies on. In the last case rows
    // 0 and 1 are 4 bits apart, but row 2 is 2 bits from each and joins them.
    const std::uint64_t base = 0xF0F0'1234'ABCD'5678ULL;
    const std::vector<ClusterCase> cases = {
        {"equal pages", {{.simhash = base}, {.simhash = base}}, {{0, 1}}},
        {"page and PDF apart", {{.simhash = base}, {.simhash = base, .flags = pdf}}, {}},
        {"two PDFs", {{.simhash = base, .flags = pdf}, {.simhash = base, .flags = pdf}}, {{0, 1}}},
        {"no fingerprint", {{.simhash = 0}, {.simhash = 0}}, {}},
        {"three bits apart", {{.simhash = base}, {.simhash = base ^ 0x7}}, {{0, 1}}},
        {"three bits in three bands", {{.simhash = base}, {.simhash = base ^ 0x0001'0001'0001'0000ULL}}, {{0, 1}}},
        {"four bits apart", {{.simhash = base}, {.simhash = base ^ 0xF}}, {}},
        {"linked by a third", {{.simhash = base}, {.simhash = base ^ 0xF}, {.simhash = base ^ 0x3}}, {{0, 1, 2}}},
    };
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const URLStore store = makeStore(c.rows);
        const DuplicateClusterReport report =
            DuplicateClusterReport::build(store, RowIndex::identityUpTo(store.count()), kOptions);
        // Has to be an ASSERT, since the loop below indexes the report by the expected count.
        ASSERT_EQ(report.clusters.size(), c.clusters.size());
        for (std::size_t k = 0; k < c.clusters.size(); ++k) {
            std::vector<URLID> expected;
            for (const std::uint32_t id : c.clusters[k]) expected.push_back(URLID{id});
            EXPECT_EQ(report.clusters[k].members, expected);
            EXPECT_EQ(report.clusters[k].simhash, c.rows[c.clusters[k].front()].simhash);
        }
        EXPECT_EQ(report.truncatedBuckets, 0);
    }
}

TEST(DuplicateClusters, OrderMembersAndRowIndex) {
    // Clusters of sizes 2, 5, 2, members listed out of order; the smallest member names the simhash.
    std::vector<Row> rows(12);
    const std::uint64_t a = 0x1111'0000'0000'0001ULL, b = 0x2222'0000'0000'0002ULL, c = 0x3333'0000'0000'0003ULL;
    rows[9].simhash = a;
    rows[1].simhash = a ^ 0x100;
    // Only bits 40 to 43 vary. Rows 7 and 8 are 4 bits apart, over the threshold, yet share a
    // cluster through 7, 3, 11, 8, where each step is at most 2 bits.
    for (const int i : {2, 3, 7, 8, 11}) rows[i].simhash = b ^ (static_cast<std::uint64_t>(i) << 40);
    rows[5].simhash = c;
    rows[0].simhash = c;
    const URLStore store = makeStore(rows);
    const DuplicateClusterReport report =
        DuplicateClusterReport::build(store, RowIndex({11, 9, 8, 7, 5, 3, 2, 1, 0, 4, 6, 10}), kOptions);
    ASSERT_EQ(report.clusters.size(), 3u);
    // Larger clusters come first. The two pairs are then ordered by their smallest member, so {0,
    // 5} precedes {1, 9}, whatever order the index lists them in.
    EXPECT_EQ(report.clusters[0].members, ids({2, 3, 7, 8, 11}));
    EXPECT_EQ(report.clusters[0].simhash, rows[2].simhash);
    EXPECT_EQ(report.clusters[1].members, ids({0, 5}));
    EXPECT_EQ(report.clusters[2].members, ids({1, 9}));
    EXPECT_EQ(report.clusters[2].simhash, a ^ 0x100);
    EXPECT_EQ(report.clusters[2].count(), 2);
    // The union of all members in ascending id order, not in index order. Rows 4, 6 and 10 have no
    // fingerprint and are absent.
    EXPECT_EQ(report.rows, RowIndex({0, 1, 2, 3, 5, 7, 8, 9, 11}));

    // The report carries the same clusters.
    EXPECT_EQ(reportOf(store).duplicateClusters, report.clusters);
}

TEST(DuplicateClusters, RowListedTwiceIsNoDuplicateOfItself) {
    // 77 has four set bits and the other value one different bit, so the rows are 5 bits apart and
    // cannot pair. The only possible match is row 0 with its own second entry.
    const URLStore store = makeStore({{.simhash = 77}, {.simhash = 0x8000'0000'0000'0000ULL}});
    EXPECT_TRUE(DuplicateClusterReport::build(store, RowIndex({0, 0, 1}), kOptions).clusters.empty());
}

TEST(DuplicateClusters, OversizedBucketsAreSkippedAndCounted) {
    // 513 equal fingerprints: one bucket too large in every band, clustered by the exact pass.
    const std::uint64_t f = 0x0123'4567'89AB'CDEFULL;
    // One row over the limit of 512. As the values are equal, each of the four bands has a single
    // bucket of 513, which gives the 4 skipped buckets.
    const URLStore equal = makeStore(std::vector<Row>(513, Row{.simhash = f}));
    const StructureReport report = reportOf(equal);
    ASSERT_EQ(report.duplicateClusters.size(), 1u);
    EXPECT_EQ(report.duplicateClusters[0].count(), 513);
    EXPECT_EQ(report.truncatedBuckets, 4);

    // 512 rows sharing band 0, each 1 bit away from f: compared, so all of them cluster.
    std::vector<Row> near(512);
    // Flips one bit from 16 to 63 and leaves the low band alone, so that band's bucket holds
    // exactly 512 rows, the largest size still compared. Any two rows differ in at most 2 bits and
    // are within the threshold.
    for (std::size_t i = 0; i < near.size(); ++i) near[i].simhash = f ^ (std::uint64_t{1} << (16 + i % 48));
    // Differs from the others in every band, so it joins no bucket of theirs; it only holds the
    // place that is overwritten below.
    near.push_back({.simhash = 0x5555'0000'0000'0000ULL});
    const StructureReport compared = reportOf(makeStore(near));
    ASSERT_EQ(compared.duplicateClusters.size(), 1u);
    EXPECT_EQ(compared.duplicateClusters[0].count(), 512);
    EXPECT_EQ(compared.truncatedBuckets, 0);

    // One more: band 0 holds 513 and is skipped; the rows differ in a single other band, so
    // the other bands still bring together those within the threshold.
    near.back().simhash = f ^ (std::uint64_t{1} << 63);
    const StructureReport skipped = reportOf(makeStore(near));
    // The buckets in the other bands lack the rows whose flipped bit lies there, so they stay
    // under the limit and only band 0 is counted.
    EXPECT_EQ(skipped.truncatedBuckets, 1);
}

}  // namespace
}  // namespace tessel::store
