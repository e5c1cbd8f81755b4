#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <TesselNet/AdaptiveHostLimiter.h>
#include <TesselNet/Clock.h>

using namespace std::chrono_literals;
using tessel::net::AdaptiveHostLimiter;
using tessel::net::Duration;
using tessel::net::ManualClock;

namespace {

using Config = AdaptiveHostLimiter::Configuration;

// Polls until `condition` holds; fails instead of hanging when it never does.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

Config withDelay(Config config, Duration delay) {
    config.politenessDelay = delay;
    return config;
}

}  // namespace

TEST(AdaptiveHostLimiter, PresetsHoldTheirValues) {
    const Config& polite = Config::polite();
    EXPECT_EQ(polite, (Config{5, 1, 32, 20, 2.0, Duration::zero()}));
    const Config& bench = Config::benchmark();
    EXPECT_EQ(bench, (Config{32, 4, 256, 8, 2.0, Duration::zero()}));
    EXPECT_EQ(&Config::polite(), &polite);
}

TEST(AdaptiveHostLimiter, StartsAtInitialLimitWithIdleCounters) {
    AdaptiveHostLimiter limiter(Config::polite());
    EXPECT_EQ(limiter.currentLimit(), 5);
    EXPECT_EQ(limiter.peakLimit(), 5);
    EXPECT_EQ(limiter.throttleEvents(), 0);
    EXPECT_EQ(limiter.diagnostics(), (AdaptiveHostLimiter::Diagnostics{5, 1, 0, 0, 0, std::nullopt}));
    EXPECT_EQ(AdaptiveHostLimiter::Diagnostics::idle,
              (AdaptiveHostLimiter::Diagnostics{0, 0, 0, 0, 0, std::nullopt}));
}

TEST(AdaptiveHostLimiter, DecreasesHalveDownToTheFloor) {
    struct Step {
        double limit;
        std::int64_t current;
        std::int64_t capacity;
    };
    const Step steps[] = {{2.5, 2, 2}, {1.25, 1, 1}, {1.0, 1, 1}, {1.0, 1, 1}};

    // Server throttles, and failures far enough apart to be bursts of their own, share one
    // rule; each keeps its own counter. The successes between them never reach an increase.
    for (bool throttle : {true, false}) {
        SCOPED_TRACE(throttle ? "server throttle" : "transport failure");
        AdaptiveHostLimiter limiter(Config{5, 1, 32, 1000000, 2.0, Duration::zero()});
        int n = 0;
        for (const Step& step : steps) {
            // A baseline that every decrease must clear, and quiet enough for a new burst.
            for (int i = 0; i <= AdaptiveHostLimiter::failureBurstWindow; ++i) limiter.recordSuccess(50);
            throttle ? limiter.recordServerThrottle() : limiter.recordTransportFailure();
            ++n;
            EXPECT_DOUBLE_EQ(limiter.limit(), step.limit);
            EXPECT_EQ(limiter.currentLimit(), step.current);
            EXPECT_EQ(limiter.capacity(), step.capacity);
            EXPECT_EQ(limiter.throttleEvents(), n);
            EXPECT_FALSE(limiter.diagnostics().baselineTTFBMS.has_value());
        }
        const auto d = limiter.diagnostics();
        EXPECT_EQ(d.serverThrottleResponses, throttle ? 4 : 0);
        EXPECT_EQ(d.transportFailures, throttle ? 0 : 4);
        EXPECT_EQ(d.latencyBackoffs, 0);
        EXPECT_EQ(limiter.peakLimit(), 5);
    }
}

TEST(AdaptiveHostLimiter, EveryThrottleInARowHalves) {
    // 429 and 503 keep their rule: a run of them halves once each, down to the floor.
    AdaptiveHostLimiter limiter(Config::polite());
    for (int i = 0; i < 3; ++i) limiter.recordServerThrottle();
    EXPECT_DOUBLE_EQ(limiter.limit(), 1.0);
    EXPECT_EQ(limiter.throttleEvents(), 3);
    EXPECT_EQ(limiter.serverThrottleResponses(), 3);
}

