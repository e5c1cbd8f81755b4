/*
 * Checks three reports that look across a whole crawl: cookies counted over pages, the path levels
 * leading to a focus page, and phrases repeated in titles and headings. Each test fills a store,
 * wraps it in a context and compares the finished table of texts. The cookie test also needs
 * findings in step with the store rows, and the crawl path tests a focus. Several tests run again
 * with an index, to show that rows outside it do not count.
 */
#include "../TesselStoreTests/FindingsRow.h"
#include "ReportTestSupport.h"
#include "TesselExport/SiteReports.h"

namespace tessel::exporting {
namespace {

using store::CookieFlags;
using store::URLFlags;
using store::URLID;
using store::URLStore;
using testing::url;

TEST(SiteReports, CookiesByOccurrencesThenName) {
    auto store = std::make_shared<URLStore>();
    for (const char* path : {"/1", "/2", "/3", "/plain"}) {
        URLStore::Incoming row = testing::page(path);
        if (std::string_view(path) == "/plain") row.flags = URLFlags{URLFlags::isHTML, URLFlags::plainHTTP};
        store->append(row);
    }
    auto findings = std::make_shared<store::PageFindings>();
    const store::CookieFindingInput secureA{"A", "lax", CookieFlags::secure};
    const store::CookieFindingInput insecureA{"A", "lax", CookieFlags{}};
    const store::CookieFindingInput b{"B", std::nullopt, CookieFlags::secure};
    const store::CookieFindingInput c{"C", "", CookieFlags{}};
    // One list per page in store order, so c belongs to /plain. B comes before A on the first
    // page, which shows that the tie at 3 is settled by name and not by first sight.
    const std::vector<std::vector<store::CookieFindingInput>> perPage{
        {b, secureA}, {insecureA, b}, {secureA, b}, {c}};
    for (const auto& cookies : perPage) {
        store::testing::FindingsRow row;
        row.cookies = cookies;
        store::testing::append(*findings, row);
    }
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    // The cells are name, occurrences, those lacking Secure, those lacking SameSite, and the first
    // page. A lacks Secure once, on /2; B has no SameSite on any of its 3 pages.
    EXPECT_EQ(CookieReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{"A", "3", "1", "0", url("/1")},
                           {"B", "3", "0", "3", url("/1")},
                           {"C", "1", "0", "0", "http://example.test/plain"}}))
        << "C lacks Secure only on a plain-HTTP page, and its empty SameSite counts as present";
    EXPECT_TRUE(CookieReport::rows(testing::contextFor(store)).empty());

    // With only row 1 in the index, A is known from /2 alone, and its cookie there is the single
    // insecure one.
    const parse::CookieSummary summary = cookieSummary(*store, store::RowIndex({1}), *findings);
    EXPECT_EQ(summary.pagesByCookieName.at("A"), std::vector<std::string>{url("/2")});
    EXPECT_EQ(summary.insecureOnHTTPS.size(), 1u);
}

class CrawlPath : public ::testing::Test {
protected:
    // The focus is a row number of the store. The index, if given, limits which rows may fill a
    // level.
    ReportTable rowsFor(std::uint32_t focus, std::optional<store::RowIndex> index = std::nullopt) const {
        testing::ContextExtras extras;
        extras.focusURL = URLID{focus};
        return CrawlPathReport::rows(testing::contextWith(store, extras, std::move(index)));
    }

    // Built anew for each test, as GoogleTest creates a fresh fixture object every time. The
    // numbers beside the rows are those the tests use as focus.
    std::shared_ptr<URLStore> store = [] {
        auto s = std::make_shared<URLStore>();
        s->append(testing::page("/"));                   // 0
        s->append(testing::page("/a/b/", "", 200));      // 1
        URLStore::Incoming other = testing::page("/a", "", 301);
        other.host = "other.test";
        s->append(other);                                // 2
        s->append(testing::page("/x//y", "", 404));      // 3
        s->append(testing::page("//", "", 500));         // 4
        return s;
    }();
};

TEST_F(CrawlPath, LevelsUpToTheFocus) {
    EXPECT_EQ(rowsFor(1), (ReportTable{{"0", "/", url("/"), "200"},
                                       {"1", "/a", "https://other.test/a", "301"},
                                       {"2", "/a/b", url("/a/b/"), "200"}}))
        << "any host fills a level; a trailing slash adds none";
    // Without row 2 nothing fills /a; the level is still listed, with an empty URL and a note in
    // place of the status.
    EXPECT_EQ(rowsFor(1, store::RowIndex({0, 1})),
              (ReportTable{{"0", "/", url("/"), "200"},
                           {"1", "/a", "", "nicht separat erfasst"},
                           {"2", "/a/b", url("/a/b/"), "200"}}));
    // The start page is its own level 0, so nothing precedes it.
    EXPECT_EQ(rowsFor(0), (ReportTable{{"0", "/", url("/"), "200"}}));
}

TEST_F(CrawlPath, DoubledSlashesAddNoLevelAndMatchTheLevelText) {
    // The level text has the doubled slash folded, while the URL cell keeps the address as it was
    // crawled.
    EXPECT_EQ(rowsFor(3), (ReportTable{{"0", "/", url("/"), "200"},
                                       {"1", "/x", "", "nicht separat erfasst"},
                                       {"2", "/x/y", url("/x//y"), "404"}}))
        << "the row with path // does not stand in for the level /x";
}

TEST_F(CrawlPath, NoFocusOrOutsideTheStoreGivesNoRows) {
    EXPECT_TRUE(CrawlPathReport::rows(testing::contextFor(store)).empty());
    // Row 99 lies beyond the five rows and gives an empty table, not an exception.
    EXPECT_TRUE(rowsFor(99).empty());
}

TEST(SiteReports, RepeatedPhrasesFromTitleAndHeading) {
    auto store = std::make_shared<URLStore>();
    const std::pair<const char*, const char*> pages[] = {
        {"Rote Schuhe kaufen", "Rote Schuhe"}, {"Blaue Jacke", "Rote Schuhe kaufen"}, {"", ""}, {"Einzeln hier", ""}};
    for (const auto& [title, h1] : pages) {
        URLStore::Incoming row = testing::page("/" + std::to_string(store->count()), title);
        row.h1 = h1;
        store->append(row);
    }
    const ReportTable table = RepeatedPhrasesReport::rows(testing::contextFor(store));
    ASSERT_FALSE(table.empty());
    // The cells are phrase, words, documents and occurrences, with the phrase in lower case. The
    // first page has it in title and heading, the second in its heading: 2 documents, 3
    // occurrences.
    EXPECT_EQ(table.front(), (ReportRow{"rote schuhe", "2", "2", "3"}));
    EXPECT_NE(std::find(table.begin(), table.end(), ReportRow{"rote schuhe kaufen", "3", "2", "2"}), table.end());
    for (const ReportRow& row : table) EXPECT_NE(row[2], "1");
    // Without row 1 the phrase still occurs twice, but both times on the same page.
    EXPECT_TRUE(RepeatedPhrasesReport::rows(testing::contextFor(store, store::RowIndex({0, 2, 3}))).empty())
        << "a phrase needs two documents";
}

}  // namespace
}  // namespace tessel::exporting
