/*
 * Maps a service's rating word to a category and gives each category a text form. Two vocabularies
 * share one table, and a word outside it is kept instead of being rejected.
 */
#include "TesselIntegrations/CoreWebVitals.h"

#include <array>
#include <utility>

#include <TesselCore/Describe.h>
#include <TesselCore/Text.h>

namespace tessel::integrations {

CoreWebVitalsCategory CoreWebVitalsCategory::parse(std::string_view word) {
    static const std::array<std::pair<std::string_view, Kind>, 6> words = {{
        {"GOOD", Kind::good},
        {"FAST", Kind::good},
        {"NEEDS_IMPROVEMENT", Kind::needsImprovement},
        {"AVERAGE", Kind::needsImprovement},
        {"POOR", Kind::poor},
        {"SLOW", Kind::poor},
    }};
    // Only the comparison uses the uppercased copy: "fast" becomes "FAST" and reads as good, while
    // an unlisted "Odd" is kept in its original spelling.
    const std::string upper = core::text::uppercased(word);
    for (const auto& [known, kind] : words) {
        if (upper == known) return {kind, {}};
    }
    return unbekannt(std::string(word));
}

std::string CoreWebVitalsCategory::description() const {
    switch (kind_) {
        case Kind::unbekannt: return core::describeCase("unbekannt", word_);
        case Kind::good: return "good";
        case Kind::needsImprovement: return "needsImprovement";
        case Kind::poor: return "poor";
    }
    return {};
}

}  // namespace tessel::integrations