TEST(AdaptiveHostLimiter, ABurstOfTransportFailuresHalvesOnce) {
    using L = AdaptiveHostLimiter;
    struct Case {
        const char* name;
        int successesBetween;  // reports between two failures
        int failures;
        std::int64_t decreases;
    };
    // Halvings: every failure that comes more than failureBurstWindow reports after the previous
    // one, and a burst that goes on for more than failureBurstLength reports halves again.
    const Case cases[] = {
        {"back to back", 0, 10, 1},
        {"interleaved with successes", 5, 20, 1},
        {"at the window's edge", static_cast<int>(L::failureBurstWindow) - 1, 3, 1},
        {"just beyond the window", static_cast<int>(L::failureBurstWindow), 3, 3},
        {"a lasting stream", 9, 30, 3},  // failures at reports 1, 11, ..., 291: halves at 1, 131, 261
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdaptiveHostLimiter limiter(Config{32, 1, 32, 1000000, 2.0, Duration::zero()});
        for (int f = 0; f < c.failures; ++f) {
            if (f > 0) {
                for (int i = 0; i < c.successesBetween; ++i) limiter.recordSuccess(50);
            }
            limiter.recordTransportFailure();
        }
        EXPECT_EQ(limiter.transportFailures(), c.decreases);
        EXPECT_EQ(limiter.throttleEvents(), c.decreases);
        EXPECT_DOUBLE_EQ(limiter.limit(), std::max(1.0, 32.0 / static_cast<double>(1 << c.decreases)));
    }
}

TEST(AdaptiveHostLimiter, AFailureInsideABurstKeepsTheSuccessStreak) {
    // The burst was answered by its one halving; its later failures do not hold the limit down.
    AdaptiveHostLimiter limiter(Config::polite());
    limiter.recordTransportFailure();
    ASSERT_DOUBLE_EQ(limiter.limit(), 2.5);
    for (int i = 0; i < 10; ++i) limiter.recordSuccess(100);
    limiter.recordTransportFailure();
    for (int i = 0; i < 9; ++i) limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 2.5);
    limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 3.5);
    EXPECT_EQ(limiter.transportFailures(), 1);
}

TEST(AdaptiveHostLimiter, AThrottleDuringAFailureBurstStillHalves) {
    AdaptiveHostLimiter limiter(Config{32, 1, 32, 20, 2.0, Duration::zero()});
    limiter.recordTransportFailure();
    limiter.recordServerThrottle();
    limiter.recordTransportFailure();  // same burst
    EXPECT_DOUBLE_EQ(limiter.limit(), 8.0);
    EXPECT_EQ(limiter.serverThrottleResponses(), 1);
    EXPECT_EQ(limiter.transportFailures(), 1);
    EXPECT_EQ(limiter.throttleEvents(), 2);
}

TEST(AdaptiveHostLimiter, TwentySuccessesRaiseByOneButPeakRisesOnlyOnIncrease) {
    AdaptiveHostLimiter limiter(Config::polite());
    limiter.recordServerThrottle();
    ASSERT_DOUBLE_EQ(limiter.limit(), 2.5);
    for (int i = 0; i < 19; ++i) limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 2.5);
    limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 3.5);
    EXPECT_EQ(limiter.capacity(), 3);
    EXPECT_EQ(limiter.currentLimit(), 3);
    EXPECT_EQ(limiter.peakLimit(), 5);
}

TEST(AdaptiveHostLimiter, ThrottleResetsTheSuccessStreak) {
    AdaptiveHostLimiter limiter(Config::polite());
    for (int i = 0; i < 19; ++i) limiter.recordSuccess(100);
    limiter.recordServerThrottle();  // 2.5, streak 0
    for (int i = 0; i < 19; ++i) limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 2.5);
    limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 3.5);
}

