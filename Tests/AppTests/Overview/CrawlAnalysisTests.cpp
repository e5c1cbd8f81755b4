// The overview statistics of a URL store: status classes, depth bins, percentiles and response
// bins, the indexability funnel, and the empty store.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <Overview/CrawlAnalysis.h>

namespace {

using pelmora::OverviewStats;
using pelmora::Tone;
using tessel::store::SecurityHeaderFlags;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// Checks the numbers that OverviewStats::compute derives from a URLStore, using small stores whose
// results can be counted by hand. A test lists its rows as Row values, storeOf appends them, and
// compute reads the finished store; percentile is also tested alone on a bare class array. Rows
// are appended in list order, so the first has id 0 and the second id 1, and the funnel test
// writes canonical targets and expected rows as such literals. Inserting a row in the middle of
// that list therefore shifts the ids after it. Defaults describe an ordinary page, so a test names
// just the fields it is about.
struct Row {
    std::int16_t status = 200;
    std::uint8_t depth = 1;
    std::uint32_t ms = 0;
    std::int32_t bytes = 0;
    URLFlags flags = {};
    URLID canonical = URLID::none;
    std::uint32_t inlinks = 1;
    std::string host = "www.example.de";
};

// Numbers the rows so that no two share a hash or a path. The path is built after the increment,
// so the first row has hash 1 and path "/2". Link counts go in by a second call, because they need
// the id that append returns.
URLStore storeOf(const std::vector<Row>& rows) {
    URLStore store;
    std::uint64_t hash = 1;
    for (const Row& row : rows) {
        URLStore::Incoming in;
        in.urlHash = hash++;
        in.host = row.host;
        in.path = "/" + std::to_string(hash);
        in.statusCode = row.status;
        in.depth = row.depth;
        in.responseTimeMS = row.ms;
        in.contentLength = row.bytes;
        in.flags = row.flags;
        in.canonical = row.canonical;
        const URLID id = store.append(in);
        store.setLinkCounts(id, row.inlinks, 0);
    }
    return store;
}

// The rows differ in time alone; status 200, depth 1 and one inlink come from Row's defaults.
std::vector<Row> rowsWithTimes(std::initializer_list<std::uint32_t> times) {
    std::vector<Row> rows;
    for (const std::uint32_t ms : times) rows.push_back(Row{.ms = ms});
    return rows;
}

// Looks a bin up by its exact label, including the en dash and the decimal comma. A missing label
// records a failure and returns -1, which no expected count equals; a fatal assertion is not
// possible in a function that returns a value.
std::int64_t binCount(const OverviewStats& stats, const std::string& label) {
    for (const auto& bin : stats.responseHistogram) {
        if (bin.label == label) return bin.count;
    }
    ADD_FAILURE() << "no bin " << label;
    return -1;
}

// The host count comes from the pool and not from rows, so it is 2 here while the total is 0 and
// the lists stay empty.
TEST(OverviewStats, EmptyStoreGivesEmptyListsButReadsTheHostPool) {
    EXPECT_EQ(OverviewStats::compute(URLStore()), OverviewStats{});

    // A store loaded with a host pool but no rows (as a snapshot of an empty crawl may be).
    tessel::core::InternPool hosts;
    hosts.intern("www.example.de");
    hosts.intern("cdn.example.de");
    URLStore store;
    store.load(std::move(hosts), tessel::core::InternPool(), 0);
    const OverviewStats stats = OverviewStats::compute(store);
    EXPECT_EQ(stats.total, 0);
    EXPECT_EQ(stats.hostCount, 2);
    EXPECT_TRUE(stats.statusBuckets.empty());
    EXPECT_TRUE(stats.depthHistogram.empty());
    EXPECT_TRUE(stats.responseHistogram.empty());
    EXPECT_EQ(stats.responseP50, 0);
    EXPECT_TRUE(stats.funnel().empty());
}

// The codes sit on the class edges: 200 and 299 are both 2xx, 0 and 199 fall into "Sonstige", and
// 600 counts with 500 as 5xx. "Sonstige" comes last although its codes here are the lowest.
TEST(OverviewStats, StatusClassesInFixedOrderWithColours) {
    const OverviewStats stats =
        OverviewStats::compute(storeOf({{.status = 0}, {.status = 199}, {.status = 200}, {.status = 299},
                                        {.status = 301}, {.status = 404}, {.status = 500}, {.status = 600}}));
    const std::vector<OverviewStats::StatusBucket> expected{
        {"2xx", 2, Tone::green}, {"3xx", 1, Tone::orange}, {"4xx", 1, Tone::red},
        {"5xx", 2, Tone::purple}, {"Sonstige", 2, Tone::gray}};
    EXPECT_EQ(stats.statusBuckets, expected);

    // A class without rows gets no bucket, unlike the response bins, which stay with a count of 0.
    const OverviewStats only2xx = OverviewStats::compute(storeOf({{.status = 200}, {.status = 204}}));
    ASSERT_EQ(only2xx.statusBuckets.size(), 1u);
    EXPECT_EQ(only2xx.statusBuckets[0].label, "2xx");
}

// Depth 2 has no row but keeps a bin with count 0, so a bin's position equals its depth.
TEST(OverviewStats, DepthBinsRunFromZeroToTheDeepestWithoutGaps) {
    const OverviewStats stats = OverviewStats::compute(storeOf({{.depth = 0}, {.depth = 1}, {.depth = 3}, {.depth = 3}}));
    const std::vector<OverviewStats::DepthBin> expected{{0, 1}, {1, 1}, {2, 0}, {3, 2}};
    EXPECT_EQ(stats.depthHistogram, expected);

    // 255 is the largest depth the 8-bit field holds; counting depth 0, that makes 256 bins.
    const OverviewStats deepest = OverviewStats::compute(storeOf({{.depth = 255}}));
    ASSERT_EQ(deepest.depthHistogram.size(), 256u);
    EXPECT_EQ(deepest.depthHistogram.back().count, 1);
}

// Times are counted in classes 10 ms wide, and the result is the lower edge of the class where the
// rank falls. With ten rows, 0.5 gives rank 5 and the fifth time, 40; 0.9 gives rank 9 and 80;
// 0.99 gives 9.9, which needs the tenth row, 90.
TEST(OverviewStats, PercentilesAreLowerClassEdges) {
    const OverviewStats ten = OverviewStats::compute(storeOf(rowsWithTimes({0, 10, 20, 30, 40, 50, 60, 70, 80, 90})));
    EXPECT_EQ(ten.responseP50, 40);
    EXPECT_EQ(ten.responseP90, 80);
    EXPECT_EQ(ten.responseP99, 90);

    // A single row answers every percentile, and 123 lies in the class from 120 to 129, hence 120.
    const OverviewStats one = OverviewStats::compute(storeOf(rowsWithTimes({123})));
    EXPECT_EQ(one.responseP50, 120);
    EXPECT_EQ(one.responseP90, 120);
    EXPECT_EQ(one.responseP99, 120);
}

// The total is passed separately from the classes, so the two can disagree. A total of 0 gives 0
// at once, although class 3 is filled. With a total of 5 and 0.9 the rank is beyond the two rows
// counted, and the result is the last class's lower edge, 40,950, ten below the first clamped
// time.
TEST(OverviewStats, PercentileOfAHistogramThatNeverReachesTheRank) {
    std::array<std::int64_t, OverviewStats::responseClassCount> classes{};
    classes[3] = 2;
    EXPECT_EQ(OverviewStats::percentile(classes, 0, 0.5), 0);
    EXPECT_EQ(OverviewStats::percentile(classes, 2, 0.0), 30);  // rank at least 1
    EXPECT_EQ(OverviewStats::percentile(classes, 5, 0.9), 40'950);
}

// An edge belongs to the bin above it: 49 is in the first bin, 50 and 99 in the second, 100 in the
// third. The expected counts add up to the 17 rows, so clamped rows are still counted in the last
// bin, next to 5000 and 40,959.
TEST(OverviewStats, ResponseBinsSplitAtTheirEdgesAndTheLastHoldsClampedRows) {
    const OverviewStats stats =
        OverviewStats::compute(storeOf(rowsWithTimes({49, 50, 99, 100, 199, 200, 499, 500, 999, 1000, 1999, 2000,
                                                      4999, 5000, 40'959, 40'960, 0xFFFF'FFFFu})));
    ASSERT_EQ(stats.responseHistogram.size(), 8u);
    EXPECT_EQ(binCount(stats, "< 50 ms"), 1);
    EXPECT_EQ(binCount(stats, "50\u2013100 ms"), 2);
    EXPECT_EQ(binCount(stats, "100\u2013200 ms"), 2);
    EXPECT_EQ(binCount(stats, "200\u2013500 ms"), 2);
    EXPECT_EQ(binCount(stats, "0,5\u20131 s"), 2);
    EXPECT_EQ(binCount(stats, "1\u20132 s"), 2);
    EXPECT_EQ(binCount(stats, "2\u20135 s"), 2);
    EXPECT_EQ(binCount(stats, "> 5 s"), 4);
    EXPECT_EQ(stats.responseClamped, 2);  // 40,960 and the largest time; 40,959 is not clamped

    const OverviewStats quick = OverviewStats::compute(storeOf(rowsWithTimes({5})));
    ASSERT_EQ(quick.responseHistogram.size(), 8u);  // bins with 0 rows are kept
    EXPECT_EQ(quick.responseHistogram.back().count, 0);
}

TEST(OverviewStats, TotalsAverageAndFlagCounts) {
    URLStore store = storeOf({
        {.depth = 0, .ms = 1, .bytes = 100, .flags = {URLFlags::plainHTTP}, .inlinks = 0},
        {.ms = 2, .bytes = -50, .flags = {URLFlags::external}, .inlinks = 0},
        {.ms = 2, .bytes = 0x7FFF'FFFF, .flags = {URLFlags::rendered}},
    });
    // Row has no fields for links found by rendering or for security headers, so this row is
    // appended by hand. Its hash 99 stays clear of the 1 to 3 that storeOf handed out.
    URLStore::Incoming rendered;
    rendered.urlHash = 99;
    rendered.host = "www.example.de";
    rendered.flags = URLFlags::rendered;
    rendered.newLinksFromRendering = 7;
    rendered.securityHeaderFlags = SecurityHeaderFlags::missingHSTS;
    rendered.responseTimeMS = 3;
    rendered.depth = 2;
    const URLID id = store.append(rendered);
    store.setLinkCounts(id, 2, 0);

    const OverviewStats stats = OverviewStats::compute(store);
    EXPECT_EQ(stats.total, 4);
    EXPECT_EQ(stats.averageResponseMS, 2);  // (1 + 2 + 2 + 3) / 4
    // The sum is 100 above the largest signed 32-bit value, so a total kept in that type would
    // overflow.
    EXPECT_EQ(stats.totalBytes, 100u + 0x7FFF'FFFFu);  // the negative length adds nothing
    EXPECT_EQ(stats.plainHTTP, 1);
    EXPECT_EQ(stats.external, 1);
    EXPECT_EQ(stats.rendered, 2);
    EXPECT_EQ(stats.newLinksFromRendering, 7);
    EXPECT_EQ(stats.securityHeaderIssues, 1);
    // The one orphan is the external row at depth 1 with no inlinks; the other two rows have
    // inlinks.
    EXPECT_EQ(stats.orphans, 1);  // the start page (depth 0) is never an orphan
    EXPECT_EQ(stats.hostCount, 1);

    // 5 / 3 is cut to 1, not rounded to 2.
    EXPECT_EQ(OverviewStats::compute(storeOf(rowsWithTimes({1, 2, 2}))).averageResponseMS, 1);
}

TEST(OverviewStats, FunnelLosesPagesAtTheirStage) {
    const URLFlags html{URLFlags::isHTML};
    const URLFlags htmlNoindex{URLFlags::isHTML, URLFlags::noindex};
    URLStore store = storeOf({
        {.flags = html},                             // row 0: self-canonical (no target)
        {.flags = html, .canonical = URLID{1}},      // row 1: canonical is itself
        {.flags = html, .canonical = URLID{0}},      // row 2: canonicalised elsewhere
        {.flags = htmlNoindex},                      // row 3: lost at Indexierbar
        {.status = 404, .flags = html},              // row 4: lost at Status 200
        {.flags = {}},                               // row 5: not HTML
        {.status = 404, .flags = {URLFlags::noindex}},  // noindex counts on any row
        {.flags = {URLFlags::isHTML, URLFlags::external}},                // row 7: another site's page
        {.status = 404, .flags = {URLFlags::isHTML, URLFlags::external}},  // row 8: another site's 404
    });
    const OverviewStats stats = OverviewStats::compute(store);
    // HTML rows are 0 to 4, 7 and 8. Rows 4 and 8 drop out for their 404, leaving five; row 3 for
    // noindex and row 7 for being external, leaving three; row 2 points to row 0, leaving two.
    EXPECT_EQ(stats.htmlCount, 7);
    EXPECT_EQ(stats.htmlOKCount, 5);
    EXPECT_EQ(stats.indexable, 3);
    EXPECT_EQ(stats.noindex, 2);
    EXPECT_EQ(stats.selfCanonicalCount, 2);

    using Filter = URLStore::Filter;
    using Loss = URLStore::IndexabilityLoss;
    // A stage's second number is what remains and the third what was lost since the stage before,
    // so 9 - 2 = 7, 7 - 2 = 5, 5 - 2 = 3 and 3 - 1 = 2. The first stage loses nothing and has no
    // filter, which is why the loop below skips it.
    const std::vector<OverviewStats::FunnelStage> expected{
        {"Gecrawlt", 9, 0, "", std::nullopt},
        {"HTML", 7, 2, "kein HTML", Filter::indexabilityLoss(Loss::notHTML)},
        {"Status 200", 5, 2, "nicht 200", Filter::indexabilityLoss(Loss::notOK)},
        {"Indexierbar", 3, 2, "auf noindex oder extern", Filter::indexabilityLoss(Loss::noindex)},
        {"Kanonisch", 2, 1, "kanonisiert woanders hin", Filter::indexabilityLoss(Loss::canonicalisedElsewhere)},
    };
    EXPECT_EQ(stats.funnel(), expected);
    // Each loss leads to exactly the rows it counts, and the indexable tile's rows are the site's.
    const tessel::store::RowIndex all = tessel::store::RowIndex::identityUpTo(store.count());
    for (const OverviewStats::FunnelStage& stage : stats.funnel()) {
        if (!stage.lossFilter) continue;
        EXPECT_EQ(static_cast<std::int64_t>(store.filtered(all, *stage.lossFilter).count()), stage.lost) << stage.label;
    }
    EXPECT_EQ(store.filtered(all, Filter::indexableHTML()).ids(), (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
