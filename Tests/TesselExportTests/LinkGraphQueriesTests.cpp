/*
 * Tests the questions the reports ask of a link graph: anchor texts grouped by their normalized
 * form, images without alt text, the links into a page, and link scores. A small builder collects
 * edges and then hands the graph out either indexed for a number of rows or as it stands. That
 * difference matters, since links into a page are found only through the index, while anchor
 * groups must come out the same with a full, partial or absent one.
 */
#include <algorithm>

#include "ReportTestSupport.h"
#include "TesselExport/LinkGraphProviding.h"

namespace tessel::exporting {
namespace {

using store::LinkGraph;
using store::URLID;
using Kind = LinkGraph::Kind;

// Lets a test write its edges as one chain, since edge() returns the builder itself. The graph
// handed out is a reference to the member, valid only while the builder lives.
class Graph {
public:
    Graph() : graph_(LinkGraph::Mode::full) {}
    Graph& edge(std::uint32_t from, std::uint32_t to, std::optional<std::string_view> anchor, Kind kind = Kind::anchor,
                LinkGraph::RelFlags rel = {}) {
        graph_.addEdge(URLID{from}, URLID{to}, anchor, kind, rel);
        return *this;
    }
    // The count says how many target rows the index covers. Edges to rows at or past it stay in
    // the graph but cannot be looked up by target. The tests add all their edges before calling
    // this.
    const LinkGraph& indexed(std::int64_t rows) {
        graph_.finalizeIndex(rows);
        return graph_;
    }
    const LinkGraph& unindexed() const { return graph_; }

private:
    LinkGraph graph_;
};

// Turns ids into plain numbers so that whole target lists can be compared with a literal vector.
std::vector<std::uint32_t> raw(const std::vector<URLID>& ids) {
    std::vector<std::uint32_t> out;
    for (URLID id : ids) out.push_back(id.rawValue);
    return out;
}

TEST(LinkGraphQueries, NormalizeAnchor) {
    // Runs of white space, Unicode kinds included, become one space and vanish at both ends;
    // letters beyond ASCII are lowered too, with "ẞ" becoming "ß" and not "ss". Some literals are
    // split before "bar" because a hex escape takes as many hex digits as follow, so "b" and "a"
    // would otherwise join the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"Foo  Bar", "foo bar"},
        {" foo bar", "foo bar"},
        {"FOO\tbar", "foo bar"},
        {"foo\xC2\xA0" "bar", "foo bar"},          // no-break space
        {"foo\xE2\x80\xA8" "bar\n", "foo bar"},    // line separator, line feed
        {"ÄRGER ẞ", "ärger ß"},
        {" \t\xC2\xA0", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(LinkGraphQueries::normalizeAnchor(text), expected) << text;
}

TEST(LinkGraphQueries, AnchorGroupsCountEdgesAndListDistinctTargets) {
    Graph g;
    // Four spellings of one text, two of them leading to row 3 and two to row 2: one group with 4
    // occurrences but only 2 distinct targets.
    g.edge(0, 3, "Foo  Bar").edge(1, 2, " foo bar").edge(2, 3, "FOO\tbar").edge(4, 2, "foo\xC2\xA0" "bar");
    g.edge(0, 1, "Alpha").edge(2, 1, "alpha").edge(3, 1, "single");
    // Empty, blank and absent anchor texts form no group, not even one with an empty name.
    g.edge(0, 1, "").edge(0, 2, "   ").edge(0, 2, std::nullopt);
    // Same text, but not anchor links. If these kinds counted, "foo bar" would have 6 occurrences
    // and row 1 among its targets.
    g.edge(0, 1, "foo bar", Kind::canonical).edge(0, 1, "foo bar", Kind::image);
    const LinkGraphQueries queries(g.indexed(5));
    // The minimum is on occurrences, not targets: "alpha" stays with 2 links to a single page, and
    // "single" drops out with 1. The groups come ordered by text, so "alpha" precedes "foo bar"
    // although it is rarer.
    const auto groups = queries.anchorTextGroups(2);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].normalizedText, "alpha");
    EXPECT_EQ(groups[0].occurrences, 2);
    EXPECT_EQ(raw(groups[0].targets), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(groups[1].normalizedText, "foo bar");
    EXPECT_EQ(groups[1].occurrences, 4);
    EXPECT_EQ(raw(groups[1].targets), (std::vector<std::uint32_t>{2, 3}));

    const auto all = queries.anchorTextGroups(1);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].normalizedText, "single");
    EXPECT_EQ(all[2].occurrences, 1);
}

