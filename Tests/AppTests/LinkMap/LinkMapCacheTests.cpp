// The link-map cache on a manual timer: one build per set of options, the layout in the unit
// square, reset and the empty store, cancellation in the pause, a reset that must drop an old
// build (in its pause and while its layout runs), a presentation chosen during a build, and the
// window model's request.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <LinkMap/LinkMapCache.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::makeGraph;
using testing::storeOf;
using testing::waitUntil;
using tessel::store::LinkGraph;
using tessel::store::LinkMap;
using tessel::store::RowIndex;
using tessel::store::URLStore;

const LinkMap::Options bereiche{LinkMap::Grouping::sections(1), 60};
const LinkMap::Options unterbereiche{LinkMap::Grouping::sections(2), 120};
const LinkMap::Options seiten{LinkMap::Grouping::pages(), 120};

// Three sections (/a, /b, /c) of six pages, linked across and inside.
struct Fixture {
    std::shared_ptr<URLStore> store = storeOf({"/a/1", "/a/2", "/b/1", "/b/2", "/c/1", "/c/2/x"});
    std::shared_ptr<LinkGraph> graph = makeGraph(6, {{0, 2}, {0, 3}, {2, 0}, {1, 4}, {4, 5}, {5, 1}, {0, 1}});
};

struct Loader {
    Loader(LinkMapCache& cache, const Fixture& data) : cache(cache), data(data) {}
    void load(const LinkMap::Options& options, std::stop_token stop = {}) {
        cache.ensureLoaded(data.store, RowIndex::identityUpTo(data.store->count()), data.graph, options,
                           [this] { ++done; }, stop);
    }
    LinkMapCache& cache;
    const Fixture& data;
    int done = 0;
};

// Lets the pause end and waits until the cache has published or given up.
bool finish(ManualTaskTimer& timer, LinkMapCache& cache) {
    timer.advance(50ms);
    return waitUntil([&] { return !cache.isLoading(); });
}

bool inUnitSquare(const std::vector<QPointF>& points) {
    for (const QPointF& p : points)
        if (!(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1)) return false;
    return true;
}

// A cache on a manual timer with the three-section fixture and its loader.
class LinkMapCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    LinkMapCache cache{timer};
    Fixture data;
    Loader loader{cache, data};
};

TEST(LinkMapCache, LayoutLinksWeighTheLogarithmOfTheirLinksAgainstTheHeaviestAndTheNodes) {
    struct Case {
        const char* name;
        std::vector<LinkMap::Edge> edges;
        std::vector<ForceLayout::Link> expected;
    };
    const std::vector<Case> cases = {
        // Folded and ordered by weight: 0–1 (1), 1–2 (3), 2–3 (4 + 3); log₂(w + 1) over log₂(8).
        {"fewer edges than nodes", {{0, 1, 1}, {1, 2, 3}, {3, 2, 4}, {2, 3, 3}},
         {{0, 1, 1.0 / 3}, {1, 2, 2.0 / 3}, {2, 3, 1.0}}},
        // Every node linked with every other: six edges pull together like four.
        {"more edges than nodes", {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 2, 1}, {1, 3, 1}, {2, 3, 1}},
         {{0, 1, 4.0 / 6}, {0, 2, 4.0 / 6}, {0, 3, 4.0 / 6}, {1, 2, 4.0 / 6}, {1, 3, 4.0 / 6}, {2, 3, 4.0 / 6}}},
        {"no edges", {}, {}},
    };
    for (const Case& c : cases) {
        LinkMap map;
        map.nodes.resize(4);
        for (std::int64_t i = 0; i < 4; ++i) map.nodes[i].id = i;
        map.edges = c.edges;
        const std::vector<ForceLayout::Link> links = LinkMapCache::layoutLinks(map);
        ASSERT_EQ(links.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].a, c.expected[i].a) << c.name;
            EXPECT_EQ(links[i].b, c.expected[i].b) << c.name;
            EXPECT_DOUBLE_EQ(links[i].weight, c.expected[i].weight) << c.name;
        }
    }
}