TEST(AdaptiveHostLimiter, NeverRisesAboveMaxLimit) {
    AdaptiveHostLimiter limiter(Config::polite());
    for (int i = 0; i < 27 * 20; ++i) limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 32.0);
    EXPECT_EQ(limiter.peakLimit(), 32);
    for (int i = 0; i < 100; ++i) limiter.recordSuccess(100);
    EXPECT_DOUBLE_EQ(limiter.limit(), 32.0);
    EXPECT_EQ(limiter.currentLimit(), 32);
    EXPECT_EQ(limiter.peakLimit(), 32);
}

TEST(AdaptiveHostLimiter, OneSlowSampleNeverHalves) {
    for (double latency : {201.0, 1000.0, 50000.0, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(latency);
        AdaptiveHostLimiter limiter(Config::polite());
        limiter.recordSuccess(100);
        ASSERT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
        for (int i = 0; i < 30; ++i) limiter.recordSuccess(100);
        limiter.recordSuccess(latency);
        for (int i = 0; i < 30; ++i) limiter.recordSuccess(100);
        EXPECT_EQ(limiter.latencyBackoffs(), 0);
        EXPECT_EQ(limiter.throttleEvents(), 0);
        EXPECT_DOUBLE_EQ(limiter.limit(), 8.0);  // three increases, no decrease
    }
}

TEST(AdaptiveHostLimiter, TheWindowReachesTheBaselineOnlyAfterItWasJudged) {
    AdaptiveHostLimiter limiter(Config::polite());
    limiter.recordSuccess(100);  // the first success sets the baseline to its own latency
    for (std::size_t i = 0; i < AdaptiveHostLimiter::degradationWindow; ++i) limiter.recordSuccess(300);
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
    // One more pushes the oldest of the window into the baseline: a plain mean while forming.
    limiter.recordSuccess(300);
    EXPECT_DOUBLE_EQ(*limiter.diagnostics().baselineTTFBMS, 200.0);
}

namespace {

// Feeds `count` latencies from `next` and returns the number of latency halvings they caused.
std::int64_t feed(AdaptiveHostLimiter& limiter, int count, const std::function<double()>& next) {
    const std::int64_t before = limiter.latencyBackoffs();
    for (int i = 0; i < count; ++i) limiter.recordSuccess(next());
    return limiter.latencyBackoffs() - before;
}

}  // namespace

TEST(AdaptiveHostLimiter, JitterAndSpreadBetweenPagesDoNotHalve) {
    struct Case {
        const char* name;
        std::function<double(std::mt19937&)> latency;
    };
    const Case cases[] = {
        // Pages of one site that differ: category pages beside product pages.
        {"pages spread 50-300 ms", [](std::mt19937& r) { return std::uniform_real_distribution(50.0, 300.0)(r); }},
        // A sub-millisecond server where every fifth answer catches a scheduling stall: many
        // times the baseline, but no overload in absolute terms.
        {"loopback with stalls",
         [](std::mt19937& r) {
             const double base = std::uniform_real_distribution(0.2, 0.6)(r);
             return r() % 5 == 0 ? base + std::uniform_real_distribution(5.0, 40.0)(r) : base;
         }},
        // A healthy server with a lone slow answer now and then.
        {"lone slow answers", [](std::mt19937& r) { return r() % 50 == 0 ? 5000.0 : 100.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(3);
        AdaptiveHostLimiter limiter(Config::polite());
        EXPECT_EQ(feed(limiter, 20000, [&] { return c.latency(random); }), 0);
        EXPECT_DOUBLE_EQ(limiter.limit(), 32.0);
    }
}

TEST(AdaptiveHostLimiter, SustainedDegradationHalvesOncePerEpisode) {
    AdaptiveHostLimiter limiter(Config{32, 1, 32, 1000000, 2.0, Duration::zero()});
    ASSERT_EQ(feed(limiter, 60, [] { return 100.0; }), 0);

    // Four times slower: the median of the window turns after a few answers.
    int answers = 0;
    while (limiter.latencyBackoffs() == 0 && answers < 100) {
        limiter.recordSuccess(400);
        ++answers;
    }
    EXPECT_GT(answers, 1);
    EXPECT_LE(answers, static_cast<int>(AdaptiveHostLimiter::degradationWindow / 2 + 1));
    EXPECT_DOUBLE_EQ(limiter.limit(), 16.0);
    EXPECT_EQ(limiter.throttleEvents(), 1);
    EXPECT_FALSE(limiter.diagnostics().baselineTTFBMS);

    // The rest of the episode: the baseline forms anew at the slower level.
    EXPECT_EQ(feed(limiter, 500, [] { return 400.0; }), 0);
    EXPECT_NEAR(*limiter.diagnostics().baselineTTFBMS, 400.0, 1e-9);
    // Recovery is no degradation, and a later episode halves again.
    EXPECT_EQ(feed(limiter, 500, [] { return 100.0; }), 0);
    EXPECT_EQ(feed(limiter, 100, [] { return 1000.0; }), 1);
    EXPECT_DOUBLE_EQ(limiter.limit(), 8.0);
}

TEST(AdaptiveHostLimiter, DegradationMustBeLargeInMilliseconds) {
    struct Case {
        double baseline;
        double slow;
        std::int64_t halvings;
    };
    const Case cases[] = {
        {0.5, 40.0, 0},    // 80 times the baseline, but under the floor
        {0.5, 51.0, 1},    // above the floor and far above the factor
        {100.0, 190.0, 0}, // above the floor, below the factor
        {100.0, 250.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slow);
        AdaptiveHostLimiter limiter(Config{32, 1, 32, 1000000, 2.0, Duration::zero()});
        feed(limiter, 60, [&] { return c.baseline; });
        EXPECT_EQ(feed(limiter, 50, [&] { return c.slow; }), c.halvings);
    }
}

TEST(AdaptiveHostLimiter, AFreshBaselineIsNotJudgedAgainst) {
    // Seeded by one fast page, the baseline would read every ordinary page as degraded (100 ms
    // is more than twice 40 ms and 60 ms above it): it is trusted only once it has absorbed
    // enough answers, and by then it stands at the ordinary level.
    AdaptiveHostLimiter limiter(Config{32, 1, 32, 1000000, 2.0, Duration::zero()});
    limiter.recordSuccess(40);
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 40.0);
    EXPECT_EQ(feed(limiter, 200, [] { return 100.0; }), 0);
    EXPECT_NEAR(*limiter.diagnostics().baselineTTFBMS, 100.0, 1.0);
    // A sustained rise to four times that level does halve.
    EXPECT_EQ(feed(limiter, 30, [] { return 400.0; }), 1);
}

TEST(AdaptiveHostLimiter, DecreaseClearsBaselineAndStreak) {
    AdaptiveHostLimiter limiter(Config::polite());
    for (int i = 0; i < 10; ++i) limiter.recordSuccess(100);
    limiter.recordServerThrottle();
    EXPECT_FALSE(limiter.diagnostics().baselineTTFBMS);
    // The next success sets the baseline to its own latency, and the streak starts anew:
    // 19 more successes do not raise the limit, the 20th does.
    limiter.recordSuccess(900);
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 900.0);
    for (int i = 0; i < 18; ++i) limiter.recordSuccess(900);
    EXPECT_DOUBLE_EQ(limiter.limit(), 2.5);
    limiter.recordSuccess(900);
    EXPECT_DOUBLE_EQ(limiter.limit(), 3.5);
}

TEST(AdaptiveHostLimiter, LatencyThatIsNoNumberLeavesTheBaselineAlone) {
    AdaptiveHostLimiter limiter(Config::polite());
    limiter.recordSuccess(std::numeric_limits<double>::quiet_NaN());
    limiter.recordSuccess(std::numeric_limits<double>::infinity());
    limiter.recordSuccess(-5);
    EXPECT_FALSE(limiter.diagnostics().baselineTTFBMS);
    limiter.recordSuccess(100);
    for (int i = 0; i < 40; ++i) {
        limiter.recordSuccess(std::numeric_limits<double>::quiet_NaN());
        limiter.recordSuccess(-5);
    }
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
    // Infinite answers are slow ones: they fill the window but never reach the baseline.
    for (int i = 0; i < 40; ++i) limiter.recordSuccess(std::numeric_limits<double>::infinity());
    EXPECT_EQ(limiter.latencyBackoffs(), 0);  // the baseline is not warm yet
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
}

TEST(AdaptiveHostLimiter, BenchmarkPresetBottomsOutAtFourWithFourSlots) {
    AdaptiveHostLimiter limiter(Config::benchmark());
    for (int i = 0; i < 10; ++i) limiter.recordServerThrottle();
    EXPECT_DOUBLE_EQ(limiter.limit(), 4.0);
    EXPECT_EQ(limiter.capacity(), 4);
    for (int i = 0; i < 4; ++i) limiter.acquire();
    EXPECT_EQ(limiter.inFlight(), 4);

    std::atomic<bool> fifthGranted{false};
    std::jthread fifth([&] {
        limiter.acquire();
        fifthGranted = true;
    });
    ASSERT_TRUE(eventually([&] { return limiter.waiterCount() == 1; }));
    EXPECT_FALSE(fifthGranted);
    limiter.release();
    ASSERT_TRUE(eventually([&] { return fifthGranted.load(); }));
    fifth.join();
    for (int i = 0; i < 4; ++i) limiter.release();
    EXPECT_EQ(limiter.inFlight(), 0);
}

TEST(AdaptiveHostLimiter, ReleaseResumesTheLastWaiterFirst) {
    AdaptiveHostLimiter limiter(Config{1, 1, 4, 20, 2.0, Duration::zero()});
    limiter.acquire();

    std::atomic<int> taken{0};
    std::atomic<int> order{0};  // counts a grant only once its position is stored
    std::atomic<int> grantedAt[3] = {{0}, {0}, {0}};  // A, B, C
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            limiter.acquire();
            grantedAt[i] = ++taken;
            ++order;
        });
        // Suspended in the order A, B, C.
        ASSERT_TRUE(eventually([&] { return limiter.waiterCount() == static_cast<std::size_t>(i + 1); }));
    }

    limiter.release();
    ASSERT_TRUE(eventually([&] { return order.load() == 1; }));
    EXPECT_EQ(grantedAt[2], 1);  // C
    EXPECT_EQ(limiter.waiterCount(), 2u);

    limiter.release();
    ASSERT_TRUE(eventually([&] { return order.load() == 2; }));
    EXPECT_EQ(grantedAt[1], 2);  // then B

    limiter.release();
    ASSERT_TRUE(eventually([&] { return order.load() == 3; }));
    EXPECT_EQ(grantedAt[0], 3);  // then A
    threads.clear();
    limiter.release();
    EXPECT_EQ(limiter.inFlight(), 0);
}

