// Latency histogram with logarithmic buckets (16 per doubling), used by benchmarks and
// the grid's scroll measurement to report percentiles without keeping every sample.
#pragma once

#include <array>
#include <cstdint>

namespace tessel::core {

struct LatencyHistogram {
    static constexpr int bucketCount = 272;

    std::array<uint32_t, bucketCount> buckets{};
    uint64_t count = 0;
    double sumMS = 0;
    double maxMS = 0;

    // Bucket of a value in milliseconds: 0 for x <= 1 (and NaN), else min(floor(16 log2 x), 271).
    static int bucketIndex(double milliseconds);
    // Lower edge 2^(i/16) ms of bucket i.
    static double lowerEdge(int bucket);

    void record(double milliseconds);
    void merge(const LatencyHistogram& other);
    // Estimated p-quantile; always a bucket edge (or maxMS when p > 1).
    double percentile(double p) const;
    double meanMS() const { return count == 0 ? 0.0 : sumMS / static_cast<double>(count); }

    bool operator==(const LatencyHistogram&) const = default;
};

}  // namespace tessel::core
