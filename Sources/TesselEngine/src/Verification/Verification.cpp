/*
 * Checks whether old URLs redirect to the targets expected of them, using the statuses and
 * redirects already held in the URL store. For each expectation it starts at the old URL's row,
 * follows the stored redirects within a hop limit and sorts the end point into one Outcome.
 * Nothing is fetched here, and the store is only read.
 */
#include "TesselEngine/Verification.h"

#include <algorithm>
#include <unordered_set>

namespace tessel::engine {

std::int64_t Verification::Summary::count(Outcome outcome) const {
    return std::count_if(results.begin(), results.end(), [outcome](const Result& r) { return r.outcome == outcome; });
}

// The switch has no default, so a compiler can warn about an enumerator without a name; the return
// after it serves values outside the enum.
const char* caseName(Verification::Outcome outcome) noexcept {
    switch (outcome) {
        case Verification::Outcome::nichtAbgerufen: return "nichtAbgerufen";
        case Verification::Outcome::notFound: return "notFound";
        case Verification::Outcome::kette: return "kette";
        case Verification::Outcome::falschesZiel: return "falschesZiel";
        case Verification::Outcome::korrekt: return "korrekt";
    }
    return "unknown";
}

Verification::Summary Verification::evaluate(const std::vector<Expectation>& expectations,
                                             const store::URLStore& store, std::int64_t maxHops) {
    Summary summary;
    summary.results.reserve(expectations.size());
    for (const Expectation& expectation : expectations) {
        summary.results.push_back(evaluateOne(expectation, store, maxHops));
    }
    return summary;
}

Verification::Result Verification::evaluateOne(const Expectation& expectation, const store::URLStore& store,
                                               std::int64_t maxHops) {
    // This starting value is also the final answer for an expectation without a usable row: not
    // fetched, zero hops, no status.
    Result result{expectation.oldURL, expectation.expectedTarget, Outcome::nichtAbgerufen, 0, std::nullopt};
    const auto status = store.statusCode();
    const auto redirectsTo = store.redirectsTo();
    // The shortest column sets the limit, so a row id that passes inStore can index both status
    // and redirectsTo.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::min(
        {store.count(), static_cast<std::int64_t>(status.size()), static_cast<std::int64_t>(redirectsTo.size())}));
    const auto inStore = [rows](store::URLID id) { return id != store::URLID::none && id.rawValue < rows; };

    if (!expectation.id || !inStore(*expectation.id)) return result;

    store::URLID t = *expectation.id;
    // Seeded with the start row, so a URL that redirects to itself stops with zero hops.
    std::unordered_set<std::uint32_t> visited{t.rawValue};
    std::int16_t s = 0;
    for (;;) {
        s = status[t.rawValue];
        if (s >= 300 && s <= 399) {
            const store::URLID u = redirectsTo[t.rawValue];
            // The insert comes last because it has a side effect: a row is marked visited only
            // when it is really followed. With maxHops 1, A to B to C stops at B with one hop and
            // B's redirect status.
            if (inStore(u) && result.hops < maxHops && visited.insert(u.rawValue).second) {
                t = u;
                ++result.hops;
                continue;
            }
            break;
        }
        // A 404 outranks a chain: three hops that end in 404 give notFound, not kette, with hops
        // still 3.
        if (s == 404) {
            result.outcome = Outcome::notFound;
            result.finalStatus = s;
            return result;
        }
        break;
    }

    result.finalStatus = s;
    // Two or more hops count as a chain even when the last URL is the expected one.
    if (result.hops >= 2) {
        result.outcome = Outcome::kette;
        return result;
    }
    const core::NormalizedURL& expected = expectation.expectedTarget;
    // The store's path is compared with path and query joined, so path "/a" with query "x=1"
    // becomes "/a?x=1".
    std::string expectedPath = expected.path;
    if (expected.query) {
        expectedPath.push_back('?');
        expectedPath.append(*expected.query);
    }
    const bool matches = store.host(t) == expected.host && store.path(t) == expectedPath;
    result.outcome = matches ? Outcome::korrekt : Outcome::falschesZiel;
    return result;
}

}  // namespace tessel::engine