TEST_F(LinkMapCacheTest, EqualOptionsBuildOnceAndAnotherPresentationAndBackBuildThreeTimes) {
    QSignalSpy maps(&cache, &LinkMapCache::mapChanged);

    loader.load(bereiche);
    loader.load(bereiche);  // within the pause
    EXPECT_EQ(loader.done, 1);
    EXPECT_TRUE(cache.isLoading());
    ASSERT_TRUE(finish(*timer, cache));
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    loader.load(bereiche);  // loaded
    EXPECT_EQ(loader.done, 3);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(maps.count(), 1);
    EXPECT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(cache.map().nodes.size(), 3u);
    EXPECT_GT(cache.lastBuildMS(), 0.0);

    loader.load(seiten);
    ASSERT_TRUE(finish(*timer, cache));
    EXPECT_TRUE(cache.map().grouping.isPages());
    EXPECT_EQ(cache.map().nodes.size(), 6u);
    loader.load(bereiche);
    ASSERT_TRUE(finish(*timer, cache));
    EXPECT_EQ(cache.map().grouping, LinkMap::Grouping::sections(1));
    EXPECT_EQ(maps.count(), 3);
    EXPECT_EQ(timer->requested().size(), 3u);
}

TEST(LinkMapCache, TheLayoutHasOnePointPerNodeInTheUnitSquare) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        LinkMap::Options options;
        std::vector<QPointF> expected;  // checked when not empty
    };
    const std::vector<Case> cases{
        {"one section", {"/a/1", "/a/2"}, bereiche, {QPointF(0.5, 0.5)}},
        {"pages", {"/a/1", "/a/2", "/b/1", "/b/2", "/c/1", "/c/2/x"}, seiten, {}},
        {"sections two deep", {"/a/1", "/a/2", "/b/1", "/b/2", "/c/1", "/c/2/x"}, unterbereiche, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timer = std::make_shared<ManualTaskTimer>();
        LinkMapCache cache(timer);
        Fixture data;
        data.store = storeOf(c.paths);
        data.graph = makeGraph(static_cast<std::int64_t>(c.paths.size()), {{0, 1}, {1, 0}});
        Loader loader(cache, data);
        loader.load(c.options);
        ASSERT_TRUE(finish(*timer, cache));
        EXPECT_EQ(cache.relative().size(), cache.map().nodes.size());
        EXPECT_TRUE(inUnitSquare(cache.relative()));
        if (!c.expected.empty()) {
            EXPECT_EQ(cache.relative(), c.expected);
        }
        for (std::size_t i = 0; i < cache.map().nodes.size(); ++i) EXPECT_EQ(cache.map().nodes[i].id, std::int64_t(i));
    }
}

TEST_F(LinkMapCacheTest, ResetEmptiesItAndTheSameOptionsBuildAgain) {
    loader.load(bereiche);
    ASSERT_TRUE(finish(*timer, cache));
    ASSERT_GT(cache.lastBuildMS(), 0.0);

    QSignalSpy maps(&cache, &LinkMapCache::mapChanged);
    QSignalSpy layouts(&cache, &LinkMapCache::relativeChanged);
    cache.reset();
    EXPECT_EQ(cache.lastBuildMS(), 0.0);
    EXPECT_TRUE(cache.map().isEmpty());
    EXPECT_TRUE(cache.relative().empty());
    EXPECT_EQ(maps.count(), 1);
    EXPECT_EQ(layouts.count(), 1);
    cache.reset();  // the map notifies on every assignment, the layout only on a change
    EXPECT_EQ(maps.count(), 2);
    EXPECT_EQ(layouts.count(), 1);

    loader.load(bereiche);
    EXPECT_TRUE(cache.isLoading());
    ASSERT_TRUE(finish(*timer, cache));
    EXPECT_EQ(cache.map().nodes.size(), 3u);
}

TEST(LinkMapCache, AStoreWithoutRowsLeavesItIdle) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkMapCache cache(timer);
    Fixture data;
    data.store = std::make_shared<URLStore>();
    data.graph = makeGraph(0, {});
    Loader loader(cache, data);
    loader.load(bereiche);
    EXPECT_EQ(loader.done, 1);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(timer->pendingCount(), 0u);
    EXPECT_TRUE(cache.map().isEmpty());
}

TEST_F(LinkMapCacheTest, CancellingInThePauseKeepsTheHeldMapAndAfterItDoesNot) {
    loader.load(bereiche);
    ASSERT_TRUE(finish(*timer, cache));

    std::stop_source cancelled;
    loader.load(seiten, cancelled.get_token());
    cancelled.request_stop();
    ASSERT_TRUE(finish(*timer, cache));
    EXPECT_EQ(cache.map().grouping, LinkMap::Grouping::sections(1));

    // Past the pause the build runs to its end.
    std::stop_source late;
    loader.load(seiten, late.get_token());
    timer->advance(50ms);
    late.request_stop();
    ASSERT_TRUE(waitUntil([&] { return !cache.isLoading(); }));
    EXPECT_TRUE(cache.map().grouping.isPages());
}

