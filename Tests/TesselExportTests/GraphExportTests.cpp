/*
 * Tests how a crawled site's link graph becomes a DOT or GraphML document. Most tests build a
 * store whose row numbers follow the order of the given paths, build a graph over the same row
 * numbers, and join both, sometimes with a row index, in a report context. Selection takes the
 * best-scored rows up to a limit and keeps the links whose two ends were both chosen. The text is
 * then written from that selection, and there is none when no link is left. The last test hands
 * both documents to real parsers.
 */
#include <set>

#include "ReportTestSupport.h"
#include "TesselCore/PrintfFormat.h"
#include "TesselExport/GraphExport.h"

namespace tessel::exporting {
namespace {

using Format = GraphExport::Format;
using Kind = store::LinkGraph::Kind;
using store::URLID;

// Row numbers follow the list: the first path becomes URLID 0, the next URLID 1, and the graphs
// below name pages by these numbers. Every page is an HTML page with status 200.
std::shared_ptr<store::URLStore> pages(std::initializer_list<const char*> paths) {
    auto store = std::make_shared<store::URLStore>();
    for (const char* path : paths) store->append(testing::page(path));
    return store;
}

// Leaving the index out is not the same as passing an empty one: without an index the stored rows
// are candidates, while an empty index leaves nothing to choose and so gives no text.
ReportContext withGraph(std::shared_ptr<const store::URLStore> store, std::shared_ptr<const LinkGraphProviding> graph,
                        std::optional<store::RowIndex> index = std::nullopt) {
    testing::ContextExtras extras;
    extras.linkGraph = std::move(graph);
    return testing::contextWith(std::move(store), extras, std::move(index));
}

// Strips the URLID wrapper so that results can be searched and counted with plain numbers such as
// 1u.
std::vector<std::uint32_t> rowsOf(const std::vector<URLID>& ids) {
    std::vector<std::uint32_t> rows;
    for (const URLID id : ids) rows.push_back(id.rawValue);
    return rows;
}

TEST(GraphExport, FormatsAndOptions) {
    EXPECT_EQ(GraphExport::formatFromRaw("graphml"), Format::graphml);
    EXPECT_EQ(GraphExport::formatFromRaw("dot"), Format::dot);
    // Format names are matched by exact case, so "DOT" is unknown and gives nullopt, not a default
    // format.
    EXPECT_EQ(GraphExport::formatFromRaw("DOT"), std::nullopt);
    EXPECT_EQ(GraphExport::fileExtension(Format::graphml), "graphml");
    // The limit has a floor of one: 0 and -5 both become 1, while 1 and 2000 stay as given.
    for (const auto& [given, kept] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {-5, 1}, {1, 1}, {2000, 2000}}) {
        EXPECT_EQ(GraphExport::Options(given).maximumNodes(), kept) << given;
    }
}

// A small site: the exact documents of both formats.
TEST(GraphExport, WritesBothDocumentsExactly) {
    // Row 2 has an empty path and only links outwards. With a limit of 2 it is the row cut, and
    // its link to row 0 has to disappear with it.
    const auto store = pages({"/", "/a&b", ""});
    // The link from 0 to 1 is there twice, with different anchor texts, to show that parallel
    // links are not merged.
    const auto graph = testing::graphOf(3, {{0, 1, "x", Kind::anchor}, {1, 0, "y", Kind::anchor},
                                            {2, 0, "z", Kind::anchor}, {0, 1, "again", Kind::anchor}});
    const ReportContext context = withGraph(store, graph);
    const auto scores = graph->internalLinkScores();
    const auto selection = GraphExport::select(context, scores, GraphExport::Options(2));
    ASSERT_EQ(selection.nodes.size(), 2u);
    const std::uint32_t top = selection.nodes[0].rawValue;
    const std::uint32_t second = selection.nodes[1].rawValue;
    // Compared as a set because the test does not fix which of the two rows scores higher.
    // Everything expected below is built from top and second instead, so the ranking may turn out
    // either way.
    ASSERT_EQ((std::set<std::uint32_t>{top, second}), (std::set<std::uint32_t>{0, 1})) << "row 2 has no inlinks";
    const auto normalized = scores.normalized();
    const auto dot = GraphExport::text(context, Format::dot, GraphExport::Options(2));
    ASSERT_TRUE(dot);
    // Edges grouped by target in node order; two links from 0 to 1 give two edges.
    std::string edges;
    // If row 1 leads, the two links into n1 come first and the one into n0 after them; if row 0
    // leads, the groups swap. The link from row 2 is in neither list.
    if (top == 1) {
        edges = "  n0 -> n1;\n  n0 -> n1;\n  n1 -> n0;\n";
    } else {
        edges = "  n1 -> n0;\n  n0 -> n1;\n  n0 -> n1;\n";
    }
    // DOT labels show the path alone and keep "&" as it is. GraphML below gives the whole URL and
    // must write the same character as "&amp;".
    auto label = [](std::uint32_t row) { return row == 0 ? std::string("/") : std::string("/a&b"); };
    EXPECT_EQ(*dot, "digraph pelmora {\n  rankdir=LR;\n  node [shape=box];\n"
                    "  n" + std::to_string(top) + " [label=\"" + label(top) + "\"];\n"
                    "  n" + std::to_string(second) + " [label=\"" + label(second) + "\"];\n" +
                    edges + "}\n");
    const auto graphml = GraphExport::text(context, Format::graphml, GraphExport::Options(2));
    ASSERT_TRUE(graphml);
    // The score written is the normalized one with six decimals, not the raw value that ranks the
    // nodes.
    auto node = [&](std::uint32_t row) {
        const std::string url = row == 0 ? "https://example.test/" : "https://example.test/a&amp;b";
        return "    <node id=\"n" + std::to_string(row) + "\">\n      <data key=\"url\">" + url +
               "</data>\n      <data key=\"status\">200</data>\n      <data key=\"score\">" +
               core::printfFormat("%.6f", {normalized[row]}) + "</data>\n    </node>\n";
    };
    std::string graphEdges;
    // Edge ids count up from e0 in the order of the selection, so the three edges here become e0,
    // e1 and e2. Node ids keep the row number instead.
    int k = 0;
    for (const auto& edge : selection.edges) {
        graphEdges += "    <edge id=\"e" + std::to_string(k++) + "\" source=\"n" + std::to_string(edge.from.rawValue) +
                      "\" target=\"n" + std::to_string(edge.to.rawValue) + "\"/>\n";
    }
    EXPECT_EQ(*graphml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
              "  <key id=\"url\" for=\"node\" attr.name=\"url\" attr.type=\"string\"/>\n"
              "  <key id=\"status\" for=\"node\" attr.name=\"status\" attr.type=\"int\"/>\n"
              "  <key id=\"score\" for=\"node\" attr.name=\"linkScore\" attr.type=\"double\"/>\n"
              "  <graph edgedefault=\"directed\">\n" +
                  node(top) + node(second) + graphEdges + "  </graph>\n</graphml>\n");
    EXPECT_EQ(core::printfFormat("%.6f", {normalized[top]}), "1.000000") << "the top node";
}

TEST(GraphExport, ChoosesTheBestScoredIndexRowsStably) {
    // Rows 1 and 2 are linked alike from 0, so they score equally; 3 is linked from both.
    const auto store = pages({"/", "/b", "/c", "/d", "/e"});
    // The graph covers four rows and the store five, so row 4 has a page but no score.
    const auto graph = testing::graphOf(4, {{0, 1, "", Kind::anchor}, {0, 2, "", Kind::anchor},
                                            {1, 3, "", Kind::anchor}, {2, 3, "", Kind::anchor},
                                            {3, 0, "", Kind::anchor}});
    const auto scores = graph->internalLinkScores();
    // The rest of the test rests on this exact tie. If the two scores differed in the last bit,
    // the order would come from the score and say nothing about the index.
    ASSERT_EQ(scores.scores[1], scores.scores[2]);
    // Index order decides between equal scores; row 4 lies beyond the scores and is never a node.
    const auto forward = withGraph(store, graph, store::RowIndex({4, 1, 2, 3, 0}));
    const auto backward = withGraph(store, graph, store::RowIndex({4, 2, 1, 3, 0}));
    const auto all = GraphExport::select(forward, scores, GraphExport::Options(100)).nodes;
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(std::count(all.begin(), all.end(), URLID{4}), 0);
    // Rows 0 and 3 outrank the tied pair, so a limit of 3 leaves one place for rows 1 and 2. The
    // forward index names 1 first and drops 2; the backward index names 2 first and drops 1.
    const auto cutForward = rowsOf(GraphExport::select(forward, scores, GraphExport::Options(3)).nodes);
    const auto cutBackward = rowsOf(GraphExport::select(backward, scores, GraphExport::Options(3)).nodes);
    ASSERT_EQ(cutForward.size(), 3u);
    // The two equal rows sit side by side; which of them comes first follows the index.
    const auto posForward = std::find(cutForward.begin(), cutForward.end(), 1u) - cutForward.begin();
    const auto posBackward = std::find(cutBackward.begin(), cutBackward.end(), 2u) - cutBackward.begin();
    // Swapping the tied rows in the index may change which one survives, but not the place it
    // takes in the ranking.
    EXPECT_EQ(posForward, posBackward);
    EXPECT_LT(posForward, 3) << "the lowest pair is cut at the limit: the one earlier in the index stays";
    EXPECT_EQ(std::count(cutForward.begin(), cutForward.end(), 2u), 0);
    EXPECT_EQ(std::count(cutBackward.begin(), cutBackward.end(), 1u), 0);
    // A limit of one keeps one node; its only edges lead to rows not chosen, so no text.
    const auto one = GraphExport::select(forward, scores, GraphExport::Options(0));
    EXPECT_EQ(one.nodes.size(), 1u);
    EXPECT_TRUE(one.edges.empty());
    EXPECT_FALSE(GraphExport::text(forward, Format::dot, GraphExport::Options(1)));
}

TEST(GraphExport, NoTextWithoutGraphEdgesOrLinksAmongTheChosen) {
    const auto store = pages({"/", "/a", "/b"});
    EXPECT_FALSE(GraphExport::text(testing::contextFor(store), Format::graphml, GraphExport::Options(10)));
    // Here a graph is present but holds no links, unlike the line above, where the context has no
    // graph at all.
    EXPECT_FALSE(GraphExport::text(withGraph(store, testing::graphOf(3, {})), Format::dot, GraphExport::Options(10)));
    const auto graph = testing::graphOf(3, {{0, 1, "", Kind::anchor}, {1, 2, "", Kind::anchor}});
    EXPECT_FALSE(GraphExport::text(withGraph(store, graph, store::RowIndex()), Format::dot, GraphExport::Options(10)));
    // Both links touch row 1, which the index leaves out: 0 to 1 loses its target and 1 to 2 its
    // source. Two nodes remain with nothing between them.
    EXPECT_FALSE(GraphExport::text(withGraph(store, graph, store::RowIndex({0, 2})), Format::dot, GraphExport::Options(10)))
        << "the selection holds no link between its rows";
    // A page linking to itself has both ends chosen as soon as it is chosen, so a single node is
    // enough for a document.
    const auto selfLink = testing::graphOf(3, {{2, 2, "", Kind::anchor}});
    const auto text = GraphExport::text(withGraph(store, selfLink, store::RowIndex({2})), Format::dot, GraphExport::Options(10));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("  n2 -> n2;\n"), std::string::npos);
}

