// Path tree: segment folding, totals per node, pruning with breadth-first renumbering, child
// orders, lookup by path and outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "TesselStore/NaturalOrder.h"
#include "TesselStore/PathTree.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

using ID = PathTree::NodeID;
using Order = PathTree::ChildOrder;

// The defaults describe an HTML page that answered 200 at depth 1, so Row{path} is enough where
// only the tree shape matters. AggregatesPerNode fills the fields by position, so their order must
// not change without changing that table too.
struct Row {
    std::string path;
    std::int16_t status = 200;
    URLFlags flags = URLFlags::isHTML;
    std::uint8_t depth = 1;
    std::uint32_t inlinks = 0;
    std::uint32_t responseTime = 0;
    std::uint32_t words = 0;
};

// Rows are appended in order, so the position in the list serves as the row id in the tests that
// build a RowIndex by hand. The hash is i + 1 and so differs between rows even when the paths
// repeat, as the many "/b" rows in AggregatesPerNode do. Inlinks are not part of Incoming; they go
// in through a second call that needs the id append returned.
URLStore makeStore(const std::vector<Row>& rows) {
    URLStore store;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        URLStore::Incoming in;
        in.urlHash = i + 1;
        in.host = "www.example.test";
        in.path = rows[i].path;
        in.statusCode = rows[i].status;
        in.flags = rows[i].flags;
        in.depth = rows[i].depth;
        in.responseTimeMS = rows[i].responseTime;
        in.wordCount = rows[i].words;
        const URLID id = store.append(in);
        store.setLinkCounts(id, rows[i].inlinks, 1);
    }
    return store;
}

std::vector<Row> paths(std::initializer_list<const char*> list) {
    std::vector<Row> rows;
    for (const char* p : list) rows.push_back(Row{p});
    return rows;
}

// The store is local and gone when this returns, while the callers go on to read segments, paths
// and counts. These tests therefore also rely on the tree owning its texts rather than pointing
// into the store. Paths deeper than ten segments need an explicit maxDepth, or they are cut.
PathTree treeOf(const std::vector<Row>& rows, std::int64_t maxDepth = 10, std::int64_t minURLCount = 1,
                Order order = Order::urlCountDescending) {
    const URLStore store = makeStore(rows);
    return PathTree::build(store, RowIndex::identityUpTo(store.count()), PathTree::Options(maxDepth, minURLCount, order));
}

// Copies the span so that it can be compared with a vector and printed on failure. T is deduced
// only when the argument already is a std::span<const T>.
template <class T>
std::vector<T> toVector(std::span<const T> values) {
    return {values.begin(), values.end()};
}

// Breadth-first numbering, child runs in node order, counts never above the parent's and
// status counters adding up to the count.
void expectInvariants(const PathTree& tree) {
    // An ASSERT in a void helper leaves only the helper; the calling test goes on. It stands first
    // because the next line reads the root.
    ASSERT_GE(tree.nodeCount(), 1);
    EXPECT_FALSE(tree.parent(PathTree::root).has_value());
    std::vector<std::int32_t> expectedList;
    // The child runs of all nodes, put one after the other, must read 1, 2, 3 and so on up to
    // nodeCount - 1. That holds only if ids are given level by level and each node's children sit
    // next to each other. The root is missing from the list because it is nobody's child.
    for (std::int32_t i = 1; i < tree.nodeCount(); ++i) expectedList.push_back(i);
    EXPECT_EQ(toVector(tree.childList()), expectedList);
    for (std::int32_t i = 0; i < tree.nodeCount(); ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Each row falls into exactly one status class, so a row counted in two classes or in none
        // shows up here.
        EXPECT_EQ(tree.s2xx()[k] + tree.s3xx()[k] + tree.s4xx()[k] + tree.s5xx()[k] + tree.sOther()[k],
                  tree.urlCounts()[k]);
        for (const ID c : tree.children(ID{i})) {
            EXPECT_EQ(tree.parent(c), ID{i});
            EXPECT_EQ(tree.level(c), tree.level(ID{i}) + 1);
            // The children may add up to less than the parent: rows that end at the parent, and
            // rows of pruned children, count there but in no child. Equality holds for a node
            // whose rows all pass through one child.
            EXPECT_LE(tree.urlCount(c), tree.urlCount(ID{i}));
        }
    }
}

