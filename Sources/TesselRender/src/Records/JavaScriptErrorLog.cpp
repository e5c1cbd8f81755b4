/*
 * Captures console errors and uncaught exceptions in a page and turns them into typed entries. The
 * injected script posts JSON text through a binding, and the parser takes the decoded body and
 * drops anything that lacks a known source or a text message. Entries are also stored and reloaded
 * through the keyed record functions, where malformed input throws instead of being dropped.
 */
#include "TesselRender/JavaScriptErrorLog.h"

#include <nlohmann/json.hpp>

#include <TesselCore/Text.h>

#include "../Chromium/ScriptValues.h"
#include "Keyed.h"
#include "KeyedRecords.h"

namespace tessel::render {

std::string_view rawValue(JavaScriptErrorSource source) noexcept {
    return source == JavaScriptErrorSource::consoleError ? "console.error" : "window.onerror";
}

// Matches the exact spelling that rawValue writes and the script posts, so the three must change
// together. Any other text gives no source.
std::optional<JavaScriptErrorSource> javaScriptErrorSource(std::string_view raw) noexcept {
    if (raw == "console.error") return JavaScriptErrorSource::consoleError;
    if (raw == "window.onerror") return JavaScriptErrorSource::uncaughtException;
    return std::nullopt;
}

namespace {

// An absent member and one that wholeNumber does not accept both end as nullopt, so a bad position
// never discards the entry.
std::optional<std::int64_t> numberMember(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? std::nullopt : chromium::wholeNumber(*it);
}

}  // namespace

// Texts match by canonical equivalence, so differently composed forms of one accented letter are
// equal, while positions must match exactly.
bool operator==(const JavaScriptErrorEntry& a, const JavaScriptErrorEntry& b) {
    return a.source == b.source && core::text::canonicallyEqual(a.message, b.message) && keyed::sameText(a.url, b.url) &&
           a.line == b.line && a.column == b.column;
}

void to_json(nlohmann::json& out, const JavaScriptErrorEntry& entry) { out = keyed::encode(entry); }

void from_json(const nlohmann::json& in, JavaScriptErrorEntry& entry) {
    entry = keyed::decodeErrorEntry(keyed::Reader(in, "JavaScriptErrorEntry"));
}

const std::string& JavaScriptErrorLog::injectedScript() {
    // The script keeps its own reference to the binding from document start, so a page that
    // deletes or replaces window.tesselConsole later cannot silence it. Only the top frame is
    // captured; in subframes it returns at once.
    static const std::string script = std::string(R"JS((function () {
    if (window.top !== window) { return; }
    var stringify = JSON.stringify;
    var binding = window.)JS") + std::string(messageHandlerName) + R"JS(;
    function post(entry) {
        try { binding(stringify(entry)); } catch (e) {}
    }
    var originalError = console.error;
    console.error = function () {
        var message = Array.prototype.slice.call(arguments).map(String).join(' ');
        post({ source: 'console.error', message: message });
        if (originalError) { originalError.apply(console, arguments); }
    };
    window.onerror = function (message, url, line, column) {
        post({ source: 'window.onerror', message: String(message), url: url || null,
               line: line || null, column: column || null });
        return false;
    };
})();
)JS";
    return script;
}

std::optional<JavaScriptErrorEntry> JavaScriptErrorLog::parse(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto source = body.find("source");
    if (source == body.end() || !source->is_string()) return std::nullopt;
    const auto kind = javaScriptErrorSource(source->get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    const auto message = body.find("message");
    if (message == body.end() || !message->is_string()) return std::nullopt;

    JavaScriptErrorEntry entry;
    entry.source = *kind;
    entry.message = message->get<std::string>();
    // The script sends null for a missing url, so a value that is not a string leaves the field
    // absent rather than failing the parse.
    if (const auto url = body.find("url"); url != body.end() && url->is_string()) entry.url = url->get<std::string>();
    entry.line = numberMember(body, "line");
    entry.column = numberMember(body, "column");
    return entry;
}

}  // namespace tessel::render
