// The sliding-window limiter on a manual clock: which calls wait, how long, and what the
// owner's shutdown does to a waiter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <TesselIntegrations/RateLimiter.h>
#include <TesselNet/Clock.h>

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    std::shared_ptr<net::ManualClock> clock = std::make_shared<net::ManualClock>();
    // Must stay below the clock: members are initialized in the order of declaration, and the
    // limiter is built from it.
    RateLimiter limiter;
    // One clock serves both clock arguments of the limiter, so its waits are recorded in sleeps().
    // With autoAdvance a sleep moves the time on and returns; without it the sleeper stays until
    // something ends the wait.
    Fixture(std::int64_t maxRequests, net::Duration window, bool autoAdvance = true)
        : limiter({maxRequests, window}, clock, clock) {
        clock->setAutoAdvance(autoAdvance);
    }
};

TEST(RateLimiter, ThirdCallOfTwoPerMinuteWaitsUntilTheFirstStampAges) {
    Fixture f(2, 60s);
    const net::Instant start = f.clock->now();
    EXPECT_TRUE(f.limiter.acquire());
    f.clock->advance(10s);
    EXPECT_TRUE(f.limiter.acquire());
    EXPECT_TRUE(f.clock->sleeps().empty()) << "the first two calls never wait";
    EXPECT_TRUE(f.limiter.acquire());
    ASSERT_EQ(f.clock->sleeps().size(), 1u);
    // 60 s window minus the 10 s that have passed leaves 50 s.
    EXPECT_EQ(f.clock->sleeps()[0], 50s) << "window minus the age of the oldest stamp";
    EXPECT_EQ(f.clock->now() - start, 60s);
    // The stamp from second 0 has aged out; those from seconds 10 and 60 remain.
    EXPECT_EQ(f.limiter.currentLoad(), 2);
}

TEST(RateLimiter, StampExactlyOneWindowOldIsFreeAtOnce) {
    Fixture f(1, 60s);
    EXPECT_TRUE(f.limiter.acquire());
    // The window's edge is open: a stamp aged exactly 60 s no longer counts.
    f.clock->advance(60s);
    EXPECT_TRUE(f.limiter.acquire());
    EXPECT_TRUE(f.clock->sleeps().empty());
}

TEST(RateLimiter, WaitIsAtLeastOneMillisecond) {
    Fixture f(1, 60s);
    EXPECT_TRUE(f.limiter.acquire());
    // Leaves 200 µs to wait, which is raised to 1 ms.
    f.clock->advance(60s - 200us);
    EXPECT_TRUE(f.limiter.acquire());
    ASSERT_FALSE(f.clock->sleeps().empty());
    EXPECT_EQ(f.clock->sleeps()[0], 1ms);
}

TEST(RateLimiter, CurrentLoadCountsOnlyYoungStampsWithoutPruning) {
    Fixture f(3, 60s);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.limiter.acquire());
    EXPECT_EQ(f.limiter.currentLoad(), 3);
    f.clock->advance(60s);
    EXPECT_EQ(f.limiter.currentLoad(), 0);
}

TEST(RateLimiter, ShutdownEndsAWaitWithoutTakingASlot) {
    Fixture f(1, 60s, /*autoAdvance=*/false);
    EXPECT_TRUE(f.limiter.acquire());
    std::stop_source shutdown;
    bool result = true;
    std::thread waiter([&] { result = f.limiter.acquire(shutdown.get_token()); });
    // Without this the stop could come before the waiter sleeps, and the test would not cover
    // ending a wait.
    ASSERT_TRUE(f.clock->waitForSleepers(1, 10s));
    shutdown.request_stop();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(f.limiter.currentLoad(), 1);
}

}  // namespace
}  // namespace tessel::integrations
