// The two gates a worker passes before it fetches: the pause gate holds workers while the crawl
// is paused, the crawl-delay gate spaces requests to an origin whose robots.txt asks for a
// longer delay than the crawl's own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/Clock.h>

namespace tessel::engine {

class CrawlGate {
public:
    CrawlGate() = default;
    CrawlGate(const CrawlGate&) = delete;
    CrawlGate& operator=(const CrawlGate&) = delete;

    bool isPaused() const;
    bool isCancelled() const;

    void pause();
    // Unpauses and releases every waiting caller.
    void resume();
    // Final: unpauses, marks cancelled and releases every waiting caller; the gate never holds
    // anyone again, even after a later pause().
    void cancel();

    // Returns when the gate is open or cancelled (or `stop` is requested). A caller released
    // while the gate was paused again waits anew.
    void waitWhilePaused(std::stop_token stop = {});

    // Callers blocked in waitWhilePaused right now (for tests and diagnostics).
    std::size_t waitingCount() const;

private:
    struct Waiter {
        std::condition_variable_any wake;
        bool released = false;
    };
    void releaseLocked();

    mutable std::mutex mutex_;
    bool paused_ = false;
    bool cancelled_ = false;
    std::vector<Waiter*> waiters_;
};

class CrawlDelayGate {
public:
    using Duration = net::Duration;
    // The origin's robots.txt crawl delay, or nothing when it names none.
    using Resolve = std::function<std::optional<Duration>()>;

    enum class Outcome {
        ready,      // the request may start
        cancelled,  // the crawl was cancelled: end the item without fetching
    };

    // Production: CLOCK_BOOTTIME (keeps running while the machine sleeps) and real sleeping.
    CrawlDelayGate();
    CrawlDelayGate(std::shared_ptr<const net::Clock> clock, std::shared_ptr<net::Sleeper> sleeper);
    CrawlDelayGate(const CrawlDelayGate&) = delete;
    CrawlDelayGate& operator=(const CrawlDelayGate&) = delete;

    // Returns when a request to the URL's origin may start. The origin's decision is made once,
    // from `resolve` (called without the gate's lock held): only a robots delay strictly longer
    // than `configuredDelay` is enforced, with the whole robots delay as the interval.
    Outcome waitIfNeeded(const core::NormalizedURL& url, Duration configuredDelay, const Resolve& resolve);

    // Wakes every sleeping caller at once and lets every later caller through without sleeping;
    // both are told `cancelled`.
    void cancel();
    bool isCancelled() const;

    // "host:port", or "host:-" without a port; the scheme is not part of it.
    static std::string cacheKey(const core::NormalizedURL& url);

private:
    struct Decision {
        std::optional<Duration> enforce;  // nothing: no enforcement
    };

    std::shared_ptr<const net::Clock> clock_;
    std::shared_ptr<net::Sleeper> sleeper_;
    std::stop_source cancelSource_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Decision> decisions_;
    std::unordered_map<std::string, net::Instant> nextAllowed_;
};

}  // namespace tessel::engine
