// Stylesheet references as outlinks, link targets, edges, image findings and frontier offers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <TesselEngine/CrawlWorker.h>

#include "StoreRows.h"

using namespace tessel;
using namespace tessel::engine;
using store::LinkGraph;

namespace {

// Stands in for the crawl session: keeps broken rewrites and counts them with the frontier.
struct RecordingSink : WorkerSink {
    // Must be set before the first broken rewrite is reported, because the report goes through
    // this pointer. Fixture sets it in its constructor to the frontier its worker uses.
    std::shared_ptr<URLFrontier> frontier;
    std::vector<URLRewriteEngine::BrokenRewrite> broken;
    int ingested = 0;

    void ingest(store::URLStore::Incoming&&, FetchOutcome&&) override { ++ingested; }
    // The frontier does not notice a broken rewrite by itself here: its rejectedRewriteBroken
    // count in these tests comes from this call.
    void recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite& b) override {
        broken.push_back(b);
        frontier->recordRewriteRejection();
    }
};

// Worker, sink and fixture share one frontier, so a test can read from it what the worker offered
// and what the sink counted. The frontier is declared before the worker because members are built
// in that order and the worker's initializer copies the pointer.
struct Fixture {
    std::shared_ptr<URLFrontier> frontier;
    CrawlWorker worker;
    RecordingSink sink;

    // The same rules go into the configuration and into the rewrite engine, so the two cannot
    // disagree. The limits are wide enough (depth 255, a million URLs) that no test here runs into
    // them.
    explicit Fixture(CrawlMode mode = CrawlMode::spider, bool fetchesAssets = true,
                     std::vector<URLRewriteRule> rules = {})
        : frontier(std::make_shared<URLFrontier>(URLFrontier::Scope{255, 1'000'000, {}, {}},
                                                 mode == CrawlMode::spider ? URLFrontier::Mode::spider
                                                                           : URLFrontier::Mode::list,
                                                 URLFrontier::Priority::breadthFirst())),
          worker({.frontier = frontier,
                  .configuration = makeConfiguration(mode, fetchesAssets, rules),
                  .rewriteEngine = URLRewriteEngine(rules)}) {
        sink.frontier = frontier;
    }

    // Static because it runs in the initializer list, before the fixture is complete. The crawl
    // mode picks the factory; the asset switch and the rules are then set the same way for both
    // modes.
    static CrawlConfiguration makeConfiguration(CrawlMode mode, bool fetchesAssets,
                                                const std::vector<URLRewriteRule>& rules) {
        auto c = mode == CrawlMode::spider
                     ? CrawlConfiguration::site("https://example.org/", false, 1000, 255, {}, 1)
                     : CrawlConfiguration::list({test::url("example.org")}, std::nullopt, 1, {}, false);
        c.fetchesAssets = fetchesAssets;
        c.urlRewriteRules = rules;
        return c;
    }

    // Calls the stylesheet handler directly, without a fetch. Relative references resolve against
    // /css/main.css, so a.css becomes /css/a.css. The outcome starts as the empty one for this
    // body size, which lets a test compare against that same value to show that nothing was added.
    FetchOutcome run(std::string_view css, std::uint8_t depth = 3) {
        store::URLStore::Incoming record;
        record.depth = depth;
        FetchOutcome outcome = FetchOutcome::empty(static_cast<std::int64_t>(css.size()));
        const std::vector<std::uint8_t> body(css.begin(), css.end());
        worker.handleCSS(body, test::url("example.org", "/css/main.css"), record, outcome, sink);
        return outcome;
    }
};

// Uses the https default of the url helper, so it matches the scheme of the stylesheet's own
// address.
std::uint64_t key(const char* path) { return test::url("example.org", path).key(); }

}  // namespace

TEST(Stylesheets, TwoTextsForOneURL) {
    Fixture f;
    const auto outcome = f.run("@import \"a.css\";\n.x { list-style: url(./a.css) }");
    EXPECT_EQ(outcome.outlinks, 2u);
    // The two spellings resolve to one address. Outlinks and edges count occurrences, hence 2
    // each, while the link target is listed once. The edges differ in kind: the import is a
    // stylesheet, the list-style image is other.
    EXPECT_EQ(outcome.inlinkTargets, (std::vector<std::uint64_t>{key("/css/a.css")}));
    EXPECT_EQ(outcome.linkGraphEdges,
              (std::vector<LinkGraphEdgeCandidate>{{key("/css/a.css"), "", LinkGraph::Kind::stylesheet, {}},
                                                   {key("/css/a.css"), "", LinkGraph::Kind::other, {}}}));
    EXPECT_TRUE(outcome.images.empty());
    const auto stats = f.frontier->statistics();
    EXPECT_EQ(stats.enqueued, 1);
    EXPECT_EQ(stats.rejectedDuplicate, 1) << "both occurrences were offered";
    const auto pending = f.frontier->pendingItems();
    ASSERT_EQ(pending.size(), 1u);
    // One level below the stylesheet, which run places at depth 3.
    EXPECT_EQ(pending[0].depth, 4);
    EXPECT_EQ(pending[0].url, test::url("example.org", "/css/a.css"));
}

