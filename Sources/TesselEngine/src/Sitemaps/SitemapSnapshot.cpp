/*
 * Turns a sitemap's URLs and failed entries into JSON text held as bytes, and reads them back.
 * Encoding builds one object with the arrays "urls" and "failures"; decoding walks the same layout
 * and gives up the whole document when a single entry has the wrong shape. The decoding helpers
 * report such an entry by throwing, and decodeText turns that into nullopt, so a caller of decode
 * gets the full contents or none.
 */
#include "TesselEngine/SitemapSnapshot.h"

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace tessel::engine {

namespace {

using nlohmann::json;

// Thrown inside decode only; never leaves this file.
struct ShapeError {};

// The result refers into `object`, which has to outlive it. A key holding null counts as present
// here and is left to the caller's type check.
const json& required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw ShapeError{};
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) throw ShapeError{};
    return value.get<std::string>();
}

// JSON integers only: 1.0 and "1" are refused, and so is a number beyond 64-bit signed range.
std::int64_t integerValue(const json& value) {
    // The parser keeps non-negative integers as unsigned, so a plain 5 takes this branch. This
    // test must come first because is_number_integer is true for unsigned values too.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775808 is one above the limit, and the cast below would turn it negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw ShapeError{};
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw ShapeError{};
}

// Absent and null both mean "none".
const json* optionalValue(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

core::NormalizedURL decodeURL(const json& object) {
    if (!object.is_object()) throw ShapeError{};
    core::NormalizedURL url;
    url.scheme = requiredString(object, "scheme");
    url.host = requiredString(object, "host");
    url.path = requiredString(object, "path");
    if (const json* port = optionalValue(object, "port")) url.port = integerValue(*port);
    // An empty string is kept as a present query, distinct from no query at all.
    if (const json* query = optionalValue(object, "query")) {
        if (!query->is_string()) throw ShapeError{};
        url.query = query->get<std::string>();
    }
    return url;
}

InputSource::InvalidEntry decodeFailure(const json& object) {
    if (!object.is_object()) throw ShapeError{};
    InputSource::InvalidEntry entry;
    entry.line = integerValue(required(object, "line"));
    entry.raw = requiredString(object, "raw");
    entry.reason = requiredString(object, "reason");
    return entry;
}

std::optional<SitemapSnapshot::Contents> decodeText(std::string_view text) {
    // With exceptions off, a syntax error or empty text gives a discarded value instead of a
    // throw.
    json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    try {
        const json& urls = required(document, "urls");
        const json& failures = required(document, "failures");
        // Checked before the loops because iterating a JSON object would visit its values as if
        // they were array entries.
        if (!urls.is_array() || !failures.is_array()) return std::nullopt;
        SitemapSnapshot::Contents contents;
        contents.urls.reserve(urls.size());
        for (const json& url : urls) contents.urls.push_back(decodeURL(url));
        contents.failures.reserve(failures.size());
        for (const json& failure : failures) contents.failures.push_back(decodeFailure(failure));
        return contents;
    } catch (const ShapeError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SitemapSnapshot::encode(const std::vector<core::NormalizedURL>& urls,
                                                                  const std::vector<InputSource::InvalidEntry>& failures) {
    // With nothing to store there is no document, so nullopt here does not mean that encoding
    // failed.
    if (urls.empty() && failures.empty()) return std::nullopt;
    try {
        json urlArray = json::array();
        for (const core::NormalizedURL& url : urls) {
            // nlohmann reads a list of pairs that start with a string as an object, not as nested
            // arrays. Port and query are added only when set, which is what optionalValue expects
            // on the way back.
            json object = {{"scheme", url.scheme}, {"host", url.host}, {"path", url.path}};
            if (url.port) object["port"] = *url.port;
            if (url.query) object["query"] = *url.query;
            urlArray.push_back(std::move(object));
        }
        json failureArray = json::array();
        for (const InputSource::InvalidEntry& failure : failures) {
            failureArray.push_back({{"line", failure.line}, {"raw", failure.raw}, {"reason", failure.reason}});
        }
        json document = {{"urls", std::move(urlArray)}, {"failures", std::move(failureArray)}};
        // A stray invalid byte in a sitemap's text must not cost the whole part: it becomes U+FFFD.
        const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (...) {
        return std::nullopt;
    }
}

// The view borrows `bytes` just for the call; the decoded strings are copies.
std::optional<SitemapSnapshot::Contents> SitemapSnapshot::decode(std::span<const std::uint8_t> bytes) {
    return decodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<SitemapSnapshot::Contents> SitemapSnapshot::decode(std::string_view bytes) {
    return decodeText(bytes);
}

}  // namespace tessel::engine
