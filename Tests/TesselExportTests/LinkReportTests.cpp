#include <clocale>

#include "../TesselStoreTests/FindingsRow.h"
#include "ReportTestSupport.h"
#include "TesselExport/LinkGraphReports.h"
#include "TesselExport/LinkReports.h"

namespace tessel::exporting {
namespace {

using store::ImageFlags;
using store::LinkGraph;
using store::URLFlags;
using store::URLID;
using store::URLStore;
using testing::url;
using Kind = LinkGraph::Kind;

// The position in the list is the row number that the graphs refer to; the status decides which
// pages count as errors.
std::shared_ptr<URLStore> pages(std::initializer_list<std::pair<const char*, std::int16_t>> rows) {
    auto store = std::make_shared<URLStore>();
    for (const auto& [path, status] : rows) store->append(testing::page(path, "", status));
    return store;
}

using testing::graphOf;
using testing::OwnedGraph;

TEST(LinkReports, InsecureContentOnHTTPSPagesOnly) {
    auto store = std::make_shared<URLStore>();
    store->append(testing::page("/secure"));
    URLStore::Incoming plain = testing::page("/plain");
    // Replaces the whole flag set, so isHTML has to be repeated. The page then differs from the
    // first only in its path and in being served over plain HTTP.
    plain.flags = URLFlags{URLFlags::isHTML, URLFlags::plainHTTP};
    store->append(plain);
    auto findings = std::make_shared<store::PageFindings>();
    // One identical findings row for each of the two pages. Only the rows of /secure may come out,
    // so the scheme of the page decides, not what was found on it.
    for (int i = 0; i < 2; ++i) {
        store::testing::FindingsRow row;
        row.insecure = {{Kind::image, "http://cdn.test/a.png"}, {Kind::other, "http://cdn.test/font.woff"},
                        {Kind::script, "http://cdn.test/s.js"}};
        store::testing::append(*findings, row);
    }
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    EXPECT_EQ(InsecureContentReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{url("/secure"), "http://cdn.test/a.png", "Bild"},
                           {url("/secure"), "http://cdn.test/font.woff", "Sonstige"},
                           {url("/secure"), "http://cdn.test/s.js", "Skript"}}));
    EXPECT_TRUE(InsecureContentReport::rows(testing::contextFor(store)).empty());
}

TEST(LinkReports, InlinksToErrorsClientErrorsFirstOneRowPerEdge) {
    // The 503 page stands before the 404 page in the store, so a report that kept store order
    // would list them the wrong way round.
    const auto store = pages({{"/", 200}, {"/down", 503}, {"/gone", 404}, {"/other", 200}});
    testing::ContextExtras extras;
    // The home page links to /gone twice with different texts. Each link gets its own row, and the
    // links to one page keep the order in which they were added.
    extras.linkGraph = graphOf(4, {{0, 2, "Weg", Kind::anchor},
                                   {3, 2, "Hier", Kind::anchor},
                                   {0, 1, "Dienst", Kind::anchor},
                                   {0, 2, "Nochmal", Kind::anchor}});
    EXPECT_EQ(InlinksToErrorsReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{url("/"), url("/gone"), "404", "Weg"},
                           {url("/other"), url("/gone"), "404", "Hier"},
                           {url("/"), url("/gone"), "404", "Nochmal"},
                           {url("/"), url("/down"), "503", "Dienst"}}));
    EXPECT_TRUE(InlinksToErrorsReport::rows(testing::contextFor(store)).empty()) << "no link graph";
}

// A graph that gives its inlinks only as whole edges: every other inlink question takes the
// interface's own answer.
struct EdgesOnly final : LinkGraphProviding {
    // Forwards what the interface requires and leaves the finer inlink reads alone, so the report
    // has to work through the interface's own versions of them.
    explicit EdgesOnly(std::shared_ptr<const LinkGraphProviding> g) : graph(std::move(g)) {}
    std::vector<LinkEdge> inlinkEdges(URLID to) const override { return graph->inlinkEdges(to); }
    bool hasEdges() const override { return graph->hasEdges(); }
    store::InternalLinkScore::Result internalLinkScores() const override { return graph->internalLinkScores(); }
    std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t m) const override { return graph->anchorTextGroups(m); }
    std::vector<LinkEdge> imageEdgesWithoutAltText() const override { return graph->imageEdgesWithoutAltText(); }
    std::shared_ptr<const LinkGraphProviding> graph;
};

