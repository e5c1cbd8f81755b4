/*
 * Counts millisecond durations in logarithmic buckets, sixteen per doubling, so that percentiles
 * can be estimated without keeping the samples and histograms can be merged by adding counts.
 */
#include "TesselCore/LatencyHistogram.h"

#include <cmath>

namespace tessel::core {

int LatencyHistogram::bucketIndex(double x) {
    // Everything up to 1 ms shares bucket 0. Above that 2.0 gives 16 and 3.0 gives floor(25.36) =
    // 25.
    if (!(x > 1.0)) return 0;  // also catches NaN
    // Compared as a double first so huge values and infinity cap cleanly at the last bucket.
    double index = std::floor(16.0 * std::log2(x));
    return index >= bucketCount - 1 ? bucketCount - 1 : static_cast<int>(index);
}

double LatencyHistogram::lowerEdge(int bucket) { return std::exp2(static_cast<double>(bucket) / 16.0); }

void LatencyHistogram::record(double milliseconds) {
    count += 1;
    sumMS += milliseconds;
    if (milliseconds > maxMS) maxMS = milliseconds;
    buckets[static_cast<size_t>(bucketIndex(milliseconds))] += 1;
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (size_t i = 0; i < buckets.size(); ++i) buckets[i] += other.buckets[i];
    count += other.count;
    sumMS += other.sumMS;
    if (other.maxMS > maxMS) maxMS = other.maxMS;
}

double LatencyHistogram::percentile(double p) const {
    if (count == 0) return 0;
    // The rank to reach: 10 samples at p = 0.95 give ceil(9.5) = 10. The answer is the reached
    // bucket's lower edge, not an exact sample.
    double target = std::ceil(p * static_cast<double>(count));
    uint64_t total = 0;
    for (int i = 0; i < bucketCount; ++i) {
        uint32_t c = buckets[static_cast<size_t>(i)];
        if (c == 0) continue;
        total += c;
        if (static_cast<double>(total) >= target) return lowerEdge(i);
    }
    return maxMS;
}

}  // namespace tessel::core
