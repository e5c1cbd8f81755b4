/*
 * Checks the crawl's small value types on their own, without a session: state names convert both
 * ways, the fetch rate is defined for any elapsed time, and log entries compare by value.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <TesselEngine/CrawlProgress.h>

using namespace tessel::engine;

TEST(CrawlState, RawValuesRoundTripExactly) {
    for (const CrawlState s : {CrawlState::idle, CrawlState::running, CrawlState::paused, CrawlState::finished,
                               CrawlState::cancelled})
        EXPECT_EQ(crawlStateFromRaw(rawValue(s)), s);
    EXPECT_EQ(rawValue(CrawlState::cancelled), "cancelled");
    // Parsing takes exact names only: another case or a trailing blank gives nullopt, not the
    // nearest state.
    EXPECT_EQ(crawlStateFromRaw("Cancelled"), std::nullopt);
    EXPECT_EQ(crawlStateFromRaw("cancelled "), std::nullopt);
    EXPECT_EQ(crawlStateFromRaw(""), std::nullopt);
    // idle goes in twice, so a size of 2 shows that hashing and equality agree.
    std::unordered_set<CrawlState> set{CrawlState::idle, CrawlState::idle, CrawlState::paused};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CrawlProgress, URLsPerSecond) {
    CrawlProgress p;
    p.fetched = 120;
    p.elapsedSeconds = 60;
    EXPECT_DOUBLE_EQ(p.urlsPerSecond(), 2.0);
    // Without elapsed time the rate is 0, where a plain 120 / 0 would give infinity and 120 / -1 a
    // negative rate.
    p.elapsedSeconds = 0;
    EXPECT_EQ(p.urlsPerSecond(), 0.0);
    p.elapsedSeconds = -1;
    EXPECT_EQ(p.urlsPerSecond(), 0.0);
}

TEST(CrawlLogEntry, EqualityComparesEveryFieldIncludingFailureKind) {
    const CrawlLogEntry a{"example.com", "/a", 200, 12, 345, 1'700'000'000, std::nullopt, ""};
    CrawlLogEntry b = a;
    EXPECT_EQ(a, b);
    b.failureKind = tessel::store::FetchFailure::timeout;
    EXPECT_NE(a, b);
    b = a;
    b.path = "/b";
    EXPECT_NE(a, b);
    b = a;
    b.crawledAt += 1;
    EXPECT_NE(a, b);
}
