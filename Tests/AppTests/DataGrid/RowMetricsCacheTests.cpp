// The row link-metrics cache: the one-pass build against hand-computed arrays, and the load
// lifecycle (guards, pause, cancel, reset) on a manual timer.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

#include "AppTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <DataGrid/RowMetricsCache.h>
#include "TesselStore/URLStore.h"

using pelmora::ManualTaskTimer;
using pelmora::RowMetricsCache;
using pelmora::testing::Edge;
using pelmora::testing::makeGraph;
using pelmora::testing::waitUntil;
using tessel::store::LinkGraph;
using tessel::store::URLFlags;
using tessel::store::URLStore;
using Kind = LinkGraph::Kind;
using Counts = std::vector<std::uint32_t>;

namespace {

// Rows 0 and 1 internal pages, 2 an external page, 3 an internal script, 4 an external script,
// 5 a page; the graph's index covers 8 rows, so row 7 lies beyond the store's flag column.
std::shared_ptr<URLStore> fixtureStore() {
    // Append order fixes the row ids: the flag at position i becomes row i, so the rows named in
    // fixtureGraph and in the expected arrays depend on the order of this list. Six entries mean
    // that the flag column ends at row 5.
    auto store = std::make_shared<URLStore>();
    const URLFlags flags[] = {URLFlags::isHTML, URLFlags::isHTML, URLFlags::external,
                              URLFlags{},       URLFlags::external, URLFlags::isHTML};
    int i = 0;
    for (URLFlags f : flags) {
        URLStore::Incoming row;
        row.host = "example.org";
        row.path = "/" + std::to_string(i++);
        row.flags = f;
        store->append(row);
    }
    return store;
}

std::shared_ptr<LinkGraph> fixtureGraph() {
    // Row 0 is the source of 13 of the 14 edges. The repeated pairs separate counts of distinct
    // targets from counts of edges, and the first argument gives the index two more rows than the
    // store has.
    return makeGraph(8, {
                            {0, 1}, {0, 1}, {0, 1},                          // three anchors to one page
                            {0, 2}, {0, 2}, {0, 2},                          // three links to one external URL
                            {0, 5, Kind::anchor}, {0, 5, Kind::image},       // an anchor and an image to one row
                            {0, 0},                                          // a self link
                            {1, 5, Kind::anchor, true},                      // a nofollow link
                            {0, 3, Kind::script},                            // a script on an internal row
                            {0, 4, Kind::script}, {0, 4, Kind::script},      // twice one external script
                            {0, 7},                                          // beyond the flag column
                        });
}

// Counts callbacks in done, so a test can tell whether ensureLoaded finished within the call or
// later. The callback captures this, so a Loader has to stay alive and in place until its pending
// loads have called back.
struct Loader {
    explicit Loader(RowMetricsCache& cache) : cache(cache) {}
    void load(std::shared_ptr<const LinkGraph> graph, std::shared_ptr<const URLStore> store,
              std::stop_token stop = {}) {
        ++started;
        cache.ensureLoaded(std::move(graph), std::move(store), stop, [this] { ++done; });
    }
    RowMetricsCache& cache;
    int started = 0;
    int done = 0;
};

}  // namespace

