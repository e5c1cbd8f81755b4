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
//
// A fetch that hangs holds its own worker only: a slot taken with acquireSlot() stops counting
// against the limit once it has been held for hangAfter. The crawl's worker count still bounds
// the fetches in flight, and the timeouts of hanging fetches halve the limit as any transport
// failure does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
        // A tracked slot held this long is a hanging fetch and no longer counts against the
        // limit; zero or below: never.
        Duration hangAfter = defaultHangAfter;

        static constexpr Duration defaultHangAfter = std::chrono::seconds(5);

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

    // A slot that may turn into a hanging one (see hangAfter); given back with release(slot).
    struct Slot {
        std::uint64_t id = 0;
    };
    Slot acquireSlot(std::stop_token stop = {});
    void release(Slot slot);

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
    // Tracked slots held for hangAfter or longer, as last seen by a waiting acquire.
    std::int64_t hangingSlots() const;

private:
    struct Waiter;

    std::int64_t capacityLocked() const;
    // In-flight slots that count against the capacity.
    std::int64_t countedLocked() const;
    // Moves tracked slots past hangAfter to the hanging ones; the earliest moment a young slot
    // will hang, if any.
    std::optional<Instant> sweepHangingLocked();
    Slot grantLocked(std::unique_lock<std::mutex>& lock, bool tracked, std::optional<Instant>& previousGrant);
    void politenessSleep(std::optional<Instant> previousGrant, std::stop_token stop);
    void releaseLocked();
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
    std::uint64_t nextSlotID_ = 1;
    // Tracked slots by id (ids grow with the grant, so the first one is the oldest) and their grant.
    std::map<std::uint64_t, Instant> youngSlots_;
    std::set<std::uint64_t> hangingSlots_;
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
