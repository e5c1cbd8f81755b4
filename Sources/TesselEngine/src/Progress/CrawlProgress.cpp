/*
 * Maps crawl states to their text names and back through one table, so the two directions cannot
 * drift apart.
 */
#include "TesselEngine/CrawlProgress.h"

#include <array>
#include <utility>

namespace tessel::engine {

namespace {
constexpr std::array<std::pair<CrawlState, std::string_view>, 5> rawValues{{
    {CrawlState::idle, "idle"},
    {CrawlState::running, "running"},
    {CrawlState::paused, "paused"},
    {CrawlState::finished, "finished"},
    {CrawlState::cancelled, "cancelled"},
}};
}  // namespace

std::string_view rawValue(CrawlState state) noexcept {
    for (const auto& [s, raw] : rawValues)
        if (s == state) return raw;
    // Reached for a state that has no table row; a new state needs a row and a larger array size.
    return {};
}

std::optional<CrawlState> crawlStateFromRaw(std::string_view raw) noexcept {
    for (const auto& [s, text] : rawValues)
        if (text == raw) return s;
    return std::nullopt;
}

}  // namespace tessel::engine