TEST(LinkMapCache, AResetDropsTheOldDataSetsBuild) {
    // In the pause, and after it while the layout still runs on the worker.
    for (const bool inPause : {true, false}) {
        SCOPED_TRACE(inPause ? "reset in the pause" : "reset while laying out");
        auto timer = std::make_shared<ManualTaskTimer>();
        LinkMapCache cache(timer);
        Fixture old;
        Loader loader(cache, old);
        loader.load(bereiche);
        if (!inPause) timer->advance(50ms);  // aggregated; the layout's result is still queued
        cache.reset();
        EXPECT_FALSE(cache.isLoading());
        if (inPause) timer->advance(50ms);
        ASSERT_TRUE(waitUntil([&] { return loader.done == 1; }));
        testing::pumpEvents(20);
        EXPECT_TRUE(cache.map().isEmpty());
        EXPECT_TRUE(cache.relative().empty());
        EXPECT_EQ(cache.lastBuildMS(), 0.0);

        // The new data set builds for the same options.
        Fixture fresh;
        fresh.store = storeOf({"/neu/1", "/neu/2"});
        fresh.graph = makeGraph(2, {{0, 1}});
        Loader again(cache, fresh);
        again.load(bereiche);
        ASSERT_TRUE(finish(*timer, cache));
        ASSERT_EQ(cache.map().nodes.size(), 1u);
        EXPECT_EQ(cache.map().nodes[0].label, "/neu");
    }
}

TEST(LinkMapCache, AResetInThePauseLetsTheNewDataSetsBuildAloneLand) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkMapCache cache(timer);
    Fixture old;
    Loader oldLoader(cache, old);
    oldLoader.load(bereiche);
    timer->advance(20ms);
    cache.reset();
    Fixture fresh;
    fresh.store = storeOf({"/neu/1"});
    fresh.graph = makeGraph(1, {});
    Loader freshLoader(cache, fresh);
    freshLoader.load(bereiche);
    timer->advance(30ms);  // the old pause ends; it is no longer current
    EXPECT_TRUE(cache.isLoading());
    ASSERT_TRUE(finish(*timer, cache));
    ASSERT_EQ(cache.map().nodes.size(), 1u);
    EXPECT_EQ(cache.map().nodes[0].label, "/neu");
    EXPECT_EQ(timer->requested().size(), 2u);
}

TEST(LinkMapCache, APresentationChosenDuringABuildIsBuiltAfterIt) {
    struct Case {
        const char* name;
        bool cancelFirst;  // the card cancels the earlier request when its choice changes
    };
    for (const Case& c : {Case{"first request runs on", false}, Case{"first request cancelled", true}}) {
        SCOPED_TRACE(c.name);
        auto timer = std::make_shared<ManualTaskTimer>();
        LinkMapCache cache(timer);
        Fixture data;
        Loader loader(cache, data);
        std::stop_source first;
        loader.load(bereiche, first.get_token());
        timer->advance(10ms);
        if (c.cancelFirst) first.request_stop();
        loader.load(seiten);
        EXPECT_EQ(loader.done, 1);  // the second request returned at once
        timer->advance(40ms);
        // The pages build follows in its own pause.
        ASSERT_TRUE(waitUntil([&] { return timer->pendingCount() == 1u && cache.isLoading(); }));
        ASSERT_TRUE(finish(*timer, cache));
        EXPECT_TRUE(cache.map().grouping.isPages());
        EXPECT_EQ(cache.map().nodes.size(), 6u);
        EXPECT_EQ(cache.relative().size(), 6u);
    }
}

TEST_F(LinkMapCacheTest, TheSamePresentationAskedAgainDuringItsBuildBuildsOnce) {
    loader.load(bereiche);
    loader.load(seiten);
    loader.load(bereiche);  // back to what is being built
    ASSERT_TRUE(finish(*timer, cache));
    testing::pumpEvents(20);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(cache.map().grouping, LinkMap::Grouping::sections(1));
    EXPECT_EQ(timer->requested().size(), 1u);
}

}  // namespace
}  // namespace pelmora