TEST(Stylesheets, BackgroundImageFinding) {
    Fixture f;
    const auto outcome = f.run(".hero { background: #fff url('/img/Hero.PNG') no-repeat }");
    ASSERT_EQ(outcome.images.size(), 1u);
    // The address keeps the capitals of its path, while the format taken from the extension is
    // lower case. No size is known from a stylesheet, so it stays zero.
    EXPECT_EQ(outcome.images[0], (store::ImageFindingInput{"https://example.org/img/Hero.PNG",
                                                           store::ImageFlags::backgroundImage, std::nullopt, "png",
                                                           store::ImageSize::zero}));
    ASSERT_EQ(outcome.linkGraphEdges.size(), 1u);
    EXPECT_EQ(outcome.linkGraphEdges[0].kind, LinkGraph::Kind::other);
    EXPECT_EQ(outcome.outlinks, 1u);
}

TEST(Stylesheets, BrokenRewriteIsRecordedAndSkipped) {
    // The pattern covers the whole address and replaces it with nothing, which leaves no URL to
    // follow.
    Fixture f(CrawlMode::spider, true, {URLRewriteRule{"^.*broken\\.css$", ""}});
    const auto outcome = f.run("@import url(broken.css); .y { cursor: url(ok.cur) }");
    ASSERT_EQ(f.sink.broken.size(), 1u);
    EXPECT_EQ(f.sink.broken[0].input, "https://example.org/css/broken.css");
    EXPECT_EQ(f.frontier->statistics().rejectedRewriteBroken, 1);
    // The broken import adds no outlink, edge or target; the cursor reference after it is still
    // handled. The sink holds the address as it was before rewriting.
    EXPECT_EQ(outcome.outlinks, 1u);
    ASSERT_EQ(outcome.linkGraphEdges.size(), 1u);
    EXPECT_EQ(outcome.linkGraphEdges[0].targetKey, key("/css/ok.cur"));
    EXPECT_EQ(outcome.inlinkTargets, (std::vector<std::uint64_t>{key("/css/ok.cur")}));
}

TEST(Stylesheets, RewrittenTargetsAreUsed) {
    Fixture f(CrawlMode::spider, true, {URLRewriteRule{"/css/", "/static/"}});
    const auto outcome = f.run("@import 'b.css';");
    // Keys are taken after rewriting: /css/b.css turns into /static/b.css, and only that key
    // appears.
    EXPECT_EQ(outcome.inlinkTargets, (std::vector<std::uint64_t>{key("/static/b.css")}));
    EXPECT_TRUE(f.sink.broken.empty());
}

TEST(Stylesheets, ListModeRecordsButQueuesNothing) {
    Fixture f(CrawlMode::list);
    const auto outcome = f.run("@import \"a.css\"; .b { background-image: url(b.png) }");
    EXPECT_EQ(outcome.outlinks, 2u);
    EXPECT_EQ(outcome.linkGraphEdges.size(), 2u);
    EXPECT_EQ(outcome.images.size(), 1u);
    // The references are still recorded in the outcome, but none is offered to the frontier, so
    // not even a rejection is counted.
    EXPECT_EQ(f.frontier->statistics(), URLFrontier::Statistics{});
}

TEST(Stylesheets, WithoutAssetFetchingNothingChanges) {
    // This rule would break every address it is applied to. That the sink stays empty therefore
    // shows that no reference got as far as rewriting.
    Fixture f(CrawlMode::spider, false, {URLRewriteRule{".*", ""}});
    const std::string css = "@import \"a.css\"; .b { background: url(b.png) }";
    EXPECT_EQ(f.run(css), FetchOutcome::empty(static_cast<std::int64_t>(css.size())));
    EXPECT_EQ(f.frontier->statistics(), URLFrontier::Statistics{});
    EXPECT_TRUE(f.sink.broken.empty());
}

TEST(Stylesheets, DepthSaturatesAt255) {
    Fixture f;
    f.run("@import \"deep.css\";", 255);
    const auto pending = f.frontier->pendingItems();
    ASSERT_EQ(pending.size(), 1u);
    // Depth is an 8-bit value, so 255 + 1 would wrap to 0 and put the import at the start level.
    // It stays at 255, which the frontier's depth limit still admits.
    EXPECT_EQ(pending[0].depth, 255);
}

TEST(Stylesheets, UnresolvableReferencesLeaveNoTrace) {
    Fixture f;
    const auto outcome = f.run(".a { background: url(mailto:x@example.org) } .b { src: url(//) }");
    // One reference has a scheme that cannot be crawled, the other has no host. Neither counts as
    // an outlink, and neither reaches the frontier as a rejection.
    EXPECT_EQ(outcome, FetchOutcome::empty(outcome.bytesReceived));
    EXPECT_EQ(f.frontier->statistics(), URLFrontier::Statistics{});
}

TEST(Stylesheets, RewrittenHelperRecordsBrokenRewrites) {
    Fixture f(CrawlMode::spider, true, {URLRewriteRule{"^.*/gone$", ""}, URLRewriteRule{"^http:", "https:"}});
    // The three calls cover a rule that changes the URL, a URL that no rule matches and comes back
    // unchanged, and one that is rewritten to nothing. Only the last gives no value and reaches
    // the sink.
    EXPECT_EQ(f.worker.rewritten(test::url("example.org", "/x", std::nullopt, "http"), f.sink),
              test::url("example.org", "/x"));
    EXPECT_EQ(f.worker.rewritten(test::url("example.org", "/y"), f.sink), test::url("example.org", "/y"));
    EXPECT_EQ(f.worker.rewritten(test::url("example.org", "/gone"), f.sink), std::nullopt);
    EXPECT_EQ(f.sink.broken.size(), 1u);
    EXPECT_EQ(f.frontier->statistics().rejectedRewriteBroken, 1);
}
