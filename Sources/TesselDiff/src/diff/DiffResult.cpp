/*
 * Reduces a diff result to the counts of its categories and defines the std::hash specialisations
 * of its records. Most counts are plain list sizes; only the redirect findings are split by kind.
 * The hashes chain their fields through one HashCombiner seed, and a nested record enters through
 * its own std::hash, so the hash of a finding builds on the hash of its kind, and that of a review
 * item likewise.
 */
#include "TesselDiff/DiffResult.h"

#include "common/HashCombiner.h"

namespace tessel::diff {

// Computed afresh from the lists on each call; nothing is cached, so a changed list shows up in
// the next summary.
DiffResult::Summary DiffResult::summary() const {
    Summary s;
    s.retained = static_cast<std::int64_t>(retained.size());
    s.moved = static_cast<std::int64_t>(moved.size());
    s.missing = static_cast<std::int64_t>(missing.size());
    s.added = static_cast<std::int64_t>(added.size());
    s.statusChanges = static_cast<std::int64_t>(statusChanges.size());
    // The four redirect counts may add up to less than the number of findings: two chains and one
    // dangling redirect give redirectChains 2 and leave the other three at 0.
    for (const RedirectFinding& f : redirectFindings) {
        switch (f.kind.kase) {
            case RedirectFinding::Kind::Case::chain: ++s.redirectChains; break;
            case RedirectFinding::Kind::Case::loop: ++s.redirectLoops; break;
            case RedirectFinding::Kind::Case::toError: ++s.redirectsToError; break;
            case RedirectFinding::Kind::Case::toSoftNotFound: ++s.softNotFound; break;
            case RedirectFinding::Kind::Case::dangling: break;  // listed, counted nowhere
        }
    }
    s.metaRegressions = static_cast<std::int64_t>(metaRegressions.size());
    s.structureDrift = static_cast<std::int64_t>(structureDrift.size());
    s.review = static_cast<std::int64_t>(reviewQueue.size());
    return s;
}

}  // namespace tessel::diff

using namespace tessel::diff;
using Combiner = tessel::diff::detail::HashCombiner;

std::size_t std::hash<MatchedURL>::operator()(const MatchedURL& v) const noexcept {
    return Combiner{}.add(v.a).add(v.b).add(v.stage).add(v.confidence).add(v.statusA).add(v.statusB).add(v.sameURL).seed;
}
std::size_t std::hash<MissingURL>::operator()(const MissingURL& v) const noexcept {
    return Combiner{}.add(v.a).add(v.status).add(v.inlinks).seed;
}
std::size_t std::hash<StatusChange>::operator()(const StatusChange& v) const noexcept {
    return Combiner{}.add(v.a).add(v.b).add(v.from).add(v.to).seed;
}
// hops and status go in whatever the case is, unlike ReviewItem::Kind below, which hashes a
// payload only for the case that carries it.
std::size_t std::hash<RedirectFinding::Kind>::operator()(const RedirectFinding::Kind& v) const noexcept {
    return Combiner{}.add(static_cast<std::uint8_t>(v.kase)).add(v.hops).add(v.status).seed;
}
// The hop rows are folded in path order, and the combiner depends on order, so the same rows
// walked in another sequence normally give another hash.
std::size_t std::hash<RedirectFinding>::operator()(const RedirectFinding& v) const noexcept {
    Combiner c;
    c.add(v.a).add(v.b).add(v.kind);
    for (tessel::store::URLID h : v.hops) c.add(h);
    return c.seed;
}
// The bit set is a single byte, so that byte is hashed directly without a combiner.
std::size_t std::hash<MetaRegression::Fields>::operator()(const MetaRegression::Fields& v) const noexcept {
    return std::hash<std::uint8_t>{}(v.rawValue);
}
std::size_t std::hash<MetaRegression>::operator()(const MetaRegression& v) const noexcept {
    return Combiner{}.add(v.a).add(v.b).add(v.fields).seed;
}
std::size_t std::hash<StructureDrift>::operator()(const StructureDrift& v) const noexcept {
    return Combiner{}.add(v.a).add(v.b).add(v.depthFrom).add(v.depthTo).add(v.inlinksFrom).add(v.inlinksTo).seed;
}
// The case is hashed first and decides which payload follows; an item without a match contributes
// its case alone.
std::size_t std::hash<ReviewItem::Kind>::operator()(const ReviewItem::Kind& v) const noexcept {
    Combiner c;
    c.add(static_cast<std::uint8_t>(v.kase));
    if (v.kase == ReviewItem::Kind::Case::lowConfidence) c.add(v.match);
    if (v.kase == ReviewItem::Kind::Case::ambiguous) c.add(v.ambiguity);
    return c.seed;
}
std::size_t std::hash<ReviewItem>::operator()(const ReviewItem& v) const noexcept {
    return Combiner{}.add(v.a).add(v.kind).add(v.relevance).seed;
}
std::size_t std::hash<DiffResult::Summary>::operator()(const DiffResult::Summary& v) const noexcept {
    return Combiner{}
        .add(v.retained).add(v.moved).add(v.missing).add(v.added).add(v.statusChanges).add(v.redirectChains)
        .add(v.redirectLoops).add(v.redirectsToError).add(v.softNotFound).add(v.metaRegressions)
        .add(v.structureDrift).add(v.review)
        .seed;
}