// Negative depth becomes 0, which keeps the root alone, and a minimum below 1 becomes 1, which
// prunes nothing. The numeric values of the enum are pinned too, so reordering its members fails
// here.
TEST(PathTreeOptions, ClampsOutOfRangeNumbers) {
    const PathTree::Options o(-3, 0, Order::segmentAscending);
    EXPECT_EQ(o.maxDepth, 0);
    EXPECT_EQ(o.minURLCount, 1);
    EXPECT_EQ(o.childOrder, Order::segmentAscending);
    EXPECT_EQ(static_cast<int>(Order::urlCountDescending), 0);
    EXPECT_EQ(static_cast<int>(Order::segmentAscending), 1);
}

// The root exists even without rows. Its averages must come out as in a default Aggregate: a plain
// 0 / 0 would give NaN, which compares unequal to everything and fails the comparison. A
// default-constructed tree has the same single node.
TEST(PathTree, NoRowsGiveTheRootAlone) {
    const PathTree tree = treeOf({});
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.urlCount(PathTree::root), 0);
    EXPECT_EQ(tree.aggregate(PathTree::root), PathTree::Aggregate{});
    EXPECT_EQ(tree.segment(PathTree::root), "/");
    EXPECT_EQ(tree.path(PathTree::root), "/");
    EXPECT_TRUE(tree.children(PathTree::root).empty());
    EXPECT_EQ(PathTree().nodeCount(), 1);
}

TEST(PathTree, SlashesAndQueriesFoldIntoOneChain) {
    // The first four paths all reduce to the segments a and b, the last four to no segment at all,
    // hence 8 rows at the root and 4 at each of the two nodes. The query has to be cut before
    // splitting at slashes, otherwise "?x=1/y/z" would add nodes below b.
    const PathTree tree = treeOf(paths({"/a/b", "/a/b/", "/a//b", "/a/b?x=1/y/z", "?x=1", "/", "//", ""}));
    expectInvariants(tree);
    ASSERT_EQ(tree.nodeCount(), 3);
    EXPECT_EQ(tree.urlCount(PathTree::root), 8);
    EXPECT_EQ(tree.children(PathTree::root), std::vector<ID>{ID{1}});
    EXPECT_EQ(tree.segment(ID{1}), "a");
    EXPECT_EQ(tree.urlCount(ID{1}), 4);
    EXPECT_EQ(tree.children(ID{1}), std::vector<ID>{ID{2}});
    EXPECT_EQ(tree.segment(ID{2}), "b");
    EXPECT_EQ(tree.path(ID{2}), "/a/b");
    EXPECT_EQ(tree.urlCount(ID{2}), 4);
    EXPECT_EQ(tree.level(ID{2}), 2);
    EXPECT_TRUE(tree.children(ID{2}).empty());
}

TEST(PathTree, MaxDepthStopsDescentButEveryRowCountsAtTheRoot) {
    const std::vector<Row> rows = paths({"/a/b/c", "/a/x/y/z"});
    // With depth 0 no segment becomes a node, yet both rows still count at the root. The -1 below
    // passes through the clamp in Options and gives the same tree.
    const PathTree zero = treeOf(rows, 0);
    EXPECT_EQ(zero.nodeCount(), 1);
    EXPECT_EQ(zero.urlCount(PathTree::root), 2);
    EXPECT_EQ(treeOf(rows, -1).nodeCount(), 1);

    // Rows deeper than the limit count at the last node that is kept: "/a/b/c" at a/b and
    // "/a/x/y/z" at a/x, one each, and both at a.
    const PathTree two = treeOf(rows, 2, 1, Order::segmentAscending);
    expectInvariants(two);
    ASSERT_EQ(two.nodeCount(), 4);  // root, a, a/b, a/x
    EXPECT_EQ(two.path(ID{2}), "/a/b");
    EXPECT_EQ(two.path(ID{3}), "/a/x");
    EXPECT_EQ(two.urlCount(ID{1}), 2);
    EXPECT_EQ(two.urlCount(ID{2}), 1);
}