// The order matters because escaping a quote adds a backslash. Were quotes done first, the quote
// in the path would become \" and then \\", which a DOT reader takes as an escaped backslash
// followed by the end of the label.
TEST(GraphExport, DotLabelsEscapeBackslashesThenQuotes) {
    const std::vector<URLID> nodes{URLID{0}, URLID{1}};
    const std::vector<GraphExport::Edge> edges{{URLID{0}, URLID{1}}};
    // The second path is empty and still gets a readable label, "/".
    const auto store = pages({"/a\"b\\c", ""});
    EXPECT_EQ(GraphExport::dot(nodes, edges, *store),
              "digraph pelmora {\n  rankdir=LR;\n  node [shape=box];\n"
              "  n0 [label=\"/a\\\"b\\\\c\"];\n  n1 [label=\"/\"];\n  n0 -> n1;\n}\n");
}

TEST(GraphExport, GraphToolsAcceptBothDocuments) {
    if (!testing::haveTool("dot") || !testing::haveTool("xmllint")) GTEST_SKIP() << "dot or xmllint missing (Scripts/setup)";
    // The paths hold what each format has to escape: a quote and a backslash for DOT, "&", "<" and
    // ">" for XML, and a two-byte UTF-8 letter that both must carry through.
    const auto store = pages({"/", "/q\"uote\\d", "/x?a=1&b=<2>", "/\xC3\xBC"});
    const auto graph = testing::graphOf(4, {{0, 1, "", Kind::anchor}, {1, 2, "", Kind::anchor}, {2, 3, "", Kind::anchor},
                                            {3, 0, "", Kind::anchor}, {0, 0, "", Kind::anchor}});
    const ReportContext context = withGraph(store, graph);
    testing::ScratchDir dir;
    const std::string dotPath = dir.file("graph.dot");
    const std::string xmlPath = dir.file("graph.graphml");
    // The limit is far above the four rows, so every page and all five links, the self link
    // included, reach the parsers.
    testing::writeFile(dotPath, *GraphExport::text(context, Format::dot, GraphExport::Options(2000)));
    testing::writeFile(xmlPath, *GraphExport::text(context, Format::graphml, GraphExport::Options(2000)));
    // Laying out the graph makes dot parse the whole file. A syntax error gives a status other
    // than 0, and the captured output then shows its message.
    const auto svg = testing::run("dot -Tsvg " + testing::quoted(dotPath) + " -o " + testing::quoted(dir.file("g.svg")));
    EXPECT_EQ(svg.status, 0) << svg.output;
    const auto xml = testing::run("xmllint --noout " + testing::quoted(xmlPath));
    EXPECT_EQ(xml.status, 0) << xml.output;
    // The parsers only prove that the syntax holds. These two searches check that the escaped text
    // still stands for the original path and URL.
    EXPECT_NE(testing::readFile(dotPath).find("[label=\"/q\\\"uote\\\\d\"]"), std::string::npos);
    EXPECT_NE(testing::readFile(xmlPath).find("https://example.test/x?a=1&amp;b=&lt;2&gt;"), std::string::npos);
}

}  // namespace
}  // namespace tessel::exporting