// Row 0 reaches rows 0, 1, 2, 3, 4, 5 and 7, which makes 7 unique outlinks with the self link
// counted. Its external count is 5 because it counts edges: three to row 2 and two to row 4, while
// row 7 has no flag and is not taken as external. Scripts lead to rows 3 and 4, of which just 4 is
// external. Row 5 has two inlinks from the distinct sources 0 and 1, so the nofollow link counts
// too.
TEST(RowMetricsCache, BuildMatchesHandCountedArrays) {
    const auto store = fixtureStore();
    const RowMetricsCache::Metrics m = RowMetricsCache::build(*fixtureGraph(), store->flags().span());
    EXPECT_EQ(m.uniqueInlinks, (Counts{1, 1, 1, 1, 1, 2, 0, 1}));
    EXPECT_EQ(m.uniqueOutlinks, (Counts{7, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.externalOutlinks, (Counts{5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.uniqueJSOutlinks, (Counts{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.uniqueExternalJSOutlinks, (Counts{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RowMetricsCache, UniqueCountSortsAndCountsRuns) {
    // Sorting happens in the caller's vector, so a list passed in loses its order. {5, 1, 5, 3, 1,
    // 1} becomes the runs 1 1 1, 3 and 5 5, which gives 3; an empty list has no run and gives 0.
    std::vector<std::uint32_t> empty;
    EXPECT_EQ(RowMetricsCache::uniqueCount(empty), 0u);
    std::vector<std::uint32_t> list{5, 1, 5, 3, 1, 1};
    EXPECT_EQ(RowMetricsCache::uniqueCount(list), 3u);
    EXPECT_EQ(list, (Counts{1, 1, 1, 3, 5, 5}));
}

TEST(RowMetricsCache, LoadsAfterThePauseAndPublishesAllFiveArrays) {
    auto timer = std::make_shared<ManualTaskTimer>();
    RowMetricsCache cache(timer);
    QSignalSpy published(&cache, &RowMetricsCache::metricsChanged);
    Loader loader(cache);

    loader.load(fixtureGraph(), fixtureStore());
    EXPECT_TRUE(cache.isLoading());
    ASSERT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(timer->requested()[0], std::chrono::milliseconds(50));
    // 49 ms leaves the pause one millisecond short, and the next step ends it at exactly 50. The
    // build's result arrives through the event loop, so done is awaited rather than read straight
    // after advance.
    timer->advance(std::chrono::milliseconds(49));
    EXPECT_EQ(loader.done, 0);
    timer->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 1; }));

    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(cache.uniqueOutlinks(), (Counts{7, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cache.uniqueInlinks().size(), 8u);
    EXPECT_GE(cache.lastBuildMS(), 0.0);

    // Loaded: a further call returns at once without a pause.
    loader.load(fixtureGraph(), fixtureStore());
    // The graph passed here is a new object, yet nothing is rebuilt: being loaded is what counts,
    // not which graph was loaded. Another graph needs a reset first.
    EXPECT_EQ(loader.done, 2);
    EXPECT_EQ(timer->requested().size(), 1u);
}

TEST(RowMetricsCache, SecondCallWhileLoadingReturnsAtOnceAndOneBuildHappens) {
    auto timer = std::make_shared<ManualTaskTimer>();
    RowMetricsCache cache(timer);
    QSignalSpy published(&cache, &RowMetricsCache::metricsChanged);
    Loader loader(cache);
    loader.load(fixtureGraph(), fixtureStore());
    loader.load(fixtureGraph(), fixtureStore());
    EXPECT_EQ(loader.done, 1);  // the second returned at once
    EXPECT_EQ(timer->pendingCount(), 1u);
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    // Another 50 ms of events gives a wrongly started second build time to publish; without it the
    // count of 1 could be read too early.
    pelmora::testing::pumpEvents(50);
    EXPECT_EQ(published.count(), 1);
}

TEST(RowMetricsCache, GraphsWithoutEdgesLeaveTheCacheEmptyAndNotLoaded) {
    struct Case {
        const char* name;
        std::shared_ptr<LinkGraph> graph;
    };
    const std::vector<Case> cases = {
        {"no edges", makeGraph(3, {})},
        {"counting-only graph", makeGraph(3, {{0, 1}, {1, 2}}, LinkGraph::Mode::counted)},
    };
    for (const Case& c : cases) {
        auto timer = std::make_shared<ManualTaskTimer>();
        RowMetricsCache cache(timer);
        Loader loader(cache);
        // Without stored edges the callback runs inside load and no pause is requested. The cache
        // must not mark itself loaded here, or the later load of a graph with edges would return
        // at once and leave the arrays empty.
        loader.load(c.graph, fixtureStore());
        EXPECT_EQ(loader.done, 1) << c.name;
        EXPECT_FALSE(cache.isLoading()) << c.name;
        EXPECT_TRUE(cache.uniqueInlinks().empty()) << c.name;
        EXPECT_EQ(timer->pendingCount(), 0u) << c.name;
        // Not loaded: a graph with edges builds afterwards.
        loader.load(fixtureGraph(), fixtureStore());
        EXPECT_TRUE(cache.isLoading()) << c.name;
        timer->advance(std::chrono::milliseconds(50));
        ASSERT_TRUE(waitUntil([&] { return loader.done == 2; })) << c.name;
        EXPECT_EQ(cache.uniqueInlinks().size(), 8u) << c.name;
    }
}

TEST(RowMetricsCache, CancelDuringThePauseLeavesArraysAndLoadedUntouched) {
    auto timer = std::make_shared<ManualTaskTimer>();
    RowMetricsCache cache(timer);
    QSignalSpy published(&cache, &RowMetricsCache::metricsChanged);
    Loader loader(cache);

    std::stop_source task;
    loader.load(fixtureGraph(), fixtureStore(), task.get_token());
    EXPECT_TRUE(cache.isLoading());
    task.request_stop();
    timer->advance(std::chrono::milliseconds(0));  // the stop wakes the pause early
    // A cancelled load still calls back, and does so within advance, without the event loop. The
    // callback alone is therefore no sign that the arrays are filled.
    EXPECT_EQ(loader.done, 1);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_TRUE(cache.uniqueInlinks().empty());
    EXPECT_EQ(cache.lastBuildMS(), 0.0);
    pelmora::testing::pumpEvents(20);
    EXPECT_EQ(published.count(), 0);

    // Not loaded: the next load builds.
    loader.load(fixtureGraph(), fixtureStore());
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    EXPECT_EQ(cache.uniqueInlinks().size(), 8u);
}

TEST(RowMetricsCache, ResetDuringThePauseAbandonsTheOldLoad) {
    auto timer = std::make_shared<ManualTaskTimer>();
    RowMetricsCache cache(timer);
    QSignalSpy published(&cache, &RowMetricsCache::metricsChanged);
    Loader loader(cache);

    loader.load(fixtureGraph(), fixtureStore());  // the old crawl's graph
    cache.reset();                                 // a new crawl starts
    EXPECT_FALSE(cache.isLoading());
    loader.load(makeGraph(2, {{0, 1}}), fixtureStore());  // the new crawl's graph
    EXPECT_TRUE(cache.isLoading());
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    pelmora::testing::pumpEvents(50);

    // The abandoned load called back too, which is why done reached 2, but it sent no signal. The
    // arrays have 2 entries, the size of the new graph's index, and not the 8 of the old graph or
    // the 6 rows of the store.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(cache.uniqueInlinks(), (Counts{0, 1}));
    EXPECT_EQ(cache.uniqueOutlinks(), (Counts{1, 0}));
    EXPECT_FALSE(cache.isLoading());
}

TEST(RowMetricsCache, ResetWhileTheWorkerBuildsDropsItsResult) {
    auto timer = std::make_shared<ManualTaskTimer>();
    RowMetricsCache cache(timer);
    QSignalSpy published(&cache, &RowMetricsCache::metricsChanged);
    Loader loader(cache);
    loader.load(fixtureGraph(), fixtureStore());
    timer->advance(std::chrono::milliseconds(50));  // the worker starts; its result is queued
    cache.reset();                                   // before the GUI thread sees the result
    // The callback still comes after a reset: the result is discarded, the completion is not.
    ASSERT_TRUE(waitUntil([&] { return loader.done == 1; }));
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(cache.uniqueInlinks().empty());
    EXPECT_FALSE(cache.isLoading());

    // Not loaded: a new load builds.
    loader.load(makeGraph(2, {{1, 0}}), fixtureStore());
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    EXPECT_EQ(cache.uniqueInlinks(), (Counts{1, 0}));
}

TEST(RowMetricsCache, DestroyedCacheNeverCallsBack) {
    auto timer = std::make_shared<ManualTaskTimer>();
    int done = 0;
    {
        // The inner scope destroys the cache while its pause is pending. The test keeps the timer,
        // and done lives outside the scope, so the pause can still run out afterwards and a stray
        // callback would be counted.
        RowMetricsCache cache(timer);
        cache.ensureLoaded(fixtureGraph(), fixtureStore(), {}, [&] { ++done; });
    }
    timer->advance(std::chrono::milliseconds(50));
    pelmora::testing::pumpEvents(20);
    EXPECT_EQ(done, 0);
}
