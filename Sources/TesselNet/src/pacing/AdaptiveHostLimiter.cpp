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

std::int64_t AdaptiveHostLimiter::countedLocked() const {
    return inFlight_ - static_cast<std::int64_t>(hangingSlots_.size());
}

std::optional<Instant> AdaptiveHostLimiter::sweepHangingLocked() {
    if (youngSlots_.empty() || config_.hangAfter <= Duration::zero()) return std::nullopt;
    const Instant now = clock_->now();
    while (!youngSlots_.empty()) {
        const auto oldest = youngSlots_.begin();
        const Instant hangsAt = saturatingAdd(oldest->second, config_.hangAfter);
        if (now < hangsAt) return hangsAt;
        hangingSlots_.insert(oldest->first);
        youngSlots_.erase(oldest);
    }
    return std::nullopt;
}

AdaptiveHostLimiter::Slot AdaptiveHostLimiter::grantLocked(std::unique_lock<std::mutex>& lock, bool tracked,
                                                           std::optional<Instant>& previousGrant) {
    // A resumed waiter checks the capacity again like a new caller: a slot taken in the
    // meantime sends it back to the end of the list.
    for (;;) {
        const std::optional<Instant> nextHang = sweepHangingLocked();
        if (countedLocked() < capacityLocked()) break;
        Waiter self;
        waiters_.push_back(&self);
        if (!nextHang) {
            self.wake.wait(lock, [&] { return self.resumed; });
            continue;
        }
        // Woken by a release, or when the oldest young slot turns into a hanging one. The wait
        // runs on the real clock; the step is capped so that an injected clock is read again.
        const Duration untilHang = *nextHang - clock_->now();
        const auto step = std::clamp<Duration>(untilHang, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
        self.wake.wait_for(lock, step, [&] { return self.resumed; });
        if (!self.resumed) std::erase(waiters_, &self);
    }
    ++inFlight_;
    Slot slot;
    // Reading the clock is a leaf call; it never calls back into the limiter.
    const Instant now = clock_->now();
    if (tracked) {
        slot.id = nextSlotID_++;
        youngSlots_.emplace(slot.id, now);
    }
    previousGrant = lastRequestAt_;
    lastRequestAt_ = now;
    return slot;
}

void AdaptiveHostLimiter::politenessSleep(std::optional<Instant> previousGrant, std::stop_token stop) {
    const Duration delay = config_.politenessDelay;
    if (delay <= Duration::zero() || !previousGrant) return;
    // The delay runs from the previous grant, not from the end of that caller's sleep.
    const Duration elapsed = clock_->now() - *previousGrant;
    if (elapsed < delay) sleeper_->sleepFor(delay - elapsed, stop);
}

void AdaptiveHostLimiter::acquire(std::stop_token stop) {
    std::optional<Instant> previousGrant;
    {
        std::unique_lock lock(mutex_);
        grantLocked(lock, false, previousGrant);
    }
    politenessSleep(previousGrant, stop);
}

AdaptiveHostLimiter::Slot AdaptiveHostLimiter::acquireSlot(std::stop_token stop) {
    std::optional<Instant> previousGrant;
    Slot slot;
    {
        std::unique_lock lock(mutex_);
        slot = grantLocked(lock, true, previousGrant);
    }
    politenessSleep(previousGrant, stop);
    return slot;
}

void AdaptiveHostLimiter::releaseLocked() {
    --inFlight_;
    if (!waiters_.empty()) {
        Waiter* last = waiters_.back();
        waiters_.pop_back();
        last->resumed = true;
        // Notified under the lock: once the waiter sees the flag it may leave and destroy it.
        last->wake.notify_one();
    }
}

void AdaptiveHostLimiter::release() {
    std::lock_guard lock(mutex_);
    releaseLocked();
}

void AdaptiveHostLimiter::release(Slot slot) {
    std::lock_guard lock(mutex_);
    if (youngSlots_.erase(slot.id) == 0) hangingSlots_.erase(slot.id);
    releaseLocked();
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
    baselineSamples_ = 0;
    recentCount_ = 0;
    recentNext_ = 0;
    // A decrease wakes nobody: slots in flight finish normally, the smaller capacity holds
    // back new grants.
}

void AdaptiveHostLimiter::countReportLocked() {
    if (burst_) {
        ++burst_->sinceLastFailure;
        ++burst_->sinceDecrease;
    }
}

void AdaptiveHostLimiter::absorbLocked(double latencyMS) {
    if (!std::isfinite(latencyMS)) return;
    // A plain mean while the baseline forms, so that its first page does not weigh on it for
    // long; then the smoothed average.
    ++baselineSamples_;
    const double weight = std::max(0.05, 1.0 / static_cast<double>(baselineSamples_));
    baselineMS_ = weight * latencyMS + (1.0 - weight) * *baselineMS_;
}

bool AdaptiveHostLimiter::degradedLocked(double baseline) const {
    if (baselineSamples_ < baselineWarmSamples || recentCount_ < degradationWindow) return false;
    std::array<double, degradationWindow> sorted = recent_;
    std::sort(sorted.begin(), sorted.end());
    constexpr std::size_t half = degradationWindow / 2;
    const double median = degradationWindow % 2 ? sorted[half] : 0.5 * (sorted[half - 1] + sorted[half]);
    return median > config_.latencyDegradationFactor * baseline && median - baseline >= degradationFloorMS;
}

void AdaptiveHostLimiter::recordSuccess(double latencyMS) {
    std::lock_guard lock(mutex_);
    countReportLocked();
    // A latency that is no number (or negative) says nothing about the server's speed; it still
    // counts as a success but leaves the baseline alone.
    const bool usable = !std::isnan(latencyMS) && latencyMS >= 0;
    if (usable) {
        if (baselineMS_) {
            // The window is judged before its samples reach the baseline: a sustained slowdown
            // cannot raise its own yardstick before the window has shown it.
            if (recentCount_ == degradationWindow) absorbLocked(recent_[recentNext_]);
            recent_[recentNext_] = latencyMS;
            recentNext_ = (recentNext_ + 1) % degradationWindow;
            recentCount_ = std::min(recentCount_ + 1, degradationWindow);
            if (degradedLocked(*baselineMS_)) {
                ++latencyBackoffs_;
                decreaseLocked();
                return;
            }
        } else if (std::isfinite(latencyMS)) {
            baselineMS_ = latencyMS;
            baselineSamples_ = 1;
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
    countReportLocked();
    ++serverThrottleResponses_;
    decreaseLocked();
}

void AdaptiveHostLimiter::recordTransportFailure() {
    std::lock_guard lock(mutex_);
    countReportLocked();
    // Failures that follow each other closely are one burst, answered by one halving: the
    // other requests of a burst were started under the old limit, and halving again for each
    // would take the limit to its floor for one bad stretch of URLs. A burst that goes on for
    // long is a lasting fault and halves again. The burst's halving already reset the streak.
    const bool sameBurst = burst_ && burst_->sinceLastFailure <= failureBurstWindow &&
                           burst_->sinceDecrease <= failureBurstLength;
    if (sameBurst) {
        burst_->sinceLastFailure = 0;
        return;
    }
    burst_ = Burst{};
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

std::int64_t AdaptiveHostLimiter::hangingSlots() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(hangingSlots_.size());
}

}  // namespace tessel::net
