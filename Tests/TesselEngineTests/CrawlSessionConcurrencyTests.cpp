// The whole crawl with the most workers a crawl may have, for the thread sanitizer: 32 workers,
// checkpoints, three stream readers and an owner that pauses and resumes meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "../TesselNetTests/Support.h"
#include "GeneratedSite.h"
#include "SessionTestSupport.h"

namespace tessel::engine::test {
namespace {

using net::test::TempDir;

TEST(CrawlSessionConcurrency, ThirtyTwoWorkersCrawlTheSiteEndToEnd) {
    GeneratedSiteServer server;
    TempDir dir;
    auto configuration = siteConfiguration(server.address("/"), 32);
    configuration.journalDirectory = dir.file("journal");
    configuration.journalInterval = 25;
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);
    session.start();
    // The owner reads while the workers write.
    for (int i = 0; i < 20 && session.currentState() == CrawlState::running; ++i) {
        (void)session.currentProgress();
        (void)session.withStore([](const store::URLStore& store) { return store.count(); });
        // Every pause needs its resume before the loop ends, because a crawl left paused would
        // never finish and the wait below would hang.
        session.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        session.resume();
    }
    session.waitUntilFinished();
    // The checks below read what the readers collected, so the readers must have ended first.
    streams.join();

    EXPECT_EQ(session.currentState(), CrawlState::finished);
    const CrawlResult expected = expectedCrawl(server.site(), true);
    expectSameCrawl(observedCrawl(session), expected);
    std::map<std::string, int> fetches;
    for (const auto& request : server.requests()) ++fetches[request.path];
    for (const auto& [path, count] : fetches) {
        // robots.txt is exempt because two workers that meet a new origin at once may both fetch
        // it; a second fetch of another path would mean that one URL was handed out twice.
        if (path != "/robots.txt") {
            EXPECT_EQ(count, 1) << path;
        }
    }
    EXPECT_EQ(static_cast<std::int64_t>(streams.log.size()), expected.rowCount);
    std::vector<std::uint64_t> storeKeys;
    session.withStore([&](const store::URLStore& store) {
        for (std::int64_t r = 0; r < store.count(); ++r) storeKeys.push_back(store.urlHash()[r]);
    });
    // This compares order as well as content: the batches must deliver the rows in the store's own
    // order, however the 32 workers interleave.
    EXPECT_EQ(streams.batchedKeys(), storeKeys);
    EXPECT_EQ(streams.progress.back().state, CrawlState::finished);
    EXPECT_FALSE(session.journalFailure());
    // A crawl that runs to its end removes its journal, whereas a cancelled one keeps its newest
    // checkpoint.
    EXPECT_FALSE(std::filesystem::exists(dir.file("journal")));
}

}  // namespace
}  // namespace tessel::engine::test
