// OverviewStats: the summary of one URL store that the overview dashboard draws its tiles,
// funnel and charts from: totals, status classes, click depths, indexability, response times
// with percentiles and a histogram, and a few flag counts.
//
// `compute` is a pure function of the store, free of Qt and of locks: the window runs it on the
// GUI thread over its own store (a store has one owner at a time) up to four times a second
// while a crawl runs. It makes one pass over the rows with three fixed tables (5 status,
// 256 depth and 4096 response-time counters) and allocates only the few short lists of its
// result, however many rows the store holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <Common/Tone.h>

namespace pelmora {

struct OverviewStats {
    struct StatusBucket {
        std::string label;  // "2xx", "3xx", "4xx", "5xx", "Sonstige"
        std::int64_t count = 0;
        Tone color = Tone::gray;
        friend bool operator==(const StatusBucket&, const StatusBucket&) = default;
    };
    struct DepthBin {
        int depth = 0;
        std::int64_t count = 0;
        friend bool operator==(const DepthBin&, const DepthBin&) = default;
    };
    struct ResponseBin {
        std::string label;  // "< 50 ms" … "> 5 s"
        std::int64_t count = 0;
        friend bool operator==(const ResponseBin&, const ResponseBin&) = default;
    };
    // One step of the indexability funnel; `lossFilter` lists the rows lost at this step.
    struct FunnelStage {
        std::string label;
        std::int64_t count = 0;
        std::int64_t lost = 0;
        std::string lostReason;
        std::optional<tessel::store::URLStore::Filter> lossFilter;
        friend bool operator==(const FunnelStage&, const FunnelStage&) = default;
    };

    // Response times are counted in 10 ms classes; the last class also holds every time above
    // `longestUnclampedMS`.
    static constexpr std::size_t responseClassCount = 4096;
    static constexpr std::uint32_t longestUnclampedMS = 40'959;

    std::int64_t total = 0;
    std::vector<StatusBucket> statusBuckets;  // the classes that occur, in fixed order
    std::vector<DepthBin> depthHistogram;     // every depth from 0 to the deepest present
    std::int64_t indexable = 0;               // HTML, status 200, not noindex
    std::int64_t noindex = 0;
    std::int64_t orphans = 0;  // no inlinks, depth not 0
    std::int64_t averageResponseMS = 0;  // truncated
    std::uint64_t totalBytes = 0;        // negative lengths count as 0
    std::int64_t htmlCount = 0;
    std::int64_t htmlOKCount = 0;
    std::int64_t selfCanonicalCount = 0;  // indexable, canonical none or the row itself
    std::vector<ResponseBin> responseHistogram;  // the eight bins, empty for an empty store
    std::int64_t responseP50 = 0;  // lower edge of a 10 ms class
    std::int64_t responseP90 = 0;
    std::int64_t responseP99 = 0;
    std::int64_t responseClamped = 0;  // times above longestUnclampedMS
    std::int64_t plainHTTP = 0;
    std::int64_t rendered = 0;
    std::int64_t newLinksFromRendering = 0;  // over rendered rows only
    std::int64_t renderFailed = 0;           // rows whose render failed or timed out
    std::int64_t securityHeaderIssues = 0;
    std::int64_t external = 0;
    std::int64_t hostCount = 0;  // distinct hosts in the store's pool, external ones too

    friend bool operator==(const OverviewStats&, const OverviewStats&) = default;

    static OverviewStats compute(const tessel::store::URLStore& store);

    // The indexability funnel: "Gecrawlt", "HTML", "Status 200", "Indexierbar", "Kanonisch";
    // empty when the store had no rows.
    std::vector<FunnelStage> funnel() const;

    // The q-th percentile (q from 0 to 1) of the times counted in `histogram` (10 ms classes),
    // as the lower edge of the class holding the rank-th fastest time, rank = ⌈q·total⌉ and at
    // least 1; 0 for total ≤ 0; the last class's edge when the counts never reach the rank.
    static std::int64_t percentile(std::span<const std::int64_t> histogram, std::int64_t total, double q);
};

}  // namespace pelmora
