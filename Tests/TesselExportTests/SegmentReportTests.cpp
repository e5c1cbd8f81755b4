/*
 * Checks how SegmentReport sorts crawl rows into segments by path prefix and sums them up, as a
 * table and as CSV. A row goes to the first rule that matches, and what no rule takes goes to
 * Rest.
 */
#include "ReportTestSupport.h"
#include "TesselExport/SegmentReport.h"

namespace tessel::exporting {
namespace {

using Rule = store::Segmentation::Rule;

// Each page gets 1000 bytes, so the last column of an expected row is 1000 times its page count.
std::shared_ptr<store::URLStore> crawl(std::initializer_list<std::tuple<const char*, std::int16_t, std::uint32_t>> rows) {
    auto store = std::make_shared<store::URLStore>();
    for (const auto& [path, status, ms] : rows) {
        store::URLStore::Incoming row = testing::page(path, "", status);
        row.responseTimeMS = ms;
        row.contentLength = 1000;
        store->append(row);
    }
    return store;
}

TEST(SegmentReport, PrefixesMatchBytesAndRestComesLastEvenEmpty) {
    const auto store = crawl({{"/blog/x", 200, 100}, {"/blogger", 301, 200}, {"/shop", 404, 10}, {"/", 200, 1}});
    // /blogger starts with the bytes of /blog and so counts as Blog, though it is no subfolder.
    // The prefix / fits all four paths, but Alles gets only the two that Blog left; their mean of
    // 10 and 1 ms is 5.5, shown as 6.
    const std::vector<Rule> rules{{"Blog", "/blog"}, {"Alles", "/"}};
    EXPECT_EQ(SegmentReport::rows(testing::contextFor(store), rules),
              (ReportTable{{"Blog", "2", "1", "1", "0", "0", "0.0", "0", "150", "2000"},
                           {"Alles", "2", "1", "0", "1", "0", "50.0", "0", "6", "2000"},
                           {"Rest", "0", "0", "0", "0", "0", "0.0", "0", "0", "0"}}));
}

TEST(SegmentReport, ErrorShareMultipliesFirstAndAveragesRound) {
    const auto store = crawl({{"/a", 200, 1}, {"/b", 404, 1}, {"/c", 500, 2}});
    const ReportTable rows = SegmentReport::rows(testing::contextFor(store), {});
    ASSERT_EQ(rows.size(), 1u);
    // 4xx and 5xx both count as errors: 2 of 3 pages give 66.7. The mean time 4 / 3 rounds to 1.
    EXPECT_EQ(rows[0], (ReportRow{"Rest", "3", "1", "0", "1", "1", "66.7", "0", "1", "3000"}));
}

TEST(SegmentReport, CSVHasLFLinesAndEscapedFields) {
    auto store = crawl({{"/a", 200, 10}});
    store::URLStore::Incoming hidden = testing::page("/b", "", 200);
    hidden.flags = store::URLFlags{store::URLFlags::isHTML, store::URLFlags::noindex};
    // A negative length adds nothing to the byte sum, so Rest shows 0.
    hidden.contentLength = -5;
    store->append(hidden);
    // The leading = gets an apostrophe in front, which keeps a spreadsheet from reading a formula,
    // and the comma forces quotes.
    const std::vector<Rule> rules{{"=Formel", "/a"}, {"Mit, Komma", "/zzz"}};
    EXPECT_EQ(SegmentReport::csv(testing::contextFor(store), rules),
              "Segment,URLs,2xx,3xx,4xx,5xx,Fehler %,noindex,Ø Antwortzeit ms,Byte\n"
              "'=Formel,1,1,0,0,0,0.0,0,10,1000\n"
              "\"Mit, Komma\",0,0,0,0,0,0.0,0,0,0\n"
              "Rest,1,1,0,0,0,0.0,1,0,0\n");
    // An empty index is not the same as none: it selects no page of the two in the store, yet
    // header and Rest are still written.
    EXPECT_EQ(SegmentReport::csv(testing::contextFor(store, store::RowIndex()), {}),
              "Segment,URLs,2xx,3xx,4xx,5xx,Fehler %,noindex,Ø Antwortzeit ms,Byte\nRest,0,0,0,0,0,0.0,0,0,0\n");
    EXPECT_EQ(SegmentReport::title, "Segments");
}

}  // namespace
}  // namespace tessel::exporting
