// Console errors and uncaught exceptions of a rendered page. A capture script injected at
// document start reports each one through the DevTools binding `tesselConsole` as a JSON text;
// the slot parses that text and reads the entry with JavaScriptErrorLog::parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <TesselRender/DecodingError.h>

namespace tessel::render {

enum class JavaScriptErrorSource {
    consoleError,       // "console.error": the page called console.error
    uncaughtException,  // "window.onerror": an error reached the global error handler
};

std::string_view rawValue(JavaScriptErrorSource source) noexcept;
std::optional<JavaScriptErrorSource> javaScriptErrorSource(std::string_view rawValue) noexcept;

struct JavaScriptErrorEntry {
    JavaScriptErrorSource source = JavaScriptErrorSource::consoleError;
    std::string message;
    std::optional<std::string> url;     // script address of an uncaught error
    std::optional<std::int64_t> line;   // of an uncaught error
    std::optional<std::int64_t> column; // of an uncaught error

    // Texts compare by canonical equivalence.
    friend bool operator==(const JavaScriptErrorEntry& a, const JavaScriptErrorEntry& b);
};

// Keyed coding: "source" (raw value) and "message" required; "url", "line" and "column" are
// written only when present. Decoding throws DecodingError.
void to_json(nlohmann::json& out, const JavaScriptErrorEntry& entry);
void from_json(const nlohmann::json& in, JavaScriptErrorEntry& entry);

struct JavaScriptErrorLog {
    static constexpr std::string_view messageHandlerName = "tesselConsole";

    // The capture script, built once from three texts joined around messageHandlerName.
    static const std::string& injectedScript();

    // One message of the capture script, already JSON-parsed; no entry when it is not a
    // well-formed error report. Line and column numbers are cut toward zero; a value that is
    // not a number (or does not fit 64 bits) gives an absent line or column.
    static std::optional<JavaScriptErrorEntry> parse(const nlohmann::json& messageBody);
};

}  // namespace tessel::render
