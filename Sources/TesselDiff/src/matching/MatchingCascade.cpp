/*
 * Matches live rows to staging rows by trying the enabled stages in turn. The constructor builds
 * facets for both stores, indexes the included staging rows by URL key and queues the included
 * live rows in pending. Each stage walks pending and records matches in matchOfA, after which the
 * matched rows leave the queue, so an earlier stage takes precedence over a later one. result()
 * must come after execute(), since it only sorts what the stages recorded into matches, leftovers
 * and exclusions.
 */
#include "TesselDiff/MatchingCascade.h"

#include <algorithm>
#include <cassert>

namespace tessel::diff {

namespace {

using store::URLID;

bool isSuccess(std::int16_t status) noexcept { return status >= 200 && status <= 299; }
bool isRedirect(std::int16_t status) noexcept { return status >= 300 && status <= 399; }

// Slugs and file names are requested only when the stage that needs them is enabled.
FacetBuilder::Request facetRequest(const MatchingConfig& config) {
    FacetBuilder::Request request;
    request.titles = true;  // the relaunch diff reads the title keys of every run
    request.slugs = config.enabledStages.contains(MatchStage::slugSimilarity);
    request.fileNames = config.enabledStages.contains(MatchStage::media);
    return request;
}

}  // namespace

MatchingResult MatchingCascade::run(const store::URLStore& live, const store::URLStore& staging) const {
    CascadeRun run(live, staging, mapping, config);
    run.execute();
    return run.result();
}

CascadeRun::CascadeRun(const store::URLStore& a_, const store::URLStore& b_, const HostMapping& mapping,
                       const MatchingConfig& config_)
    : a(a_), b(b_), config(config_) {
    // Both sides share one request and one path normalization, because live keys are later looked
    // up among staging keys.
    const FacetBuilder::Request request = facetRequest(config);
    // The live side keeps its own addresses: no rules, only the "www." setting.
    const HostMapping liveMapping{{}, false, mapping.ignoresWWW};
    fa = FacetBuilder::build(a, liveMapping, config.pathNormalization, request);
    fb = FacetBuilder::build(b, mapping, config.pathNormalization, request);

    // Indexed by live row number; nullopt means no stage has matched the row yet.
    matchOfA.assign(static_cast<std::size_t>(a.count()), std::nullopt);
    const auto stagingRows = static_cast<std::uint32_t>(b.count());
    bByURLKey.reserve(stagingRows);
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        // Rows are added in ascending order, so where several share a key, stages that stop at the
        // first fit pick the lowest row. Excluded rows never enter the index.
        if (fb.included[s]) bByURLKey[fb.urlKey[s]].push_back(s);
    }
    const auto liveRows = static_cast<std::uint32_t>(a.count());
    pending.reserve(liveRows);
    for (std::uint32_t r = 0; r < liveRows; ++r) {
        if (fa.included[r]) pending.push_back(r);
    }
}

// The order of allMatchStages sets the priority. Once pending is empty, the remaining stages are
// skipped.
void CascadeRun::execute() {
    for (MatchStage stage : allMatchStages) {
        if (!config.enabledStages.contains(stage) || pending.empty()) continue;
        switch (stage) {
            case MatchStage::exactPath: stageExactPath(); break;
            case MatchStage::redirectResolution: stageRedirect(); break;
            case MatchStage::canonical: stageCanonical(); break;
            case MatchStage::contentFingerprint: stageFingerprint(); break;
            case MatchStage::titleAndH1: stageTitleAndH1(); break;
            case MatchStage::slugSimilarity: stageSlug(); break;
            case MatchStage::media: stageMedia(); break;
        }
        // Runs after the stage has returned, because stages iterate over pending and erasing from
        // it inside their loops would invalidate the iteration.
        compact();
    }
}

void CascadeRun::compact() {
    std::erase_if(pending, [this](std::uint32_t r) { return matchOfA[r].has_value(); });
}

// Does not check for an earlier match: a second call for the same live row would overwrite the
// match and still raise the stage count. The stages here leave the row after one call.
void CascadeRun::record(std::uint32_t liveRow, std::uint32_t stagingRow, double confidence, MatchStage stage) {
    matchOfA[liveRow] = URLMatch{URLID{liveRow}, URLID{stagingRow}, confidence, stage};
    ++stageCounts[stage];
}

// Returns nullptr when no included staging row has the key. The pointer refers into bByURLKey, so
// that map must not change while it is in use.
const std::vector<std::uint32_t>* CascadeRun::stagingRowsAt(std::uint64_t key) {
    ++urlKeyProbes;
    const auto it = bByURLKey.find(key);
    return it == bByURLKey.end() ? nullptr : &it->second;
}

void CascadeRun::stageExactPath() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const double confidence = config.confidence(MatchStage::exactPath);
    for (std::uint32_t r : pending) {
        const std::vector<std::uint32_t>* rows = stagingRowsAt(fa.urlKey[r]);
        if (!rows) continue;
        // Only the staging status decides; the live row may have answered anything.
        for (std::uint32_t s : *rows) {
            if (isSuccess(statusB[s])) {
                record(r, s, confidence, MatchStage::exactPath);
                break;
            }
        }
    }
}

