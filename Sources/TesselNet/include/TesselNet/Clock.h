#pragma once

// Injected time: every timing rule of the crawl (politeness delays, cache lifetimes) reads a
// Clock and waits through a Sleeper, so tests can run those rules on a manual clock without
// sleeping.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tessel::net {

using Duration = std::chrono::nanoseconds;
// An instant of a monotonic clock. Only differences between instants of the same clock mean
// anything; the epoch is arbitrary.
using Instant = std::chrono::steady_clock::time_point;

// `a + d`, saturated at the ends of the representable range instead of overflowing.
Instant saturatingAdd(Instant a, Duration d) noexcept;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits for `d` (nothing for d <= 0). Returns false when `stop` was requested before the
    // time was up; the wait then ends at once, without an error.
    virtual bool sleepFor(Duration d, std::stop_token stop) = 0;
};

// CLOCK_MONOTONIC through std::chrono::steady_clock.
class SteadyClock final : public Clock {
public:
    Instant now() const override;
    static std::shared_ptr<SteadyClock> shared();
};

// CLOCK_BOOTTIME: monotonic and keeps running while the machine is suspended.
class BootTimeClock final : public Clock {
public:
    Instant now() const override;
    static std::shared_ptr<BootTimeClock> shared();
};

// Real waiting on a condition variable tied to the stop token, so a stop request wakes it.
class SystemSleeper final : public Sleeper {
public:
    bool sleepFor(Duration d, std::stop_token stop) override;
    static std::shared_ptr<SystemSleeper> shared();
};

// A clock that moves only when told to, and a sleeper on that clock, for tests and simulations.
// A sleeper blocks until `advance` has moved the clock to its deadline or its stop token fires.
// With auto-advance on, a sleep instead moves the clock forward by its own duration and returns
// at once. Every requested sleep duration is recorded.
class ManualClock final : public Clock, public Sleeper {
public:
    explicit ManualClock(Instant start = Instant{} + std::chrono::hours(1));

    Instant now() const override;
    bool sleepFor(Duration d, std::stop_token stop) override;

    void advance(Duration d);
    void setAutoAdvance(bool on);

    // Number of callers blocked in sleepFor right now.
    std::size_t sleepingCount() const;
    // Blocks (in real time, up to `timeout`) until at least `n` callers are blocked in sleepFor.
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds timeout) const;
    // Durations passed to sleepFor (d > 0 only), in call order.
    std::vector<Duration> sleeps() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Instant now_;
    bool autoAdvance_ = false;
    std::size_t sleeping_ = 0;
    std::vector<Duration> sleeps_;
};

}  // namespace tessel::net
