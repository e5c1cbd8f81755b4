// Segmentation: splits the rows of an index into user-named segments by path prefix and
// counts a few key numbers per segment for the overview dashboard and the segment report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

class Segmentation {
public:
    Segmentation() = delete;

    // A named path prefix, compared byte for byte (case-sensitive) with the stored path and
    // query of a row. An empty prefix matches every row.
    struct Rule {
        std::string name;
        std::string pathPrefix;

        friend bool operator==(const Rule&, const Rule&) = default;
    };

    // The counters of one segment.
    struct SegmentMetrics {
        std::string name;
        std::int64_t urls = 0;
        std::int64_t status2xx = 0;  // 200-299
        std::int64_t status3xx = 0;  // 300-399
        std::int64_t status4xx = 0;  // 400-499
        std::int64_t status5xx = 0;  // 500 and above; 0, 1xx and negative codes count in none
        std::int64_t noindex = 0;
        std::int64_t responseTimeSumMS = 0;
        std::int64_t contentBytes = 0;  // a negative content length counts as 0

        // responseTimeSumMS / urls; 0 without rows.
        double averageResponseTimeMS() const noexcept;
        // (4xx + 5xx) x 100 / urls; 0 without rows.
        double errorPercentage() const noexcept;

        friend bool operator==(const SegmentMetrics&, const SegmentMetrics&) = default;
    };

    // The name of the segment that takes every row no rule matched.
    static constexpr std::string_view remainderName = "Rest";

    // One entry per rule, in rule order (also for rules that got no row), then exactly one
    // remainder entry. Each row goes to the first rule whose prefix starts its path. Reads the
    // store only and throws nothing: an id that is not a row of the store is left out.
    static std::vector<SegmentMetrics> metrics(const URLStore& store, const RowIndex& index,
                                               const std::vector<Rule>& rules);
};

}  // namespace tessel::store
