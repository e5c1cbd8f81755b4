// The internal link-score cache: ranks and normalised scores against hand-built graphs, the
// load lifecycle on a manual timer (the pause, a second call within it, cancel, reset), and
// its window: the grid's link-score column gets every publication, whoever asked for it.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <DataGrid/URLTableController.h>
#include <LinkMap/LinkScoreCache.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include "TesselStore/URLStore.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::makeGraph;
using testing::waitUntil;
using tessel::store::LinkGraph;
using Ranks = std::vector<std::uint32_t>;

// Rows 1 and 2 both link to 0; 3 links to 1 and 2 alike, so 1 and 2 score the same; 4 is
// linked from nobody.
std::shared_ptr<LinkGraph> fixtureGraph() { return makeGraph(5, {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {0, 3}}); }

struct Loader {
    explicit Loader(LinkScoreCache& cache) : cache(cache) {}
    void load(std::shared_ptr<const LinkGraph> graph, std::stop_token stop = {}) {
        cache.ensureLoaded(std::move(graph), stop, [this] { ++done; });
    }
    LinkScoreCache& cache;
    int done = 0;
};

TEST(LinkScoreCache, RanksFollowDescendingScoresWithTiesInRowOrder) {
    struct Case {
        const char* name;
        std::vector<double> scores;
        Ranks ranks;
    };
    const std::vector<Case> cases = {
        {"distinct", {0.1, 0.5, 0.3}, {3, 1, 2}},
        {"ties keep row order", {0.2, 0.7, 0.2, 0.7}, {3, 1, 4, 2}},
        {"all equal", {0.0, 0.0, 0.0}, {1, 2, 3}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkScoreCache::ranks(c.scores), c.ranks);
    }
}

TEST(LinkScoreCache, BuildGivesTheBestRowOneAndRankOneAndEqualRowsAdjacentRanks) {
    const LinkScoreCache::Scores scores = LinkScoreCache::build(*fixtureGraph());
    ASSERT_EQ(scores.normalized.size(), 5u);
    ASSERT_EQ(scores.rank.size(), 5u);
    EXPECT_DOUBLE_EQ(scores.normalized[0], 1.0);
    EXPECT_EQ(scores.rank[0], 1u);
    EXPECT_DOUBLE_EQ(scores.normalized[1], scores.normalized[2]);
    EXPECT_EQ(scores.rank[2], scores.rank[1] + 1);  // equal scores: the smaller row first
    // 1 … n without gaps.
    Ranks sorted = scores.rank;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Ranks{1, 2, 3, 4, 5}));
    for (const double value : scores.normalized) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

TEST(LinkScoreCache, TwoCallsWithinThePauseComputeOnceAndPublishScoresAndRanks) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkScoreCache cache(timer);
    QSignalSpy published(&cache, &LinkScoreCache::scoresChanged);
    Loader loader(cache);
    loader.load(fixtureGraph());
    loader.load(fixtureGraph());
    EXPECT_EQ(loader.done, 1);  // the second returned at once
    EXPECT_TRUE(cache.isLoading());
    ASSERT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(timer->requested()[0], std::chrono::milliseconds(50));
    timer->advance(49ms);
    EXPECT_TRUE(cache.normalized().empty());
    timer->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    testing::pumpEvents(30);

    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_GE(cache.lastBuildMS(), 0.0);
    EXPECT_EQ(cache.rank(), LinkScoreCache::build(*fixtureGraph()).rank);
    EXPECT_DOUBLE_EQ(cache.normalized()[0], 1.0);
    // Loaded: whatever graph comes now, nothing is built.
    loader.load(makeGraph(2, {{0, 1}}));
    EXPECT_EQ(loader.done, 3);
    EXPECT_EQ(timer->requested().size(), 1u);
}

TEST(LinkScoreCache, AGraphWithoutEdgesLeavesItEmptyAndNotLoaded) {
    for (const auto& graph : {makeGraph(3, {}), makeGraph(3, {{0, 1}}, LinkGraph::Mode::counted)}) {
        auto timer = std::make_shared<ManualTaskTimer>();
        LinkScoreCache cache(timer);
        Loader loader(cache);
        loader.load(graph);
        EXPECT_EQ(loader.done, 1);
        EXPECT_FALSE(cache.isLoading());
        EXPECT_EQ(timer->pendingCount(), 0u);
        EXPECT_TRUE(cache.rank().empty());
        // Not loaded: a graph with edges builds afterwards.
        loader.load(fixtureGraph());
        EXPECT_TRUE(cache.isLoading());
        timer->advance(50ms);
        ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
        EXPECT_EQ(cache.rank().size(), 5u);
    }
}

