// The values a crawl publishes to its owner: its state, the progress value and the per-fetch
// log entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <TesselNet/AdaptiveHostLimiter.h>
#include <TesselStore/URLTypes.h>

#include "TesselEngine/URLFrontier.h"

namespace tessel::engine {

enum class CrawlState { idle, running, paused, finished, cancelled };

std::string_view rawValue(CrawlState state) noexcept;
// Exact, case-sensitive; nothing for any other text.
std::optional<CrawlState> crawlStateFromRaw(std::string_view raw) noexcept;

struct CrawlProgress {
    CrawlState state = CrawlState::idle;
    std::int64_t fetched = 0;
    std::int64_t errors = 0;
    std::int64_t bytesReceived = 0;
    double elapsedSeconds = 0;
    URLFrontier::Statistics frontier;
    bool robotsEnabled = false;
    net::AdaptiveHostLimiter::Diagnostics limiter;

    // fetched / elapsedSeconds, 0 while no time has passed.
    double urlsPerSecond() const noexcept { return elapsedSeconds > 0 ? static_cast<double>(fetched) / elapsedSeconds : 0; }
};

struct CrawlLogEntry {
    std::string host;
    std::string path;
    std::int16_t statusCode = 0;
    std::uint32_t responseTimeMS = 0;
    std::int32_t contentLength = 0;
    std::uint32_t crawledAt = 0;                     // seconds since 1970-01-01 UTC
    std::optional<store::FetchFailure> failureKind;  // absent when the fetch did not fail
    // Why the crawl did something other than fetch and analyse as usual, in German: the
    // transport's reason for a failed fetch, a redirect chain ended, long links skipped, a
    // robots.txt read only in part, a crawl delay capped. Empty for an ordinary fetch.
    std::string note;
    // The explicit port of the address, 0 when it has none: a crawl of host:8080 logs that
    // address, not the host's default one.
    std::uint16_t port = 0;
    // The page should have been rendered and was not; `note` holds the renderer's reason.
    bool renderFailed = false;

    friend bool operator==(const CrawlLogEntry&, const CrawlLogEntry&) = default;
};

}  // namespace tessel::engine

template <>
struct std::hash<tessel::engine::CrawlState> {
    std::size_t operator()(tessel::engine::CrawlState state) const noexcept {
        return std::hash<std::string_view>{}(tessel::engine::rawValue(state));
    }
};
