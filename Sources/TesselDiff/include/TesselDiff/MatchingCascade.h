// MatchingCascade: pairs every row of a live crawl (side a) with at most one row of a staging
// crawl (side b) by trying seven stages in a fixed order, from exact address equality down to
// file name and size. A stage only visits live rows no earlier stage matched; a staging row may
// be the partner of several live rows. The host mapping applies to the staging side only.
//
// Deterministic: candidate lists hold rows in ascending order and every tie goes to the lower
// row. Synchronous on the caller's thread; the two stores are only read and must not change
// while a run is under way. Nothing throws and nothing is reported.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <TesselStore/URLStore.h>

#include "TesselDiff/HostMapping.h"
#include "TesselDiff/MatchingConfig.h"
#include "TesselDiff/MatchingResult.h"
#include "TesselDiff/RowFacets.h"

namespace tessel::diff {

struct MatchingCascade {
    HostMapping mapping;
    MatchingConfig config;

    // Aggregate: MatchingCascade{mapping, config}.

    MatchingResult run(const store::URLStore& live, const store::URLStore& staging) const;
};

// The working state of one cascade run: created, executed once, read once by result(). Holds
// references to both stores, which must outlive it.
class CascadeRun {
public:
    // The outcome of a redirect walk through the staging store.
    struct Resolution {
        enum class Kind : std::uint8_t {
            resolved,   // `row` is the first non-redirect row, after `hops` redirects
            loop,       // `chain` is the walk with the repeated row appended
            dangling,   // `row` redirects to no row of the store, after `hops` redirects
            truncated,  // the bound ran out; `chain` is the walk so far
        };
        Kind kind = Kind::resolved;
        std::uint32_t row = 0;
        std::int64_t hops = 0;
        std::vector<std::uint32_t> chain;
        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    CascadeRun(const store::URLStore& a, const store::URLStore& b, const HostMapping& mapping,
               const MatchingConfig& config);

    // Every enabled stage in cascade order, while live rows are pending; compact() after each.
    void execute();
    // Drops matched rows from `pending`, keeping the order of the rest.
    void compact();
    MatchingResult result() const;

    // Follows redirects from the staging row `start` by status (300...399), at most
    // `maxRedirectHops` times: nine redirects resolve under a bound of 10, ten are truncated;
    // a bound of 0 or less is truncated at once. Loops are detected against the walked chain.
    // Unlike URLStore::redirectChain, a row only counts as redirecting by its status.
    Resolution resolve(std::uint32_t start) const;

    // The stages. The exact-path stage is run by execute() like the others; it is public so a
    // benchmark can time the stages one by one.
    void stageExactPath();
    void stageRedirect();
    void stageCanonical();
    void stageFingerprint();
    void stageTitleAndH1();
    void stageSlug();
    void stageMedia();

    const store::URLStore& a;                   // live store
    const store::URLStore& b;                   // staging store
    MatchingConfig config;
    RowFacets fa;                               // live facets
    RowFacets fb;                               // staging facets
    std::vector<std::optional<URLMatch>> matchOfA;  // per live row
    std::vector<std::uint32_t> pending;         // included, unmatched live rows, ascending
    std::vector<Ambiguity> ambiguities;
    std::map<MatchStage, std::int64_t> stageCounts;
    std::int64_t saturatedBuckets = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> bByURLKey;  // included staging rows by urlKey

    // The usable fingerprint band count for a request: the first of 64, 32, ..., 1 not above
    // max(requested, 1), so every band is a whole power-of-two slice of the 64 bits.
    static std::int64_t usableBands(std::int64_t requested);

    // Lookups in bByURLKey so far (a diagnostic for benchmarks: one per live row per stage).
    std::int64_t urlKeyProbes = 0;
    // What the fuzzy stages' bounds let through (diagnostics for benchmarks).
    struct FuzzyDiagnostics {
        std::int64_t largestFingerprintBucket = 0;
        std::int64_t largestPostings = 0;
        std::int64_t editDistanceCalls = 0;
        std::int64_t largestEditDistanceBytes = 0;  // bytes of the longer side of one comparison
        std::int64_t mostCandidatesScored = 0;      // per live row
    } fuzzy;

private:
    void record(std::uint32_t liveRow, std::uint32_t stagingRow, double confidence, MatchStage stage);
    // The one candidate whose last path segment is the live row's, byte for byte; none when no
    // or several candidates keep it (or slugs were not built).
    std::optional<std::uint32_t> sameSlug(std::uint32_t liveRow, const std::vector<std::uint32_t>& candidates) const;
    const std::vector<std::uint32_t>* stagingRowsAt(std::uint64_t key);
};

}  // namespace tessel::diff
