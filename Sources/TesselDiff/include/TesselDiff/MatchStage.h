// MatchStage: the seven stages of the matching cascade, in cascade order, with their default
// confidences, German labels and the keys that name them in redirect-map exports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tessel::diff {

enum class MatchStage : std::uint8_t {
    exactPath = 1,
    redirectResolution = 2,
    canonical = 3,
    contentFingerprint = 4,
    titleAndH1 = 5,
    slugSimilarity = 6,
    media = 7,
};

// Declaration order, which is also the order in which the cascade runs the stages.
inline constexpr std::array<MatchStage, 7> allMatchStages{
    MatchStage::exactPath,         MatchStage::redirectResolution, MatchStage::canonical,
    MatchStage::contentFingerprint, MatchStage::titleAndH1,        MatchStage::slugSimilarity,
    MatchStage::media,
};

// The stage of a raw value 1...7; none otherwise.
std::optional<MatchStage> matchStageFromRaw(int raw);
// 1.0, 0.98, 0.95, 0.9, 0.85, 0.5 (the base of the computed slug confidence), 0.75.
double defaultConfidence(MatchStage stage);
// The German display name ("Exakter Pfad", ...).
std::string_view label(MatchStage stage);
// The stage's key in redirect-map exports ("pfad", ...).
std::string_view exportKey(MatchStage stage);

}  // namespace tessel::diff

template <>
struct std::hash<tessel::diff::MatchStage> {
    std::size_t operator()(tessel::diff::MatchStage s) const noexcept {
        return std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(s));
    }
};
