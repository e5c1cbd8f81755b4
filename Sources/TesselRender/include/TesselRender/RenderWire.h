// The payloads of the render protocol between the application and PelmoraRenderer: each is a
// dictionary written as a binary property list. Optional fields without a value leave their
// key out; unknown keys are ignored; the reader takes binary or XML property lists. Negative
// integers (a pool size of -3, a negative line) use the format's 8-byte signed integers, which
// every property-list reader (Python's plistlib, plistutil) reads back as negative.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselRender/DecodingError.h>
#include <TesselRender/ExactDuration.h>
#include <TesselRender/JavaScriptErrorLog.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderResult.h>

namespace tessel::render::RenderWire {

using Bytes = std::vector<std::uint8_t>;

// {"seconds", "attoseconds"}: the exact split of a duration.
struct WireDuration {
    std::int64_t seconds = 0;
    std::int64_t attoseconds = 0;

    static WireDuration from(ExactDuration d) noexcept { return {d.seconds, d.attoseconds}; }
    ExactDuration duration() const noexcept { return ExactDuration::normalized(seconds, attoseconds); }

    friend bool operator==(const WireDuration&, const WireDuration&) = default;
};

// The pool settings of a warm-up.
struct Configuration {
    std::int64_t poolSize = 1;
    WireDuration budgetDuration;
    std::string userAgent;

    static Configuration from(const RenderPoolConfiguration& configuration);
    // Through RenderPoolConfiguration's constructor: a pool size below 1 becomes 1.
    RenderPoolConfiguration configuration() const;
};

// One page to render.
struct Request {
    std::string html;
    std::optional<std::string> baseScheme;
    std::optional<std::string> baseHost;
    std::optional<std::int64_t> basePort;
    std::optional<std::string> basePath;
    std::optional<std::string> baseQuery;
    std::optional<WireDuration> budgetDuration;
    std::vector<RenderSnippet> snippets;
    std::optional<std::int64_t> screenshotWidth;
    bool runAxe = false;

    static Request from(std::string html, const std::optional<core::NormalizedURL>& baseURL,
                        const std::optional<RenderBudget>& budget, std::vector<RenderSnippet> snippets,
                        std::optional<std::int64_t> screenshotWidth, bool runAxe);

    // Present only when scheme, host and path are all present; the fields as they stand.
    std::optional<core::NormalizedURL> baseURL() const;
    std::optional<RenderBudget> budget() const;
};

// The result of one render.
struct Response {
    std::string html;
    std::optional<std::string> finalURL;
    WireDuration duration;
    bool budgetExhausted = false;
    std::vector<RenderedSubresource> subresources;
    std::vector<JavaScriptErrorEntry> consoleErrors;
    std::vector<RenderSnippetResult> snippetResults;
    std::optional<Bytes> screenshotPNG;
    std::optional<std::string> axeViolationsJSON;

    static Response from(RenderResult result);
    RenderResult result() const&;
    RenderResult result() &&;
};

// Binary property lists. Encoding does not fail for these records.
Bytes encode(const Configuration& value);
Bytes encode(const Request& value);
Bytes encode(const Response& value);

// Binary or XML property lists (detected). Throws DecodingError saying what failed and where
// when the data is no property list, its top level is no dictionary, a required key is
// missing, a value has the wrong type, or a console-error source is unknown.
Configuration decodeConfiguration(std::span<const std::uint8_t> data);
Request decodeRequest(std::span<const std::uint8_t> data);
Response decodeResponse(std::span<const std::uint8_t> data);

template <class T>
T decode(std::span<const std::uint8_t> data);
template <>
inline Configuration decode<Configuration>(std::span<const std::uint8_t> data) { return decodeConfiguration(data); }
template <>
inline Request decode<Request>(std::span<const std::uint8_t> data) { return decodeRequest(data); }
template <>
inline Response decode<Response>(std::span<const std::uint8_t> data) { return decodeResponse(data); }

}  // namespace tessel::render::RenderWire