TEST(PathTree, PruningRenumbersBreadthFirst) {
    // a: 3 rows (b: 2, c: 1), d: 1, e: 2 (f: 2, then g: 1 under f).
    const std::vector<Row> rows = paths({"/a/b", "/a/b", "/a/c", "/d", "/e/f", "/e/f/g"});
    // A minimum of 1 drops nothing: the root plus a, b, c, d, e, f and g make eight nodes.
    const PathTree full = treeOf(rows);
    expectInvariants(full);
    EXPECT_EQ(full.nodeCount(), 8);

    // A minimum of 2 removes c, d and g, which have one row each. The remaining nodes get new ids
    // without gaps, level by level: a (3 rows) before e (2 rows), then their children. Rows of
    // removed nodes stay in the counts of the ancestors, so the root still has 6.
    const PathTree tree = treeOf(rows, 10, 2);
    expectInvariants(tree);
    ASSERT_EQ(tree.nodeCount(), 5);  // root, a, e, a/b, e/f
    EXPECT_EQ(tree.path(ID{1}), "/a");
    EXPECT_EQ(tree.path(ID{2}), "/e");
    EXPECT_EQ(tree.path(ID{3}), "/a/b");
    EXPECT_EQ(tree.path(ID{4}), "/e/f");
    EXPECT_EQ(tree.urlCount(PathTree::root), 6);
    EXPECT_EQ(tree.children(ID{1}), std::vector<ID>{ID{3}});
    EXPECT_EQ(tree.children(ID{2}), std::vector<ID>{ID{4}});
    EXPECT_TRUE(tree.children(ID{4}).empty());
    // Read by id: the root has no parent and stores -1, a and e hang on 0, a/b on 1 and e/f on 2.
    // An old id left over from before pruning would show here.
    EXPECT_EQ(toVector(tree.parentIndex()), (std::vector<std::int32_t>{-1, 0, 0, 1, 2}));
    EXPECT_EQ(toVector(tree.levelOf()), (std::vector<std::int32_t>{0, 1, 1, 2, 2}));
    // Segment texts follow the new numbering in one buffer.
    EXPECT_EQ(std::string(tree.segmentBytes().begin(), tree.segmentBytes().end()), "aebf");
}

TEST(PathTree, ChildOrders) {
    // b and a with 2 rows each, then c with 3, Z and ab with 1.
    const std::vector<Row> rows = paths({"/b", "/b", "/a", "/a", "/c", "/c", "/c", "/Z", "/ab", "/z", "/\xC3\xA4"});
    // Keeps the order in which children() returns them, since that order is what is tested.
    auto segmentsOf = [](const PathTree& tree) {
        std::vector<std::string> out;
        for (const ID c : tree.children(PathTree::root)) out.push_back(tree.segment(c));
        return out;
    };
    // Count decides first: c has 3, then a and b tie at 2 and fall back to segment order, although
    // b was stored first. The single rows follow by byte value: Z (0x5A), ab (0x61), z (0x7A),
    // then the two-byte letter starting with 0xC3. The bytes must compare as unsigned; as signed
    // char, 0xC3 would be negative and come first.
    EXPECT_EQ(segmentsOf(treeOf(rows, 10, 1, Order::urlCountDescending)),
              (std::vector<std::string>{"c", "a", "b", "Z", "ab", "z", "\xC3\xA4"}));
    // Counts play no part here, so c with its three rows moves behind b. A segment that is a
    // prefix of another, such as a of ab, comes first.
    EXPECT_EQ(segmentsOf(treeOf(rows, 10, 1, Order::segmentAscending)),
              (std::vector<std::string>{"Z", "a", "ab", "b", "c", "z", "\xC3\xA4"}));
}