TEST(LinkReports, InlinksToErrorsAreTheSameFromAGraphOfWholeEdges) {
    // More rows than the report reads ahead, with repeated and self links into the errors.
    auto store = std::make_shared<URLStore>();
    // Rows divisible by 3 are errors: 0, 3 and so on up to 39, which makes 14.
    for (std::uint32_t i = 0; i < 40; ++i) store->append(testing::page("/p" + std::to_string(i), "", i % 3 ? 200 : 404));
    store::LinkGraph edges(store::LinkGraph::Mode::full);
    for (std::uint32_t from = 0; from < 40; ++from) {
        // Each page links to itself, twice to seven times its number, and to the next page. As 7
        // and 40 share no factor, each of these rules reaches every page evenly.
        for (std::uint32_t to : {from, (from * 7) % 40, (from * 7) % 40, (from + 1) % 40}) {
            edges.addEdge(URLID{from}, URLID{to}, "Anker " + std::to_string(from), Kind::anchor, {});
        }
    }
    edges.finalizeIndex(40);
    testing::ContextExtras full;
    full.linkGraph = std::make_shared<OwnedGraph>(std::move(edges));
    testing::ContextExtras whole;
    whole.linkGraph = std::make_shared<EdgesOnly>(full.linkGraph);
    const ReportTable expected = InlinksToErrorsReport::rows(testing::contextWith(store, full));
    // Every page is reached once by its own link, twice by the sevenfold rule and once from the
    // page before it. That makes 4 inlinks for each of the 14 errors, 56 rows.
    EXPECT_EQ(expected.size(), 14u * 4u);
    EXPECT_EQ(InlinksToErrorsReport::rows(testing::contextWith(store, whole)), expected);
    ReportRow cells;
    const ReportRows listed = InlinksToErrorsReport::listed(testing::contextWith(store, whole));
    ASSERT_EQ(listed.size(), expected.size());
    // Rows can also be made one at a time into reused cells. Row 5 belongs to the second error
    // page, since each takes four rows.
    listed.cellsOf(5, cells);
    EXPECT_EQ(cells, expected[5]);
}

// The sources' URLs are made up front in row order: each row's text is still the URL of its own
// source, for a source listed many times, one of plain HTTP with a port, one with ill-formed
// path bytes, and one the graph has but the store does not (empty).
TEST(LinkReports, InlinksToErrorsNameEachSourceByItsOwnURL) {
    auto store = std::make_shared<URLStore>();
    store->append(testing::page("/gone", "", 404));
    URLStore::Incoming plain = testing::page("/plain");
    plain.flags = URLFlags{URLFlags::isHTML, URLFlags::plainHTTP};
    plain.port = 8080;
    store->append(plain);
    store->append(testing::page("/caf\xC3"));
    // Rows 9, 18 and 27 are the multiples of 9 in this range and get status 500. With the 404 in
    // row 0 there are four error pages.
    for (std::uint32_t i = 3; i < 30; ++i) store->append(testing::page("/p" + std::to_string(i), "", i % 9 ? 200 : 500));
    store::LinkGraph graph(store::LinkGraph::Mode::full);
    // The sources run to 31 while the store ends at row 29, so the last two have links but no
    // page.
    for (std::uint32_t from = 0; from < 32; ++from) {
        // Every source links to the error rows 0 and 27, and some reach another through the middle
        // rule. That makes sources recur across the table, as the report meets them again under
        // each error.
        for (const std::uint32_t to : {0U, (from * 5) % 30, 27U}) graph.addEdge(URLID{from}, URLID{to}, "A", Kind::anchor, {});
    }
    graph.finalizeIndex(32);
    testing::ContextExtras extras;
    extras.linkGraph = std::make_shared<OwnedGraph>(std::move(graph));
    const ReportTable table = InlinksToErrorsReport::rows(testing::contextWith(store, extras));
    std::vector<std::string> expected;
    // The 404 first, then the 500s.
    for (const std::uint32_t row : {0U, 9U, 18U, 27U}) {
        for (const LinkEdge& edge : extras.linkGraph->inlinkEdges(URLID{row})) {
            // Asking the store for each URL separately gives the reference for what the report
            // prepares in advance. Sources past the store's end are expected as empty text, and
            // their rows are still listed.
            expected.push_back(edge.from.rawValue < 30 ? store->absoluteString(edge.from) : std::string());
        }
    }
    std::vector<std::string> sources;
    for (const ReportRow& row : table) sources.push_back(row[0]);
    EXPECT_EQ(sources, expected);
    // Row 30 links to 0, to 150 % 30 = 0 again and to 27: three errors. Row 31 links to 0, to 155
    // % 30 = 5, which is a good page, and to 27: two errors.
    EXPECT_EQ(std::ranges::count(sources, std::string()), 5) << "rows 30 and 31 link to 3 and 2 errors";
    // Row 1 reaches 0, 5 and 27, of which only 0 and 27 are errors.
    EXPECT_EQ(std::ranges::count(sources, "http://example.test:8080/plain"), 2);
}

