// Whole crawls of the generated site: over loopback HTTP with the libcurl transport, and the same
// crawl over the in-process site transport with its counts pinned.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "../TesselNetTests/Support.h"
#include "GeneratedSite.h"
#include "SessionTestSupport.h"

namespace tessel::engine::test {
namespace {

using net::test::TempDir;

TEST(CrawlSessionEndToEnd, LoopbackCrawlGivesOneRowPerReachablePageWithResolvedLinks) {
    GeneratedSiteServer server;  // 300 pages
    TempDir dir;
    auto configuration = siteConfiguration(server.address("/"), 4);
    configuration.journalDirectory = dir.file("journal");
    configuration.journalInterval = 50;
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);
    session.run();
    streams.join();

    const CrawlResult expected = expectedCrawl(server.site(), true);
    ASSERT_EQ(expected.rowCount, 304);  // 300 pages, two redirects, one 404, the canonical's copy
    expectSameCrawl(observedCrawl(session), expected);

    // Every page fetched once, nothing under the disallowed folder, robots.txt once.
    std::map<std::string, int> fetches;
    for (const auto& request : server.requests()) ++fetches[request.path];
    EXPECT_EQ(fetches["/robots.txt"], 1);
    EXPECT_EQ(fetches.count("/private/0.html") + fetches.count("/private/1.html"), 0u);
    EXPECT_EQ(fetches.count("/orphan.html"), 0u);
    for (const auto& [path, count] : fetches) EXPECT_EQ(count, 1) << path;

    // Streams: one log entry per row, every row once in the batches in store order, the final
    // progress last.
    EXPECT_EQ(static_cast<std::int64_t>(streams.log.size()), expected.rowCount);
    std::vector<std::uint64_t> storeKeys;
    session.withStore([&](const store::URLStore& store) {
        for (std::int64_t r = 0; r < store.count(); ++r) storeKeys.push_back(store.urlHash()[r]);
    });
    EXPECT_EQ(streams.batchedKeys(), storeKeys);
    ASSERT_FALSE(streams.progress.empty());
    EXPECT_EQ(streams.progress.back().state, CrawlState::finished);
    EXPECT_EQ(streams.progress.back().fetched, expected.rowCount);
    EXPECT_EQ(streams.progress.back().errors, 0);
    EXPECT_TRUE(streams.progress.back().robotsEnabled);
    EXPECT_EQ(session.currentState(), CrawlState::finished);

    // Checkpoints were written along the way; a finished crawl removes the journal.
    EXPECT_GE(session.journalGeneration(), 6);
    EXPECT_FALSE(session.journalFailure());
    EXPECT_FALSE(std::filesystem::exists(dir.file("journal")));
}

TEST(CrawlSessionEndToEnd, SiteTransportCrawlPinsTheCounts) {
    auto transport = std::make_shared<GeneratedSiteTransport>(SiteOptions{}, 8080);
    CrawlSession session(siteConfiguration("http://127.0.0.1:8080/", 3), transport);
    StreamReaders streams(session);
    session.run();
    streams.join();

    const CrawlResult observed = observedCrawl(session);
    EXPECT_EQ(observed.rowCount, 304);
    // 299 tree links, 299 links home, 3 + 1 extra links of pages 0 and 1 that reach rows, and
    // the canonical copy's canonical and home links.
    EXPECT_EQ(observed.edges, 604);
    EXPECT_EQ(observed.robotsRefusals, 2);
    EXPECT_EQ(observed.outOfScope, 1);
    // Home: linked by 299 pages and the copy, redirected to by "/r/home".
    EXPECT_EQ(observed.rows.at("/"), (CrawlRow{200, 301, 8, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/p/1.html"), (CrawlRow{200, 1, 6, std::nullopt, std::nullopt}));
    // The redirect's target and the canonical's target are crawled after the rows naming them.
    EXPECT_EQ(observed.rows.at("/r/new"), (CrawlRow{301, 1, 1, "/p/299.html", std::nullopt}));
    EXPECT_EQ(observed.rows.at("/r/home"), (CrawlRow{301, 1, 1, "/", std::nullopt}));
    EXPECT_EQ(observed.rows.at("/p/299.html"), (CrawlRow{200, 2, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/dup.html"), (CrawlRow{200, 1, 2, std::nullopt, "/p/298.html"}));
    EXPECT_EQ(observed.rows.at("/p/298.html"), (CrawlRow{200, 2, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/missing/0"), (CrawlRow{404, 1, 0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(observed.rows.contains("/orphan.html"));
    EXPECT_EQ(transport->requestCount(), 305u);  // robots.txt and one request per row

    ASSERT_FALSE(streams.progress.empty());
    const CrawlProgress& last = streams.progress.back();
    EXPECT_EQ(last.state, CrawlState::finished);
    EXPECT_EQ(last.fetched, 304);
    EXPECT_EQ(last.errors, 0);
    EXPECT_EQ(last.frontier.enqueued, 306);  // the rows and the two disallowed pages
    EXPECT_EQ(last.frontier.pending, 0);
    EXPECT_EQ(last.frontier.inFlight, 0);
    EXPECT_EQ(streams.log.size(), 304u);

    // The model agrees with the pinned figures.
    expectSameCrawl(observed, expectedCrawl(transport->site(), true));
}

}  // namespace
}  // namespace tessel::engine::test
