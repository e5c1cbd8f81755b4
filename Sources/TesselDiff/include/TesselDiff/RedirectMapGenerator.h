// RedirectMapGenerator: turns the confident matches of a comparison into a redirect map. One
// entry per old address; a source matched twice keeps the more confident target; groups of
// entries that rewrite one path prefix the same way fold into one prefix pattern, unless some
// entry below the prefix points elsewhere; everything else stays a literal rule.
//
// Deterministic and pure: the same input gives the same map, collisions in the same order.
// Synchronous on the caller's thread; the stores are only read. Throws nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/URLStore.h>

#include "TesselDiff/HostMapping.h"
#include "TesselDiff/MatchingResult.h"
#include "TesselDiff/PathNormalization.h"
#include "TesselDiff/RedirectMap.h"

namespace tessel::diff {

class RedirectMapGenerator {
public:
    // The defaults are the values the application generates with.
    struct Options {
        double minimumConfidence = 0.9;          // lower (or NaN) confidences are ignored
        bool foldsPatterns = true;
        std::int64_t patternMinimumSupport = 3;  // least entries of a pattern
        bool includesUnchanged = false;          // keep pairs whose host and path stay the same
        int statusCode = 301;                    // written by the exports
        friend bool operator==(const Options&, const Options&) = default;
    };

    // What folding cost: the entries and unmapped sources the candidates looked at. Sorted by
    // path, a candidate looks only at those below its prefix (and the one after them), never
    // more than candidates x (entries + unmapped sources) in all.
    struct FoldingStatistics {
        std::int64_t candidates = 0;
        std::int64_t comparisons = 0;
    };

    // The heads splitAtCommonTail cuts off a source and a target path.
    struct Heads {
        std::string from;
        std::string to;
        friend bool operator==(const Heads&, const Heads&) = default;
    };

    RedirectMapGenerator(HostMapping mapping, PathNormalization normalization, Options options);

    // The entries of the matches at or above the minimum confidence and the unmapped sources (the
    // paths of unmatched old rows), then the map of those. Addresses are written as the crawls
    // requested them (scheme, host and port, path with its slash and query): the comparison keys
    // only decided which pages pair up. The new host is the one the mapping gives. The rows must
    // belong to the two stores.
    RedirectMap generate(const MatchingResult& result, const store::URLStore& live,
                         const store::URLStore& staging) const;
    // The map of hand-made entries: de-duplicated, folded, ordered. Unmapped sources are paths
    // without a host that patterns must not swallow unnoticed.
    RedirectMap generate(std::vector<RedirectEntry> entries, const std::vector<std::string>& unmappedSources,
                         FoldingStatistics* statistics = nullptr) const;

    // The heads before the longest common tail of the two paths that starts with "/" and leaves
    // both heads non-empty, compared by bytes: (/alt/produkte/schuhe, /neu/shop/schuhe) gives
    // (/alt/produkte, /neu/shop). None when there is no such tail.
    static std::optional<Heads> splitAtCommonTail(std::string_view source, std::string_view target);

    const HostMapping& mapping() const noexcept { return mapping_; }
    const PathNormalization& normalization() const noexcept { return normalization_; }
    const Options& options() const noexcept { return options_; }

private:
    HostMapping mapping_;
    PathNormalization normalization_;
    Options options_;
};

}  // namespace tessel::diff
