/*
 * Holds crawl workers back in two ways: one gate blocks them while the crawl is paused, the other
 * spaces out requests to the same host and port. The pause gate lists its sleeping callers and
 * wakes them on resume or cancel. The delay gate decides once per key whether a robots delay
 * applies, then hands out start times under its mutex and sleeps outside it. Cancelling either
 * gate is final.
 */
#include "TesselEngine/CrawlGates.h"

#include <algorithm>

namespace tessel::engine {

// MARK: CrawlGate

bool CrawlGate::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool CrawlGate::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CrawlGate::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void CrawlGate::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    releaseLocked();
}

void CrawlGate::cancel() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    cancelled_ = true;
    releaseLocked();
}

// The caller must hold mutex_. Each Waiter lives on the stack of a blocked thread, which cannot
// return from its wait until the mutex is free, so the pointers stay valid throughout this loop.
void CrawlGate::releaseLocked() {
    std::vector<Waiter*> taken;
    taken.swap(waiters_);
    for (Waiter* w : taken) {
        w->released = true;
        w->wake.notify_one();
    }
    // Keep the list's storage for the next pause.
    taken.clear();
    waiters_.swap(taken);
}

void CrawlGate::waitWhilePaused(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Loops because a new pause can arrive between the release and this thread getting the mutex
    // back; it then queues again with a fresh Waiter.
    while (paused_ && !cancelled_) {
        Waiter waiter;
        waiters_.push_back(&waiter);
        waiter.wake.wait(lock, stop, [&] { return waiter.released; });
        if (!waiter.released) {
            // A stop request ended the wait, so the entry is still listed and must go before the
            // stack object does.
            std::erase(waiters_, &waiter);
            return;
        }
    }
}

std::size_t CrawlGate::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

// MARK: CrawlDelayGate

CrawlDelayGate::CrawlDelayGate() : CrawlDelayGate(net::BootTimeClock::shared(), net::SystemSleeper::shared()) {}

CrawlDelayGate::CrawlDelayGate(std::shared_ptr<const net::Clock> clock, std::shared_ptr<net::Sleeper> sleeper)
    : clock_(std::move(clock)), sleeper_(std::move(sleeper)) {}

std::string CrawlDelayGate::cacheKey(const core::NormalizedURL& url) {
    std::string key = url.host;
    key += ':';
    key += url.port ? std::to_string(*url.port) : std::string("-");
    return key;
}

void CrawlDelayGate::cancel() {
    cancelSource_.request_stop();
}

bool CrawlDelayGate::isCancelled() const {
    return cancelSource_.stop_requested();
}

CrawlDelayGate::Outcome CrawlDelayGate::waitIfNeeded(const core::NormalizedURL& url, Duration configuredDelay,
                                                     const Resolve& resolve) {
    const std::stop_token cancelled = cancelSource_.get_token();
    if (cancelled.stop_requested()) return Outcome::cancelled;
    const std::string key = cacheKey(url);

    std::optional<Decision> decision;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = decisions_.find(key); it != decisions_.end()) decision = it->second;
    }
    if (!decision) {
        // Two first callers of an origin may both ask; the decision stored last stays.
        const std::optional<Duration> robots = resolve ? resolve() : std::nullopt;
        Decision made;
        // Only a robots delay longer than the configured one is enforced: 5 s against 1 s stores 5
        // s, while equal values store nothing and later calls return at once.
        if (robots && configuredDelay < *robots) made.enforce = *robots;
        std::lock_guard lock(mutex_);
        decisions_[key] = made;
        decision = made;
    }
    if (!decision->enforce) return Outcome::ready;

    const Duration interval = *decision->enforce;
    const net::Instant now = clock_->now();
    net::Instant start = now;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = nextAllowed_.find(key); it != nextAllowed_.end() && it->second > now) start = it->second;
        // Reserve the slot before sleeping so the next caller gets the following one.
        nextAllowed_[key] = net::saturatingAdd(start, interval);
    }
    if (start > now) {
        sleeper_->sleepFor(start - now, cancelled);
        if (cancelled.stop_requested()) return Outcome::cancelled;
    }
    return Outcome::ready;
}

}  // namespace tessel::engine
