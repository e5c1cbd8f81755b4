// RelaunchDiff: runs the matching cascade from a live crawl (side a, the earlier one) to a
// staging crawl (side b, the newer one) and sorts every difference into a DiffResult.
//
// Only unique matches are pairs (retained or moved); a match in doubt (MatchingResult::doubts)
// goes to review with its candidates, and its page counts as missing. Missing are the pages that
// answered in the earlier crawl and found no pair: an address that was already an error there is
// no news of the relaunch and is left out.
// Synchronous, reads both stores only (they must not change while it runs), throws nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <TesselStore/URLStore.h>

#include "TesselDiff/DiffResult.h"
#include "TesselDiff/HostMapping.h"
#include "TesselDiff/MatchingConfig.h"

namespace tessel::diff {

// The thresholds of the categorisation.
struct DiffOptions {
    std::int64_t depthDriftThreshold = 2;          // least depth increase that drifts
    double inlinkDropRatio = 0.5;                  // lost: old x ratio > new
    std::uint32_t inlinkDropMinimum = 5;           // inlink test only from this many old inlinks
    std::int64_t softNotFoundMaxDistance = 0;      // fingerprint bits a soft-404 target may differ in
    std::optional<store::URLID> softNotFoundReference;  // none: the staging start page
    double reviewConfidence = 0.9;                 // matches below this go to review
    bool reviewIncludesUnmatched = true;           // unmatched live rows go to review too

    // Aggregate: all seven values in this order. The values used when no options are given,
    // with the review threshold of the matching configuration.
    static DiffOptions defaults(const MatchingConfig& matching);
};

class RelaunchDiff {
public:
    RelaunchDiff(HostMapping mapping, MatchingConfig matching, std::optional<DiffOptions> options = std::nullopt);

    DiffResult run(const store::URLStore& live, const store::URLStore& staging) const;
    // The categorisation alone, of a matching result computed from exactly these two stores
    // (a row outside its store is a programming error, checked by assertions).
    DiffResult categorize(MatchingResult result, const store::URLStore& live, const store::URLStore& staging) const;

    const HostMapping& mapping() const noexcept { return mapping_; }
    const MatchingConfig& matching() const noexcept { return matching_; }
    const DiffOptions& options() const noexcept { return options_; }

private:
    std::optional<store::URLID> startPage(const store::URLStore& staging, const RowFacets& facets) const;
    std::vector<RedirectFinding> redirectFindings(const store::URLStore& a, const store::URLStore& b,
                                                  const RowFacets& fa, const RowFacets& fb,
                                                  std::optional<store::URLID> reference) const;
    std::vector<StatusChange> statusChanges(const store::URLStore& a, const store::URLStore& b, const RowFacets& fa,
                                            const RowFacets& fb) const;
    std::vector<ReviewItem> reviewQueue(const MatchingResult& result,
                                        const std::vector<std::optional<Ambiguity>>& doubts,
                                        const store::URLStore& live) const;
    // Whether the live row answered in the earlier crawl: a success, or a redirect that leads to
    // one within the hop bound. Only such a page can have gone missing.
    bool answered(const store::URLStore& live, store::URLID a) const;

    HostMapping mapping_;
    MatchingConfig matching_;
    DiffOptions options_;
};

}  // namespace tessel::diff