TEST(AdaptiveHostLimiter, IncreaseWakesAsManyWaitersAsSlotsFreedAndDecreaseWakesNone) {
    AdaptiveHostLimiter limiter(Config{1, 1, 8, 1, 2.0, Duration::zero()});
    limiter.acquire();
    std::atomic<int> granted{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            limiter.acquire();
            ++granted;
        });
        ASSERT_TRUE(eventually([&] { return limiter.waiterCount() == static_cast<std::size_t>(i + 1); }));
    }

    limiter.recordServerThrottle();  // stays at the floor, wakes nobody
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(limiter.waiterCount(), 3u);

    limiter.recordSuccess(10);  // limit 2: one free slot, one waiter resumed
    ASSERT_TRUE(eventually([&] { return granted.load() == 1; }));
    EXPECT_EQ(limiter.waiterCount(), 2u);

    limiter.recordSuccess(10);  // limit 3
    limiter.recordSuccess(10);  // limit 4
    ASSERT_TRUE(eventually([&] { return granted.load() == 3; }));
    EXPECT_EQ(limiter.waiterCount(), 0u);
    EXPECT_EQ(limiter.inFlight(), 4);
    EXPECT_EQ(limiter.peakLimit(), 4);
    threads.clear();
    for (int i = 0; i < 4; ++i) limiter.release();
}

