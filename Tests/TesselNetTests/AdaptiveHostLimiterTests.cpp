#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

    // Server throttles and transport failures share one rule; each keeps its own counter.
    for (bool throttle : {true, false}) {
        SCOPED_TRACE(throttle ? "server throttle" : "transport failure");
        AdaptiveHostLimiter limiter(Config::polite());
        limiter.recordSuccess(50);  // a baseline that every decrease must clear
        int n = 0;
        for (const Step& step : steps) {
            throttle ? limiter.recordServerThrottle() : limiter.recordTransportFailure();
            ++n;
            EXPECT_DOUBLE_EQ(limiter.limit(), step.limit);
            EXPECT_EQ(limiter.currentLimit(), step.current);
            EXPECT_EQ(limiter.capacity(), step.capacity);
            EXPECT_EQ(limiter.throttleEvents(), n);
        }
        const auto d = limiter.diagnostics();
        EXPECT_EQ(d.serverThrottleResponses, throttle ? 4 : 0);
        EXPECT_EQ(d.transportFailures, throttle ? 0 : 4);
        EXPECT_EQ(d.latencyBackoffs, 0);
        EXPECT_FALSE(d.baselineTTFBMS.has_value());
        EXPECT_EQ(limiter.peakLimit(), 5);
    }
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

TEST(AdaptiveHostLimiter, LatencyAgainstTheBaseline) {
    struct Case {
        double latency;
        double limitAfter;
        std::optional<double> baselineAfter;
        std::int64_t backoffs;
    };
    const Case cases[] = {
        {200, 5.0, 105.0, 0},  // exactly factor × baseline is not degraded
        {201, 2.5, std::nullopt, 1},
        {50, 5.0, 97.5, 0},
        {0, 5.0, 95.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        AdaptiveHostLimiter limiter(Config::polite());
        limiter.recordSuccess(100);
        ASSERT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
        limiter.recordSuccess(c.latency);
        EXPECT_DOUBLE_EQ(limiter.limit(), c.limitAfter);
        const auto baseline = limiter.diagnostics().baselineTTFBMS;
        ASSERT_EQ(baseline.has_value(), c.baselineAfter.has_value());
        if (baseline) {
            EXPECT_DOUBLE_EQ(*baseline, *c.baselineAfter);
        }
        EXPECT_EQ(limiter.latencyBackoffs(), c.backoffs);
        EXPECT_EQ(limiter.throttleEvents(), c.backoffs);
    }
}

TEST(AdaptiveHostLimiter, DegradationClearsBaselineAndStreak) {
    AdaptiveHostLimiter limiter(Config::polite());
    for (int i = 0; i < 10; ++i) limiter.recordSuccess(100);
    limiter.recordSuccess(1000);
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
    EXPECT_FALSE(limiter.diagnostics().baselineTTFBMS);
    limiter.recordSuccess(100);
    limiter.recordSuccess(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(limiter.diagnostics().baselineTTFBMS, 100.0);
    limiter.recordSuccess(std::numeric_limits<double>::infinity());  // degraded
    EXPECT_EQ(limiter.latencyBackoffs(), 1);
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

    std::atomic<int> order{0};
    std::atomic<int> grantedAt[3] = {{0}, {0}, {0}};  // A, B, C
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            limiter.acquire();
            grantedAt[i] = ++order;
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
