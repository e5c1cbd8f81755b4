// Renders HTML documents in a small pool of headless Chromium pages within a time budget.
//
// Threads: render() is a blocking call, safe from any thread; several renders run at once, at
// most poolSize of them loading pages, the others waiting for a slot. The pool's state sits
// under one mutex that is never held across a browser call; waits for a slot are promises,
// waits for pages are the slots' condition variables; nothing polls. Cancellation is not
// observed: a started render always runs to its end and gives its slot back.
//
// Ownership: a pool lives in a std::shared_ptr (create()), so that a slot whose page outlived
// its budget can return to the pool later through a callback that holds the pool only weakly.
// The browser process starts with the first slot and ends when the pool is gone and no
// render holds a slot any more. A browser that ended on its own is replaced by the next render
// that finds it gone; each slot on it is made again on the new one as it is next taken.
//
// The pool is also the crawl engine's page renderer in this process (RenderPoolPageRenderer.cpp):
// the engine's snippets map to ours both ways, the pool's default budget applies, and of the
// result only what the engine's RenderedPage holds is passed on.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/PageRenderer.h>
#include <TesselRender/ChromiumBrowser.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderError.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderResult.h>
#include <TesselRender/RenderSlot.h>

namespace tessel::render {

class RenderPool : public engine::PageRenderer, public std::enable_shared_from_this<RenderPool> {
    struct Passkey {};

public:
    // Creates no browser and no page yet.
    static std::shared_ptr<RenderPool> create(RenderPoolConfiguration configuration);
    RenderPool(Passkey, RenderPoolConfiguration configuration);
    ~RenderPool() override;
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    const RenderPoolConfiguration& configuration() const noexcept { return configuration_; }

    // Loads `html` (with `baseURL` when it is an http(s) address), waits until the page has
    // finished loading or the budget (default: the configuration's) has run out, runs the
    // snippets, takes the snapshot and, when asked, a screenshot of that width and the
    // accessibility scan. Throws RenderError::poolShutDown on a pool that has been shut down.
    // A slot whose browser has ended (or whose page crashed) is made again, on a new browser
    // when needed, and the render tried once more; when that finds no live page either, throws
    // RenderError::rendererUnavailable with the reason. Every other failure is an absent field
    // or a message in the result.
    RenderResult render(const std::string& html, const std::optional<core::NormalizedURL>& baseURL,
                        const std::optional<RenderBudget>& budget, const std::vector<RenderSnippet>& snippets,
                        std::optional<std::int64_t> screenshotWidth, bool runAxe);

    // The engine's page renderer: no budget of its own (the configuration's applies); the final
    // address, duration, budget flag, subresources and console errors stay behind. Throws what
    // render() throws, unchanged.
    using engine::PageRenderer::render;
    engine::RenderedPage render(const std::string& html, const core::NormalizedURL& baseURL,
                                const std::vector<engine::JavaScriptSnippet>& snippets,
                                std::optional<std::int64_t> screenshotWidth, bool runAxe) override;

    // Later renders fail with poolShutDown; running renders finish; waiting requests fail with
    // poolShutDown; every page stops loading, stops reporting navigation ends and loses its
    // capture binding and script. A pool is never started again.
    void shutdown();

    // A slot for one render: the most recently freed one, else a new one while fewer than
    // poolSize exist, else the next release hands one over (the newest waiter first). Throws
    // RenderError::poolShutDown when the pool shuts down while waiting.
    std::shared_ptr<RenderSlot> acquireSlot();
    // Hands the slot to the newest waiter, or puts it on the free stack.
    void releaseSlot(std::shared_ptr<RenderSlot> slot);

    // For tests and benchmarks: page targets created so far (by this pool's browser), and
    // requests waiting for a slot right now.
    std::size_t createdTargets() const;
    std::size_t waitingRequests() const;
    // The process id of the current browser, or -1 before the first slot.
    int browserProcessId() const;

private:
    struct Waiter {
        std::promise<std::shared_ptr<RenderSlot>> promise;
    };

    struct Attempt {
        RaceOutcome outcome = RaceOutcome::timedOut;
        RenderResult result;
    };

    // The live browser: started on first use and again after the last one ended.
    std::shared_ptr<ChromiumBrowser> browser();
    // A new slot in the place of one whose browser or page has gone (the old one is dropped).
    std::shared_ptr<RenderSlot> remakeSlot(const std::shared_ptr<RenderSlot>& dead);
    // One try of a render in `slot`: reset, load, race, snippets, snapshot, screenshot, scan.
    Attempt renderIn(RenderSlot& slot, const std::string& html, const std::optional<core::NormalizedURL>& baseURL,
                     const RenderBudget& budget, const std::vector<RenderSnippet>& snippets,
                     std::optional<std::int64_t> screenshotWidth, bool runAxe);
    void giveBack(const std::shared_ptr<RenderSlot>& slot, RaceOutcome outcome);

    const RenderPoolConfiguration configuration_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RenderSlot>> allSlots_;   // creation order
    std::vector<std::shared_ptr<RenderSlot>> freeSlots_;  // a stack: last in, first out
    std::vector<std::shared_ptr<Waiter>> waiters_;         // a stack: the newest is served first
    std::int64_t slotsBeingCreated_ = 0;
    bool isShutDown_ = false;

    mutable std::mutex browserMutex_;  // the lazy start of the browser
    std::shared_ptr<ChromiumBrowser> browser_;
};

}  // namespace tessel::render
