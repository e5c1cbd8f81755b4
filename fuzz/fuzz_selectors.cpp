// Drives selector extraction the way a crawl worker does: the built-in rules plus one
// rule of the input's own, page after page over one extractor, and the accessibility audit
// over what the built-in rules found. Input: the first line is a CSS selector, the rest
// the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TesselCore/Text.h"
#include "TesselParse/AccessibilityAudit.h"
#include "TesselParse/CustomExtractor.h"

using namespace tessel::parse;

namespace {

// Eight built-in rules come first, then four that apply the input's selector in different modes.
// The entry point installs them, extracts the page twice and tests the results rule by rule, then
// fills the accessibility input from the first seven. Results are picked by position, so inserting
// or moving a rule here means changing the indexes used there.
std::vector<CustomExtractionRule> rulesWith(const std::string& selector) {
    return {
        {"@a11y-html-lang", "html", CustomExtractionMode::attribute("lang"), 1},
        {"@a11y-html", "html", CustomExtractionMode::matchCount(), 1},
        {"@a11y-h1", "h1", CustomExtractionMode::matchCount(), 1},
        {"@a11y-links", "a[href]", CustomExtractionMode::outerHTML(), 500},
        {"@a11y-link-texts", "a[href]", CustomExtractionMode::innerText(), 500},
        {"@a11y-inputs", "input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea",
         CustomExtractionMode::outerHTML(), 200},
        {"@a11y-tabindex", "[tabindex]", CustomExtractionMode::outerHTML(), 200},
        {"@ld+json", "script[type=\"application/ld+json\"]", CustomExtractionMode::innerText(), 50},
        {"user-text", selector, CustomExtractionMode::innerText(), 3},
        {"user-html", selector, CustomExtractionMode::outerHTML(), 0},
        {"user-attr", selector, CustomExtractionMode::attribute("class"), 10},
        {"user-count", selector, CustomExtractionMode::matchCount(), 1},
    };
}

// Keeps only the matched text, in match order; a rule without matches gives an empty list.
std::vector<std::string> values(const CustomExtractionResult& result) {
    std::vector<std::string> out;
    for (const auto& match : result.matches) out.push_back(match.value);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept across inputs, so anything the extractor holds on to from earlier rules or pages is
    // exercised too.
    static CustomExtractor extractor;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string selector(input.substr(0, newline));
    // Without a newline the whole input is the selector and the page is empty.
    std::string_view html = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    std::vector<CustomExtractionRule> rules = rulesWith(selector);
    extractor.setRules(rules);
    std::vector<CustomExtractionResult> first = extractor.extract(html);
    std::vector<CustomExtractionResult> again = extractor.extract(html);
    // The second pass runs on an extractor that has already seen this page, and it must not change
    // the answer.
    if (first != again) std::abort();
    // There is one result per rule, even for a selector that is invalid or finds nothing; the loop
    // below relies on this when it indexes both lists together.
    if (first.size() != rules.size()) std::abort();
    for (std::size_t i = 0; i < first.size(); ++i) {
        const CustomExtractionResult& result = first[i];
        // A maximum below one counts as one, so the user-html rule with 0 may still keep one
        // match.
        std::int64_t limit = rules[i].maxMatches < 1 ? 1 : rules[i].maxMatches;
        if (result.name != rules[i].name) std::abort();
        if (static_cast<std::int64_t>(result.matches.size()) > limit) std::abort();
        // The count covers matches beyond the limit: with a limit of 3 and seven matching
        // elements, the count may be 7 while at most three are kept.
        if (static_cast<std::int64_t>(result.matches.size()) > result.matchCount) std::abort();
        // An invalid selector is reported by its flag and comes with no count and no matches.
        if (result.invalidSelector && (result.matchCount != 0 || !result.matches.empty())) std::abort();
        // Counting rules report through matchCount alone.
        if (rules[i].mode.kind == CustomExtractionMode::Kind::matchCount && !result.matches.empty()) std::abort();
    }
    // The same selector counts the same elements whatever the mode.
    for (std::size_t i = 9; i < 12; ++i) {
        // Positions 8 to 11 are the four rules with the input's selector; their limits differ, but
        // the limit must not affect the count.
        if (first[i].matchCount != first[8].matchCount) std::abort();
    }

    AccessibilityPageInput page;
    page.htmlLangValues = values(first[0]);
    // Taken from the count, since this rule keeps no values.
    page.hasHTMLElement = first[1].matchCount > 0;
    page.h1Count = first[2].matchCount;
    page.linkElements = values(first[3]);
    // Links and their texts come from two rules with the same selector and the same limit of 500.
    page.linkTexts = values(first[4]);
    page.inputElements = values(first[5]);
    page.tabindexElements = values(first[6]);
    for (const AccessibilityIssue& issue : AccessibilityAudit::evaluate(page)) {
        // An excerpt is one line of at most 120 characters.
        if (issue.element.find('\n') != std::string::npos) std::abort();
        // Measured in graphemes, so an excerpt may be longer than 120 bytes.
        if (tessel::core::text::graphemeCount(issue.element) > 120) std::abort();
    }
    return 0;
}