TEST(AdaptiveHostLimiter, PolitenessDelayIsMeasuredFromThePreviousGrant) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(true);
    AdaptiveHostLimiter limiter(withDelay(Config::polite(), 1s), clock, clock);

    limiter.acquire();  // first grant: at once
    EXPECT_TRUE(clock->sleeps().empty());
    clock->advance(300ms);
    limiter.acquire();
    ASSERT_EQ(clock->sleeps().size(), 1u);
    EXPECT_EQ(clock->sleeps()[0], Duration(700ms));

    // The grant happened before the sleep; 1 s after it a new grant does not sleep.
    clock->advance(1s);
    limiter.acquire();
    EXPECT_EQ(clock->sleeps().size(), 1u);
    for (int i = 0; i < 3; ++i) limiter.release();
}

TEST(AdaptiveHostLimiter, GrantsTenMillisecondsApartStartTenMillisecondsApart) {
    auto clock = std::make_shared<ManualClock>();
    AdaptiveHostLimiter limiter(withDelay(Config::polite(), 1s), clock, clock);

    limiter.acquire();  // t = 0
    std::atomic<bool> bDone{false}, cDone{false};
    clock->advance(10ms);
    std::jthread b([&] {
        limiter.acquire();  // granted at 10 ms, sleeps until 1000 ms
        bDone = true;
    });
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    clock->advance(10ms);
    std::jthread c([&] {
        limiter.acquire();  // granted at 20 ms, measured from B's grant: sleeps until 1010 ms
        cDone = true;
    });
    ASSERT_TRUE(clock->waitForSleepers(2, 10s));
    EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{990ms, 990ms}));

    clock->advance(980ms);  // t = 1000 ms
    ASSERT_TRUE(eventually([&] { return bDone.load(); }));
    EXPECT_FALSE(cDone);
    clock->advance(10ms);  // t = 1010 ms
    ASSERT_TRUE(eventually([&] { return cDone.load(); }));
    b.join();
    c.join();
    for (int i = 0; i < 3; ++i) limiter.release();
}

