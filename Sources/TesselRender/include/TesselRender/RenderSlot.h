// One page of the render pool: a Chromium page target in its own in-memory browser context,
// with the console-capture script and binding, and the per-render operations the pool calls
// in this order: reset, load, race against the budget, snippets, snapshot (then, when asked,
// screenshot and accessibility scan).
//
// Threads: every operation blocks the calling thread and is safe from any thread; the slot's
// state sits under one mutex, and the waits (navigation end, budget) are condition-variable
// waits, never polls. Browser events arrive on the browser's dispatcher thread, which only
// updates that state, answers paused requests and runs the finish callbacks. A slot serves one
// render at a time; the pool sees to that.
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <TesselRender/ChromiumBrowser.h>
#include <TesselRender/ExactDuration.h>
#include <TesselRender/JavaScriptErrorLog.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderResult.h>

namespace tessel::render {

enum class RaceOutcome {
    finished,  // the page reported the end of its navigation first
    timedOut,  // the budget ran out first
};

// Console capture is page input: bounded per render.
inline constexpr std::size_t maxConsoleErrorsPerRender = 10'000;
inline constexpr std::size_t maxConsoleMessageBytes = 8 * 1024;   // longer messages are cut
inline constexpr std::size_t maxConsolePayloadBytes = 64 * 1024;  // larger payloads are dropped

class RenderSlot {
public:
    // Creates the browser context, the about:blank page and its configuration. A browser that
    // has gone leaves the slot unusable: its operations then absorb the failure (empty HTML,
    // error messages in snippet results) and its navigation counts as ended.
    RenderSlot(std::shared_ptr<ChromiumBrowser> browser, std::string userAgent);
    ~RenderSlot();
    RenderSlot(const RenderSlot&) = delete;
    RenderSlot& operator=(const RenderSlot&) = delete;

    // Empties the console errors and removes what the last page stored: cookies of the
    // context, the cache, all storage of every origin the page touched, the history.
    void reset();

    // Stops the current page, marks the slot navigating and starts loading `html`. With an
    // http or https base the page is loaded as that address (relative references resolve
    // against it, subresources are fetched); any other base, or none, loads it without one
    // (finalURL "about:blank", every other request of the page is failed).
    void load(const std::string& html, const std::optional<std::string>& baseURL);

    // Waits for the end of the navigation or the budget, whichever comes first; exactly one
    // outcome. A zero budget gives timedOut unless the navigation had already ended.
    RaceOutcome raceFinishedVersusBudget(const RenderBudget& budget);

    // Why the slot can render no more: its browser has gone, its page crashed or was closed, or
    // it was never made (the browser was gone at its creation). Absent while it can render.
    std::optional<std::string> unusableReason() const;

    bool isNavigating() const;
    // Returns once the current navigation has ended (at once when none runs).
    void waitUntilFinished();
    // Ends the current navigation: every wait returns and every finish callback runs.
    void markFinished();
    // Runs `callback` once the current navigation has ended: at once (on this thread) when
    // none runs, else on the thread that ends it. Callbacks must not block on the browser.
    void whenFinished(std::function<void()> callback);

    std::vector<RenderSnippetResult> evaluate(const std::vector<RenderSnippet>& snippets);
    RenderResult snapshot(ExactDuration duration, bool budgetExhausted);
    std::vector<RenderedSubresource> currentSubresources();
    std::vector<JavaScriptErrorEntry> consoleErrors() const;

    // A PNG of the page at `width` (> 0) and its document height, measured at that width,
    // clamped to 600..8000 (600 when the height cannot be read). The viewport keeps that size afterwards. Absent on any
    // failure and for a width <= 0 (DevTools would read 0 as "no override"), and when the
    // capture takes longer than screenshotTimeLimit: Chromium paints no frame while a
    // render-blocking resource (a stylesheet, a font) is still loading, and a render waiting for
    // that would outlive its client's watchdog and take the whole service down with it.
    std::optional<std::vector<std::uint8_t>> screenshot(std::int64_t width);
    // A render that used its whole default budget (8 s) still ends inside the client's watchdog
    // (budget plus its grace), and a tall page on a loaded machine has time for its capture (an
    // 8,000-pixel one took over 3 s there).
    static constexpr std::chrono::milliseconds screenshotTimeLimit{6000};

    // axe-core's scan of the page: {"violations": [...]} or {"error": "axe-core ist nicht
    // geladen"}; absent when the axe source is missing or any step fails.
    std::optional<std::string> runAxe();

    // The axe-core source of this process: looked up once in the render library's resource
    // bundle and kept, also when absent. A missing bundle is reported once on standard error.
    static const std::optional<std::string>& axeSource();
    static constexpr std::string_view bundleName = "PelmoraKit_TesselRender.bundle";
    static constexpr std::string_view bundleMissingMessage = "unable to find bundle named PelmoraKit_TesselRender";
    // The five lines of the scan, run as the body of an async function.
    static const std::string& axeScanScript();

    // Shutdown of the pool: stop loading, stop reporting navigation ends, remove the binding
    // and the new-document script.
    void detach();

    // The text form of a script value (a DevTools RemoteObject, by value): absent for
    // undefined and null, texts as they are, booleans "true"/"false", numbers in their
    // shortest decimal form ("42", "2.5"), lists and objects as compact JSON with sorted keys
    // and "/" written "\/", anything else its description.
    static std::optional<std::string> describe(const nlohmann::json& remoteObject);

    const std::string& targetId() const noexcept { return targetId_; }

protected:
    ChromiumBrowser& browser() const noexcept { return *browser_; }
    const std::string& sessionId() const noexcept { return sessionId_; }
    // Runtime.evaluate in the main frame's default context, by value.
    ChromiumBrowser::Answer evaluateExpression(const std::string& expression, bool awaitPromise);

private:
    void onEvent(std::string_view method, const nlohmann::json& params);
    void onRequestPaused(const nlohmann::json& params);
    void onBindingCalled(const nlohmann::json& params);
    void noteOrigin(std::string_view url);  // under mutex_
    void onNavigateAnswer(std::uint64_t generation, bool failed);

    // Answers of commands sent without waiting reach the slot through this, so an answer that
    // arrives after the slot has ended finds nothing.
    struct Lifeline {
        std::recursive_mutex mutex;
        RenderSlot* slot = nullptr;
    };
    std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();

    std::shared_ptr<ChromiumBrowser> browser_;
    std::string browserContextId_;
    std::string targetId_;
    std::string sessionId_;
    std::string scriptIdentifier_;

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<JavaScriptErrorEntry> consoleErrors_;
    bool isNavigating_ = false;
    std::vector<std::function<void()>> finishWaiters_;
    bool detached_ = false;
    bool pageGone_ = false;  // the page crashed or its target went away
    std::string mainFrameId_;
    std::int64_t mainContextId_ = 0;
    std::optional<std::string> finalURL_;
    std::set<std::string> touchedOrigins_;
    // The load in progress: its main-frame document is answered once with this body.
    std::uint64_t loadGeneration_ = 0;
    bool documentPending_ = false;
    bool withBase_ = false;
    std::shared_ptr<const std::string> pendingBody_;  // base64
};

}  // namespace tessel::render