TEST(PathTree, SegmentsOrderNaturally) {
    struct Case {
        const char* name;
        std::string_view a, b;
        bool less;
    };
    // Runs of digits compare by value, so 2 comes before 10 although "1" is the smaller byte. The
    // long pair needs the same, since as text the nines would come last. "a01" and "a1" have equal
    // values, so the bytes decide and 0 beats 1. The equal pair must give false, because a sort
    // needs a strict order.
    for (const Case& c : {Case{"numbers by value", "kategorie-2", "kategorie-10", true},
                          Case{"and not the other way", "kategorie-10", "kategorie-2", false},
                          Case{"long numbers", "p99999999999999999999", "p100000000000000000000", true},
                          Case{"leading zeros, then bytes", "a01", "a1", true},
                          Case{"prefix first", "a", "a1", true},
                          Case{"letters by bytes", "Z", "a", true},
                          Case{"equal", "x1", "x1", false}}) {
        EXPECT_EQ(naturalSegmentLess(c.a, c.b), c.less) << c.name;
    }
    const std::vector<Row> rows = paths({"/kategorie-10", "/kategorie-2", "/kategorie-1", "/kategorie-11"});
    // Each segment has one row, so the descending count order has only ties and must end in the
    // same natural order as the segment order.
    for (const Order order : {Order::urlCountDescending, Order::segmentAscending}) {
        const PathTree tree = treeOf(rows, 10, 1, order);
        std::vector<std::string> segments;
        for (const ID c : tree.children(PathTree::root)) segments.push_back(tree.segment(c));
        EXPECT_EQ(segments, (std::vector<std::string>{"kategorie-1", "kategorie-2", "kategorie-10", "kategorie-11"}));
    }
}

TEST(PathTree, AggregatesPerNode) {
    const URLFlags html = URLFlags::isHTML;
    // The values after the flags are depth, inlinks, response time and words. Both "/a" rows lie
    // below the node, none on it, so its figures come entirely from its descendants.
    const std::vector<Row> rows = {
        {"/a/x", 200, html, 1, 10, 100, 300},
        {"/a/y", 200, html | URLFlags::noindex, 3, 20, 300, 500},
        {"/b", 200, {}, 2, 5, 50, 0},   // a PDF: not indexable
        {"/b", 301, html, 2, 0, 10, 0},
        {"/b", 404, {}, 2, 0, 10, 0},
        {"/b", 503, {}, 2, 0, 10, 0},
        {"/b", 0, {}, 2, 0, 10, 0},      // no response
        {"/b", 101, {}, 2, 0, 10, 0},
        {"/b", -1, {}, 2, 0, 10, 0},     // read as 65535
    };
    const PathTree tree = treeOf(rows);
    expectInvariants(tree);
    // Worked out from the two rows: depth (1 + 3) / 2 = 2, response time (100 + 300) / 2 = 200,
    // words (300 + 500) / 2 = 400, inlinks 10 + 20 = 30. One of the two carries noindex, which
    // gives the ratio 0.5. Depth here is the stored depth of the rows, not the level in the tree.
    const auto a = tree.nodeAt("/a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->urlCount, 2);
    EXPECT_EQ(a->aggregate.status2xx, 2);
    EXPECT_DOUBLE_EQ(a->aggregate.averageDepth, 2.0);
    EXPECT_DOUBLE_EQ(a->aggregate.indexableRatio, 0.5);
    EXPECT_EQ(a->aggregate.inlinkSum, 30);
    EXPECT_DOUBLE_EQ(a->aggregate.averageResponseTimeMS, 200.0);
    EXPECT_DOUBLE_EQ(a->aggregate.averageWordCount, 400.0);

    const auto b = tree.nodeAt("b");
    ASSERT_TRUE(b.has_value());
    // One row in each of the four classes, and three in the last counter: 0, 101 and the -1 that
    // reads as 65535. All seven rows enter the averages, also those without a response: (50 + 6 *
    // 10) / 7. The 200 row is no HTML and the 301 row is no 2xx, so nothing is indexable.
    const PathTree::Aggregate expected{1, 1, 1, 1, 3, 2.0, 0.0, 5, 110.0 / 7.0, 0.0};
    EXPECT_EQ(b->aggregate, expected);
    // Three 2xx rows in the whole tree: both below "/a" and the PDF. Of these only "/a/x" is
    // indexable.
    EXPECT_EQ(tree.aggregate(PathTree::root).status2xx, 3);
    EXPECT_EQ(tree.indexableCounts()[0], 1);
}

TEST(PathTree, RowListedTwiceCountsTwice) {
    const URLStore store = makeStore(paths({"/a", "/b"}));
    // The build follows the index, not the store: entries 0, 0 and 1 count three rows. "/a"
    // therefore has 2 and comes before "/b" with 1.
    const PathTree tree = PathTree::build(store, RowIndex({0, 0, 1}), PathTree::Options(5, 1, Order::urlCountDescending));
    EXPECT_EQ(tree.urlCount(PathTree::root), 3);
    EXPECT_EQ(tree.nodeAt("/a")->urlCount, 2);
    EXPECT_EQ(tree.path(ID{1}), "/a");
}

TEST(PathTree, LookupByPath) {
    const PathTree tree = treeOf(paths({"/a/b", "/a/c", "/x?y", "/bad\xFF"}));
    // Empty segments are skipped in the lookup as in the build, and the leading slash is optional.
    // The comparison covers the whole node, not just its id.
    const auto viaDoubleSlash = tree.nodeAt("a//b");
    const auto viaSlash = tree.nodeAt("/a/b");
    ASSERT_TRUE(viaDoubleSlash.has_value());
    EXPECT_EQ(viaDoubleSlash, viaSlash);
    EXPECT_EQ(viaSlash->path, "/a/b");
    EXPECT_EQ(viaSlash->level, 2);
    // A text without any segment means the root, whether it is empty or made of slashes.
    EXPECT_EQ(tree.nodeAt("/")->id, PathTree::root);
    EXPECT_EQ(tree.nodeAt("")->id, PathTree::root);
    EXPECT_EQ(tree.nodeAt("///")->id, PathTree::root);
    // A path that leaves the tree gives nothing, not the nearest ancestor. This holds for an
    // unknown sibling as well as for a step below a leaf.
    EXPECT_FALSE(tree.nodeAt("/a/q").has_value());
    EXPECT_FALSE(tree.nodeAt("/a/b/c").has_value());
    // The lookup does not cut at "?": the stored node is "x".
    EXPECT_TRUE(tree.nodeAt("/x").has_value());
    EXPECT_FALSE(tree.nodeAt("/x?y").has_value());
    // Ill-formed bytes read as U+FFFD, and the lookup matches that text.
    const auto bad = tree.nodeAt("/bad\xEF\xBF\xBD");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->segment, "bad\xEF\xBF\xBD");
}

