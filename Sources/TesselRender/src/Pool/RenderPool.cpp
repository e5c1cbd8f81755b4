#include "TesselRender/RenderPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessel::render {

std::shared_ptr<RenderPool> RenderPool::create(RenderPoolConfiguration configuration) {
    return std::make_shared<RenderPool>(Passkey{}, std::move(configuration));
}

RenderPool::RenderPool(Passkey, RenderPoolConfiguration configuration) : configuration_(std::move(configuration)) {}

RenderPool::~RenderPool() = default;

std::shared_ptr<ChromiumBrowser> RenderPool::browser() {
    std::lock_guard lock(browserMutex_);
    // A browser that has ended (crashed, killed for memory) is replaced, never reused: its
    // pages would answer every render with nothing.
    if (!browser_ || !browser_->isOpen()) browser_ = ChromiumBrowser::launch();
    return browser_;
}

int RenderPool::browserProcessId() const {
    std::lock_guard lock(browserMutex_);
    return browser_ ? browser_->processId() : -1;
}

std::shared_ptr<RenderSlot> RenderPool::remakeSlot(const std::shared_ptr<RenderSlot>& dead) {
    {
        std::lock_guard lock(mutex_);
        // A pool that is shutting down starts no browser: the render ends with its error.
        if (isShutDown_) return dead;
    }
    auto fresh = std::make_shared<RenderSlot>(browser(), configuration_.userAgent);
    std::lock_guard lock(mutex_);
    const auto at = std::find(allSlots_.begin(), allSlots_.end(), dead);
    if (at != allSlots_.end()) *at = fresh;  // same place in creation order; the count stays
    return fresh;
}

std::size_t RenderPool::createdTargets() const {
    std::lock_guard lock(browserMutex_);
    return browser_ ? browser_->createdTargets() : 0;
}

std::size_t RenderPool::waitingRequests() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::shared_ptr<RenderSlot> RenderPool::acquireSlot() {
    std::future<std::shared_ptr<RenderSlot>> handOver;
    {
        std::lock_guard lock(mutex_);
        if (!freeSlots_.empty()) {
            auto slot = std::move(freeSlots_.back());
            freeSlots_.pop_back();
            return slot;
        }
        if (static_cast<std::int64_t>(allSlots_.size()) + slotsBeingCreated_ < configuration_.poolSize) {
            ++slotsBeingCreated_;
        } else {
            auto waiter = std::make_shared<Waiter>();
            handOver = waiter->promise.get_future();
            waiters_.push_back(std::move(waiter));
        }
    }
    if (handOver.valid()) return handOver.get();  // throws poolShutDown when shut down meanwhile

    // Creating a page takes several browser round trips: outside the pool's lock.
    auto slot = std::make_shared<RenderSlot>(browser(), configuration_.userAgent);
    std::lock_guard lock(mutex_);
    --slotsBeingCreated_;
    allSlots_.push_back(slot);
    return slot;
}

void RenderPool::releaseSlot(std::shared_ptr<RenderSlot> slot) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            freeSlots_.push_back(std::move(slot));
            return;
        }
        waiter = std::move(waiters_.back());
        waiters_.pop_back();
    }
    // Straight to the request that began waiting most recently; it never enters freeSlots.
    waiter->promise.set_value(std::move(slot));
}

void RenderPool::giveBack(const std::shared_ptr<RenderSlot>& slot, RaceOutcome outcome) {
    if (outcome == RaceOutcome::finished) {
        releaseSlot(slot);
        return;
    }
    // The page is still loading: the slot returns when it reports the end of its navigation.
    // The callback holds the pool and the slot weakly, so neither is kept alive by a page
    // that never finishes.
    std::weak_ptr<RenderPool> pool = weak_from_this();
    std::weak_ptr<RenderSlot> weakSlot = slot;
    slot->whenFinished([pool, weakSlot] {
        auto owner = pool.lock();
        auto returning = weakSlot.lock();
        if (!owner || !returning) return;
        owner->releaseSlot(std::move(returning));
        if (owner.use_count() == 1) {
            // Its last owner let go meanwhile: end it away from the browser's event thread,
            // which this callback runs on and which the pool's end would have to join.
            std::thread([last = std::move(owner)]() mutable { last.reset(); }).detach();
        }
    });
}

RenderPool::Attempt RenderPool::renderIn(RenderSlot& slot, const std::string& html,
                                         const std::optional<core::NormalizedURL>& baseURL, const RenderBudget& budget,
                                         const std::vector<RenderSnippet>& snippets,
                                         std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    Attempt attempt;
    slot.reset();
    // The slot loads only an http(s) base with a host; anything else renders without one.
    const std::optional<std::string> base = baseURL ? std::optional<std::string>(baseURL->absoluteString()) : std::nullopt;
    slot.load(html, base);
    const auto start = std::chrono::steady_clock::now();
    attempt.outcome = slot.raceFinishedVersusBudget(budget);
    // The duration ends here: snippets, snapshot, screenshot and scan are not part of it.
    const auto elapsed = ExactDuration::fromNanoseconds(std::chrono::steady_clock::now() - start);

    std::vector<RenderSnippetResult> snippetResults = slot.evaluate(snippets);
    attempt.result = slot.snapshot(elapsed, attempt.outcome == RaceOutcome::timedOut);
    attempt.result.snippetResults = std::move(snippetResults);
    if (screenshotWidth) attempt.result.screenshotPNG = slot.screenshot(*screenshotWidth);
    if (runAxe) attempt.result.axeViolationsJSON = slot.runAxe();
    return attempt;
}

RenderResult RenderPool::render(const std::string& html, const std::optional<core::NormalizedURL>& baseURL,
                                const std::optional<RenderBudget>& budget, const std::vector<RenderSnippet>& snippets,
                                std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    {
        std::lock_guard lock(mutex_);
        if (isShutDown_) throw RenderError::poolShutDown();
    }
    std::shared_ptr<RenderSlot> slot = acquireSlot();
    const RenderBudget chosen = budget.value_or(configuration_.defaultBudget);
    // A slot whose browser or page has gone renders nothing but an empty page. It is made
    // again (on a new browser when the old one ended) and the render tried once more; a render
    // that still finds no live page fails instead of passing the empty page on as rendered.
    for (int tries = 0;; ++tries) {
        if (slot->unusableReason()) slot = remakeSlot(slot);
        Attempt attempt;
        try {
            attempt = renderIn(*slot, html, baseURL, chosen, snippets, screenshotWidth, runAxe);
        } catch (...) {
            // Only an exhausted process gets here (out of memory); the slot still comes back,
            // once its page has ended.
            giveBack(slot, RaceOutcome::timedOut);
            throw;
        }
        const std::optional<std::string> gone = slot->unusableReason();
        if (!gone) {
            giveBack(slot, attempt.outcome);
            return std::move(attempt.result);
        }
        if (tries == 1) {
            // Back to the pool as it is: whoever takes it next makes it again.
            releaseSlot(slot);
            throw RenderError::rendererUnavailable("Chromium: " + *gone);
        }
    }
}

void RenderPool::shutdown() {
    std::vector<std::shared_ptr<RenderSlot>> slots;
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard lock(mutex_);
        isShutDown_ = true;
        slots.swap(allSlots_);
        waiting.swap(waiters_);
        freeSlots_.clear();
    }
    // Waiting requests end rather than wait for a pool that will hand out nothing more.
    for (const auto& waiter : waiting) {
        waiter->promise.set_exception(std::make_exception_ptr(RenderError::poolShutDown()));
    }
    for (const auto& slot : slots) slot->detach();
}

}  // namespace tessel::render
