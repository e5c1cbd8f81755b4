// The values the matching cascade hands out: one match per matched live row, the ties the
// title-and-H1 stage saw, and the cascade's result with both sides' facets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <TesselStore/URLTypes.h>

#include "TesselDiff/MatchStage.h"
#include "TesselDiff/RowFacets.h"

namespace tessel::diff {

// A live row (a) paired with a staging row (b) by a stage, with the stage's confidence.
struct URLMatch {
    store::URLID a;
    store::URLID b;
    double confidence = 0;
    MatchStage stage = MatchStage::exactPath;
    friend bool operator==(const URLMatch&, const URLMatch&) = default;
};

// Several staging rows a stage could not choose between for one live row (ascending rows).
struct Ambiguity {
    store::URLID a;
    MatchStage stage = MatchStage::titleAndH1;
    std::vector<store::URLID> candidates;
    friend bool operator==(const Ambiguity&, const Ambiguity&) = default;
};

struct MatchingResult {
    std::vector<URLMatch> matches;                                   // ascending live row
    std::unordered_map<store::URLID, std::int64_t> indexByA;         // live row -> index in matches
    std::vector<store::URLID> unmatchedA;                            // included, unmatched live rows
    std::vector<store::URLID> unmatchedB;                            // included staging rows no match names
    std::unordered_set<store::URLID> matchedB;                       // staging rows some match names
    std::vector<Ambiguity> ambiguities;                              // in recording order
    std::map<MatchStage, std::int64_t> stageCounts;                  // stages with at least one match
    std::int64_t excludedA = 0;                                      // live rows left out (always 0)
    std::int64_t excludedB = 0;                                      // staging rows whose host is dropped
    std::int64_t saturatedFingerprintBuckets = 0;                    // buckets that turned rows away
    RowFacets liveFacets;
    RowFacets stagingFacets;

    // The live row's match; none when it is not matched.
    std::optional<URLMatch> match(store::URLID a) const;

    // Per match (same positions as `matches`): why it is not unique, none when it is. A match is
    // in doubt when its stage recorded a tie for its live row (the candidates of the tie), or when
    // a content stage (fingerprint onwards) chose a staging row that another match names as
    // well (that row alone): several old pages claiming one new page by resemblance are guesses,
    // not a move. A doubtful match is never confirmed: it belongs in review, not in a redirect.
    std::vector<std::optional<Ambiguity>> doubts() const;
};

}  // namespace tessel::diff

template <>
struct std::hash<tessel::diff::URLMatch> {
    std::size_t operator()(const tessel::diff::URLMatch& m) const noexcept;
};
template <>
struct std::hash<tessel::diff::Ambiguity> {
    std::size_t operator()(const tessel::diff::Ambiguity& a) const noexcept;
};
