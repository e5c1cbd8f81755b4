#include <TesselNet/AdaptiveHostLimiter.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace tessel::net {

namespace {

// ⌊x⌋ as an integer, saturated so that absurd configurations cannot overflow the conversion.
std::int64_t floorToInt(double x) {
    constexpr double top = 9223372036854775807.0;  // rounds to 2^63
    const double f = std::floor(x);
    if (!(f < top)) return std::numeric_limits<std::int64_t>::max();
    if (f <= -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

}  // namespace

const AdaptiveHostLimiter::Configuration& AdaptiveHostLimiter::Configuration::polite() {
    static const Configuration preset{5, 1, 32, 20, 2.0, Duration::zero()};
    return preset;
}

const AdaptiveHostLimiter::Configuration& AdaptiveHostLimiter::Configuration::benchmark() {
    static const Configuration preset{32, 4, 256, 8, 2.0, Duration::zero()};
    return preset;
}

// One suspended acquire(): it sleeps on its own flag, so a release can resume exactly this one.
struct AdaptiveHostLimiter::Waiter {
    bool resumed = false;
    std::condition_variable_any wake;
};

AdaptiveHostLimiter::AdaptiveHostLimiter(Configuration configuration,
                                         std::shared_ptr<const Clock> clock,
                                         std::shared_ptr<Sleeper> sleeper)
    : config_(configuration),
      clock_(clock ? std::move(clock) : SteadyClock::shared()),
      sleeper_(sleeper ? std::move(sleeper) : SystemSleeper::shared()),
      limit_(static_cast<double>(configuration.initialLimit)),
      peakLimit_(configuration.initialLimit) {}

std::int64_t AdaptiveHostLimiter::capacityLocked() const {
    return std::max(config_.minLimit, floorToInt(limit_));
}

void AdaptiveHostLimiter::acquire(std::stop_token stop) {
    std::optional<Instant> previousGrant;
    {
        std::unique_lock lock(mutex_);
        // A resumed waiter checks the capacity again like a new caller: a slot taken in the
        // meantime sends it back to the end of the list.
        while (inFlight_ >= capacityLocked()) {
            Waiter self;
            waiters_.push_back(&self);
            self.wake.wait(lock, [&] { return self.resumed; });
        }
        ++inFlight_;
        previousGrant = lastRequestAt_;
        // Reading the clock is a leaf call; it never calls back into the limiter.
        lastRequestAt_ = clock_->now();
    }
    const Duration delay = config_.politenessDelay;
    if (delay <= Duration::zero() || !previousGrant) return;
    // The delay runs from the previous grant, not from the end of that caller's sleep.
    const Duration elapsed = clock_->now() - *previousGrant;
    if (elapsed < delay) sleeper_->sleepFor(delay - elapsed, stop);
}

void AdaptiveHostLimiter::release() {
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (!waiters_.empty()) {
        Waiter* last = waiters_.back();
        waiters_.pop_back();
        last->resumed = true;
        // Notified under the lock: once the waiter sees the flag it may leave and destroy it.
        last->wake.notify_one();
    }
}

void AdaptiveHostLimiter::wakeWaitersLocked() {
    const std::int64_t free = capacityLocked() - inFlight_;
    if (free < 1) return;
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(free), waiters_.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        Waiter* last = waiters_.back();
        waiters_.pop_back();
        last->resumed = true;
        last->wake.notify_one();
    }
}

void AdaptiveHostLimiter::decreaseLocked() {
    ++throttleEvents_;
    successStreak_ = 0;
    limit_ = std::max(static_cast<double>(config_.minLimit), limit_ * 0.5);
    baselineMS_.reset();
    // A decrease wakes nobody: slots in flight finish normally, the smaller capacity holds
    // back new grants.
}

void AdaptiveHostLimiter::recordSuccess(double latencyMS) {
    std::lock_guard lock(mutex_);
    // A latency that is no number (or negative) says nothing about the server's speed; it still
    // counts as a success but leaves the baseline alone.
    const bool usable = !std::isnan(latencyMS) && latencyMS >= 0;
    if (usable) {
        if (baselineMS_) {
            const double b = *baselineMS_;
            if (latencyMS > config_.latencyDegradationFactor * b) {
                ++latencyBackoffs_;
                decreaseLocked();
                return;
            }
            baselineMS_ = 0.05 * latencyMS + 0.95 * b;
        } else if (std::isfinite(latencyMS)) {
            baselineMS_ = latencyMS;
        }
    }
    ++successStreak_;
    if (successStreak_ < config_.successesPerIncrease) return;
    successStreak_ = 0;
    limit_ = std::min(static_cast<double>(config_.maxLimit), limit_ + 1);
    peakLimit_ = std::max(peakLimit_, floorToInt(limit_));
    wakeWaitersLocked();
}

void AdaptiveHostLimiter::recordServerThrottle() {
    std::lock_guard lock(mutex_);
    ++serverThrottleResponses_;
    decreaseLocked();
}

void AdaptiveHostLimiter::recordTransportFailure() {
    std::lock_guard lock(mutex_);
    ++transportFailures_;
    decreaseLocked();
}

std::int64_t AdaptiveHostLimiter::currentLimit() const {
    std::lock_guard lock(mutex_);
    return floorToInt(limit_);
}

AdaptiveHostLimiter::Diagnostics AdaptiveHostLimiter::diagnostics() const {
    std::lock_guard lock(mutex_);
    return Diagnostics{floorToInt(limit_), config_.minLimit, serverThrottleResponses_,
                       transportFailures_, latencyBackoffs_, baselineMS_};
}

std::int64_t AdaptiveHostLimiter::throttleEvents() const {
    std::lock_guard lock(mutex_);
    return throttleEvents_;
}

std::int64_t AdaptiveHostLimiter::peakLimit() const {
    std::lock_guard lock(mutex_);
    return peakLimit_;
}

std::int64_t AdaptiveHostLimiter::serverThrottleResponses() const {
    std::lock_guard lock(mutex_);
    return serverThrottleResponses_;
}

std::int64_t AdaptiveHostLimiter::transportFailures() const {
    std::lock_guard lock(mutex_);
    return transportFailures_;
}

std::int64_t AdaptiveHostLimiter::latencyBackoffs() const {
    std::lock_guard lock(mutex_);
    return latencyBackoffs_;
}

double AdaptiveHostLimiter::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::int64_t AdaptiveHostLimiter::capacity() const {
    std::lock_guard lock(mutex_);
    return capacityLocked();
}

std::int64_t AdaptiveHostLimiter::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

std::size_t AdaptiveHostLimiter::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace tessel::net
