// The numbers a StructureReport is built with, apart from the report so that URLStore.h can
// name them without the whole analysis.
#pragma once

#include <cstdint>

namespace tessel::store {

// The numbers the analyses run with; out-of-range numbers are clamped, never refused.
// Every caller in the application passes 20, 2, 3 and 512.
struct StructureReportOptions {
    std::int64_t maxHops;           // at least 1: hops followed per chain
    std::int64_t minChainHops;      // at least 1: hops a chain needs to be listed (cycles always are)
    std::int64_t hammingThreshold;  // at least 0: differing bits that still count as near-duplicate
    std::int64_t maxBucketSize;     // at least 2: larger fingerprint buckets are not compared

    StructureReportOptions(std::int64_t maxHops, std::int64_t minChainHops, std::int64_t hammingThreshold,
            std::int64_t maxBucketSize) noexcept;

    friend bool operator==(const StructureReportOptions&, const StructureReportOptions&) = default;
};

}  // namespace tessel::store
