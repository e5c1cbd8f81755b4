/*
 * Holds the lookup tables of the matching stages: number to stage, and stage to default
 * confidence, display label and export key. The functions keep no state and do not depend on each
 * other. A stage added to the enum needs a case in each switch, or it falls through to 0.0 or an
 * empty string.
 */
#include "TesselDiff/MatchStage.h"

namespace tessel::diff {

// Bounds are checked before the cast, so 0 and 8 give nullopt while 1 and 7 convert.
std::optional<MatchStage> matchStageFromRaw(int raw) {
    if (raw < 1 || raw > 7) return std::nullopt;
    return static_cast<MatchStage>(raw);
}

// Used where the configuration has no override for the stage; see MatchingConfig::confidence.
double defaultConfidence(MatchStage stage) {
    switch (stage) {
        case MatchStage::exactPath: return 1.0;
        case MatchStage::redirectResolution: return 0.98;
        case MatchStage::canonical: return 0.95;
        case MatchStage::contentFingerprint: return 0.9;
        case MatchStage::titleAndH1: return 0.85;
        case MatchStage::slugSimilarity: return 0.5;
        case MatchStage::media: return 0.75;
    }
    return 0.0;
}

std::string_view label(MatchStage stage) {
    switch (stage) {
        case MatchStage::exactPath: return "Exakter Pfad";
        case MatchStage::redirectResolution: return "Redirect-Auflösung";
        case MatchStage::canonical: return "Canonical";
        case MatchStage::contentFingerprint: return "Content-Fingerprint";
        case MatchStage::titleAndH1: return "Title + H1";
        case MatchStage::slugSimilarity: return "Slug-Ähnlichkeit";
        case MatchStage::media: return "Media-Match";
    }
    return {};
}

std::string_view exportKey(MatchStage stage) {
    switch (stage) {
        case MatchStage::exactPath: return "pfad";
        case MatchStage::redirectResolution: return "redirect";
        case MatchStage::canonical: return "canonical";
        case MatchStage::contentFingerprint: return "fingerprint";
        case MatchStage::titleAndH1: return "title-h1";
        case MatchStage::slugSimilarity: return "slug";
        case MatchStage::media: return "media";
    }
    return {};
}

}  // namespace tessel::diff
