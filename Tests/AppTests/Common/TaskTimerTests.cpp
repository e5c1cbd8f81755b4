// The GUI-thread timer seam: the system timer wakes after its time, early on a stop request,
// and never once its context is gone; the manual timer wakes in deadline order.
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "AppTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <Common/TaskTimer.h>

using namespace std::chrono_literals;
using pelmora::ManualTaskTimer;
using pelmora::SystemTaskTimer;
using pelmora::testing::pumpEvents;
using pelmora::testing::waitUntil;

TEST(SystemTaskTimer, WakesCompletedAfterTheDuration) {
    QObject context;
    std::optional<bool> woke;
    SystemTaskTimer::shared()->sleep(10ms, {}, &context, [&](bool completed) { woke = completed; });
    // No events have run since sleep(), so this holds only if the callback is not called from
    // within sleep() itself.
    EXPECT_FALSE(woke.has_value());
    ASSERT_TRUE(waitUntil([&] { return woke.has_value(); }));
    EXPECT_TRUE(*woke);
}

TEST(SystemTaskTimer, AStopRequestWakesEarlyWithFalse) {
    QObject context;
    std::stop_source stop;
    std::optional<bool> woke;
    // An hour is far beyond any wait in this test, so only the stop request can cause the wake-up.
    SystemTaskTimer::shared()->sleep(std::chrono::hours(1), stop.get_token(), &context,
                                     [&](bool completed) { woke = completed; });
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return woke.has_value(); }));
    EXPECT_FALSE(*woke);
}

TEST(SystemTaskTimer, NeverWakesOnceItsContextIsGone) {
    int calls = 0;
    std::stop_source stop;
    {
        // The context dies at the end of this block while the stop source lives on. Both ways to
        // wake are then tried: the stop request, and the 5 ms deadline that passes during the 40
        // ms of events.
        QObject context;
        SystemTaskTimer::shared()->sleep(5ms, stop.get_token(), &context, [&](bool) { ++calls; });
    }
    stop.request_stop();
    pumpEvents(40);
    EXPECT_EQ(calls, 0);
}

TEST(ManualTaskTimer, WakesInDeadlineOrderAndStoppedSleepersEarly) {
    ManualTaskTimer timer;
    QObject context;
    std::vector<int> order;
    std::stop_source stop;
    // Each sleeper records its number, negative if it was stopped. At 5 ms nothing is due; the
    // next 25 ms reach 30 ms, so 10 and 30 complete, and the stopped one-hour sleeper follows as
    // -60.
    timer.sleep(30ms, {}, &context, [&](bool c) { order.push_back(c ? 30 : -30); });
    timer.sleep(10ms, {}, &context, [&](bool c) { order.push_back(c ? 10 : -10); });
    timer.sleep(1h, stop.get_token(), &context, [&](bool c) { order.push_back(c ? 60 : -60); });
    timer.advance(5ms);
    EXPECT_TRUE(order.empty());
    stop.request_stop();
    timer.advance(25ms);
    EXPECT_EQ(order, (std::vector<int>{10, 30, -60}));
    EXPECT_EQ(timer.pendingCount(), 0u);
}