TEST(LinkGraphQueries, AnchorGroupsAreTheSameWhateverTheIndexHolds) {
    // Indexing changes the graph, so each of the three states needs a fresh copy of the same
    // edges.
    auto build = [] {
        Graph g;
        g.edge(4, 3, "x").edge(0, 1, "x").edge(2, 3, "X").edge(1, 0, "x").edge(3, 1, "x ").edge(0, 4, "y").edge(1, 4, "y");
        return g;
    };
    Graph unindexed = build();
    const auto expected = LinkGraphQueries(unindexed.unindexed()).anchorTextGroups(1);
    ASSERT_EQ(expected.size(), 2u);
    // The edges for "x" name the targets 3, 1, 3, 0 and 1 in that order. The result is ascending
    // without repeats, while the occurrences still count all five.
    EXPECT_EQ(raw(expected[0].targets), (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(expected[0].occurrences, 5);
    EXPECT_EQ(raw(expected[1].targets), (std::vector<std::uint32_t>{4}));
    Graph full = build();
    EXPECT_EQ(LinkGraphQueries(full.indexed(5)).anchorTextGroups(1), expected);
    Graph partly = build();
    EXPECT_EQ(LinkGraphQueries(partly.indexed(2)).anchorTextGroups(1), expected) << "targets 3 and 4 are not indexed";
}

// Groups large enough to be freed of repeats through a bitmap over the rows, beside ones that
// are sorted: each lists every distinct target once, ascending, whichever way it goes.
TEST(LinkGraphQueries, LargeAnchorGroupsListDistinctTargetsAscending) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> targets;
    };
    std::vector<Case> cases(4);
    cases[0].text = "mehr";  // repeats in scattered order, over 2,048 rows
    // 7919 is odd and so shares no factor with 2048: the first 2048 steps hit every row once, out
    // of order, and the remaining 952 are repeats.
    for (std::uint32_t i = 0; i < 3000; ++i) cases[0].targets.push_back((i * 7919u) % 2048u);
    cases[1].text = "hier";  // the bitmap's word edges, each several times, after "mehr" filled it
    for (std::uint32_t i = 0; i < 1500; ++i) {
        // Stepping by 5 through eight entries visits them all, in the order 0, 5, 2, 7, 4, 1, 6,
        // 3, so neighbouring edges seldom come in ascending order.
        const std::uint32_t edges[] = {0, 63, 64, 127, 128, 1023, 1024, 2047};
        cases[1].targets.push_back(edges[(i * 5u) % 8u]);
    }
    cases[2].text = "weiter";  // large, but one target far out: sorted instead
    // Counts down from 1199 to 600 twice, giving 600 distinct targets in descending order before
    // the distant one is added.
    for (std::uint32_t i = 0; i < 1200; ++i) cases[2].targets.push_back(1199u - i % 600u);
    cases[2].targets.push_back(4'000'000);
    cases[3].text = "klein";  // below the bitmap's size
    for (std::uint32_t t : {9u, 3u, 9u, 1u}) cases[3].targets.push_back(t);

    Graph g;
    for (const Case& c : cases) {
        // The sources merely cycle through rows 0 to 6; a group depends on texts and targets
        // alone.
        for (std::size_t i = 0; i < c.targets.size(); ++i) g.edge(static_cast<std::uint32_t>(i % 7), c.targets[i], c.text);
    }
    // The index covers the 2048 rows of "mehr" but not target 4,000,000, which must still appear
    // in its group.
    const auto groups = LinkGraphQueries(g.indexed(2048)).anchorTextGroups(1);
    ASSERT_EQ(groups.size(), cases.size());
    for (const Case& c : cases) {
        // Looked up by text because the groups are not in the order of the cases.
        const auto group = std::ranges::find(groups, c.text, &AnchorTextGroup::normalizedText);
        ASSERT_NE(group, groups.end()) << c.text;
        std::vector<std::uint32_t> expected = c.targets;
        std::ranges::sort(expected);
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(raw(group->targets), expected) << c.text;
        EXPECT_EQ(group->occurrences, static_cast<std::int64_t>(c.targets.size())) << c.text;
    }
}

