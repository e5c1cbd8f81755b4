// SitemapSnapshot: the sitemap results of a crawl (the sitemap URLs found and the problems met
// on the way) as a small JSON document, kept as the sitemap part of a project document.
//
// {"urls":[{"scheme":..,"host":..,"port":..,"path":..,"query":..}],"failures":[{"line":..,"raw":..,"reason":..}]}
// "port" and "query" are written only when present and read as absent when missing or null;
// every other key is required. Values are taken back exactly as stored, never re-normalised.
// Neither operation throws: failures give an absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/InputSource.h>

namespace tessel::engine {

class SitemapSnapshot {
public:
    struct Contents {
        std::vector<core::NormalizedURL> urls;
        std::vector<InputSource::InvalidEntry> failures;
        friend bool operator==(const Contents&, const Contents&) = default;
    };

    // Nothing when both lists are empty (a crawl without sitemap results stores no part).
    // Ill-formed UTF-8 in a text is written as U+FFFD rather than losing the whole part.
    static std::optional<std::vector<std::uint8_t>> encode(const std::vector<core::NormalizedURL>& urls,
                                                           const std::vector<InputSource::InvalidEntry>& failures);

    // Nothing for bytes that are not JSON, a missing required key or a value of the wrong
    // type ("line" and "port" must be integers); there is no partial result.
    static std::optional<Contents> decode(std::span<const std::uint8_t> bytes);
    static std::optional<Contents> decode(std::string_view bytes);
};

}  // namespace tessel::engine
