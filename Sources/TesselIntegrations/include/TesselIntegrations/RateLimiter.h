// RateLimiter: at most `maxRequests` requests in any sliding window of length `window`. A
// client takes one slot with acquire() before each request; a slot is a time stamp that counts
// until it is one window old and frees itself by ageing (there is no release).
//
// Threads: any. One mutex guards the stamps, so prune, check and append are one step; a
// waiting caller sleeps without holding it, and a newcomer may take a freed slot before the
// sleepers (no queue, no fairness). Time comes from the injected clock and sleeper, which are
// the boot-time clock (it runs on while the machine sleeps) and a real sleeper by default.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

#include <TesselNet/Clock.h>

namespace tessel::integrations {

class RateLimiter {
public:
    struct Configuration {
        std::int64_t maxRequests = 1;  // at least 1
        net::Duration window{};
    };

    explicit RateLimiter(Configuration configuration, std::shared_ptr<const net::Clock> clock = {},
                         std::shared_ptr<net::Sleeper> sleeper = {});

    const Configuration& configuration() const noexcept { return config_; }

    // Waits until a slot is free, takes it and returns true. A caller's own cancellation does
    // not cut the wait short; only `shutdown` does (the owner going away), and then no slot is
    // taken and the result is false.
    bool acquire(std::stop_token shutdown = {});

    // Stamps younger than one window now; the list is not changed.
    std::int64_t currentLoad() const;

private:
    Configuration config_;
    std::shared_ptr<const net::Clock> clock_;
    std::shared_ptr<net::Sleeper> sleeper_;
    mutable std::mutex mutex_;
    std::deque<net::Instant> timestamps_;  // oldest first, never more than maxRequests
};

}  // namespace tessel::integrations