TEST(LinkReports, ImagesWithoutAltTextFromTheGraph) {
    const auto store = pages({{"/", 200}, {"/logo.png", 200}, {"/blank.png", 200}});
    testing::ContextExtras extras;
    // The image with a single space as its text is not reported; the empty and the absent one are.
    // The index passed below holds row 0 only, yet the link from row 2 still appears.
    extras.linkGraph = graphOf(3, {{0, 1, "", Kind::image}, {0, 2, " ", Kind::image}, {2, 1, nullptr, Kind::image}});
    EXPECT_EQ(ImagesWithoutAltTextReport::rows(testing::contextWith(store, extras, store::RowIndex({0}))),
              (ReportTable{{url("/"), url("/logo.png")}, {url("/blank.png"), url("/logo.png")}}))
        << "the index is not consulted";
}

TEST(LinkReports, ImageIssueTexts) {
    // Every bit is set, yet seven texts come out: a srcset is a property of the image and not a
    // fault, as the next check shows on its own.
    EXPECT_EQ(ImageIssuesReport::german(ImageFlags(std::uint8_t{0xFF})),
              (std::vector<std::string_view>{"Hintergrundbild", "Alt-Text fehlt", "Alt-Text ist leer",
                                             "Alt-Text sieht wie Dateiname aus", "Alt-Text zu lang", "Breite fehlt",
                                             "Höhe fehlt"}));
    EXPECT_TRUE(ImageIssuesReport::german(ImageFlags::hasSrcset).empty());
    // The four numbers are the image's own width and height, then the width and height shown. 1600
    // shown at 400 and 1200 at 300 are both a quarter, hence scaled down.
    EXPECT_EQ(ImageIssuesReport::sizeIssueText({1600, 1200, 400, 300}),
              "Falsch skaliert (herunterskaliert) \u2014 1600\u00D71200 wird 400\u00D7300 angezeigt");
    // The width shrinks from 1000 to 400, but the height stays at 100, and no text is given.
    EXPECT_EQ(ImageIssuesReport::sizeIssueText({1000, 100, 400, 100}), std::nullopt);
    // A shown size of zero also gives no text, so an image without a measured size is not taken
    // for a badly scaled one.
    EXPECT_EQ(ImageIssuesReport::sizeIssueText({1000, 1000, 0, 0}), std::nullopt);

    auto store = pages({{"/", 200}});
    auto findings = std::make_shared<store::PageFindings>();
    store::testing::FindingsRow row;
    // One image can give several rows: first one for each flag with a text, then the size, here
    // 100 shown at 300 and so scaled up. The second image has only a srcset and no sizes, and adds
    // nothing.
    row.images = {{"/a.png", ImageFlags{ImageFlags::altMissing, ImageFlags::widthMissing}, {}, {}, {100, 100, 300, 300}},
                  {std::nullopt, ImageFlags::hasSrcset, {}, {}, {}}};
    store::testing::append(*findings, row);
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    EXPECT_EQ(ImageIssuesReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{url("/"), "/a.png", "Alt-Text fehlt"},
                           {url("/"), "/a.png", "Breite fehlt"},
                           {url("/"), "/a.png", "Falsch skaliert (hochskaliert) \u2014 100\u00D7100 wird 300\u00D7300 angezeigt"}}));
}

