/*
 * Checks the crawl's pause gate and its per-origin delay gate, mostly with real threads. The pause
 * tests park workers, wait until the gate's own waiting count shows them, then resume or cancel
 * and watch a shared counter or flag. The delay tests hand a ManualClock to the gate, so intervals
 * of seconds or a day pass by moving that clock, and real time only bounds hangs. A threaded test
 * has to see its sleepers registered before it advances the clock or cancels, or the threads could
 * arrive too late to be measured.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlGates.h>
#include <TesselNet/Clock.h>

#include "FrontierTestSupport.h"

using namespace std::chrono_literals;
using tessel::engine::CrawlDelayGate;
using tessel::engine::CrawlGate;
using tessel::net::ManualClock;
using frontier_test::url;

namespace {

// Real-time guard for every wait in these tests: a hang fails the test instead of blocking ctest.
constexpr auto guard = 10s;

// Checks the condition before the deadline, so one that already holds returns without a sleep.
// pred runs repeatedly on the calling thread while workers change its state, so it has to read
// atomics or take the lock.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(CrawlGate, OpenGateDoesNotHold) {
    CrawlGate gate;
    gate.waitWhilePaused();
    EXPECT_FALSE(gate.isPaused());
    EXPECT_FALSE(gate.isCancelled());
}

TEST(CrawlGate, ResumeReleasesEveryWaiter) {
    CrawlGate gate;
    gate.pause();
    std::atomic<int> passed{0};
    // Declared after the gate and the counter, so the jthreads are joined before the objects their
    // lambdas refer to are destroyed.
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            gate.waitWhilePaused();
            ++passed;
        });
    // With four callers counted as waiting, the zero below shows that the gate holds them and not
    // that the threads have yet to start.
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 4; }));
    EXPECT_EQ(passed.load(), 0);
    gate.resume();
    EXPECT_TRUE(eventually([&] { return passed.load() == 4; }));
    // Lets the workers go if resume did not, since the jthread destructors would otherwise wait
    // for threads still parked.
    if (passed.load() != 4) gate.cancel();
}

TEST(CrawlGate, CancelIsFinalAndReleasesWaiters) {
    CrawlGate gate;
    gate.pause();
    std::atomic<int> passed{0};
    std::vector<std::jthread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            gate.waitWhilePaused();
            ++passed;
        });
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 3; }));
    gate.cancel();
    EXPECT_TRUE(eventually([&] { return passed.load() == 3; }));
    EXPECT_TRUE(gate.isCancelled());
    EXPECT_FALSE(gate.isPaused());
    // A pause after cancel must not close the gate again: the late caller below has to get
    // through.
    gate.pause();
    auto late = std::async(std::launch::async, [&] { gate.waitWhilePaused(); });
    EXPECT_EQ(late.wait_for(guard), std::future_status::ready);
}

TEST(CrawlGate, CallerReleasedWhilePausedAgainWaitsAnew) {
    CrawlGate gate;
    gate.pause();
    std::atomic<bool> passed{false};
    std::jthread worker([&] {
        gate.waitWhilePaused();
        passed = true;
    });
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 1; }));
    // The released waiter almost always runs after the second pause and must park again; if it
    // slipped through the short open window, that is correct too.
    gate.resume();
    gate.pause();
    ASSERT_TRUE(eventually([&] { return passed.load() || gate.waitingCount() == 1; }));
    if (!passed.load()) {
        // Gives a waiter that was let through wrongly the time to set the flag before it is read.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(passed.load());
        EXPECT_TRUE(gate.isPaused());
    }
    gate.resume();
    EXPECT_TRUE(eventually([&] { return passed.load(); }));
}

TEST(CrawlDelayGate, CacheKeyIsHostAndPortWithoutScheme) {
    EXPECT_EQ(CrawlDelayGate::cacheKey(url("example.com")), "example.com:-");
    EXPECT_EQ(CrawlDelayGate::cacheKey(url("example.com", "/", std::nullopt, "http", 8080)), "example.com:8080");
    EXPECT_EQ(CrawlDelayGate::cacheKey(url("example.com", "/a", std::nullopt, "http")),
              CrawlDelayGate::cacheKey(url("example.com", "/b", std::nullopt, "https")));
}

TEST(CrawlDelayGate, ThreeSimultaneousCallersLeaveOneRobotsIntervalApart) {
    auto clock = std::make_shared<ManualClock>();
    CrawlDelayGate gate(clock, clock);
    const auto start = clock->now();
    std::atomic<int> resolves{0};
    const CrawlDelayGate::Resolve resolve = [&]() -> std::optional<tessel::net::Duration> {
        ++resolves;
        return std::chrono::seconds(10);
    };
    // Decide the origin first so the three callers below race only for slots.
    ASSERT_EQ(gate.waitIfNeeded(url("a.example"), 1s, resolve), CrawlDelayGate::Outcome::ready);
    // The first call took the slot at the start; moving on one full interval makes base a free
    // slot, so one of the three callers leaves without sleeping.
    clock->advance(10s);
    const auto base = clock->now();

    std::mutex m;
    std::vector<tessel::net::Duration> left;
    std::vector<std::jthread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            EXPECT_EQ(gate.waitIfNeeded(url("a.example", "/p"), 1s, resolve), CrawlDelayGate::Outcome::ready);
            std::lock_guard lock(m);
            left.push_back(clock->now() - base);
        });
    ASSERT_TRUE(clock->waitForSleepers(2, 10'000ms));
    // The clock may move only after this caller has recorded its time: an earlier advance would
    // turn its 0 s into 10 s. The same goes for the second caller before the next advance.
    ASSERT_TRUE(eventually([&] { std::lock_guard lock(m); return left.size() == 1; }));
    clock->advance(10s);
    ASSERT_TRUE(eventually([&] { std::lock_guard lock(m); return left.size() == 2; }));
    clock->advance(10s);
    ASSERT_TRUE(eventually([&] { std::lock_guard lock(m); return left.size() == 3; }));
    workers.clear();
    EXPECT_EQ(left, (std::vector<tessel::net::Duration>{0s, 10s, 20s}));
    EXPECT_EQ(resolves.load(), 1);
    EXPECT_EQ(clock->now() - start, 30s);
}

TEST(CrawlDelayGate, SecondCallerWaitsTheRestOfTheInterval) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(true);
    CrawlDelayGate gate(clock, clock);
    const auto resolve = []() -> std::optional<tessel::net::Duration> { return std::chrono::seconds(10); };
    EXPECT_EQ(gate.waitIfNeeded(url("a.example"), 1s, resolve), CrawlDelayGate::Outcome::ready);
    clock->advance(2s);
    EXPECT_EQ(gate.waitIfNeeded(url("a.example"), 1s, resolve), CrawlDelayGate::Outcome::ready);
    // The 10 s interval less the 2 s already passed leaves 8 s; the first call did not sleep.
    EXPECT_EQ(clock->sleeps(), (std::vector<tessel::net::Duration>{8s}));
}

TEST(CrawlDelayGate, DelaysNotLongerThanConfiguredAreNotEnforcedAndResolvedOncePerOrigin) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(true);
    CrawlDelayGate gate(clock, clock);
    struct Case {
        std::optional<tessel::net::Duration> robots;
        tessel::net::Duration configured;
    };
    // A robots delay equal to the configured one, absent, shorter, and zero on both sides: none
    // exceeds the configured delay, so none may cause a sleep.
    const Case cases[] = {{1s, 1s}, {std::nullopt, 1s}, {500ms, 1s}, {0s, 0s}};
    int origin = 0;
    for (const Case& c : cases) {
        // A host of its own for each case keeps an earlier case's cached answer from being used.
        const std::string host = "h" + std::to_string(origin++) + ".example";
        int resolves = 0;
        const auto resolve = [&] {
            ++resolves;
            return c.robots;
        };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(gate.waitIfNeeded(url(host, "/" + std::to_string(i)), c.configured, resolve),
                      CrawlDelayGate::Outcome::ready);
        EXPECT_EQ(resolves, 1) << host;
    }
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST(CrawlDelayGate, SchemesOfOneHostAndPortShareTheirSlots) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(true);
    CrawlDelayGate gate(clock, clock);
    int resolves = 0;
    const auto resolve = [&]() -> std::optional<tessel::net::Duration> {
        ++resolves;
        return std::chrono::seconds(5);
    };
    gate.waitIfNeeded(url("a.example", "/", std::nullopt, "http"), 0s, resolve);
    gate.waitIfNeeded(url("a.example", "/", std::nullopt, "https"), 0s, resolve);
    gate.waitIfNeeded(url("a.example", "/", std::nullopt, "https", 8443), 0s, resolve);
    // The first two calls share the key a.example:- and the third has a.example:8443, hence two
    // resolves. Only the second call finds its slot taken, so a single 5 s sleep is recorded.
    EXPECT_EQ(resolves, 2);
    EXPECT_EQ(clock->sleeps(), (std::vector<tessel::net::Duration>{5s}));
}

TEST(CrawlDelayGate, CancelWakesASleeperOnADayLongDelayWithoutTheClockMoving) {
    auto clock = std::make_shared<ManualClock>();
    CrawlDelayGate gate(clock, clock);
    const auto resolve = []() -> std::optional<tessel::net::Duration> { return std::chrono::seconds(86'400); };
    ASSERT_EQ(gate.waitIfNeeded(url("slow.example"), 1s, resolve), CrawlDelayGate::Outcome::ready);
    const auto before = clock->now();
    auto sleeping = std::async(std::launch::async, [&] { return gate.waitIfNeeded(url("slow.example"), 1s, resolve); });
    // Cancelling before the second caller sleeps would test only the early return, not the
    // wake-up.
    ASSERT_TRUE(clock->waitForSleepers(1, 10'000ms));
    gate.cancel();
    ASSERT_EQ(sleeping.wait_for(guard), std::future_status::ready);
    EXPECT_EQ(sleeping.get(), CrawlDelayGate::Outcome::cancelled);
    EXPECT_EQ(clock->now(), before);
    // Later callers pass at once, told that the crawl is cancelled.
    EXPECT_EQ(gate.waitIfNeeded(url("slow.example"), 1s, resolve), CrawlDelayGate::Outcome::cancelled);
    EXPECT_TRUE(gate.isCancelled());
}

TEST(CrawlDelayGate, HugeDelaysSaturateInsteadOfOverflowing) {
    auto clock = std::make_shared<ManualClock>();
    CrawlDelayGate gate(clock, clock);
    const auto resolve = []() -> std::optional<tessel::net::Duration> { return tessel::net::Duration::max(); };
    ASSERT_EQ(gate.waitIfNeeded(url("x.example"), 1s, resolve), CrawlDelayGate::Outcome::ready);
    auto second = std::async(std::launch::async, [&] { return gate.waitIfNeeded(url("x.example"), 1s, resolve); });
    ASSERT_TRUE(clock->waitForSleepers(1, 10'000ms));
    // The first call did not sleep, so entry 0 belongs to the second caller. Adding the maximum
    // duration to the current time without a cap would overflow and could give a short or negative
    // wait.
    EXPECT_GT(clock->sleeps().at(0), std::chrono::hours(24 * 365 * 100));
    gate.cancel();
    ASSERT_EQ(second.wait_for(guard), std::future_status::ready);
    EXPECT_EQ(second.get(), CrawlDelayGate::Outcome::cancelled);
}