TEST(PathTree, NodeAndOutline) {
    const PathTree tree = treeOf(paths({"/a/b/c", "/a/d", "/e"}));
    expectInvariants(tree);
    // "/a" has two rows and "/e" one, so a gets id 1 in the default count order.
    const PathTree::Node a = tree.node(ID{1});
    EXPECT_EQ(a.segment, "a");
    EXPECT_EQ(a.path, "/a");
    EXPECT_EQ(a.level, 1);
    EXPECT_EQ(a.urlCount, 2);
    EXPECT_EQ(a.children.size(), 2u);

    // The depth counts levels below the starting node. At 0 the node itself still comes with its
    // full count; only its children are left out.
    const PathTree::Outline leaf = tree.outline(PathTree::root, 0);
    EXPECT_TRUE(leaf.children.empty());
    EXPECT_EQ(leaf.urlCount, 3);

    const PathTree::Outline one = tree.outline(PathTree::root, 1);
    ASSERT_EQ(one.children.size(), 2u);
    EXPECT_EQ(one.children[0].path, "/a");
    EXPECT_TRUE(one.children[0].children.empty());

    // A depth beyond the end of the subtree is fine and returns all of it. b and d have one row
    // each, so segment order puts b first.
    const PathTree::Outline all = tree.outline(ID{1}, 5);
    EXPECT_EQ(all.id, ID{1});
    ASSERT_EQ(all.children.size(), 2u);
    EXPECT_EQ(all.children[0].path, "/a/b");
    ASSERT_EQ(all.children[0].children.size(), 1u);
    EXPECT_EQ(all.children[0].children[0].path, "/a/b/c");
    EXPECT_EQ(all.children[0].children[0].aggregate, tree.aggregate(tree.nodeAt("/a/b/c")->id));
    EXPECT_EQ(all.children[1].path, "/a/d");
}

