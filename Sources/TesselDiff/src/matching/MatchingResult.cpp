#include "TesselDiff/MatchingResult.h"

namespace tessel::diff {

std::optional<URLMatch> MatchingResult::match(store::URLID a) const {
    const auto it = indexByA.find(a);
    if (it == indexByA.end()) return std::nullopt;
    return matches[static_cast<std::size_t>(it->second)];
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
    for (tessel::store::URLID c : a.candidates) h = combine(h, std::hash<tessel::store::URLID>{}(c));
    return h;
}
