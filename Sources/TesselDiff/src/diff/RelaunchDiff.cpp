/*
 * Sorts the differences between a live and a staging crawl into categories. run executes the
 * matching cascade and passes its result to categorize, which walks the matches once for pairs,
 * head-field regressions and structure drift, then fills the remaining lists, partly through the
 * private helpers. Rows are joined by row id and by the 64-bit address keys of the facets, so
 * result and stores must belong together. The doubts are worked out once and shared by the pair
 * loop and the review queue, so both treat a match alike.
 */
#include "TesselDiff/RelaunchDiff.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TesselDiff/MatchingCascade.h"
#include "facets/MappedPath.h"

namespace tessel::diff {

namespace {

using store::URLFlags;
using store::URLID;

// The two ranges leave gaps on purpose of the callers: a status such as 0 or 404 is neither
// success nor redirect, and errors are tested separately with >= 400.
bool isSuccess(std::int16_t status) noexcept { return status >= 200 && status <= 299; }
bool isRedirect(std::int16_t status) noexcept { return status >= 300 && status <= 399; }

// Turns an id into a column index. The range is checked by the assertion alone, which NDEBUG
// removes, so callers must pass ids of this very store.
std::size_t rowOf(URLID id, const store::URLStore& store) {
    assert(id.rawValue < static_cast<std::uint64_t>(store.count()) && "row does not belong to its store");
    (void)store;
    return id.rawValue;
}

// The columns a pair's head fields are read from, taken once per categorisation.
struct HeadColumns {
    // Filled by position in categorize: live before staging, canonicals before flags. The two
    // columns of a pair share a type, so swapping them would compile and reverse every comparison.
    store::Column<URLID> canonicalA, canonicalB;
    store::Column<URLFlags> flagsA, flagsB;
};

// Compares the head fields of one pair through the facet keys, where 0 means the field is empty. A
// field that was empty in the live crawl sets no bit, so a title gained is no change. The title
// and H1 keys are indexed unconditionally, so both facets must have been built with the titles
// group.
MetaRegression::Fields headFieldChanges(const MatchingResult& r, std::size_t a, std::size_t b, bool sameURL,
                                        const HeadColumns& c) {
    using F = MetaRegression::Fields;
    F fields;
    const RowFacets& fa = r.liveFacets;
    const RowFacets& fb = r.stagingFacets;
    if (fa.titleKey[a] != 0) {
        // Lost and changed exclude each other: a live key 5 against 0 is lost, against 7 changed,
        // against 5 neither.
        if (fb.titleKey[b] == 0) fields.rawValue |= F::titleLost;
        else if (fb.titleKey[b] != fa.titleKey[a]) fields.rawValue |= F::titleChanged;
    }
    if (fa.h1Key[a] != 0) {
        if (fb.h1Key[b] == 0) fields.rawValue |= F::h1Lost;
        else if (fb.h1Key[b] != fa.h1Key[a]) fields.rawValue |= F::h1Changed;
    }
    // Only presence is compared: the ids are rows of two different stores, so whether both
    // canonicals name the same page cannot be read from them. Pairs whose address differs are not
    // tested.
    if (sameURL && c.canonicalA[a] != URLID::none && c.canonicalB[b] == URLID::none) {
        fields.rawValue |= F::canonicalLost;
    }
    // One direction only: a page that drops noindex sets no bit.
    if (!c.flagsA[a].contains(URLFlags::noindex) && c.flagsB[b].contains(URLFlags::noindex)) {
        fields.rawValue |= F::becameNoindex;
    }
    return fields;
}

}  // namespace

DiffOptions DiffOptions::defaults(const MatchingConfig& matching) {
    DiffOptions options;
    options.reviewConfidence = matching.reviewConfidence;
    return options;
}

// matching_ is declared before options_ and therefore initialised first. The defaults must read
// the member, because the parameter has already been moved from by then.
RelaunchDiff::RelaunchDiff(HostMapping mapping, MatchingConfig matching, std::optional<DiffOptions> options)
    : mapping_(std::move(mapping)),
      matching_(std::move(matching)),
      options_(options ? std::move(*options) : DiffOptions::defaults(matching_)) {}

DiffResult RelaunchDiff::run(const store::URLStore& live, const store::URLStore& staging) const {
    CascadeRun cascade(live, staging, mapping_, matching_);
    cascade.execute();
    return categorize(cascade.result(), live, staging);
}

// Takes the result by value because it ends up inside the returned DiffResult.
DiffResult RelaunchDiff::categorize(MatchingResult r, const store::URLStore& live,
                                    const store::URLStore& staging) const {
    DiffResult out;
    const store::Column<std::int16_t> statusA = live.statusCode();
    const store::Column<std::int16_t> statusB = staging.statusCode();
    const store::Column<std::uint32_t> inlinksA = live.inlinks();
    const store::Column<std::uint32_t> inlinksB = staging.inlinks();
    const store::Column<std::uint8_t> depthA = live.depth();
    const store::Column<std::uint8_t> depthB = staging.depth();
    const HeadColumns head{live.canonical(), staging.canonical(), live.flags(), staging.flags()};
    // Facets and columns must cover the same rows, since one row index is used for both below.
    assert(r.liveFacets.urlKey.size() == static_cast<std::size_t>(live.count()));
    assert(r.stagingFacets.urlKey.size() == static_cast<std::size_t>(staging.count()));

    // 1. Matched pairs: retained or moved, head-field regressions, structure drift. A match in
    // doubt is no pair: its page is reviewed and, until then, missing.
    const std::vector<std::optional<Ambiguity>> doubts = r.doubts();
    // Starts as a copy of the unmatched rows; doubtful matches join it in the loop, so both go
    // through the same test for missing pages.
    std::vector<URLID> unpaired = r.unmatchedA;
    for (std::size_t i = 0; i < r.matches.size(); ++i) {
        const URLMatch& m = r.matches[i];
        if (doubts[i]) {
            unpaired.push_back(m.a);
            continue;
        }
        const std::size_t a = rowOf(m.a, live);
        const std::size_t b = rowOf(m.b, staging);
        // The keys are built from mapped, normalised addresses, so a page that differs only by the
        // staging host the mapping replaces still counts as the same URL.
        const bool sameURL = r.liveFacets.urlKey[a] == r.stagingFacets.urlKey[b];
        const MatchedURL pair{m.a, m.b, m.stage, m.confidence, statusA[a], statusB[b], sameURL};
        // A page at the same address whose status changed has moved too.
        (sameURL && statusA[a] == statusB[b] ? out.retained : out.moved).push_back(pair);

        const MetaRegression::Fields fields = headFieldChanges(r, a, b, sameURL, head);
        // The mask only decides whether the pair is listed; a listed entry carries every bit
        // found, including those outside the mask.
        if ((fields.rawValue & MetaRegression::Fields::regressions) != 0) {
            out.metaRegressions.push_back({m.a, m.b, fields});
        }

        // The difference is signed: with the default threshold of 2, depth 1 to 3 gives 2 and
        // drifts, while 3 to 1 gives -2 and does not.
        const std::int64_t depthIncrease = std::int64_t{depthB[b]} - std::int64_t{depthA[a]};
        const std::uint32_t iA = inlinksA[a];
        const std::uint32_t iB = inlinksB[b];
        // With the defaults (minimum 5, ratio 0.5), 10 old inlinks and 4 new ones count as a loss
        // since 5 > 4; 10 and 5 do not, and 4 old inlinks are too few to be tested.
        const bool lostInlinks =
            iA >= options_.inlinkDropMinimum && static_cast<double>(iA) * options_.inlinkDropRatio > static_cast<double>(iB);
        if (depthIncrease >= options_.depthDriftThreshold || lostInlinks) {
            out.structureDrift.push_back({m.a, m.b, depthA[a], depthB[b], iA, iB});
        }
    }

    // 2. Missing: included live rows without a pair that answered before, most linked first.
    std::sort(unpaired.begin(), unpaired.end());
    out.missing.reserve(unpaired.size());
    for (URLID a : unpaired) {
        const std::size_t row = rowOf(a, live);
        if (answered(live, a)) out.missing.push_back({a, statusA[row], inlinksA[row]});
    }
    // The row id breaks ties, so the order is reproducible: rows 1, 4 and 9 with 7, 7 and 12
    // inlinks come out as 9, 1, 4.
    std::stable_sort(out.missing.begin(), out.missing.end(), [](const MissingURL& x, const MissingURL& y) {
        return x.inlinks != y.inlinks ? x.inlinks > y.inlinks : x.a < y.a;
    });

    // 3.-4. The soft-404 reference and the redirect findings over the staging crawl.
    out.softNotFoundReference =
        options_.softNotFoundReference ? options_.softNotFoundReference : startPage(staging, r.stagingFacets);
    out.redirectFindings = redirectFindings(live, staging, r.liveFacets, r.stagingFacets, out.softNotFoundReference);

    // 5. Added: unmatched staging rows that answer successfully.
    for (URLID b : r.unmatchedB) {
        // Unmatched redirects and errors are no new pages; the redirects among them are still
        // examined by redirectFindings.
        if (isSuccess(statusB[rowOf(b, staging)])) out.added.push_back(b);
    }

    // 6.-7.
    out.statusChanges = statusChanges(live, staging, r.liveFacets, r.stagingFacets);
    out.reviewQueue = reviewQueue(r, doubts, live);
    // Has to stay last: the helpers above read the facets, matches and ambiguities of r, which are
    // gone after the move.
    out.matching = std::move(r);
    return out;
}

// Finds the included staging row that answers with success, has the mapped path "/" and the most
// inlinks. Without one it returns none, which switches the soft-404 test off.
std::optional<URLID> RelaunchDiff::startPage(const store::URLStore& staging, const RowFacets& facets) const {
    const auto rows = static_cast<std::size_t>(staging.count());
    if (rows == 0) return std::nullopt;
    const std::vector<FacetBuilder::HostPlan> plans = FacetBuilder::hostPlans(staging, mapping_);
    const FacetBuilder::HostPlan outsidePool = FacetBuilder::emptyHostPlan(mapping_);
    const store::Column<std::uint32_t> hostID = staging.hostID();
    const store::Column<std::uint32_t> pathOffset = staging.pathOffset();
    const store::Column<std::uint16_t> pathLength = staging.pathLength();
    const store::Column<std::int16_t> status = staging.statusCode();
    const store::Column<std::uint32_t> inlinks = staging.inlinks();
    const store::Column<std::uint8_t> blob = staging.blob();

    std::vector<std::uint8_t> path;
    path.reserve(512);
    std::optional<URLID> best;
    std::uint32_t bestInlinks = 0;
    for (std::size_t r = 0; r < rows && r < facets.included.size(); ++r) {
        if (!facets.included[r] || !isSuccess(status[r])) continue;
        const std::uint32_t id = hostID[r];
        const FacetBuilder::HostPlan& plan = id < plans.size() ? plans[id] : outsidePool;
        std::uint16_t length = pathLength[r];
        // A path range that runs past the blob is treated as empty. The sum is formed in 64 bits,
        // so an offset near the 32-bit limit cannot wrap round and pass the test.
        if (std::uint64_t{pathOffset[r]} + length > blob.size()) length = 0;
        path.clear();
        detail::appendMappedPath(path, plan, blob.data() + pathOffset[r], length, matching_.pathNormalization);
        if (path.size() != 1 || path[0] != '/') continue;
        // A later candidate wins only with strictly more inlinks: ties stay with the earliest.
        if (!best || inlinks[r] > bestInlinks) {
            best = URLID{static_cast<std::uint32_t>(r)};
            bestInlinks = inlinks[r];
        }
    }
    return best;
}

// Walks the redirects from each included staging row that redirects. hops holds the start row and
// then each target, so the redirects followed are hops.size() - 1. Every redirecting row starts
// its own walk: for A to B to C to a good page D, and a bound of at least 3, A is reported as a
// chain of 3, B as a chain of 2 and C not at all.
std::vector<RedirectFinding> RelaunchDiff::redirectFindings(const store::URLStore& a, const store::URLStore& b,
                                                            const RowFacets& fa, const RowFacets& fb,
                                                            std::optional<URLID> reference) const {
    std::unordered_map<std::uint64_t, URLID> liveByKey;
    liveByKey.reserve(fa.urlKey.size());
    for (std::size_t r = 0; r < fa.urlKey.size(); ++r) {
        // try_emplace keeps the first row of a key, so when several live rows share an address the
        // lowest row is the one reported.
        if (fa.included[r]) liveByKey.try_emplace(fa.urlKey[r], URLID{static_cast<std::uint32_t>(r)});
    }
    (void)a;
    const store::Column<std::int16_t> status = b.statusCode();
    const store::Column<URLID> redirectsTo = b.redirectsTo();
    const store::Column<std::uint64_t> simhash = b.simhash();
    const auto rows = static_cast<std::uint64_t>(b.count());
    // A reference the caller named that is no row of the store disables the test rather than
    // reading outside the column.
    const std::uint64_t referencePrint = reference && reference->rawValue < rows ? simhash[reference->rawValue] : 0;
    // The bound counts redirects followed; a chain still redirecting after it is reported as
    // a chain of that many hops (the cascade's own walk resolves one hop fewer).
    const std::int64_t bound = matching_.maxRedirectHops;

    std::vector<RedirectFinding> out;
    for (std::uint32_t s = 0; s < fb.urlKey.size(); ++s) {
        if (!fb.included[s] || !isRedirect(status[s])) continue;
        const auto live = liveByKey.find(fb.urlKey[s]);
        // A staging redirect whose address no live row has is still examined, with URLID::none as
        // its live side.
        RedirectFinding finding{live == liveByKey.end() ? URLID::none : live->second, URLID{s}, {}, {URLID{s}}};
        std::vector<URLID>& hops = finding.hops;
        bool found = false;
        for (;;) {
            // Tested before the next target is read. With a bound of 2 and two redirects followed,
            // hops has 3 entries and the walk ends as a chain of 2, so a loop that closes only
            // beyond the bound is reported as a chain.
            if (static_cast<std::int64_t>(hops.size()) > bound) {
                finding.kind = RedirectFinding::Kind::chain(static_cast<std::int64_t>(hops.size()) - 1);
                found = true;
                break;
            }
            const URLID t = redirectsTo[hops.back().rawValue];
            // Also guards the column reads below, which index by the target row.
            if (t == URLID::none || t.rawValue >= rows) {
                finding.kind = RedirectFinding::Kind::dangling();
                found = true;
                break;
            }
            // The loop test comes before any look at the target's status.
            if (std::find(hops.begin(), hops.end(), t) != hops.end()) {
                // The repeated row is appended so that the list shows where the loop closes: s to
                // t and back gives s, t, s.
                hops.push_back(t);
                finding.kind = RedirectFinding::Kind::loop();
                found = true;
                break;
            }
            hops.push_back(t);
            const std::int16_t targetStatus = status[t.rawValue];
            if (isRedirect(targetStatus)) continue;
            // An error outranks the chain: two redirects that end in a 404 are reported as
            // toError, not as a chain of 2.
            if (targetStatus >= 400) {
                finding.kind = RedirectFinding::Kind::toError(targetStatus);
                found = true;
                break;
            }
            // A fingerprint of 0 on either side skips the test, which also keeps *reference from
            // being read when there is none. The reference page itself is exempt, so a redirect
            // straight to it is not a soft 404. With the default distance of 0 the fingerprints
            // must be identical.
            const std::uint64_t print = simhash[t.rawValue];
            if (referencePrint != 0 && print != 0 && t != *reference &&
                std::popcount(print ^ referencePrint) <= options_.softNotFoundMaxDistance) {
                finding.kind = RedirectFinding::Kind::toSoftNotFound();
                found = true;
                break;
            }
            const auto followed = static_cast<std::int64_t>(hops.size()) - 1;
            if (followed >= 2 || static_cast<std::int64_t>(hops.size()) > bound) {
                finding.kind = RedirectFinding::Kind::chain(followed);
                found = true;
            }
            break;  // one redirect to a good page: nothing to report
        }
        if (found) out.push_back(std::move(finding));
    }
    return out;
}

// Joins the crawls by address key and ignores the matches, so a page in doubt or without a pair
// can appear here, while a page matched at a different address is not compared with its partner.
// Results follow live row order.
std::vector<StatusChange> RelaunchDiff::statusChanges(const store::URLStore& a, const store::URLStore& b,
                                                      const RowFacets& fa, const RowFacets& fb) const {
    std::unordered_map<std::uint64_t, std::uint32_t> stagingByKey;
    stagingByKey.reserve(fb.urlKey.size());
    for (std::uint32_t s = 0; s < fb.urlKey.size(); ++s) {
        // The first staging row of a key wins, whereas each live row with that key is compared
        // against it.
        if (fb.included[s]) stagingByKey.try_emplace(fb.urlKey[s], s);
    }
    const store::Column<std::int16_t> statusA = a.statusCode();
    const store::Column<std::int16_t> statusB = b.statusCode();
    std::vector<StatusChange> out;
    for (std::uint32_t r = 0; r < fa.urlKey.size(); ++r) {
        if (!fa.included[r]) continue;
        const auto it = stagingByKey.find(fa.urlKey[r]);
        if (it == stagingByKey.end() || statusA[r] == statusB[it->second]) continue;
        out.push_back({URLID{r}, URLID{it->second}, statusA[r], statusB[it->second]});
    }
    return out;
}

// The status is tested before the hop bound, so a bound of 2 accepts 301, 302, 200: the success is
// found at hop 2. A bound of 0 accepts only a direct success, and a redirect loop ends at the
// bound with false.
bool RelaunchDiff::answered(const store::URLStore& live, URLID a) const {
    const store::Column<std::int16_t> status = live.statusCode();
    const store::Column<URLID> target = live.redirectsTo();
    std::size_t row = rowOf(a, live);
    for (std::int64_t hop = 0;; ++hop) {
        if (isSuccess(status[row])) return true;
        if (!isRedirect(status[row]) || hop >= matching_.maxRedirectHops) return false;
        const URLID next = target[row];
        // A redirect without a target inside the store leads nowhere that can be checked and
        // counts as not answered.
        if (next == URLID::none || next.rawValue >= static_cast<std::uint64_t>(live.count())) return false;
        row = next.rawValue;
    }
}

// Collects doubtful matches, matches of low confidence, ties that stayed unmatched and, if the
// option is set, the other unmatched rows. The relevance of an item is the inlink count of its
// live row.
std::vector<ReviewItem> RelaunchDiff::reviewQueue(const MatchingResult& r,
                                                  const std::vector<std::optional<Ambiguity>>& doubts,
                                                  const store::URLStore& live) const {
    const store::Column<std::uint32_t> inlinks = live.inlinks();
    std::vector<ReviewItem> queue;
    for (std::size_t i = 0; i < r.matches.size(); ++i) {
        const URLMatch& m = r.matches[i];
        if (doubts[i]) {
            queue.push_back({m.a, ReviewItem::Kind::ambiguous(*doubts[i]), inlinks[rowOf(m.a, live)]});
        } else if (m.confidence < options_.reviewConfidence) {
            // The doubt is tested first, so a match is queued once even if its confidence is low
            // as well. The comparison is strict: at a threshold of 0.9, a confidence of exactly
            // 0.9 passes without review.
            queue.push_back({m.a, ReviewItem::Kind::lowConfidence(m), inlinks[rowOf(m.a, live)]});
        }
    }
    std::unordered_set<URLID> ambiguous;
    for (const Ambiguity& tie : r.ambiguities) {
        // Noted before the skip below and read by the unmatched loop, which would otherwise queue
        // a tied row a second time as having no match.
        ambiguous.insert(tie.a);
        // A row a later stage matched after all is no longer in doubt.
        if (r.indexByA.contains(tie.a)) continue;
        queue.push_back({tie.a, ReviewItem::Kind::ambiguous(tie), inlinks[rowOf(tie.a, live)]});
    }
    if (options_.reviewIncludesUnmatched) {
        for (URLID a : r.unmatchedA) {
            if (!ambiguous.contains(a)) queue.push_back({a, ReviewItem::Kind::noMatch(), inlinks[rowOf(a, live)]});
        }
    }
    // Puts the most linked pages first, with the row id deciding between equal counts; items of
    // the same row keep the order in which they were queued.
    std::stable_sort(queue.begin(), queue.end(), [](const ReviewItem& x, const ReviewItem& y) {
        return x.relevance != y.relevance ? x.relevance > y.relevance : x.a < y.a;
    });
    return queue;
}

}  // namespace tessel::diff
