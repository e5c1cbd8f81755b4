// The records of one render: the snippets that go in, and the result with its subresources,
// snippet results and console errors that comes out. RenderResult has no coded form or
// equality of its own; it crosses processes as RenderWire::Response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <TesselRender/ExactDuration.h>
#include <TesselRender/JavaScriptErrorLog.h>

namespace tessel::render {

// Equality of the three small records compares texts by canonical equivalence; doubles by
// floating-point equality (NaN is unequal to itself). Keyed coding uses the field names as
// keys; optional fields are written only when present. Decoding throws DecodingError.

struct RenderedSubresource {
    std::string url;            // as the resource-timing entry names it
    std::string initiatorType;  // "script", "img", "css", ... or "other"
    std::int64_t transferSizeBytes = 0;
    double durationMS = 0;

    friend bool operator==(const RenderedSubresource& a, const RenderedSubresource& b);
};

struct RenderSnippet {
    std::string name;
    std::string source;

    friend bool operator==(const RenderSnippet& a, const RenderSnippet& b);
};

struct RenderSnippetResult {
    std::string name;
    std::optional<std::string> value;         // absent when the snippet produced none
    std::optional<std::string> errorMessage;  // absent when it ran without error

    friend bool operator==(const RenderSnippetResult& a, const RenderSnippetResult& b);
};

void to_json(nlohmann::json& out, const RenderedSubresource& value);
void from_json(const nlohmann::json& in, RenderedSubresource& value);
void to_json(nlohmann::json& out, const RenderSnippet& value);
void from_json(const nlohmann::json& in, RenderSnippet& value);
void to_json(nlohmann::json& out, const RenderSnippetResult& value);
void from_json(const nlohmann::json& in, RenderSnippetResult& value);

struct RenderResult {
    std::string html;                       // outer HTML of the document element, or ""
    std::optional<std::string> finalURL;    // the page's address after rendering
    ExactDuration duration;                 // from the start of loading to its end or the budget
    bool budgetExhausted = false;
    std::vector<RenderedSubresource> subresources;
    std::vector<JavaScriptErrorEntry> consoleErrors;
    std::vector<RenderSnippetResult> snippetResults;
    std::optional<std::vector<std::uint8_t>> screenshotPNG;
    std::optional<std::string> axeViolationsJSON;
};

}  // namespace tessel::render