TEST(PathTree, ForeignNodeIDsAreRefused) {
    // The tree has the ids 0 and 1, so 2 is the first one past the end. Negative ids are refused
    // as well.
    const PathTree tree = treeOf(paths({"/a"}));
    EXPECT_THROW(tree.node(ID{2}), std::out_of_range);
    EXPECT_THROW(tree.urlCount(ID{-1}), std::out_of_range);
    EXPECT_THROW(tree.outline(ID{9}, 1), std::out_of_range);
}


TEST(PathTree, LargeTreesMatchAPlainCountOfPathPrefixes) {
    // Thousands of nodes from few rows (far more than the rows suggest), one chain deeper than
    // the first lookup table holds, siblings sharing long prefixes, equal segments under
    // different parents, and rows revisiting nodes made many rows earlier.
    std::vector<Row> rows;
    std::string deep;
    // 1500 segments from d0 to d6 in turn, so the same segment keeps coming back under different
    // parents. A lookup that went by the text alone would merge them.
    for (int i = 0; i < 1500; ++i) deep += "/d" + std::to_string(i % 7);
    rows.push_back(Row{deep});
    for (int i = 0; i < 400; ++i) {
        rows.push_back(Row{"/shared-prefix-segment-" + std::to_string(i % 150) + "/leaf"});
        // 7919 shares no factor with 1000, so the 400 values of i give 400 different segments in
        // scattered order. The query differs per row but is cut and must add no node.
        rows.push_back(Row{"/x/shared-prefix-segment-" + std::to_string(i * 7919 % 1000) + "?q=" + std::to_string(i)});
    }
    // Each segment takes three bytes, so 900 bytes are 300 whole segments and the fork leaves the
    // chain at level 300, long after that chain was built.
    rows.push_back(Row{deep.substr(0, 900) + "/fork"});
    std::map<std::string, std::int64_t> expected{{"/", 0}};
    for (const Row& row : rows) {
        ++expected["/"];
        std::string prefix;
        const std::string path = row.path.substr(0, row.path.find('?'));
        // Takes one segment per turn and counts every prefix once. The break is needed: without a
        // further slash find returns npos, and npos + 1 wraps to 0 and would start over. The loop
        // handles no empty segments, which is enough because the rows above have none.
        for (std::size_t at = 1; at <= path.size(); at = path.find('/', at) + 1) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            prefix += "/" + path.substr(at, end - at);
            ++expected[prefix];
            if (end == path.size()) break;
        }
    }
    for (const Order order : {Order::urlCountDescending, Order::segmentAscending}) {
        // 2000 lies above the 1500 levels of the chain, so nothing is cut and nothing is pruned.
        // Otherwise the plain count would not be comparable.
        const PathTree tree = treeOf(rows, 2000, 1, order);
        expectInvariants(tree);
        ASSERT_EQ(tree.nodeCount(), static_cast<std::int64_t>(expected.size()));
        std::map<std::string, std::int64_t> actual;
        // Two nodes with the same path would overwrite each other here, but then the map would be
        // smaller than the node count checked above.
        for (std::int32_t i = 0; i < tree.nodeCount(); ++i) actual[tree.path(ID{i})] = tree.urlCount(ID{i});
        EXPECT_EQ(actual, expected);
        for (std::int32_t i = 0; i < tree.nodeCount(); ++i) {
            const std::vector<ID> children = tree.children(ID{i});
            for (std::size_t c = 1; c < children.size(); ++c) {
                const std::string before = tree.segment(children[c - 1]);
                const std::string after = tree.segment(children[c]);
                // Siblings never share a segment, so neighbours must be strictly ordered. In count
                // order that applies only to ties; elsewhere the count has to fall.
                if (order == Order::segmentAscending || tree.urlCount(children[c - 1]) == tree.urlCount(children[c])) {
                    EXPECT_TRUE(naturalSegmentLess(before, after)) << before << " " << after;
                } else {
                    EXPECT_GT(tree.urlCount(children[c - 1]), tree.urlCount(children[c]));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessel::store
