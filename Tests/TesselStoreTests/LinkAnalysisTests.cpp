/*
 * Tests two analyses that read a finished link graph: InternalLinkScore, which spreads a score
 * along links until it settles, and LinkMap, which groups rows into nodes and counts the links
 * between them. graphOf and storeOf turn short literal tables into a graph and a store, and
 * expected values are either written out or recomputed here by a plain loop. The graph and the
 * store are built independently: the inlink counts a LinkMap ranks pages by come from the store
 * and need not agree with the edges of the graph.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "TesselStore/InternalLinkScore.h"
#include "TesselStore/LinkGraph.h"
#include "TesselStore/LinkMap.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

using namespace tessel::store;
using Kind = LinkGraph::Kind;
using Rel = LinkGraph::RelFlags;
using Grouping = LinkMap::Grouping;

namespace {

// ---------------------------------------------------------------- internal link score

struct E {
    std::uint32_t from, to;
    Rel rel = Rel();
    Kind kind = Kind::anchor;
};

// Adds all edges before indexing. The row count is given separately and not taken from the edges,
// so tests can pass edges whose ends lie beyond it.
LinkGraph graphOf(LinkGraph::Mode mode, std::int64_t rows, const std::vector<E>& edges) {
    LinkGraph g(mode);
    for (const E& e : edges) g.addEdge(URLID{e.from}, URLID{e.to}, std::nullopt, e.kind, e.rel);
    g.finalizeIndex(rows);
    return g;
}

// The argument order differs from the order in the struct: followsNofollow comes before epsilon
// here but last there. The damping factor is fixed at 0.85, and the hand-written iterations below
// repeat that number.
InternalLinkScore::Options opts(std::int64_t maxIterations = 50, bool followsNofollow = false, double epsilon = 1e-6) {
    return {0.85, maxIterations, epsilon, followsNofollow};
}

TEST(InternalLinkScore, EdgeCases) {
    struct Case {
        const char* name;
        LinkGraph::Mode mode;
        std::int64_t rows;
        std::vector<E> edges;
        InternalLinkScore::Options options;
        std::vector<double> scores;
        std::int64_t iterations;
        bool converged;
    };
    const auto full = LinkGraph::Mode::full;
    const auto counted = LinkGraph::Mode::counted;
    // The value 0.2875 comes from one step over two rows that start at 0.5. Row 1 has no outlinks,
    // so its 0.5 is spread over both rows: 0.5 x 0.85 / 2 + 0.15 / 2 = 0.2875. Row 1 also receives
    // 0.5 x 0.85 = 0.425 from row 0, which makes 0.7125. In the last case two links carry 0.2125
    // each and give the same sum. A start that does not change has delta 0 and converges in step
    // 1.
    const Case cases[] = {
        {"never indexed", full, 0, {}, opts(), {}, 0, true},
        {"counted graph has no edges", counted, 4, {{0, 1}, {1, 2}, {2, 3}}, opts(), {0.25, 0.25, 0.25, 0.25}, 1, true},
        {"self link", full, 1, {{0, 0}}, opts(), {1.0}, 1, true},
        {"nofollow not followed: both dangling", full, 2, {{0, 1, Rel::nofollow}}, opts(), {0.5, 0.5}, 1, true},
        // Followed: row 0 passes 0.5 x 0.85 to row 1; row 1 is dangling.
        {"nofollow followed", full, 2, {{0, 1, Rel::nofollow}}, opts(1, true), {0.2875, 0.7125}, 1, false},
        {"maxIterations 0", full, 3, {{0, 1}}, opts(0), {1.0 / 3, 1.0 / 3, 1.0 / 3}, 0, false},
        {"maxIterations negative", full, 2, {{0, 1}}, opts(-4), {0.5, 0.5}, 0, false},
        {"target beyond rowCount ignored", full, 2, {{0, 5}}, opts(), {0.5, 0.5}, 1, true},
        {"source beyond rowCount ignored", full, 2, {{7, 1}}, opts(), {0.5, 0.5}, 1, true},
        // Convergence is tested before the cap: a cap of 1 still reports converged.
        {"converged at the cap", counted, 2, {}, opts(1), {0.5, 0.5}, 1, true},
        // "epsilon > delta" is strict: delta 0 with epsilon 0 never converges.
        {"epsilon 0 never converges", full, 1, {{0, 0}}, opts(3, false, 0.0), {1.0}, 3, false},
        // Other kinds count as links too; duplicates count each time.
        {"every kind and duplicates count", full, 2, {{0, 1, Rel(), Kind::image}, {0, 1, Rel(), Kind::canonical}},
         opts(1), {0.2875, 0.7125}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkGraph g = graphOf(c.mode, c.rows, c.edges);
        const auto r = InternalLinkScore::compute(g, c.options);
        // Stops the test before the loop indexes r.scores by the expected size; for the graph with
        // no rows both lists are empty.
        ASSERT_EQ(r.scores.size(), c.scores.size());
        for (std::size_t i = 0; i < c.scores.size(); ++i) EXPECT_NEAR(r.scores[i], c.scores[i], 1e-12) << i;
        EXPECT_EQ(r.iterations, c.iterations);
        EXPECT_EQ(r.converged, c.converged);
    }
}

TEST(InternalLinkScore, ScoresFormADistributionAndMatchAPlainIteration) {
    // A small web with a hub, a chain, a dangling row and a nofollow-only row.
    const std::vector<E> edges = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 4}, {4, 0},
                                  {4, 4}, {5, 0, Rel::nofollow}, {1, 2}, {2, 1}, {3, 0}};
    const LinkGraph g = graphOf(LinkGraph::Mode::full, 7, edges);
    const auto r = InternalLinkScore::compute(g, opts());
    ASSERT_EQ(r.scores.size(), 7u);
    EXPECT_TRUE(r.converged);
    // Guards against a comparison that proves little: after very few steps, a wrong iteration
    // could still be close to the right one.
    EXPECT_GT(r.iterations, 5);
    // Rows without outlinks hand their score to all rows evenly, so no score is lost and the sum
    // stays 1. Dropping that share would make the sum shrink with each step.
    EXPECT_NEAR(std::accumulate(r.scores.begin(), r.scores.end(), 0.0), 1.0, 1e-9);

    // The textbook iteration, written out directly.
    const int n = 7;
    std::vector<double> cur(n, 1.0 / n), deg(n, 0);
    // A nofollow link is left out of the divisor as well as the sum. Row 5, whose only link is
    // nofollow, therefore counts as a row without outlinks.
    for (const E& e : edges) if (!e.rel.contains(Rel::nofollow)) deg[e.from] += 1;
    // Runs exactly as many steps as the tested code reports, so the two results are compared at
    // the same step and not merely near the same limit.
    for (std::int64_t it = 0; it < r.iterations; ++it) {
        double dangling = 0;
        for (int i = 0; i < n; ++i) if (deg[i] == 0) dangling += cur[i];
        std::vector<double> nxt(n, dangling * 0.85 / n + 0.15 / n);
        for (const E& e : edges) if (!e.rel.contains(Rel::nofollow)) nxt[e.to] += cur[e.from] * 0.85 / deg[e.from];
        cur = nxt;
    }
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(r.scores[i], cur[i]) << i;
    // The hub ranks first; the dangling row 6 and the nofollow-only row 5 get only the base.
    EXPECT_EQ(std::max_element(r.scores.begin(), r.scores.end()) - r.scores.begin(), 0);
    // Neither row is the target of a link, so both get only the share that goes to every row, and
    // their scores must agree.
    EXPECT_DOUBLE_EQ(r.scores[5], r.scores[6]);
}

// The scores equal, bit for bit, an iteration that adds each edge's share to its target in
// edge order: targets whose edges interleave, repeat, loop, point past the rows or are
// nofollow, rows without inlinks, with nofollow followed and not, converging and stopped early.
TEST(InternalLinkScore, SumsInEdgeOrderExactly) {
    const int n = 40;
    std::vector<E> edges;
    // A fixed start value gives the same 400 edges in each run. The generator relies on unsigned
    // arithmetic wrapping at 32 bits, and the shift drops the low bits, which repeat after short
    // periods in generators of this kind.
    std::uint32_t x = 12345;
    const auto next = [&] {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % 1000u;
    };
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t from = next() % (n + 2);  // a few past the last row
        // Rows 0..2 are linked often, the last three rows never.
        const std::uint32_t pick = next() % 10;
        // One draw in ten gives target 41, which is past the last row 39. Two in ten give rows 0
        // to 2, and the rest give rows 0 to 36, so rows 37 to 39 never receive a link. The order
        // of the draws is part of the test data: an extra call to next would change all later
        // edges.
        const std::uint32_t to = pick == 0 ? n + 1 : pick < 3 ? next() % 3 : next() % (n - 3);
        edges.push_back({from, to, next() % 9 == 0 ? Rel::nofollow : Rel()});
    }
    // The runs cover the default options, nofollow links followed, a stop after three steps, and
    // an epsilon of 0 with up to 200 steps.
    for (const auto& options : {opts(), opts(50, true), opts(3), opts(200, false, 0.0)}) {
        const LinkGraph g = graphOf(LinkGraph::Mode::full, n, edges);
        const auto r = InternalLinkScore::compute(g, options);
        std::vector<double> cur(n, 1.0 / n), deg(n, 0);
        // An edge that fails this test is missing from both the divisor and the sums. If it
        // counted only in the divisor, part of its source's score would vanish.
        const auto carries = [&](const E& e) {
            return e.from < n && e.to < n && (options.followsNofollow || !e.rel.contains(Rel::nofollow));
        };
        for (const E& e : edges) if (carries(e)) deg[e.from] += 1;
        for (std::int64_t it = 0; it < r.iterations; ++it) {
            double dangling = 0;
            for (int i = 0; i < n; ++i) if (deg[i] == 0) dangling += cur[i];
            // Written as 1.0 - 0.85 on purpose: in floating point the result differs from the
            // literal 0.15 in the last bits, and the scores are compared for exact equality below.
            // The order of the operations matters for the same reason.
            std::vector<double> nxt(n, dangling * 0.85 / n + (1.0 - 0.85) / n);
            for (const E& e : edges) if (carries(e)) nxt[e.to] += cur[e.from] * 0.85 / deg[e.from];
            cur = nxt;
        }
        ASSERT_EQ(r.scores.size(), std::size_t{n});
        EXPECT_GT(r.iterations, 2);
        for (int i = 0; i < n; ++i) EXPECT_EQ(r.scores[i], cur[i]) << i << " of " << r.iterations;
    }
}

TEST(InternalLinkScore, Normalized) {
    struct Case {
        std::vector<double> scores, normalized;
    };
    // Each score is divided by the largest one: with a maximum of 0.5, 0.2 becomes 0.4 and 0.3
    // becomes 0.6. If all scores are zero they stay zero instead of being divided by zero, and an
    // empty list stays empty.
    const Case cases[] = {
        {{0.2, 0.5, 0.3}, {0.4, 1.0, 0.6}},
        {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {{}, {}},
        {{0.25}, {1.0}},
    };
    for (const Case& c : cases) {
        InternalLinkScore::Result r{c.scores, 1, true};
        const auto got = r.normalized();
        ASSERT_EQ(got.size(), c.normalized.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.normalized[i]);
    }
}

// ---------------------------------------------------------------- link map

struct Row {
    std::string path;
    std::int16_t status = 200;
    URLFlags flags = URLFlags::isHTML;
    std::uint32_t inlinks = 0;
};

URLStore storeOf(const std::vector<Row>& rows) {
    URLStore store;
    std::uint64_t hash = 1;
    for (const Row& r : rows) {
        URLStore::Incoming in;
        // The hashes simply count up from 1, so each row has its own, whatever its path. Row
        // numbers follow the order of the list, which lets tests name rows by position.
        in.urlHash = hash++;
        in.host = "www.example.com";
        in.path = r.path;
        in.statusCode = r.status;
        in.flags = r.flags;
        const URLID id = store.append(in);
        store.setLinkCounts(id, r.inlinks, 0);
    }
    return store;
}

RowIndex allRows(const URLStore& s) { return RowIndex::identityUpTo(s.count()); }

LinkMap::Options sections(std::int64_t depth, std::int64_t maxNodes = 100) { return {Grouping::sections(depth), maxNodes}; }
LinkMap::Options pages(std::int64_t maxNodes = 100) { return {Grouping::pages(), maxNodes}; }

// Keeps the order of the nodes, so comparing the result also checks how they are ranked.
std::vector<std::string> labels(const LinkMap& m) {
    std::vector<std::string> out;
    for (const auto& n : m.nodes) out.push_back(n.label);
    return out;
}

TEST(LinkMap, EmptyMapsKeepTheRequestedGrouping) {
    const URLStore empty;
    const URLStore some = storeOf({{"/a"}, {"/b"}});
    const LinkGraph g = graphOf(LinkGraph::Mode::full, 2, {{0, 1}});
    struct Case {
        const URLStore* store;
        LinkMap::Options options;
    };
    // Covers an empty store as well as a node limit of zero or below. In the latter cases two rows
    // are left out, yet the omitted counts stay 0, because the map is returned empty and not as a
    // shortened one.
    const Case cases[] = {{&empty, pages(5)}, {&empty, sections(3)}, {&some, sections(2, 0)}, {&some, pages(-1)}};
    for (const Case& c : cases) {
        const LinkMap m = LinkMap::build(*c.store, allRows(*c.store), g, c.options);
        EXPECT_TRUE(m.isEmpty());
        EXPECT_TRUE(m.edges.empty());
        EXPECT_EQ(m.grouping, c.options.grouping);
        EXPECT_EQ(m.omittedNodes, 0);
        EXPECT_EQ(m.omittedURLs, 0);
    }
    const LinkMap fresh;
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(fresh.grouping, Grouping::sections(1));
}

TEST(LinkMap, SectionKeys) {
    struct Case {
        std::string path;
        std::int64_t depth;
        std::string label;
    };
    // The query is cut off first, so slashes behind the "?" do not count. Then the path is cut
    // after the requested number of non-empty segments: "/produkte//schuhe//" at depth 2 keeps its
    // inner double slash but loses the trailing ones. Depths below 1 act as 1, an empty key is
    // labelled "/", and a byte that is not valid UTF-8 shows as the replacement character EF BF
    // BD.
    const Case cases[] = {
        {"/produkte/schuhe?farbe=rot", 1, "/produkte"},
        {"/produkte", 1, "/produkte"},
        {"/produkte/", 1, "/produkte"},
        {"/", 1, "/"},
        {"", 1, "/"},
        {"?seite=2", 1, "/"},
        {"///", 1, "/"},
        {"/produkte/schuhe/rot", 2, "/produkte/schuhe"},
        {"/produkte/", 2, "/produkte"},
        {"/produkte//schuhe//", 2, "/produkte//schuhe"},
        {"//doppelt/x", 1, "//doppelt"},
        {"/a/b?x=/c/d", 5, "/a/b"},
        {"/a/b/c", 0, "/a"},
        {"/a/b/c", -3, "/a"},
        {"ohne-schraegstrich/x", 1, "ohne-schraegstrich"},
        {"/caf\xC3\xA9/x", 1, "/caf\xC3\xA9"},
        {"/bad\xFF/x", 1, "/bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " depth " + std::to_string(c.depth));
        const URLStore s = storeOf({{c.path}});
        const LinkMap m = LinkMap::build(s, allRows(s), LinkGraph(LinkGraph::Mode::full), sections(c.depth));
        ASSERT_EQ(m.nodes.size(), 1u);
        EXPECT_EQ(m.nodes[0].label, c.label);
        // The requested depth is reported unchanged, even when grouping used depth 1.
        EXPECT_EQ(m.grouping, Grouping::sections(c.depth));
    }
}

TEST(LinkMap, KeysAreBytesNotLabels) {
    // "/" and the empty key both read "/", but are different sections; an empty path and a bare
    // query share the empty key.
    const URLStore s = storeOf({{"/"}, {""}, {"?seite=2"}, {"/x?b"}, {"/x/"}});
    const LinkMap m = LinkMap::build(s, allRows(s), LinkGraph(LinkGraph::Mode::full), sections(1));
    ASSERT_EQ(m.nodes.size(), 3u);
    // Ties of two rows: first appearance first.
    EXPECT_EQ(labels(m), (std::vector<std::string>{"/", "/x", "/"}));
    // Rows 1 and 2 share the empty key and rows 3 and 4 share "/x", so each of these has two rows,
    // while "/" has only row 0 and comes last. Nodes 0 and 2 have the same label, and only the
    // representative tells them apart.
    EXPECT_EQ(m.nodes[0].representative, URLID{1});
    EXPECT_EQ(m.nodes[1].representative, URLID{3});
    EXPECT_EQ(m.nodes[2].representative, URLID{0});
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(m.nodes[static_cast<std::size_t>(i)].id, i);
}

TEST(LinkMap, TenSectionsUnderMaxNodesFour) {
    // Section i gets counts[i] rows; rows are interleaved so first appearance is s0, s1, ...
    const std::vector<int> counts = {3, 5, 1, 5, 2, 7, 1, 1, 4, 2};
    std::vector<Row> rows;
    std::vector<int> sectionOfRow;
    // Seven rounds match the largest count. In round 0 each section adds a row, so rows 0 to 9 are
    // the first pages of s0 to s9; later rounds skip sections that already have all their rows.
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 10; ++i) {
            if (round < counts[i]) {
                rows.push_back({"/s" + std::to_string(i) + "/p" + std::to_string(round)});
                sectionOfRow.push_back(i);
            }
        }
    }
    // Rows of s0 are not HTML, one row of s5 is noindex, one of s1 answered 404.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (sectionOfRow[r] == 0) rows[r].flags = URLFlags();
    }
    // Finds the row with index nth, counted from 0, within a section. The decrement stands behind
    // the && and so happens only for rows of that section: firstOf(5, 1) is the second row of s5.
    // A section with too few rows would yield 0, which is a real row, so callers must stay within
    // counts.
    auto firstOf = [&](int section, int nth = 0) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (sectionOfRow[r] == section && nth-- == 0) return static_cast<std::uint32_t>(r);
        }
        return 0u;
    };
    rows[firstOf(5, 1)].flags = URLFlags::isHTML | URLFlags::noindex;
    rows[firstOf(1, 2)].status = 404;
    const URLStore s = storeOf(rows);

    // Links: s5 -> s1 twice, s1 -> s5 once, s3 -> s8, inside s5, and to and from dropped s0, s2.
    const std::vector<E> edges = {
        {firstOf(5), firstOf(1)}, {firstOf(5, 2), firstOf(1, 1)}, {firstOf(1), firstOf(5)},
        {firstOf(3), firstOf(8)}, {firstOf(5), firstOf(5, 3)},   {firstOf(0), firstOf(5)},
        {firstOf(5), firstOf(2)}, {firstOf(0), firstOf(2)},
    };
    const LinkGraph g = graphOf(LinkGraph::Mode::full, s.count(), edges);
    const LinkMap m = LinkMap::build(s, allRows(s), g, sections(1, 4));

    // Most rows first; s1 and s3 both have 5 and keep their first-appearance order.
    EXPECT_EQ(labels(m), (std::vector<std::string>{"/s5", "/s1", "/s3", "/s8"}));
    EXPECT_EQ(m.omittedNodes, 6);
    // There are 31 rows and the four kept sections hold 7 + 5 + 5 + 4 = 21 of them. The sum lists
    // the other ten by section: s0, s2, s4, s6, s7 and s9.
    EXPECT_EQ(m.omittedURLs, 3 + 1 + 2 + 1 + 1 + 2);
    struct Expect {
        std::int64_t urlCount, indexable, incoming, outgoing, internal;
        std::uint32_t representative;
    };
    // For s5, one of seven rows is noindex, which leaves 6. Its two links to s1 are outgoing, the
    // one from s1 is incoming, and the link between two of its own rows is internal. The links to
    // s2 and from s0 appear nowhere, since those sections were dropped. For s1 the 404 row lowers
    // the indexable count to 4.
    const Expect expect[] = {
        {7, 6, 1, 2, 1, firstOf(5)},
        {5, 4, 2, 1, 0, firstOf(1)},
        {5, 5, 0, 1, 0, firstOf(3)},
        {4, 4, 1, 0, 0, firstOf(8)},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(m.nodes[i].label);
        EXPECT_EQ(m.nodes[i].id, static_cast<std::int64_t>(i));
        EXPECT_EQ(m.nodes[i].urlCount, expect[i].urlCount);
        EXPECT_EQ(m.nodes[i].indexableCount, expect[i].indexable);
        EXPECT_EQ(m.nodes[i].incoming, expect[i].incoming);
        EXPECT_EQ(m.nodes[i].outgoing, expect[i].outgoing);
        EXPECT_EQ(m.nodes[i].internalLinks, expect[i].internal);
        EXPECT_EQ(m.nodes[i].representative, URLID{expect[i].representative});
    }
    // An edge holds the source node, the target node and the weight, and directions stay separate:
    // the two links from s5 to s1 form one edge of weight 2, and the link back is an edge of its
    // own.
    EXPECT_EQ(m.edges, (std::vector<LinkMap::Edge>{{0, 1, 2}, {1, 0, 1}, {2, 3, 1}}));
    EXPECT_DOUBLE_EQ(m.nodes[0].indexableRatio(), 6.0 / 7.0);
}

TEST(LinkMap, OnlyAnchorNextAndPrevLinksCount) {
    const URLStore s = storeOf({{"/a"}, {"/b"}});
    for (const Kind kind : LinkGraph::allKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // One link goes between the two sections and one stays inside the first, so each kind is
        // checked both for making an edge and for counting as internal.
        const LinkGraph g = graphOf(LinkGraph::Mode::full, 2, {{0, 1, Rel(), kind}, {0, 0, Rel::nofollow, kind}});
        const LinkMap m = LinkMap::build(s, allRows(s), g, sections(1));
        const bool counts = kind == Kind::anchor || kind == Kind::next || kind == Kind::prev;
        EXPECT_EQ(m.edges.size(), counts ? 1u : 0u);
        // Rel flags do not matter to the map.
        EXPECT_EQ(m.nodes[0].internalLinks, counts ? 1 : 0);
    }
}

TEST(LinkMap, InternalLinksAndRowsOutsideTheIndex) {
    const URLStore s = storeOf({{"/a/1"}, {"/a/2"}, {"/b/1"}, {"/c/1"}});
    const LinkGraph g = graphOf(LinkGraph::Mode::full, 4, {{0, 1}, {1, 0}, {0, 2}, {3, 0}, {2, 3}});
    // Row 3 (/c) is not in the index: its links are dropped.
    const LinkMap m = LinkMap::build(s, RowIndex({0, 1, 2}), g, sections(1));
    EXPECT_EQ(labels(m), (std::vector<std::string>{"/a", "/b"}));
    // Rows 0 and 1 link to each other within /a, which makes two internal links, and the link from
    // row 0 to row 2 is the only edge.
    EXPECT_EQ(m.nodes[0].internalLinks, 2);
    EXPECT_EQ(m.edges, (std::vector<LinkMap::Edge>{{0, 1, 1}}));
    // A row outside the index was never asked for, so it does not count as omitted; only nodes cut
    // by the limit do.
    EXPECT_EQ(m.omittedNodes, 0);

    // Pages: a self link counts on the node and makes no edge.
    const LinkGraph self = graphOf(LinkGraph::Mode::full, 4, {{1, 1}, {1, 1}, {1, 0}});
    const LinkMap p = LinkMap::build(s, RowIndex({0, 1}), self, pages());
    ASSERT_EQ(p.nodes.size(), 2u);
    // Summed over all nodes so that the check does not depend on which of the two pages comes
    // first.
    std::int64_t selfLinks = 0;
    for (const auto& n : p.nodes) selfLinks += n.internalLinks;
    EXPECT_EQ(selfLinks, 2);
    EXPECT_EQ(p.edges.size(), 1u);
}

TEST(LinkMap, PageGroupingTakesMostInlinksThenTheLaterRow) {
    const URLStore s = storeOf({{"/fuenf", 200, URLFlags::isHTML, 5},
                                {"/neun", 404, URLFlags::isHTML, 9},
                                {"/auch-fuenf", 200, URLFlags::isHTML, 5}});
    const LinkGraph g = graphOf(LinkGraph::Mode::full, 3, {{0, 1}, {2, 1}, {1, 2}, {1, 2}});
    // Row 1 leads with 9 stored inlinks. Rows 0 and 2 tie at 5, and the later row 2 takes the
    // second place, unlike sections, where a tie goes to the one seen first.
    const LinkMap m = LinkMap::build(s, allRows(s), g, pages(2));
    EXPECT_EQ(m.grouping, Grouping::pages());
    ASSERT_EQ(m.nodes.size(), 2u);
    // The numbers after the label are rows, indexable rows, incoming, outgoing and internal links.
    // The 404 makes the indexable count 0. Incoming is 1 although the graph has two links to this
    // row, because the link from the omitted row 0 is not counted.
    const LinkMap::Node nine{0, "/neun", 1, 0, 1, 2, 0, URLID{1}};
    const LinkMap::Node third{1, "/auch-fuenf", 1, 1, 2, 1, 0, URLID{2}};
    EXPECT_EQ(m.nodes[0], nine);
    EXPECT_EQ(m.nodes[1], third);
    EXPECT_EQ(m.edges, (std::vector<LinkMap::Edge>{{0, 1, 2}, {1, 0, 1}}));
    EXPECT_EQ(m.omittedNodes, 1);
    EXPECT_EQ(m.omittedURLs, 1);

    // All rows fit: nothing omitted; an empty path gives an empty label.
    const URLStore t = storeOf({{""}, {"/x"}});
    const LinkMap all = LinkMap::build(t, allRows(t), LinkGraph(LinkGraph::Mode::full), pages(10));
    // Both rows have no inlinks, so the later one comes first. With page grouping an empty path
    // stays an empty label, whereas section grouping shows it as "/".
    EXPECT_EQ(labels(all), (std::vector<std::string>{"/x", ""}));
    EXPECT_EQ(all.omittedNodes, 0);
}

TEST(LinkMap, EdgeEndpointsAndIndexRowsOutsideTheStoreAreSkipped) {
    const URLStore s = storeOf({{"/a"}, {"/b"}, {"/c"}});
    // The graph knows more rows than the store: endpoints 100 and 200 are no rows.
    LinkGraph g(LinkGraph::Mode::full);
    g.addEdge(URLID{0}, URLID{100}, std::nullopt, Kind::anchor, Rel());
    g.addEdge(URLID{200}, URLID{1}, std::nullopt, Kind::anchor, Rel());
    g.addEdge(URLID{0}, URLID{1}, std::nullopt, Kind::anchor, Rel());
    g.finalizeIndex(3);
    for (const auto& options : {sections(1), pages()}) {
        // Rows 7 and 0xFFFFFFFE do not exist in a store of three rows. They must be passed over
        // without being read and without adding to the URL count, in both groupings.
        const LinkMap m = LinkMap::build(s, RowIndex({0, 1, 2, 7, 0xFFFF'FFFEu}), g, options);
        std::int64_t urls = 0;
        for (const auto& n : m.nodes) urls += n.urlCount;
        EXPECT_EQ(urls, 3);
        ASSERT_EQ(m.edges.size(), 1u);
        EXPECT_EQ(m.edges[0].weight, 1);
    }
}

TEST(LinkMap, ManyNodesCountLikeFewNodes) {
    // More nodes than fit the dense weight matrix: the hashed count must agree with a plain
    // count over the same rows.
    std::vector<Row> rows;
    // The inlink counts repeat after 37 rows, so many rows tie and the limit of 300 has to be
    // settled by the tie rule as well.
    for (int i = 0; i < 900; ++i) rows.push_back({"/p" + std::to_string(i), 200, URLFlags::isHTML, static_cast<std::uint32_t>(i % 37)});
    const URLStore s = storeOf(rows);
    std::vector<E> edges;
    for (std::uint32_t i = 0; i < 900; ++i) {
        // Row i gets one to three links depending on i % 3. For k = 0 the target equals the source
        // when i is a multiple of 150, so the data also holds a few self links.
        for (std::uint32_t k = 0; k <= i % 3; ++k) edges.push_back({i, (i * 7 + k * 13) % 900});
    }
    const LinkGraph g = graphOf(LinkGraph::Mode::full, 900, edges);
    for (const std::int64_t maxNodes : {900, 300}) {
        SCOPED_TRACE(maxNodes);
        const LinkMap m = LinkMap::build(s, allRows(s), g, pages(maxNodes));
        std::map<std::uint32_t, std::int64_t> nodeOfRow;
        // With page grouping a node stands for exactly one row, so its representative is enough to
        // map rows back to nodes. Rows dropped by the limit are missing from this map.
        for (const auto& n : m.nodes) nodeOfRow[n.representative.rawValue] = n.id;
        std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> expect;
        std::vector<std::int64_t> internal(m.nodes.size(), 0);
        for (const E& e : edges) {
            if (!nodeOfRow.count(e.from) || !nodeOfRow.count(e.to)) continue;
            const auto a = nodeOfRow[e.from], b = nodeOfRow[e.to];
            if (a == b) {
                ++internal[static_cast<std::size_t>(a)];
            } else {
                ++expect[{a, b}];
            }
        }
        std::vector<LinkMap::Edge> expectEdges;
        // The map is ordered by source and then by target, which is the order expected of m.edges,
        // so the two lists can be compared directly.
        for (const auto& [k, w] : expect) expectEdges.push_back({k.first, k.second, w});
        EXPECT_EQ(m.edges, expectEdges);
        for (const auto& n : m.nodes) EXPECT_EQ(n.internalLinks, internal[static_cast<std::size_t>(n.id)]);
        EXPECT_EQ(m.omittedNodes, 900 - maxNodes);
    }
}

TEST(LinkMap, Undirected) {
    using U = LinkMap::UndirectedEdge;
    struct Case {
        const char* name;
        std::vector<LinkMap::Edge> edges;
        std::vector<U> folded;
    };
    // Both directions of a pair fold into one entry with the smaller node first. Weights add up,
    // and the flag is set only if links run both ways: 0 to 1 with 3 and 1 to 0 with 2 give a
    // weight of 5 and true, while a lone edge from 2 to 0 becomes 0, 2 and false.
    const Case cases[] = {
        {"mutual", {{0, 1, 3}, {1, 0, 2}}, {{0, 1, 5, true}}},
        {"one way", {{0, 1, 3}}, {{0, 1, 3, false}}},
        {"backward only", {{2, 0, 4}}, {{0, 2, 4, false}}},
        {"sorted by weight, then a, then b",
         {{0, 3, 2}, {1, 2, 9}, {2, 0, 2}, {3, 0, 1}, {0, 1, 1}},
         {{0, 1, 1, false}, {0, 2, 2, false}, {0, 3, 3, true}, {1, 2, 9, false}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkMap m;
        // The edges are set directly and the map has no nodes, so folding must work from the edge
        // list alone.
        m.edges = c.edges;
        EXPECT_EQ(m.undirected(), c.folded);
    }
}

TEST(LinkMap, ValueSemantics) {
    // The depth has no meaning for pages, so a depth of 7 must not make two page groupings differ.
    // The hash has to ignore it too, or equal values could land in different buckets.
    EXPECT_EQ(Grouping::pages(), (Grouping{Grouping::Kind::pages, 7}));
    EXPECT_NE(Grouping::sections(1), Grouping::sections(2));
    EXPECT_NE(Grouping::sections(1), Grouping::pages());
    EXPECT_EQ(std::hash<Grouping>{}(Grouping::pages()), std::hash<Grouping>{}(Grouping{Grouping::Kind::pages, 7}));

    struct Ratio {
        std::int64_t indexable, urls;
        double ratio;
    };
    // A node with zero or fewer URLs yields 0 instead of a division by zero or a negative ratio.
    for (const Ratio r : {Ratio{1, 4, 0.25}, Ratio{0, 0, 0.0}, Ratio{3, -1, 0.0}, Ratio{2, 2, 1.0}}) {
        LinkMap::Node n;
        n.indexableCount = r.indexable;
        n.urlCount = r.urls;
        EXPECT_DOUBLE_EQ(n.indexableRatio(), r.ratio);
    }
    LinkMap::Node a{0, "/a", 1, 1, 0, 0, 0, URLID{3}};
    LinkMap::Node b = a;
    EXPECT_EQ(std::hash<LinkMap::Node>{}(a), std::hash<LinkMap::Node>{}(b));
    // The representative takes part in equality: nodes that agree in label and counts but stand
    // for different rows are not equal.
    b.representative = URLID{4};
    EXPECT_NE(a, b);
    // The first and third entries are equal and merge, while the second differs only in the last
    // flag and stays, which leaves two.
    std::unordered_set<LinkMap::UndirectedEdge> set{{0, 1, 5, true}, {0, 1, 5, false}, {0, 1, 5, true}};
    EXPECT_EQ(set.size(), 2u);
    // Directed edges keep their direction in comparisons, so swapping source and target gives a
    // different edge even at equal weight.
    std::unordered_set<LinkMap::Edge> edges{{0, 1, 5}, {1, 0, 5}};
    EXPECT_EQ(edges.size(), 2u);
}

}  // namespace
