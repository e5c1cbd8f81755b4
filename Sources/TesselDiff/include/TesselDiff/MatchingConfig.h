// MatchingConfig: which cascade stages run and the bounds of the fuzzy ones.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "TesselDiff/MatchStage.h"
#include "TesselDiff/PathNormalization.h"

namespace tessel::diff {

struct MatchingConfig {
    std::set<MatchStage> enabledStages;       // stages that run; the others are skipped
    PathNormalization pathNormalization;      // of both sides' address keys
    std::int64_t simhashMaxDistance = 0;      // largest Hamming distance of a fingerprint match
    std::int64_t simhashBands = 0;            // requested fingerprint bands
    std::int64_t simhashBucketLimit = 0;      // most staging rows per fingerprint bucket
    std::int64_t maxRedirectHops = 0;         // bound of the redirect walk
    double slugMinimumSimilarity = 0;         // lowest accepted slug score
    std::int64_t slugCandidateLimit = 0;      // most candidates scored per live row
    std::int64_t slugPostingLimit = 0;        // most staging rows kept per slug token
    std::int64_t slugCompareLimit = 0;        // most slug bytes compared by edit distance
    double mediaSizeTolerance = 0;            // accepted relative size difference of media
    double reviewConfidence = 0;              // the diff's review threshold; the cascade ignores it
    std::map<MatchStage, double> confidenceOverrides;  // per-stage replacement of the default

    // Aggregate: every field, in this order.

    // The three structural stages, trailing slash stripped, default bounds (3, 4, 64, 10, 0.62,
    // 200, 500, 96, 0.0, 0.9), no overrides. Built once, thread-safe.
    static const MatchingConfig& structuralOnly();

    // The override for the stage when there is one, else its default confidence.
    double confidence(MatchStage stage) const;
};

}  // namespace tessel::diff
