/*
 * Supplies a shared preset limited to three stages, and looks up a stage's confidence, where an
 * override beats the default.
 */
#include "TesselDiff/MatchingConfig.h"

namespace tessel::diff {

const MatchingConfig& MatchingConfig::structuralOnly() {
    // The values are positional, so their order must follow the members' declaration.
    static const MatchingConfig value{
        {MatchStage::exactPath, MatchStage::redirectResolution, MatchStage::canonical},
        PathNormalization{true, false, false},
        3, 4, 64, 10, 0.62, 200, 500, 96, 0.0, 0.9,
        {},
    };
    return value;
}

double MatchingConfig::confidence(MatchStage stage) const {
    if (auto it = confidenceOverrides.find(stage); it != confidenceOverrides.end()) return it->second;
    return defaultConfidence(stage);
}

}  // namespace tessel::diff
