#pragma once

// The crawl-wide concurrency limit with its politeness delay.
//
// The limit grows by one after a run of fast successes and halves at once on a server
// throttle, a transport failure, or a time to first byte that degrades against a smoothed
// baseline. Every worker brackets a fetch with acquire() and release() and reports the
// outcome just before the release.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include <TesselNet/Clock.h>

namespace tessel::net {

class AdaptiveHostLimiter {
public:
    struct Configuration {
        std::int64_t initialLimit = 5;
        std::int64_t minLimit = 1;
        std::int64_t maxLimit = 32;
        std::int64_t successesPerIncrease = 20;
        double latencyDegradationFactor = 2.0;
        // Least time between two grants; zero switches the delay off.
        Duration politenessDelay = Duration::zero();

        // 5 / 1 / 32 / 20 / 2.0 / no delay.
        static const Configuration& polite();
        // 32 / 4 / 256 / 8 / 2.0 / no delay.
        static const Configuration& benchmark();

        bool operator==(const Configuration&) const = default;
    };

    struct Diagnostics {
        std::int64_t currentLimit = 0;
        std::int64_t minLimit = 0;
        std::int64_t serverThrottleResponses = 0;
        std::int64_t transportFailures = 0;
        std::int64_t latencyBackoffs = 0;
        std::optional<double> baselineTTFBMS;

        // Every number 0 and no baseline.
        static const Diagnostics idle;

        bool operator==(const Diagnostics&) const = default;
    };

    explicit AdaptiveHostLimiter(Configuration configuration,
                                 std::shared_ptr<const Clock> clock = SteadyClock::shared(),
                                 std::shared_ptr<Sleeper> sleeper = SystemSleeper::shared());
    AdaptiveHostLimiter(const AdaptiveHostLimiter&) = delete;
    AdaptiveHostLimiter& operator=(const AdaptiveHostLimiter&) = delete;

    // Returns once the caller holds a slot and the politeness delay since the previous grant
    // has passed. The caller holds its slot also while it sleeps. A stop request ends the
    // politeness sleep early (the slot is still held and must be released); a caller waiting
    // for a slot keeps waiting, since slots come back as in-flight fetches end.
    void acquire(std::stop_token stop = {});
    // Gives one slot back and resumes the most recent waiter, if any.
    void release();

    void recordSuccess(double latencyMS);
    void recordServerThrottle();
    void recordTransportFailure();

    const Configuration& configuration() const { return config_; }
    std::int64_t currentLimit() const;
    Diagnostics diagnostics() const;
    std::int64_t throttleEvents() const;
    std::int64_t peakLimit() const;
    std::int64_t serverThrottleResponses() const;
    std::int64_t transportFailures() const;
    std::int64_t latencyBackoffs() const;

    // Read-outs for tests and monitoring.
    double limit() const;
    // max(minLimit, ⌊limit⌋): how many slots may be held at once right now.
    std::int64_t capacity() const;
    std::int64_t inFlight() const;
    std::size_t waiterCount() const;

private:
    struct Waiter;

    std::int64_t capacityLocked() const;
    void decreaseLocked();
    void wakeWaitersLocked();

    const Configuration config_;
    const std::shared_ptr<const Clock> clock_;
    const std::shared_ptr<Sleeper> sleeper_;

    mutable std::mutex mutex_;
    double limit_;
    std::int64_t inFlight_ = 0;
    std::int64_t successStreak_ = 0;
    std::vector<Waiter*> waiters_;  // suspended acquire() calls; the newest is at the back
    std::optional<double> baselineMS_;
    std::optional<Instant> lastRequestAt_;
    std::int64_t throttleEvents_ = 0;
    std::int64_t peakLimit_;
    std::int64_t serverThrottleResponses_ = 0;
    std::int64_t transportFailures_ = 0;
    std::int64_t latencyBackoffs_ = 0;
};

inline const AdaptiveHostLimiter::Diagnostics AdaptiveHostLimiter::Diagnostics::idle{};

}  // namespace tessel::net
