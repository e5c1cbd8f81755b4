/*
 * Provides the time sources and cancellable sleeps that pacing code runs on, in a real and a
 * hand-driven form. Both sleepers turn a duration into a deadline through saturatingAdd, so a huge
 * duration cannot wrap into the past. ManualClock guards its time, sleep log and sleeper count
 * with one mutex, and one condition variable announces changes to sleepers and to threads waiting
 * for sleepers.
 */
#include <TesselNet/Clock.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace tessel::net {

Instant saturatingAdd(Instant a, Duration d) noexcept {
    using Rep = Instant::duration::rep;
    constexpr Rep maxRep = std::numeric_limits<Rep>::max();
    constexpr Rep minRep = std::numeric_limits<Rep>::min();
    const Rep base = a.time_since_epoch().count();
    const Rep step = std::chrono::duration_cast<Instant::duration>(d).count();
    // Compares by subtraction because base + step could itself overflow, which is undefined for
    // signed values. With base at maxRep - 5 and step 10, base exceeds maxRep - 10, so the result
    // is maxRep.
    if (step > 0 && base > maxRep - step) return Instant(Instant::duration(maxRep));
    if (step < 0 && base < minRep - step) return Instant(Instant::duration(minRep));
    return Instant(Instant::duration(base + step));
}

Instant SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

std::shared_ptr<SteadyClock> SteadyClock::shared() {
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

Instant BootTimeClock::now() const {
    timespec ts{};
    // This clock also counts time spent suspended, so its instants must not be mixed with those of
    // SteadyClock.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

std::shared_ptr<BootTimeClock> BootTimeClock::shared() {
    static const auto clock = std::make_shared<BootTimeClock>();
    return clock;
}

bool SystemSleeper::sleepFor(Duration d, std::stop_token stop) {
    if (d <= Duration::zero()) return !stop.stop_requested();
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    const Instant deadline = saturatingAdd(std::chrono::steady_clock::now(), d);
    // Wait in bounded steps so that no deadline near the end of the clock's range reaches the
    // platform's timed wait.
    constexpr Duration step = std::chrono::hours(1);
    for (;;) {
        if (stop.stop_requested()) return false;
        const Instant now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        const Instant until = std::min(deadline, saturatingAdd(now, step));
        // Nobody notifies this local cv, so a wait ends by stop, timeout or spuriously, and the
        // loop rechecks each case. A sleep of 2.5 hours takes steps of 1, 1 and 0.5 hours.
        cv.wait_until(lock, stop, until, [] { return false; });
    }
}

std::shared_ptr<SystemSleeper> SystemSleeper::shared() {
    static const auto sleeper = std::make_shared<SystemSleeper>();
    return sleeper;
}

ManualClock::ManualClock(Instant start) : now_(start) {}

Instant ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::sleepFor(Duration d, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (d <= Duration::zero()) return !stop.stop_requested();
    // Logged before the outcome is known, so cancelled sleeps are listed too.
    sleeps_.push_back(d);
    if (autoAdvance_) {
        if (stop.stop_requested()) return false;
        now_ = saturatingAdd(now_, d);
        changed_.notify_all();
        return true;
    }
    const Instant deadline = saturatingAdd(now_, d);
    ++sleeping_;
    changed_.notify_all();
    // Yields the predicate's value, so a reached deadline gives true even if stop was requested.
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleeping_;
    changed_.notify_all();
    return reached;
}

void ManualClock::advance(Duration d) {
    std::lock_guard lock(mutex_);
    now_ = saturatingAdd(now_, d);
    // Every sleeper wakes and checks its own deadline.
    changed_.notify_all();
}

void ManualClock::setAutoAdvance(bool on) {
    std::lock_guard lock(mutex_);
    autoAdvance_ = on;
}

std::size_t ManualClock::sleepingCount() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

bool ManualClock::waitForSleepers(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleeping_ >= n; });
}

std::vector<Duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace tessel::net