TEST(LinkGraphReports, AnchorTexts) {
    auto store = std::make_shared<URLStore>();
    for (int i = 0; i < 30; ++i) store->append(testing::page("/p" + std::to_string(i)));
    LinkGraph graph(LinkGraph::Mode::full);
    // 25 different targets for one text, five more than the report writes out.
    for (std::uint32_t t = 1; t <= 25; ++t) graph.addEdge(URLID{0}, URLID{t}, "Produkte", Kind::anchor, {});
    // Two spellings leading to the same page, so this text is repeated but consistent.
    graph.addEdge(URLID{1}, URLID{2}, "hier", Kind::anchor, {});
    graph.addEdge(URLID{1}, URLID{2}, "Hier", Kind::anchor, {});
    for (int i = 0; i < 5; ++i) graph.addEdge(URLID{3}, URLID{4}, "Start", Kind::anchor, {});
    graph.addEdge(URLID{3}, URLID{5}, "Zwei Ziele", Kind::anchor, {});
    graph.addEdge(URLID{3}, URLID{6}, "zwei ziele", Kind::anchor, {});
    // Used once only, so it is missing from the four rows expected below.
    graph.addEdge(URLID{3}, URLID{6}, "einmal", Kind::anchor, {});
    graph.finalizeIndex(30);
    testing::ContextExtras extras;
    extras.linkGraph = std::make_shared<OwnedGraph>(std::move(graph));
    // The index holds row 0 alone, but texts found on pages 1 and 3 are listed too: this report
    // covers the whole graph.
    const ReportTable table = AnchorTextReport::rows(testing::contextWith(store, extras, store::RowIndex({0})));
    ASSERT_EQ(table.size(), 4u);
    std::string targets;
    // The first 20 targets are spelled out in row order; the other 5 appear only as a number at
    // the end of the cell.
    for (int t = 1; t <= 20; ++t) targets += (t > 1 ? " | " : "") + url("/p" + std::to_string(t));
    EXPECT_EQ(table[0], (ReportRow{"produkte", "uneinheitlich", "25", "25", targets + " | \u2026 (5 weitere)"}));
    // A text with several targets comes before one with a single target, whatever their counts:
    // "zwei ziele" with 2 links precedes "start" with 5.
    EXPECT_EQ(table[1], (ReportRow{"zwei ziele", "uneinheitlich", "2", "2", url("/p5") + " | " + url("/p6")}));
    EXPECT_EQ(table[2], (ReportRow{"start", "", "5", "1", url("/p4")}));
    // Marked as generic for its wording, not for its target: "start" also leads to one page and
    // has no mark.
    EXPECT_EQ(table[3], (ReportRow{"hier", "generisch", "2", "1", url("/p2")}));
}

// Scores that are all zero, as a graph whose every link carries nothing could give.
struct ZeroScores final : LinkGraphProviding {
    std::vector<LinkEdge> inlinkEdges(URLID) const override { return {}; }
    // Must be true, since the report gives no rows for a graph without edges and the zero scores
    // would never be reached.
    bool hasEdges() const override { return true; }
    // The highest score is zero here, so a relative score cannot come from simply dividing by it.
    store::InternalLinkScore::Result internalLinkScores() const override { return {{0.0, 0.0}, 1, true}; }
    std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t) const override { return {}; }
    std::vector<LinkEdge> imageEdgesWithoutAltText() const override { return {}; }
};

