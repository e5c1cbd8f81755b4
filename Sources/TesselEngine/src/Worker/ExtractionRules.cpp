// The extraction rules the session gives every worker. The worker reads the results by
// position, so the order here and the conditions must match its reading order.
#include "TesselEngine/CrawlSession.h"

namespace tessel::engine {

using parse::CustomExtractionMode;
using parse::CustomExtractionRule;

// The reader takes this list's size as the length of the accessibility block, so a rule added or
// removed here also shifts where it looks for "@text" and "@ld+json".
const std::vector<CustomExtractionRule>& CrawlSession::accessibilityRules() {
    // Built once, on the first call; later calls share the same list by reference.
    static const std::vector<CustomExtractionRule> rules{
        {"@a11y-html-lang", "html", CustomExtractionMode::attribute("lang"), 1},
        {"@a11y-html", "html", CustomExtractionMode::matchCount(), 1},
        {"@a11y-h1", "h1", CustomExtractionMode::matchCount(), 1},
        {"@a11y-links", "a[href]", CustomExtractionMode::outerHTML(), 500},
        {"@a11y-link-texts", "a[href]", CustomExtractionMode::innerText(), 500},
        {"@a11y-inputs",
         "input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea",
         CustomExtractionMode::outerHTML(), 200},
        {"@a11y-tabindex", "[tabindex]", CustomExtractionMode::outerHTML(), 200},
    };
    return rules;
}

// With two user rules and every check on, results 0 and 1 are the user's, 2 to 8 accessibility, 9
// "@text" and 10 "@ld+json"; without spell checking, "@ld+json" moves to 9.
std::vector<CustomExtractionRule> CrawlSession::customExtractionRules(const CrawlConfiguration& configuration) {
    std::vector<CustomExtractionRule> rules = configuration.customExtractionRules;
    if (configuration.checksAccessibility) {
        const auto& a11y = accessibilityRules();
        rules.insert(rules.end(), a11y.begin(), a11y.end());
    }
    // Depends on the language alone, because the reader steps past this position even when it has
    // no text checker.
    if (configuration.spellCheckLanguage) {
        rules.push_back({"@text", "body", CustomExtractionMode::innerText(), 1});
    }
    // Covers JSON-LD only; Microdata and RDFa are parsed from the page's text.
    if (configuration.validatesStructuredData) {
        rules.push_back({"@ld+json", R"(script[type="application/ld+json"])", CustomExtractionMode::innerText(), 50});
    }
    return rules;
}

}  // namespace tessel::engine
