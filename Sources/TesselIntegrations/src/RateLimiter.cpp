/*
 * Limits requests over a sliding window: acquire drops stamps that have aged out, then either
 * records a new one or sleeps until the oldest expires and tries again. The stamps sit in time
 * order in one queue guarded by the mutex, which is released before sleeping so that other callers
 * can go on.
 */
#include "TesselIntegrations/RateLimiter.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tessel::integrations {

RateLimiter::RateLimiter(Configuration configuration, std::shared_ptr<const net::Clock> clock,
                         std::shared_ptr<net::Sleeper> sleeper)
    : config_(configuration), clock_(std::move(clock)), sleeper_(std::move(sleeper)) {
    // With a limit of 0, acquire would reach front() on an empty queue.
    if (config_.maxRequests < 1) throw std::invalid_argument("RateLimiter: maxRequests must be at least 1");
    if (!clock_) clock_ = net::BootTimeClock::shared();
    if (!sleeper_) sleeper_ = net::SystemSleeper::shared();
}

bool RateLimiter::acquire(std::stop_token shutdown) {
    constexpr net::Duration minimumWait = std::chrono::milliseconds(1);
    for (;;) {
        net::Duration wait{};
        {
            std::lock_guard lock(mutex_);
            const net::Instant now = clock_->now();
            while (!timestamps_.empty() && now - timestamps_.front() >= config_.window) timestamps_.pop_front();
            if (static_cast<std::int64_t>(timestamps_.size()) < config_.maxRequests) {
                timestamps_.push_back(now);
                return true;
            }
            // Window 1000 ms, oldest stamp at 400, now 700: 300 of it have passed, so wait 700 ms.
            wait = config_.window - (now - timestamps_.front());
        }
        // Checked again from the start after the sleep: the slot waited for may be gone.
        if (!sleeper_->sleepFor(std::max(wait, minimumWait), shutdown) || shutdown.stop_requested()) return false;
    }
}

std::int64_t RateLimiter::currentLoad() const {
    std::lock_guard lock(mutex_);
    const net::Instant now = clock_->now();
    // Expired stamps may still be queued, since only acquire removes them, so they are filtered
    // here.
    return std::count_if(timestamps_.begin(), timestamps_.end(),
                         [&](net::Instant stamp) { return now - stamp < config_.window; });
}

}  // namespace tessel::integrations