TEST(LinkGraphReports, InternalLinkScoreIgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // German number formatting uses a decimal comma, which would show up in any cell formatted
    // through the process locale. Where that locale is not installed, the test still checks the
    // values.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_LOG_(INFO) << "de_DE.UTF-8 not available; running under C";

    auto store = pages({{"/", 200}, {"/a", 200}, {"/b", 200}, {"/c", 200}});
    // These counts differ from the graph on purpose. The graph has two links into row 0, yet the
    // report must show 3, which proves that the column is read from the store.
    store->setLinkCounts(URLID{0}, 3, 1);
    testing::ContextExtras extras;
    extras.linkGraph = graphOf(3, {{1, 0, "a", Kind::anchor}, {2, 0, "b", Kind::anchor}, {0, 1, "c", Kind::anchor}});
    // The graph covers rows 0 to 2, so row 3 has no score and gets no row. The index lists row 0
    // third, but its score puts it first.
    const ReportTable table = InternalLinkScoreReport::rows(testing::contextWith(store, extras, store::RowIndex({2, 1, 0, 3})));
    ASSERT_EQ(table.size(), 3u) << "row 3 is beyond the score list";
    EXPECT_EQ(table[0][0], url("/"));
    // The relative score is measured against the highest one, so the first row has 1.0000.
    EXPECT_EQ(table[0][2], "1.0000");
    EXPECT_EQ(table[0][3], "3");
    EXPECT_EQ(table[0][4], "1");
    // A raw score below 1 with eight decimals has ten characters, such as 0.12345678, and its
    // second one must be a point, not a comma.
    EXPECT_EQ(table[0][1].size(), 10u) << table[0][1];
    EXPECT_EQ(table[0][1][1], '.') << table[0][1];
    EXPECT_EQ(table[1][0], url("/a"));

    auto two = pages({{"/x", 200}, {"/y", 200}});
    testing::ContextExtras zero;
    zero.linkGraph = std::make_shared<ZeroScores>();
    const ReportTable zeros = InternalLinkScoreReport::rows(testing::contextWith(two, zero));
    ASSERT_EQ(zeros.size(), 2u);
    EXPECT_EQ(zeros[0], (ReportRow{url("/x"), "0.00000000", "0.0000", "0", "0"})) << "equal scores keep index order";
    // The locale belongs to the whole process, so the saved one is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

// Scores as given, for the order of the rows alone.
struct GivenScores final : LinkGraphProviding {
    // The position in the vector is the row number, so a test can set each page's score directly
    // instead of shaping a graph that yields it.
    explicit GivenScores(std::vector<double> s) : scores(std::move(s)) {}
    std::vector<LinkEdge> inlinkEdges(URLID) const override { return {}; }
    bool hasEdges() const override { return true; }
    store::InternalLinkScore::Result internalLinkScores() const override { return {scores, 1, true}; }
    std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t) const override { return {}; }
    std::vector<LinkEdge> imageEdgesWithoutAltText() const override { return {}; }
    std::vector<double> scores;
};

TEST(LinkGraphReports, InternalLinkScoreHighestFirstTiesInIndexOrder) {
    auto store = pages({{"/0", 200}, {"/1", 200}, {"/2", 200}, {"/3", 200}, {"/4", 200}, {"/5", 200}, {"/6", 200}});
    testing::ContextExtras extras;
    // Holds two kinds of tie: 0.25 in rows 0 and 3, and 0.0 beside -0.0 in rows 4 and 1, which
    // compare equal although their signs differ.
    extras.linkGraph = std::make_shared<GivenScores>(std::vector<double>{0.25, -0.0, 0.5, 0.25, 0.0, 1e-300, 3.0});
    // Row 6 comes last in the index but scores highest and must move to the front. Within the ties
    // the index names 3 before 0 and 4 before 1, the reverse of row order, so falling back on row
    // numbers would show.
    const ReportTable table =
        InternalLinkScoreReport::rows(testing::contextWith(store, extras, store::RowIndex({5, 4, 3, 2, 1, 0, 6})));
    std::vector<std::string> order;
    for (const ReportRow& row : table) order.push_back(row[0]);
    EXPECT_EQ(order, (std::vector<std::string>{url("/6"), url("/2"), url("/3"), url("/0"), url("/5"), url("/4"),
                                               url("/1")}))
        << "0.25 twice and 0 beside -0 keep the index order";
    ASSERT_EQ(table.size(), 7u);
    // The sign of a negative zero survives in the printed score although it plays no part in the
    // ordering.
    EXPECT_EQ(table[6][1], "-0.00000000");
}

TEST(LinkGraphReports, NoGraphOrNoEdgesGivesNoRows) {
    const auto store = pages({{"/", 200}});
    EXPECT_TRUE(AnchorTextReport::rows(testing::contextFor(store)).empty());
    EXPECT_TRUE(InternalLinkScoreReport::rows(testing::contextFor(store)).empty());
    testing::ContextExtras extras;
    // A graph with one row and no links, as opposed to the missing graph above; both must end in
    // an empty table.
    extras.linkGraph = graphOf(1, {});
    EXPECT_TRUE(AnchorTextReport::rows(testing::contextWith(store, extras)).empty());
    EXPECT_TRUE(InternalLinkScoreReport::rows(testing::contextWith(store, extras)).empty());
}

}  // namespace
}  // namespace tessel::exporting
