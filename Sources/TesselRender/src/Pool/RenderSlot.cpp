/*
 * Drives one Chromium page over the DevTools protocol and feeds it HTML that the slot serves
 * itself. The constructor opens a browser context, a target and a session; load starts a
 * navigation, and the paused document request is answered with the given text instead of a fetch.
 * Events on the dispatcher thread update the state behind mutex_ and end the navigation, which
 * wakes the waiters. Snippets and the snapshot are then evaluated in the page, and reset clears
 * what the page left behind. An empty sessionId_ marks a slot that never got a page.
 */
#include "TesselRender/RenderSlot.h"

#include <nlohmann/json.hpp>

#include <TesselCore/Text.h>
#include <TesselNet/Clock.h>

#include "../Chromium/Base64.h"
#include "../Chromium/ScriptValues.h"

namespace tessel::render {

namespace {

using nlohmann::json;
using chromium::member;

// A page without a base is loaded as this address, answered by us; every other request of the
// page is failed, so nothing reaches the network or a resolver. The result names it
// "about:blank", as a page loaded from a string without a base is named.
constexpr std::string_view sentinelURL = "http://pelmora-render.invalid/";
constexpr std::string_view blankURL = "about:blank";

// Bounds the set and with it the work of reset, which makes one browser call per origin. Further
// origins are dropped.
constexpr std::size_t maxTouchedOrigins = 1000;

// A document can lack a root element, for example after a script removed it; the result is then an
// empty string and no exception.
constexpr const char* outerHTMLScript = "document.documentElement ? document.documentElement.outerHTML : ''";
// The keys are the ones currentSubresources reads, so both must change together.
constexpr const char* resourceTimingScript =
    "(() => performance.getEntriesByType('resource').map(e => ({url: e.name, initiatorType: e.initiatorType, "
    "transferSize: e.transferSize || 0, duration: e.duration || 0})))()";

bool isHTTPBase(std::string_view url) {
    // substr clamps to the length, so a short text such as "http" simply compares unequal.
    return core::text::equalsIgnoringASCIICase(url.substr(0, 7), "http://") ||
           core::text::equalsIgnoringASCIICase(url.substr(0, 8), "https://");
}

// An http(s) address with a host and without blanks or control characters: anything else
// does not parse as a base and the page loads without one.
bool isUsableBase(std::string_view url) {
    if (!isHTTPBase(url)) return false;
    for (const char c : url) {
        // Without the cast a signed char would make every byte of a non-ASCII host negative, and
        // it would count as a blank.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    const std::size_t hostStart = url.find("://") + 3;
    return hostStart < url.size() && url.find_first_of("/?#", hostStart) != hostStart;
}

// scheme://host[:port] of an http(s) address, else empty.
std::string originOf(std::string_view url) {
    if (!isHTTPBase(url)) return {};
    const std::size_t hostStart = url.find("://") + 3;
    std::size_t end = url.find_first_of("/?#", hostStart);
    if (end == std::string_view::npos) end = url.size();
    std::string_view authority = url.substr(hostStart, end - hostStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    return core::text::asciiLowercased(url.substr(0, hostStart)) + std::string(authority);
}

// Without a line break find gives npos and the whole text is kept. The description of an Error
// carries its stack after the first line, which is cut here.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The message of a failed evaluation. The exception's own description ("ReferenceError:
// gibtEsNicht is not defined") says more than a generic engine text would.
std::string exceptionMessage(const json& details) {
    if (const auto exception = details.find("exception"); exception != details.end() && exception->is_object()) {
        if (const auto d = exception->find("description"); d != exception->end() && d->is_string()) {
            return firstLine(d->get_ref<const std::string&>());
        }
        // A thrown string, as in throw 'text', has no description but arrives as the value.
        if (const auto v = exception->find("value"); v != exception->end() && v->is_string()) {
            return firstLine(v->get_ref<const std::string&>());
        }
    }
    return chromium::textMember(details, "text", "JavaScript exception");
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 sequence.
void truncateUTF8(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    // text[cut] is the first byte to go. If it is a continuation byte, the cut moves back to the
    // start of its sequence: the bytes 61 C3 A9 with limit 2 see A9, step back to C3 and keep only
    // 61.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}


}  // namespace

// The target and the session each need the id from the step before, so a failure there returns
// early with sessionId_ empty, which unusableReason reports. A failed browser context is
// tolerated: the page then opens without a context of its own.
RenderSlot::RenderSlot(std::shared_ptr<ChromiumBrowser> browser, std::string userAgent) : browser_(std::move(browser)) {
    // The callback of Page.navigate holds the lifeline and not the slot, because an answer can
    // arrive after the slot is gone.
    lifeline_->slot = this;
    auto context = browser_->call("Target.createBrowserContext", json{{"disposeOnDetach", true}});
    if (context.ok()) browserContextId_ = chromium::textMember(*context.result, "browserContextId");
    json targetParams{{"url", std::string(blankURL)}};
    if (!browserContextId_.empty()) targetParams["browserContextId"] = browserContextId_;
    auto target = browser_->call("Target.createTarget", targetParams);
    if (!target.ok()) return;  // a browser that has gone: the slot stays unusable
    browser_->countCreatedTarget();
    targetId_ = chromium::textMember(*target.result, "targetId");
    auto attached = browser_->call("Target.attachToTarget", json{{"targetId", targetId_}, {"flatten", true}});
    // targetId_ is already set, so the destructor still closes the target.
    if (!attached.ok()) return;
    sessionId_ = chromium::textMember(*attached.result, "sessionId");
    // The main frame of a page target carries the target's id.
    mainFrameId_ = targetId_;
    // Registered before the domains are enabled, so the events that enabling sets off find their
    // handler.
    browser_->setSessionHandler(sessionId_, [this](std::string_view method, const json& params) { onEvent(method, params); });

    auto& b = *browser_;
    b.call("Page.enable", json::object(), sessionId_);
    // Asked before Runtime.enable, which reports the contexts that already exist: onEvent accepts
    // a context only if its frame id equals mainFrameId_. If the tree gives no id, the target's id
    // stays.
    if (auto tree = b.call("Page.getFrameTree", json::object(), sessionId_); tree.ok()) {
        const json* frameTree = member(*tree.result, "frameTree");
        const json* frame = frameTree != nullptr ? member(*frameTree, "frame") : nullptr;
        const std::string id = frame != nullptr ? chromium::textMember(*frame, "id") : std::string();
        // The handler is registered by now, so the dispatcher thread may already be reading
        // mainFrameId_.
        std::lock_guard lock(mutex_);
        if (!id.empty()) mainFrameId_ = id;
    }
    b.call("Runtime.enable", json::object(), sessionId_);
    // Every request of the page now pauses before it is sent and stays paused until
    // onRequestPaused answers it.
    b.call("Fetch.enable", json{{"patterns", json::array({json{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
           sessionId_);
    b.call("Emulation.setUserAgentOverride", json{{"userAgent", std::move(userAgent)}}, sessionId_);
    // Until its first screenshot a slot lays pages out in a fixed 1280 x 800 viewport (a
    // common desktop size); a screenshot sets its own size, which then stays.
    b.call("Emulation.setDeviceMetricsOverride",
           json{{"width", 1280}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}}, sessionId_);
    b.call("Runtime.addBinding", json{{"name", std::string(JavaScriptErrorLog::messageHandlerName)}}, sessionId_);
    // The script runs in each new document before the page's own scripts, so errors during loading
    // are caught too.
    if (auto script = b.call("Page.addScriptToEvaluateOnNewDocument",
                             json{{"source", JavaScriptErrorLog::injectedScript()}}, sessionId_);
        script.ok()) {
        scriptIdentifier_ = chromium::textMember(*script.result, "identifier");
    }
}

RenderSlot::~RenderSlot() {
    {
        // Waits for a navigate answer that is just being handled, and makes later ones find no
        // slot. This must come before the rest of the teardown.
        std::lock_guard lock(lifeline_->mutex);
        lifeline_->slot = nullptr;
    }
    if (!sessionId_.empty()) browser_->removeSessionHandler(sessionId_);
    // Sent without waiting for an answer. Each id is tested on its own, since the constructor may
    // have stopped halfway.
    if (!targetId_.empty()) browser_->send("Target.closeTarget", json{{"targetId", targetId_}});
    if (!browserContextId_.empty()) {
        browser_->send("Target.disposeBrowserContext", json{{"browserContextId", browserContextId_}});
    }
}

// ---- Events (dispatcher thread) ----

void RenderSlot::onEvent(std::string_view method, const json& params) {
    if (method == "Fetch.requestPaused") {
        onRequestPaused(params);
    } else if (method == "Runtime.bindingCalled") {
        onBindingCalled(params);
    } else if (method == "Page.frameStoppedLoading") {
        bool ours;
        {
            std::lock_guard lock(mutex_);
            // Frames inside the page stop loading on their own; only the main frame ends the
            // navigation. A detached slot ignores the event, also the one its own stop causes.
            ours = !detached_ && chromium::textMember(params, "frameId") == mainFrameId_;
        }
        // markFinished takes mutex_ itself, so the lock above has to be released first.
        if (ours) markFinished();
    } else if (method == "Page.frameNavigated") {
        const json* framePointer = member(params, "frame");
        // A frame with a parentId is a subframe, whose address must not become the final one.
        if (framePointer == nullptr || !framePointer->is_object() || framePointer->contains("parentId")) return;
        const json& frame = *framePointer;
        std::lock_guard lock(mutex_);
        // The protocol delivers the fragment separately from the address. noteOrigin reads the
        // text before it is moved into finalURL_.
        std::string url = chromium::textMember(frame, "url") + chromium::textMember(frame, "urlFragment");
        noteOrigin(url);
        finalURL_ = std::move(url);
    } else if (method == "Page.navigatedWithinDocument") {
        std::lock_guard lock(mutex_);
        // Covers changes without a new document, such as history.pushState or a jump to a
        // fragment.
        if (chromium::textMember(params, "frameId") == mainFrameId_) finalURL_ = chromium::textMember(params, "url");
    } else if (method == "Runtime.executionContextCreated") {
        const json* context = member(params, "context");
        const json* aux = context != nullptr ? member(*context, "auxData") : nullptr;
        // Isolated worlds have contexts in the same frame too; only the default one is where the
        // page's own scripts run.
        if (aux == nullptr || !chromium::flagMember(*aux, "isDefault")) return;
        std::lock_guard lock(mutex_);
        if (chromium::textMember(*aux, "frameId") == mainFrameId_) mainContextId_ = chromium::integerMember(*context, "id", 0);
    } else if (method == "Runtime.executionContextDestroyed") {
        std::lock_guard lock(mutex_);
        // Compared by id, so the end of another context leaves the current one alone. 0 stands for
        // no context, and the fallback -1 does not match it.
        if (chromium::integerMember(params, "executionContextId", -1) == mainContextId_) mainContextId_ = 0;
    } else if (method == "Runtime.executionContextsCleared") {
        std::lock_guard lock(mutex_);
        mainContextId_ = 0;
    } else if (method == "Inspector.targetCrashed" || method == "Target.detachedFromTarget" ||
               method == ChromiumBrowser::closedEvent) {
        {
            std::lock_guard lock(mutex_);
            // load does not take this back, so unusableReason keeps reporting the slot as crashed.
            pageGone_ = true;
        }
        // A page that is gone ends its navigation, also for a detached slot: no wait may outlive
        // the browser.
        markFinished();
    }
}

void RenderSlot::onRequestPaused(const json& params) {
    const std::string requestId = chromium::textMember(params, "requestId");
    // Without an id there is nothing to answer.
    if (requestId.empty()) return;
    std::shared_ptr<const std::string> body;
    bool withBase;
    {
        std::lock_guard lock(mutex_);
        if (const json* request = member(params, "request")) noteOrigin(chromium::textMember(*request, "url"));
        // Matched by frame, type and order, never by the address text, which Chromium
        // canonicalises (host case, IDNA, ports, escapes).
        if (documentPending_ && chromium::textMember(params, "resourceType") == "Document" &&
            chromium::textMember(params, "frameId") == mainFrameId_) {
            // The body serves one document request per load. If the page later navigates its main
            // frame itself, that request is continued or failed like any other.
            documentPending_ = false;
            body = pendingBody_;
        }
        withBase = withBase_;
    }
    // The shared pointer taken under the lock keeps the text alive here, even if another load
    // replaces pendingBody_ meanwhile.
    if (body) {
        browser_->send("Fetch.fulfillRequest",
                       json{{"requestId", requestId},
                            {"responseCode", 200},
                            {"responseHeaders", json::array({json{{"name", "Content-Type"},
                                                                  {"value", "text/html; charset=utf-8"}}})},
                            {"body", *body}},
                       sessionId_);
    } else if (withBase) {
        browser_->send("Fetch.continueRequest", json{{"requestId", requestId}}, sessionId_);
    } else {
        browser_->send("Fetch.failRequest", json{{"requestId", requestId}, {"errorReason", "BlockedByClient"}},
                       sessionId_);
    }
}

void RenderSlot::onBindingCalled(const json& params) {
    if (chromium::textMember(params, "name") != JavaScriptErrorLog::messageHandlerName) return;
    const json* payload = member(params, "payload");
    if (payload == nullptr || !payload->is_string()) return;
    const std::string& text = payload->get_ref<const std::string&>();
    // Checked before parsing, so an oversized payload costs no parse.
    if (text.size() > maxConsolePayloadBytes) return;
    {
        std::lock_guard lock(mutex_);
        // Only the main frame's own page context counts.
        if (mainContextId_ == 0 || chromium::integerMember(params, "executionContextId", -1) != mainContextId_) return;
        // A first look that spares the parsing once the list is full.
        if (consoleErrors_.size() >= maxConsoleErrorsPerRender) return;
    }
    // The last argument turns exceptions off; malformed text gives a discarded value.
    const json body = json::parse(text, nullptr, false);
    if (body.is_discarded()) return;
    auto entry = JavaScriptErrorLog::parse(body);
    if (!entry) return;
    truncateUTF8(entry->message, maxConsoleMessageBytes);
    std::lock_guard lock(mutex_);
    // The lock was released while parsing, so the count has to be checked again to keep the limit.
    if (consoleErrors_.size() < maxConsoleErrorsPerRender) consoleErrors_.push_back(std::move(*entry));
}

// The caller holds mutex_. A repeated origin is kept once, and a url that is not http(s) adds
// nothing.
void RenderSlot::noteOrigin(std::string_view url) {
    if (touchedOrigins_.size() >= maxTouchedOrigins) return;
    std::string origin = originOf(url);
    if (!origin.empty()) touchedOrigins_.insert(std::move(origin));
}

// ---- Navigation tracking ----

std::optional<std::string> RenderSlot::unusableReason() const {
    // The browser comes first, because its end explains a missing session or a lost page better
    // than those would themselves.
    if (!browser_->isOpen()) {
        const std::string reason = browser_->closeReason();
        return reason.empty() ? std::string("Chromium ended") : reason;
    }
    if (sessionId_.empty()) return std::string("no page could be created");
    std::lock_guard lock(mutex_);
    if (pageGone_) return std::string("the page crashed");
    return std::nullopt;
}

bool RenderSlot::isNavigating() const {
    std::lock_guard lock(mutex_);
    return isNavigating_;
}

// May be called repeatedly: the swap empties the list, so each waiter runs once. Waiters run after
// the lock is released, because they may call methods of the slot that take it.
void RenderSlot::markFinished() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(mutex_);
        isNavigating_ = false;
        waiters.swap(finishWaiters_);
    }
    finished_.notify_all();
    for (auto& waiter : waiters) waiter();
}

// Has no time limit. It returns when the main frame stops loading, the navigation fails or the
// page is gone.
void RenderSlot::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return !isNavigating_; });
}

void RenderSlot::whenFinished(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        // Test and push share one lock, so markFinished cannot slip in between and leave the
        // callback waiting. A stored callback runs on the thread that calls markFinished,
        // otherwise at once on the caller's.
        if (isNavigating_) {
            finishWaiters_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

RaceOutcome RenderSlot::raceFinishedVersusBudget(const RenderBudget& budget) {
    const auto deadline = net::saturatingAdd(net::Instant::clock::now(), budget.duration.toNanoseconds());
    std::unique_lock lock(mutex_);
    // The predicate decides, not the clock: a page that has already finished counts as finished
    // even with a budget of zero.
    return finished_.wait_until(lock, deadline, [&] { return !isNavigating_; }) ? RaceOutcome::finished
                                                                                 : RaceOutcome::timedOut;
}

// ---- Per-render operations ----

void RenderSlot::reset() {
    std::set<std::string> origins;
    {
        std::lock_guard lock(mutex_);
        consoleErrors_.clear();
        // Taken out under the lock and cleared after it. Holding mutex_ during the calls would
        // block the event handlers, and with them the answers queued behind their events.
        origins.swap(touchedOrigins_);
    }
    if (sessionId_.empty()) return;
    auto& b = *browser_;
    // Cookies are cleared for the whole browser context, so without an id of its own the slot
    // leaves them.
    if (!browserContextId_.empty()) b.call("Storage.clearCookies", json{{"browserContextId", browserContextId_}});
    b.call("Network.clearBrowserCache", json::object(), sessionId_);
    for (const std::string& origin : origins) {
        b.call("Storage.clearDataForOrigin", json{{"origin", origin}, {"storageTypes", "all"}}, sessionId_);
    }
    b.call("Page.resetNavigationHistory", json::object(), sessionId_);
}

void RenderSlot::load(const std::string& html, const std::optional<std::string>& baseURL) {
    // A base is navigated to, not just a label: only http and https may be, or a file:,
    // javascript:, chrome: or data: base would load local files or run code.
    const bool withBase = baseURL.has_value() && isUsableBase(*baseURL);
    if (sessionId_.empty()) {
        // No page: the navigation has nothing to wait for.
        markFinished();
        return;
    }
    // Await the stop's answer first: answers and events arrive in order, so a late stop event
    // of the previous page has been handled before this load counts as navigating.
    browser_->call("Page.stopLoading", json::object(), sessionId_);
    std::uint64_t generation;
    {
        // All of this must be set before Page.navigate goes out, since the document request may
        // pause at once and looks for its body here.
        std::lock_guard lock(mutex_);
        isNavigating_ = true;
        generation = ++loadGeneration_;
        documentPending_ = true;
        withBase_ = withBase;
        // Fetch.fulfillRequest takes the body as base64.
        pendingBody_ = std::make_shared<const std::string>(chromium::base64Encode(html));
        if (withBase) noteOrigin(*baseURL);
    }
    const std::string url = withBase ? *baseURL : std::string(sentinelURL);
    browser_->send("Page.navigate", json{{"url", url}}, sessionId_,
                   [lifeline = lifeline_, generation](const ChromiumBrowser::Answer& answer) {
                       // Chromium can answer a navigation successfully and still name its failure
                       // in errorText.
                       const bool failed = !answer.ok() || answer.result->contains("errorText");
                       // Held across the call, so the destructor cannot pass its first step while
                       // the slot is in use.
                       std::lock_guard lock(lifeline->mutex);
                       if (lifeline->slot != nullptr) lifeline->slot->onNavigateAnswer(generation, failed);
                   });
}

void RenderSlot::onNavigateAnswer(std::uint64_t generation, bool failed) {
    // A navigation that failed outright ends like one that loaded.
    bool current;
    {
        std::lock_guard lock(mutex_);
        // An answer to an older load must not end the current one: if load 5 fails after load 6
        // began, 5 differs from 6 and is ignored.
        current = generation == loadGeneration_ && !detached_;
    }
    if (failed && current) markFinished();
}

ChromiumBrowser::Answer RenderSlot::evaluateExpression(const std::string& expression, bool awaitPromise) {
    json params{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", awaitPromise}};
    {
        std::lock_guard lock(mutex_);
        // Names the page's own context when it is known; otherwise Chromium picks the default
        // context of the page.
        if (mainContextId_ != 0) params["contextId"] = mainContextId_;
    }
    // By value, so no object handle is created that would have to be released.
    return browser_->call("Runtime.evaluate", params, sessionId_);
}

// Gives one result per snippet in the same order, and a failed snippet does not stop the next.
// Snippets share the page, so each sees the changes of those before it. A promise is not awaited.
std::vector<RenderSnippetResult> RenderSlot::evaluate(const std::vector<RenderSnippet>& snippets) {
    std::vector<RenderSnippetResult> results;
    results.reserve(snippets.size());
    for (const RenderSnippet& snippet : snippets) {
        RenderSnippetResult result{snippet.name, std::nullopt, std::nullopt};
        const auto answer = evaluateExpression(snippet.source, false);
        if (!answer.ok()) {
            result.errorMessage = answer.error;
        } else if (const json* details = member(*answer.result, "exceptionDetails")) {
            // Tested before the result, because an answer with an exception carries a result as
            // well: the thrown object.
            result.errorMessage = exceptionMessage(*details);
        } else if (const json* value = member(*answer.result, "result")) {
            // undefined and null leave both value and errorMessage empty.
            result.value = describe(*value);
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::optional<std::string> RenderSlot::describe(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const std::string type = chromium::textMember(object, "type");
    if (type == "undefined" || chromium::textMember(object, "subtype") == "null") return std::nullopt;
    // JSON has no form for these numbers, so they come as text without a value. The type test
    // leaves out bigint, which falls through to its description.
    if (const json* unserializable = member(object, "unserializableValue"); unserializable && type == "number") {
        // NaN, Infinity, -Infinity and -0, as the platform's number text writes them.
        const std::string text = unserializable->is_string() ? unserializable->get<std::string>() : "";
        if (text == "NaN") return "nan";
        if (text == "Infinity") return "inf";
        if (text == "-Infinity") return "-inf";
        return text;
    }
    const json* value = member(object, "value");
    if (value != nullptr) {
        if (value->is_string()) return value->get<std::string>();
        if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
        if (value->is_number()) return chromium::numberText(*value);
        if (value->is_object() || value->is_array()) {
            std::string out;
            chromium::appendCompactJSON(out, *value);
            return out;
        }
        if (value->is_null()) return std::nullopt;
    }
    if (const json* description = member(object, "description"); description && description->is_string()) {
        return description->get<std::string>();
    }
    if (const json* unserializable = member(object, "unserializableValue"); unserializable && unserializable->is_string()) {
        return unserializable->get<std::string>();
    }
    return type.empty() ? std::nullopt : std::optional<std::string>(type);
}

// If the page cannot be read, html stays empty and the other fields are still filled. The duration
// and the budget flag are measured by the caller.
RenderResult RenderSlot::snapshot(ExactDuration duration, bool budgetExhausted) {
    RenderResult result;
    if (!sessionId_.empty()) {
        const auto answer = evaluateExpression(outerHTMLScript, false);
        if (answer.ok() && !answer.result->contains("exceptionDetails")) {
            if (const json* value = chromium::evaluatedValue(*answer.result); value && value->is_string()) {
                result.html = value->get<std::string>();
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (finalURL_) result.finalURL = *finalURL_ == sentinelURL ? std::string(blankURL) : *finalURL_;
    }
    result.duration = duration;
    result.budgetExhausted = budgetExhausted;
    // Evaluates in the page and takes mutex_ on the way, hence outside the block above.
    result.subresources = currentSubresources();
    result.consoleErrors = consoleErrors();
    return result;
}

std::vector<RenderedSubresource> RenderSlot::currentSubresources() {
    std::vector<RenderedSubresource> out;
    if (sessionId_.empty()) return out;
    const auto answer = evaluateExpression(resourceTimingScript, false);
    if (!answer.ok() || answer.result->contains("exceptionDetails")) return out;
    const json* list = chromium::evaluatedValue(*answer.result);
    if (list == nullptr || !list->is_array()) return out;
    for (const json& entry : *list) {
        // A single entry that is no object discards the whole list, while an object without a text
        // url is only skipped.
        if (!entry.is_object()) return {};
        const json* url = member(entry, "url");
        if (url == nullptr || !url->is_string()) continue;
        RenderedSubresource resource{url->get<std::string>(), "other", 0, 0};
        if (const json* type = member(entry, "initiatorType"); type && type->is_string()) {
            resource.initiatorType = type->get<std::string>();
        }
        if (const json* size = member(entry, "transferSize")) resource.transferSizeBytes = chromium::wholeNumber(*size).value_or(0);
        if (const json* ms = member(entry, "duration"); ms && ms->is_number()) resource.durationMS = ms->get<double>();
        out.push_back(std::move(resource));
    }
    return out;
}

std::vector<JavaScriptErrorEntry> RenderSlot::consoleErrors() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, since events may append at any time.
    return consoleErrors_;
}

void RenderSlot::detach() {
    {
        std::lock_guard lock(mutex_);
        // Set before the stop below, so that neither its loading event nor a failed navigate
        // answer ends the navigation. Only the loss of the page or a load without a session still
        // does.
        detached_ = true;
    }
    if (sessionId_.empty()) return;
    browser_->call("Page.stopLoading", json::object(), sessionId_);
    browser_->call("Runtime.removeBinding", json{{"name", std::string(JavaScriptErrorLog::messageHandlerName)}},
                   sessionId_);
    if (!scriptIdentifier_.empty()) {
        browser_->call("Page.removeScriptToEvaluateOnNewDocument", json{{"identifier", scriptIdentifier_}}, sessionId_);
    }
}

}  // namespace tessel::render
