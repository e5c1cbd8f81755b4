/*
 * Answers queries on a finished matching result and provides hashes for matches and ambiguities.
 * Lookups go through indexByA, which holds positions in matches, so the two must stay in step.
 */
#include "TesselDiff/MatchingResult.h"

namespace tessel::diff {

std::optional<URLMatch> MatchingResult::match(store::URLID a) const {
    const auto it = indexByA.find(a);
    if (it == indexByA.end()) return std::nullopt;
    return matches[static_cast<std::size_t>(it->second)];
}

// Returns one entry per match, at the same position as in matches; nullopt means no doubt.
std::vector<std::optional<Ambiguity>> MatchingResult::doubts() const {
    std::vector<std::optional<Ambiguity>> out(matches.size());
    std::unordered_map<store::URLID, std::int64_t> claims;
    claims.reserve(matches.size());
    for (const URLMatch& m : matches) ++claims[m.b];
    std::unordered_map<store::URLID, const Ambiguity*> tieOf;
    for (const Ambiguity& tie : ambiguities) {
        const auto it = indexByA.find(tie.a);
        // A tie counts only if the live row was finally matched by the same stage that reported
        // it.
        if (it != indexByA.end() && matches[static_cast<std::size_t>(it->second)].stage == tie.stage) {
            tieOf[tie.a] = &tie;
        }
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const URLMatch& m = matches[i];
        // A recorded tie wins over a shared target. Otherwise, if two fingerprint matches claim
        // staging row 9, both are flagged with 9 as sole candidate; stages ordered before
        // contentFingerprint may share a target without doubt.
        if (const auto tie = tieOf.find(m.a); tie != tieOf.end()) {
            out[i] = *tie->second;
        } else if (m.stage >= MatchStage::contentFingerprint && claims[m.b] > 1) {
            out[i] = Ambiguity{m.a, m.stage, {m.b}};
        }
    }
    return out;
}

}  // namespace tessel::diff

namespace {

std::size_t combine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t std::hash<tessel::diff::URLMatch>::operator()(const tessel::diff::URLMatch& m) const noexcept {
    std::size_t h = std::hash<tessel::store::URLID>{}(m.a);
    h = combine(h, std::hash<tessel::store::URLID>{}(m.b));
    h = combine(h, std::hash<double>{}(m.confidence));
    return combine(h, std::hash<tessel::diff::MatchStage>{}(m.stage));
}

std::size_t std::hash<tessel::diff::Ambiguity>::operator()(const tessel::diff::Ambiguity& a) const noexcept {
    std::size_t h = std::hash<tessel::store::URLID>{}(a.a);
    h = combine(h, std::hash<tessel::diff::MatchStage>{}(a.stage));
    // Candidates are mixed in sequence, so their order affects the hash.
    for (tessel::store::URLID c : a.candidates) h = combine(h, std::hash<tessel::store::URLID>{}(c));
    return h;
}
