/*
 * Checks two summaries built from a URLStore and a RowIndex: counts of path segments per level,
 * and an inventory of query parameters that tells which ones change page content. Each test fills
 * a store through the helpers, picks rows with an index, calls a build function and compares plain
 * result values. Row order matters throughout, because a RowIndex addresses rows by position and
 * the inventory compares fingerprints with the first row of each group. Table-driven tests print
 * the case name or its numbers, so a failure can be traced to its row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include <TesselStore/ParameterInventory.h>
#include <TesselStore/SegmentStatistics.h>

namespace tessel::store {
namespace {

// The two inputs the tests vary. The simhash defaults to 0, which the inventory treats as having
// no fingerprint to compare.
struct Row {
    std::string path;
    std::uint64_t simhash = 0;
};

// Appends in the order given, so rows[i] becomes store row i; tests that pass explicit indices
// such as {1, 1, 0, 42} depend on this. Host, title and status are the same for every row, so
// differences in a result come only from path and simhash.
URLStore storeOf(const std::vector<Row>& rows) {
    URLStore store;
    for (const Row& r : rows) {
        URLStore::Incoming in;
        in.host = "www.example.test";
        in.path = r.path;
        in.title = "Titel";
        in.statusCode = 200;
        in.simhash = r.simhash;
        store.append(in);
    }
    return store;
}

// For tests that look only at counts: every simhash is 0, so no parameter in such a store gets a
// fingerprint comparison.
URLStore storeOfPaths(const std::vector<std::string>& paths) {
    std::vector<Row> rows;
    for (const auto& p : paths) rows.push_back({p, 0});
    return storeOf(rows);
}

RowIndex all(const URLStore& store) { return RowIndex::identityUpTo(store.count()); }

using Entries = std::vector<SegmentStatistics::Entry>;

// ---- segment statistics

TEST(SegmentStatistics, CountsSegmentsLevelByLevel) {
    const URLStore store = storeOfPaths({"/a/x", "/a/y", "/b/x"});
    const SegmentStatistics stats = SegmentStatistics::build(store, all(store), {2, 5});
    // An ASSERT, because the lines below index into levels and must not run if the size is wrong.
    ASSERT_EQ(stats.levels.size(), 2u);
    EXPECT_EQ(stats.levels[0], (SegmentStatistics::Level{1, 3, 2, Entries{{"a", 2}, {"b", 1}}}));
    EXPECT_EQ(stats.levels[1], (SegmentStatistics::Level{2, 3, 2, Entries{{"x", 2}, {"y", 1}}}));
    ASSERT_TRUE(stats.level(2).has_value());
    EXPECT_EQ(stats.level(2)->top, (Entries{{"x", 2}, {"y", 1}}));
    // Lookup by level number starts at 1, unlike the vector index, and yields no value outside the
    // levels found: here 0 and 3.
    EXPECT_FALSE(stats.level(3).has_value());
    EXPECT_FALSE(stats.level(0).has_value());
}

// Covers splitting, ordering and the option limits. The expected levels are compared whole, so an
// extra empty level would fail too.
TEST(SegmentStatistics, WalksPathsBeforeTheQuery) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::int64_t maxLevels;
        std::int64_t topPerLevel;
        std::vector<SegmentStatistics::Level> levels;
    };
    // Level fields are number, segments counted, distinct segments and top entries. Empty segments
    // vanish, so "//a///b//" gives a at level 1 and b at level 2, and a slash after "?" starts no
    // segment. A level counts only the rows that reach it: "/a/a" and "/a" give 2 at level 1 but 1
    // at level 2. In the cut case the totals stay 6 and 3 although only two entries are kept.
    const std::vector<Case> cases{
        {"slashes and query", {"/a/b", "/a/b/", "/a//b", "/a/b?x=1/y", "//a///b//"}, 5, 5,
         {{1, 5, 1, Entries{{"a", 5}}}, {2, 5, 1, Entries{{"b", 5}}}}},
        {"query or slashes alone add nothing", {"?x=1", "/", "///", "/?a/b", ""}, 5, 5, {}},
        {"same text at two levels counts per level", {"/a/a", "/a"}, 5, 5,
         {{1, 2, 1, Entries{{"a", 2}}}, {2, 1, 1, Entries{{"a", 1}}}}},
        {"ties in byte order", {"/b", "/a", "/Z", "/ab", "/a"}, 5, 5,
         {{1, 5, 4, Entries{{"a", 2}, {"Z", 1}, {"ab", 1}, {"b", 1}}}}},
        {"top is cut, counts are not", {"/c", "/b", "/b", "/a", "/a", "/a"}, 5, 2,
         {{1, 6, 3, Entries{{"a", 3}, {"b", 2}}}}},
        {"topPerLevel 0 keeps the level", {"/a/b"}, 5, 0, {{1, 1, 1, Entries{}}, {2, 1, 1, Entries{}}}},
        {"maxLevels stops the walk", {"/a/b/c/d"}, 2, 5, {{1, 1, 1, Entries{{"a", 1}}}, {2, 1, 1, Entries{{"b", 1}}}}},
        {"maxLevels 0", {"/a/b"}, 0, 5, {}},
        {"negative options clamp to 0", {"/a/b"}, -3, -1, {}},
        {"huge maxLevels", {"/a/b"}, INT64_MAX, 1, {{1, 1, 1, Entries{{"a", 1}}}, {2, 1, 1, Entries{{"b", 1}}}}},
        {"ill-formed bytes read as U+FFFD", {"/caf\xC3", "/b\xC3\xA4r"}, 1, 5,
         {{1, 2, 2, Entries{{"b\xC3\xA4r", 1}, {"caf\xEF\xBF\xBD", 1}}}}},
    };
    for (const Case& c : cases) {
        const URLStore store = storeOfPaths(c.paths);
        const SegmentStatistics stats = SegmentStatistics::build(store, all(store), {c.maxLevels, c.topPerLevel});
        EXPECT_EQ(stats.levels, c.levels) << c.name;
    }
}

TEST(SegmentStatistics, FollowsTheIndexAsGiven) {
    const URLStore store = storeOfPaths({"/a", "/b"});
    // Row 1 is listed twice and counts twice, giving b 2 and a 1. Index 42 lies past the two
    // stored rows and adds nothing, so the total is 3, not 4.
    const SegmentStatistics stats = SegmentStatistics::build(store, RowIndex({1, 1, 0, 42}), {3, 5});
    ASSERT_EQ(stats.levels.size(), 1u);
    EXPECT_EQ(stats.levels[0], (SegmentStatistics::Level{1, 3, 2, Entries{{"b", 2}, {"a", 1}}}));
}

// ---- parameter inventory

const ParameterInventory::Options kOptions{3, 0.5};

TEST(ParameterInventory, GroupsURLsThatDifferOnlyInOneValue) {
    const URLStore store = storeOf({{"/p?a=1&b=2", 0xFF}, {"/p?b=2&a=3", 0xFF}, {"/q?a=2", 0xF0}});
    const ParameterInventory inventory = ParameterInventory::build(store, all(store), kOptions);
    // Parameter fields are name, occurrences, distinct values, comparisons, differing comparisons
    // and the changesContent verdict.
    EXPECT_EQ(inventory.urlsWithQuery, 3);
    const auto a = inventory.parameter("a");
    const auto b = inventory.parameter("b");
    ASSERT_TRUE(a && b);
    // a: /p rows share the group (the other pair is b=2 in both); /q is another path.
    EXPECT_EQ(*a, (ParameterInventory::Parameter{"a", 3, 3, 1, 0, false}));
    EXPECT_FALSE(a->isUndecided());
    // b: the other pairs differ (a=1 against a=3), so no comparison.
    EXPECT_EQ(*b, (ParameterInventory::Parameter{"b", 2, 1, 0, 0, false}));
    EXPECT_TRUE(b->isUndecided());
    EXPECT_EQ(inventory.parameters.front().name, "a");
    EXPECT_FALSE(inventory.parameter("c").has_value());

    // Different paths before "?" are different groups.
    const URLStore paths = storeOf({{"/p?a=1", 0x1}, {"/q?a=2", 0xFF}, {"/p/?a=3", 0xFF}});
    EXPECT_EQ(ParameterInventory::build(paths, all(paths), kOptions).parameter("a")->comparisons, 0);
}

TEST(ParameterInventory, SplitsQueriesIntoNamedPairs) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        // Counts rows with at least one named pair, so "/p?", "/p?&&" and "/p?=1&=2" do not count.
        std::int64_t urlsWithQuery;
        std::vector<std::pair<std::string, std::int64_t>> occurrences;  // in result order
    };
    // Order is by falling occurrences, then by name bytes: B (0x42) comes before a (0x61), and "a
    // b" before "a%20b" because a space (0x20) is below % (0x25).
    const std::vector<Case> cases{
        {"no query, empty query, empty pairs, unnamed pairs", {"/p", "/p?", "/p?&&", "/p?=1&=2", "/p?&=x&"}, 0, {}},
        {"bare name", {"/p?flag", "/p?flag&x=1"}, 2, {{"flag", 2}, {"x", 1}}},
        {"case is kept", {"/p?utm=1&UTM=1", "/p?utm=2"}, 2, {{"utm", 2}, {"UTM", 1}}},
        {"no percent-decoding, value after the first =", {"/p?a%20b=1=2", "/p?a b=1"}, 2, {{"a b", 1}, {"a%20b", 1}}},
        {"equal occurrences sort by name bytes", {"/p?b=1&a=1&B=1"}, 1, {{"B", 1}, {"a", 1}, {"b", 1}}},
        {"a repeated name counts twice", {"/p?a=1&a=1"}, 1, {{"a", 2}}},
    };
    for (const Case& c : cases) {
        const URLStore store = storeOfPaths(c.paths);
        const ParameterInventory inventory = ParameterInventory::build(store, all(store), kOptions);
        EXPECT_EQ(inventory.urlsWithQuery, c.urlsWithQuery) << c.name;
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (const auto& p : inventory.parameters) got.emplace_back(p.name, p.occurrences);
        EXPECT_EQ(got, c.occurrences) << c.name;
    }
}

TEST(ParameterInventory, BareNameHasTheEmptyValue) {
    // 0xFF against 0xFF00 differs in 16 bits, well over the threshold of 3, so the single
    // comparison counts as differing.
    const URLStore store = storeOf({{"/p?flag", 0xFF}, {"/p?flag=", 0}, {"/p?flag=1", 0xFF00}});
    const auto flag = ParameterInventory::build(store, all(store), kOptions).parameter("flag");
    ASSERT_TRUE(flag);
    // "flag" and "flag=" carry the same (empty) value: one group, no comparison between them;
    // only flag=1 is compared with the first.
    EXPECT_EQ(flag->occurrences, 3);
    EXPECT_EQ(flag->distinctValues, 2);
    EXPECT_EQ(flag->comparisons, 1);
    EXPECT_EQ(flag->differingContent, 1);
}

TEST(ParameterInventory, ComparesFingerprintsWithTheFirstOfEachGroup) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> simhashes;  // of /p?v=0, /p?v=1, ... in this order
        std::int64_t hammingThreshold;
        double ratio;
        std::int64_t comparisons;
        std::int64_t differing;
        bool changesContent;
    };
    // A pair differs when its Hamming distance is greater than the threshold: 0b1110 flips 3 bits
    // and passes as equal, 0b11110 flips 4 and does not. The verdict needs differing / comparisons
    // to reach the ratio: 1 of 2 is 0.5 and does, 1 of 3 does not. With {0x1, 0xFF, 0xFF} both
    // later rows differ from the first; comparing neighbours instead would give only 1.
    const std::vector<Case> cases{
        {"exactly the threshold is the same content", {0x1, 0x1 ^ 0b1110}, 3, 0.5, 1, 0, false},
        {"one bit more differs", {0x1, 0x1 ^ 0b11110}, 3, 0.5, 1, 1, true},
        {"half of the comparisons reach the ratio", {0x1, 0x1, 0x1 ^ 0xFF}, 3, 0.5, 2, 1, true},
        {"below the ratio", {0x1, 0x1, 0x1, 0x1 ^ 0xFF}, 3, 0.5, 3, 1, false},
        {"a later 0 is not compared", {0x1, 0, 0x1 ^ 0xFF}, 3, 0.5, 1, 1, true},
        {"a first 0 makes the group incomparable", {0, 0x1, 0x1 ^ 0xFF}, 3, 0.5, 0, 0, false},
        {"the representative stays the first", {0x1, 0xFF, 0xFF}, 3, 0.5, 2, 2, true},
        {"negative threshold: every comparison differs", {0x1, 0x1}, -1, 0.5, 1, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<Row> rows;
        // Each row gets its own value of v and has no other pair, so all rows of a case fall into
        // one group with row 0 as its representative.
        for (std::size_t i = 0; i < c.simhashes.size(); ++i) rows.push_back({"/p?v=" + std::to_string(i), c.simhashes[i]});
        const URLStore store = storeOf(rows);
        const auto v = ParameterInventory::build(store, all(store), {c.hammingThreshold, c.ratio}).parameter("v");
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->comparisons, c.comparisons) << c.name;
        EXPECT_EQ(v->differingContent, c.differing) << c.name;
        EXPECT_EQ(v->changesContent, c.changesContent) << c.name;
        // Undecided means that no comparison took place, which is not the same as compared and
        // found equal.
        EXPECT_EQ(v->isUndecided(), c.comparisons == 0) << c.name;
    }
}

TEST(ParameterInventory, SameValueIsNoComparisonAndRepeatedRowsCountTwice) {
    const URLStore store = storeOf({{"/p?v=1", 0x1}, {"/p?v=2", 0xFF}});
    // Index 9 is out of range and skipped, leaving 4 occurrences. The second row 0 has the
    // representative's own value and is not compared, while row 1 is compared on both visits,
    // giving 2 comparisons, both differing by 7 bits.
    const auto v = ParameterInventory::build(store, RowIndex({0, 0, 1, 1, 9}), kOptions).parameter("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (ParameterInventory::Parameter{"v", 4, 2, 2, 2, true}));
}

TEST(ParameterInventory, UnboundedValues) {
    struct Case {
        int occurrences;
        int distinct;
        bool unbounded;
    };
    // The cases sit on both sides of two limits. 54 of 60 and 45 of 50 are exactly 0.9 distinct
    // and count as unbounded, 53 of 60 is about 0.88 and does not, and 49 occurrences are too few
    // even when all values differ.
    for (const Case c : {Case{60, 54, true}, Case{60, 53, false}, Case{49, 49, false}, Case{50, 45, true}}) {
        std::vector<std::string> paths;
        // The modulo sets the number of distinct values: with 60 and 54, i runs from 0 to 59 and
        // the last six rows repeat the values 0 to 5.
        for (int i = 0; i < c.occurrences; ++i) paths.push_back("/s?q=" + std::to_string(i % c.distinct));
        const URLStore store = storeOfPaths(paths);
        const auto q = ParameterInventory::build(store, all(store), kOptions).parameter("q");
        ASSERT_TRUE(q);
        EXPECT_EQ(q->occurrences, c.occurrences);
        EXPECT_EQ(q->distinctValues, c.distinct);
        EXPECT_EQ(q->looksUnbounded(), c.unbounded) << c.occurrences << "/" << c.distinct;
    }
}

}  // namespace
}  // namespace tessel::store
