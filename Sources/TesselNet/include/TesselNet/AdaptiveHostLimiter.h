#pragma once

// The crawl-wide concurrency limit with its politeness delay.
//
// The limit grows by one after a run of fast successes and halves at once on a server
// throttle, on a transport failure, or when the time to first byte degrades against a smoothed
// baseline. Every worker brackets a fetch with acquire() and release() and reports the
// outcome just before the release.
//
// Degradation must be sustained and large: the median of the latest responses has to exceed
// the factor times the baseline and lie at least degradationFloorMS above it, and samples reach
// the baseline only after the window has judged them. One slow page, scheduling jitter on a
// sub-millisecond server, or a spread between slow and fast pages does not halve. A halving
// clears the baseline, so one overload episode halves once: the new baseline forms at the
// slower level. Transport failures that follow each other closely are one burst and halve
// once: the other requests of a burst were started under the old limit. The decrease counters
// count halvings, so a burst counts once.

#include <array>
#include <cstddef>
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

    // Latency samples whose median is judged against the baseline.
    static constexpr std::size_t degradationWindow = 12;
    // Samples the baseline absorbs after it forms before it is trusted: a baseline seeded by
    // a few fast pages would otherwise read every ordinary page as degraded.
    static constexpr std::int64_t baselineWarmSamples = 20;
    // The least rise of the median above the baseline that counts, in milliseconds.
    static constexpr double degradationFloorMS = 50.0;
    // A transport failure within this many reports (of any kind) of the previous one belongs
    // to the same burst, as long as the burst's halving is at most failureBurstLength reports ago.
    static constexpr std::int64_t failureBurstWindow = 32;
    static constexpr std::int64_t failureBurstLength = 128;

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
    void countReportLocked();
    bool degradedLocked(double baseline) const;
    void absorbLocked(double latencyMS);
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
    std::int64_t baselineSamples_ = 0;  // samples the baseline has absorbed since it formed
    // The latest latency samples since the baseline formed, oldest overwritten first.
    std::array<double, degradationWindow> recent_{};
    std::size_t recentCount_ = 0;
    std::size_t recentNext_ = 0;
    // The latest burst of transport failures: reports since its latest failure and since its
    // halving. Absent before the first failure.
    struct Burst {
        std::int64_t sinceLastFailure = 0;
        std::int64_t sinceDecrease = 0;
    };
    std::optional<Burst> burst_;
    std::optional<Instant> lastRequestAt_;
    std::int64_t throttleEvents_ = 0;
    std::int64_t peakLimit_;
    std::int64_t serverThrottleResponses_ = 0;
    std::int64_t transportFailures_ = 0;
    std::int64_t latencyBackoffs_ = 0;
};

inline const AdaptiveHostLimiter::Diagnostics AdaptiveHostLimiter::Diagnostics::idle{};

}  // namespace tessel::net