TEST(AdaptiveHostLimiter, StopRequestCutsThePolitenessSleepShort) {
    auto clock = std::make_shared<ManualClock>();
    AdaptiveHostLimiter limiter(withDelay(Config::polite(), 24h), clock, clock);
    limiter.acquire();

    std::stop_source stop;
    std::atomic<bool> returned{false};
    std::jthread worker([&] {
        limiter.acquire(stop.get_token());
        returned = true;
    });
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    EXPECT_FALSE(returned);
    const auto before = clock->now();
    stop.request_stop();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    EXPECT_EQ(clock->now(), before);  // the clock never moved
    worker.join();
    EXPECT_EQ(limiter.inFlight(), 2);  // the slot is held and must be released
    limiter.release();
    limiter.release();
}

TEST(AdaptiveHostLimiter, RealSleeperHonoursStopToken) {
    tessel::net::SystemSleeper sleeper;
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleeper.sleepFor(std::chrono::hours(24 * 365 * 200), stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(sleeper.sleepFor(1ms, {}));
    EXPECT_TRUE(sleeper.sleepFor(Duration::zero(), {}));
}

TEST(AdaptiveHostLimiter, ConcurrentHoldersNeverExceedAFixedCapacity) {
    AdaptiveHostLimiter limiter(Config{3, 3, 3, 1000000, 2.0, Duration::zero()});
    std::atomic<int> holders{0};
    std::atomic<int> maxHolders{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                limiter.acquire();
                const int now = ++holders;
                int seen = maxHolders.load();
                while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --holders;
                limiter.release();
            }
        });
    }
    threads.clear();
    EXPECT_LE(maxHolders.load(), 3);
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_EQ(limiter.waiterCount(), 0u);
}