TEST(LinkGraphQueries, ImagesWithoutAltText) {
    // Only empty and absent texts count as missing. The single space on the link from 0 to 2
    // passes as alt text, and the empty anchor link is no image, so two edges remain.
    Graph g;
    g.edge(0, 1, "", Kind::image).edge(0, 2, " ", Kind::image).edge(1, 2, std::nullopt, Kind::image);
    g.edge(1, 2, "Logo", Kind::image).edge(0, 1, "", Kind::anchor);
    const LinkGraphQueries queries(g.indexed(3));
    const auto edges = queries.imageEdgesWithoutAltText();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0], (LinkEdge{URLID{0}, URLID{1}, "", Kind::image, {}}));
    EXPECT_EQ(edges[1].from, URLID{1});
}

TEST(LinkGraphQueries, InlinkEdges) {
    Graph g;
    g.edge(0, 2, "eins").edge(1, 2, "zwei", Kind::anchor, LinkGraph::RelFlags::nofollow).edge(2, 0, "drei");
    // Has to run before indexed() below, which changes the same graph. Without an index the answer
    // is an empty list, not a scan of all edges.
    EXPECT_TRUE(LinkGraphQueries(g.unindexed()).inlinkEdges(URLID{2}).empty()) << "not indexed";
    const LinkGraphQueries queries(g.indexed(3));
    const auto edges = queries.inlinkEdges(URLID{2});
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0], (LinkEdge{URLID{0}, URLID{2}, "eins", Kind::anchor, {}}));
    EXPECT_EQ(edges[1], (LinkEdge{URLID{1}, URLID{2}, "zwei", Kind::anchor, LinkGraph::RelFlags::nofollow}));
    EXPECT_TRUE(queries.inlinkEdges(URLID{1}).empty());
    // Row 3 is the first one past the three indexed, so it checks the exact bound.
    EXPECT_TRUE(queries.inlinkEdges(URLID{3}).empty()) << "beyond the row count";
    EXPECT_TRUE(queries.inlinkEdges(URLID::none).empty());
    EXPECT_TRUE(queries.hasEdges());
}

// The per-edge reads the reports list by give what inlinkEdges gives, a damaged anchor text
// made valid the same way, whatever the reused text held before.
TEST(LinkGraphQueries, InlinkReadsByPlaceMatchTheEdges) {
    for (const bool indexed : {false, true}) {
        Graph g;
        // The byte C3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. An absent and
        // an empty text are among the edges as well.
        g.edge(0, 2, "eins").edge(1, 2, std::nullopt).edge(3, 2, "kaputt \xC3(").edge(2, 0, "ein langer Ankertext, der");
        g.edge(3, 0, "");
        const LinkGraphQueries queries(indexed ? g.indexed(4) : g.unindexed());
        for (const URLID to : {URLID{0}, URLID{1}, URLID{2}, URLID{3}, URLID{7}, URLID::none}) {
            const auto edges = queries.inlinkEdges(to);
            ASSERT_EQ(queries.inlinkCount(to), edges.size()) << to.rawValue;
            // Prefilled with a longer text and then reused for each link to this target, so
            // anything left over from an earlier read would show in the comparison.
            std::string anchor = "vorher belegt, länger als ein kurzer Text";
            for (std::size_t k = 0; k < edges.size(); ++k) {
                EXPECT_EQ(queries.inlinkSource(to, k), edges[k].from) << to.rawValue << " " << k;
                queries.inlinkAnchor(to, k, anchor);
                EXPECT_EQ(anchor, edges[k].anchorText) << to.rawValue << " " << k;
            }
        }
    }
}

TEST(LinkGraphQueries, EmptyGraphAndScores) {
    Graph empty;
    const LinkGraphQueries none(empty.indexed(2));
    EXPECT_FALSE(none.hasEdges());
    EXPECT_TRUE(none.anchorTextGroups(1).empty());
    EXPECT_TRUE(none.imageEdgesWithoutAltText().empty());

    Graph g;
    g.edge(0, 1, "a").edge(1, 0, "b").edge(2, 0, "c", Kind::anchor, LinkGraph::RelFlags::nofollow);
    const LinkGraph& graph = g.indexed(3);
    // The query takes no settings of its own, so this pins the ones it uses: changing them there
    // makes the results differ here.
    EXPECT_EQ(LinkGraphQueries(graph).internalLinkScores(),
              store::InternalLinkScore::compute(graph, {0.85, 50, 1e-6, false}));
}

}  // namespace
}  // namespace tessel::exporting