TEST(LinkScoreCache, ACancelInThePauseLeavesItNotLoadingAndNotLoaded) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkScoreCache cache(timer);
    QSignalSpy published(&cache, &LinkScoreCache::scoresChanged);
    Loader loader(cache);
    std::stop_source task;
    loader.load(fixtureGraph(), task.get_token());
    task.request_stop();
    timer->advance(0ms);
    EXPECT_EQ(loader.done, 1);
    EXPECT_FALSE(cache.isLoading());
    testing::pumpEvents(20);
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(cache.normalized().empty());
    // Not loaded: the next call builds.
    loader.load(fixtureGraph());
    EXPECT_TRUE(cache.isLoading());
    timer->advance(50ms);
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    EXPECT_EQ(cache.normalized().size(), 5u);
}

TEST(LinkScoreCache, AResetInThePauseLetsOnlyTheNewGraphsScoresAppear) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkScoreCache cache(timer);
    QSignalSpy published(&cache, &LinkScoreCache::scoresChanged);
    Loader loader(cache);
    loader.load(fixtureGraph());  // the old data set, still in its pause
    cache.reset();                // new stores are installed
    EXPECT_FALSE(cache.isLoading());
    const auto fresh = makeGraph(2, {{1, 0}});
    loader.load(fresh);
    EXPECT_TRUE(cache.isLoading());
    timer->advance(50ms);  // both pauses end; the old one finds another generation
    ASSERT_TRUE(waitUntil([&] { return loader.done == 2; }));
    testing::pumpEvents(30);

    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(cache.rank(), (Ranks{1, 2}));
    EXPECT_EQ(cache.normalized().size(), 2u);
    EXPECT_FALSE(cache.isLoading());
}

TEST(LinkScoreCache, AResultArrivingAfterAResetIsDropped) {
    auto timer = std::make_shared<ManualTaskTimer>();
    LinkScoreCache cache(timer);
    QSignalSpy published(&cache, &LinkScoreCache::scoresChanged);
    Loader loader(cache);
    loader.load(fixtureGraph());
    timer->advance(50ms);  // the worker runs; its result is queued to this thread
    cache.reset();         // before the result is delivered
    testing::pumpEvents(50);
    ASSERT_TRUE(waitUntil([&] { return loader.done == 1; }));
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(cache.rank().empty());
    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(cache.lastBuildMS(), 0.0);
}

// The window: the grid's column follows every publication.
class LinkScoreWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.dialogs = &dialogs;
        model = std::make_unique<MainWindowModel>(environment);
        auto urls = std::make_shared<tessel::store::URLStore>();
        for (int i = 0; i < 5; ++i) {
            tessel::store::URLStore::Incoming row;
            row.host = "shop.test";
            row.path = "/" + std::to_string(i);
            row.statusCode = 200;
            urls->append(row);
        }
        model->adoptCrawl(urls, std::make_shared<tessel::store::PageFindings>(), fixtureGraph(), {}, {},
                          QStringLiteral("Start"));
    }
    void TearDown() override {
        model.reset();
        testing::clearPreferences();
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindowModel> model;
};

TEST_F(LinkScoreWindowTest, AGridMetricsRequestDuringTheInspectorsBuildStillGetsTheScores) {
    LinkScoreCache& cache = model->linkScoreCache();
    ASSERT_FALSE(cache.isLoading());
    // The inspector's load of a selected row starts first ...
    const WindowTaskHandle inspector = model->makeTask();
    model->loadLinkScoresIfNeeded(inspector->token());
    ASSERT_TRUE(cache.isLoading());
    // ... then the grid's metrics: its link-score request returns at once.
    bool gridDone = false;
    model->loadGridMetrics([&] { gridDone = true; });
    ASSERT_TRUE(waitUntil([&] {
        timer->advance(10ms);
        return gridDone && !cache.isLoading();
    }));
    testing::pumpEvents(20);
    ASSERT_EQ(cache.normalized().size(), 5u);
    EXPECT_EQ(model->controller().linkScores(), cache.normalized());

    // A new data set empties the column again.
    model->adoptCrawl(std::make_shared<tessel::store::URLStore>(), std::make_shared<tessel::store::PageFindings>(),
                      makeGraph(0, {}), {}, {}, QStringLiteral("Leer"));
    EXPECT_TRUE(cache.rank().empty());
    EXPECT_TRUE(model->controller().linkScores().empty());
}

}  // namespace
}  // namespace pelmora