TEST(AdaptiveHostLimiter, MixedReportsFromManyThreadsEndCleanly) {
    AdaptiveHostLimiter limiter(Config{4, 1, 16, 5, 2.0, Duration::zero()});
    std::vector<std::jthread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 400; ++i) {
                limiter.acquire();
                switch (random() % 10) {
                    case 0: limiter.recordServerThrottle(); break;
                    case 1: limiter.recordTransportFailure(); break;
                    default: limiter.recordSuccess(static_cast<double>(random() % 300)); break;
                }
                (void)limiter.diagnostics();
                limiter.release();
            }
        });
    }
    threads.clear();
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_EQ(limiter.waiterCount(), 0u);
    EXPECT_GE(limiter.currentLimit(), 1);
    EXPECT_LE(limiter.currentLimit(), 16);
    const auto d = limiter.diagnostics();
    EXPECT_EQ(limiter.throttleEvents(), d.serverThrottleResponses + d.transportFailures + d.latencyBackoffs);
}

// A fetch that hangs holds its own worker only: once a tracked slot has been held for
// hangAfter, the next caller gets a slot although the capacity is taken.
TEST(AdaptiveHostLimiter, ASlotHeldPastHangAfterNoLongerHoldsOthersBack) {
    auto clock = std::make_shared<ManualClock>();
    Config config{2, 1, 4, 20, 2.0, Duration::zero()};
    config.hangAfter = 5s;
    AdaptiveHostLimiter limiter(config, clock, clock);
    const AdaptiveHostLimiter::Slot hanging = limiter.acquireSlot();
    const AdaptiveHostLimiter::Slot busy = limiter.acquireSlot();

    std::atomic<bool> granted{false};
    AdaptiveHostLimiter::Slot third;
    std::jthread waiter([&] {
        third = limiter.acquireSlot();
        granted = true;
    });
    ASSERT_TRUE(eventually([&] { return limiter.waiterCount() == 1; }));
    clock->advance(4s);
    std::this_thread::sleep_for(150ms);  // the waiter reads the clock again within 100 ms
    EXPECT_FALSE(granted.load());

    clock->advance(1s);  // both held slots hang now
    ASSERT_TRUE(eventually([&] { return granted.load(); }));
    waiter.join();
    EXPECT_EQ(limiter.hangingSlots(), 2);
    EXPECT_EQ(limiter.inFlight(), 3);

    // Releasing a hanging slot and a young one leaves the count exact.
    limiter.release(hanging);
    limiter.release(third);
    limiter.release(busy);
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_EQ(limiter.hangingSlots(), 0);
}

TEST(AdaptiveHostLimiter, UntrackedSlotsAndAZeroHangAfterAlwaysCount) {
    struct Case {
        const char* name;
        bool tracked;
        Duration hangAfter;
    };
    for (const Case& c : {Case{"untracked", false, 5s}, Case{"never hangs", true, Duration::zero()}}) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        Config config{1, 1, 4, 20, 2.0, Duration::zero()};
        config.hangAfter = c.hangAfter;
        AdaptiveHostLimiter limiter(config, clock, clock);
        AdaptiveHostLimiter::Slot held;
        if (c.tracked) {
            held = limiter.acquireSlot();
        } else {
            limiter.acquire();
        }
        std::atomic<bool> granted{false};
        std::jthread waiter([&] {
            limiter.acquire();
            granted = true;
        });
        ASSERT_TRUE(eventually([&] { return limiter.waiterCount() == 1; }));
        clock->advance(1h);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(granted.load());
        if (c.tracked) {
            limiter.release(held);
        } else {
            limiter.release();
        }
        ASSERT_TRUE(eventually([&] { return granted.load(); }));
        waiter.join();
        limiter.release();
        EXPECT_EQ(limiter.inFlight(), 0);
    }
}