// Follows redirects inside the staging store from start and reports how the walk ended. The chain
// is kept only for loop and truncated; resolved and dangling clear it and give the last row and
// the hop count instead.
CascadeRun::Resolution CascadeRun::resolve(std::uint32_t start) const {
    const store::Column<std::int16_t> status = b.statusCode();
    const store::Column<URLID> redirectsTo = b.redirectsTo();
    const auto rows = static_cast<std::uint64_t>(b.count());
    Resolution out;
    if (start >= rows) {
        // Not a row: there is nothing to walk (callers pass rows of the store).
        assert(false && "resolve: start is not a staging row");
        out.kind = Resolution::Kind::dangling;
        out.row = start;
        return out;
    }
    out.chain.push_back(start);
    std::uint32_t current = start;
    // Each pass examines one row, and the final page needs a pass too. With a limit of 3, X to Y
    // to Z resolves at hop 2 if Z is no redirect; if Z redirects again, the walk ends as
    // truncated.
    for (std::int64_t hop = 0; hop < config.maxRedirectHops; ++hop) {
        if (!isRedirect(status[current])) {
            // Resolved only means that the row is not a redirect. It may be an error page, so
            // callers must test its status themselves.
            out.kind = Resolution::Kind::resolved;
            out.row = current;
            out.hops = hop;
            out.chain.clear();
            return out;
        }
        const URLID target = redirectsTo[current];
        // The bounds check protects the next pass, which uses the target as an index into status.
        if (target == URLID::none || target.rawValue >= rows) {
            out.kind = Resolution::Kind::dangling;
            out.row = current;
            out.hops = hop;
            out.chain.clear();
            return out;
        }
        // Must be searched before the target is appended, or every target would count as repeated.
        // For 5 to 7 to 5 the chain ends as 5, 7, 5.
        const bool repeated = std::find(out.chain.begin(), out.chain.end(), target.rawValue) != out.chain.end();
        out.chain.push_back(target.rawValue);
        if (repeated) {
            out.kind = Resolution::Kind::loop;
            return out;
        }
        current = target.rawValue;
    }
    out.kind = Resolution::Kind::truncated;
    return out;
}

void CascadeRun::stageRedirect() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const double confidence = config.confidence(MatchStage::redirectResolution);
    for (std::uint32_t r : pending) {
        const std::vector<std::uint32_t>* rows = stagingRowsAt(fa.urlKey[r]);
        if (!rows) continue;
        for (std::uint32_t s : *rows) {
            // Without this test, a plain page would resolve to itself at hop 0 and be recorded as
            // a redirect match.
            if (!isRedirect(statusB[s])) continue;
            const Resolution end = resolve(s);
            // The final row need not be included: a redirect may lead onto a dropped host.
            if (end.kind == Resolution::Kind::resolved && isSuccess(statusB[end.row])) {
                record(r, end.row, confidence, MatchStage::redirectResolution);
                break;
            }
        }
    }
}

// Tries two sources in order, the staging page's canonical first and the live page's own second.
// Each is followed for one step only.
void CascadeRun::stageCanonical() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const store::Column<URLID> canonicalB = b.canonical();
    const store::Column<URLID> canonicalA = a.canonical();
    const auto stagingRows = static_cast<std::uint64_t>(b.count());
    const auto liveRows = static_cast<std::uint64_t>(a.count());
    const double confidence = config.confidence(MatchStage::canonical);
    for (std::uint32_t r : pending) {
        // The staging page at the live address names its canonical page.
        bool matched = false;
        if (const std::vector<std::uint32_t>* rows = stagingRowsAt(fa.urlKey[r])) {
            for (std::uint32_t s : *rows) {
                const URLID c = canonicalB[s];
                // Skips a missing canonical, one that points to the page itself, and a row number
                // outside the store, which would break the status lookup below. The status of s
                // itself is not tested, only that of its target.
                if (c == URLID::none || c.rawValue == s || c.rawValue >= stagingRows) continue;
                if (!isSuccess(statusB[c.rawValue])) continue;
                record(r, c.rawValue, confidence, MatchStage::canonical);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // Else the live page's own canonical, looked up at its address in staging.
        const URLID t = canonicalA[r];
        // An excluded canonical target is not used. For example, if live row 3 names row 8, the
        // key of row 8 is looked up in staging, but the match is recorded for row 3.
        if (t == URLID::none || t.rawValue == r || t.rawValue >= liveRows || !fa.included[t.rawValue]) continue;
        const std::vector<std::uint32_t>* rows = stagingRowsAt(fa.urlKey[t.rawValue]);
        if (!rows) continue;
        for (std::uint32_t s : *rows) {
            if (isSuccess(statusB[s])) {
                record(r, s, confidence, MatchStage::canonical);
                break;
            }
        }
    }
}

// Walks both stores in row order, so matches and the unmatched lists are ascending. The staging
// pass must come second because it needs the complete matchedB.
MatchingResult CascadeRun::result() const {
    MatchingResult out;
    const auto liveRows = static_cast<std::uint32_t>(a.count());
    const auto stagingRows = static_cast<std::uint32_t>(b.count());
    for (std::uint32_t r = 0; r < liveRows; ++r) {
        if (!fa.included[r]) {
            ++out.excludedA;
            continue;
        }
        if (const std::optional<URLMatch>& m = matchOfA[r]) {
            // The size is read before the push, so it equals the position the match is about to
            // take.
            out.indexByA.emplace(URLID{r}, static_cast<std::int64_t>(out.matches.size()));
            out.matches.push_back(*m);
            out.matchedB.insert(m->b);
        } else {
            out.unmatchedA.push_back(URLID{r});
        }
    }
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        // A redirect or canonical can lead to an excluded staging row. Such a row is counted in
        // excludedB even though it is also in matchedB.
        if (!fb.included[s]) {
            ++out.excludedB;
            continue;
        }
        if (!out.matchedB.contains(URLID{s})) out.unmatchedB.push_back(URLID{s});
    }
    out.ambiguities = ambiguities;
    out.stageCounts = stageCounts;
    out.saturatedFingerprintBuckets = saturatedBuckets;
    out.liveFacets = fa;
    out.stagingFacets = fb;
    return out;
}

}  // namespace tessel::diff
