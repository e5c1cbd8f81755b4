// Engine log records for the crawl log tests: one fetch of a fixed address whose path holds
// markup, so every view test also sees that crawled text stays plain.
#pragma once

#include <cstdint>
#include <optional>

#include <TesselEngine/CrawlProgress.h>

namespace pelmora::testing {

inline constexpr const char* logRecordAddress = "www.example.de/kategorie/<b>seite</b>";

inline tessel::engine::CrawlLogEntry logRecord(std::int16_t status, std::uint32_t ms = 12, std::int32_t bytes = 2048,
                                               std::optional<tessel::store::FetchFailure> failure = std::nullopt) {
    tessel::engine::CrawlLogEntry entry;
    entry.host = "www.example.de";
    entry.path = "/kategorie/<b>seite</b>";
    entry.statusCode = status;
    entry.responseTimeMS = ms;
    entry.contentLength = bytes;
    entry.crawledAt = 1'700'000'000;
    entry.failureKind = failure;
    return entry;
}

}  // namespace pelmora::testing
