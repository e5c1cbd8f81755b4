// Named CSS-selector rules over a fully parsed page: the user's own extraction rules and
// the built-in rules of the accessibility, spelling and structured-data checks. Each
// crawl worker with rules owns one extractor; an extractor is not for concurrent use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TesselParse/ExtractedPage.h"

struct tessel_dom_extractor;

namespace tessel::parse {

// What a rule takes from each matched element.
struct CustomExtractionMode {
    enum class Kind : std::uint8_t {
        innerText = 0,   // the rendered-text approximation of the element's contents
        attribute = 1,   // the raw value of one attribute
        outerHTML = 2,   // the element with its subtree as markup
        matchCount = 3,  // nothing; only the count
    };

    Kind kind = Kind::innerText;
    std::string attributeName;  // only for Kind::attribute

    static CustomExtractionMode innerText() { return {Kind::innerText, {}}; }
    static CustomExtractionMode attribute(std::string name) { return {Kind::attribute, std::move(name)}; }
    static CustomExtractionMode outerHTML() { return {Kind::outerHTML, {}}; }
    static CustomExtractionMode matchCount() { return {Kind::matchCount, {}}; }

    bool operator==(const CustomExtractionMode&) const = default;
};

struct CustomExtractionRule {
    std::string name;
    std::string selector;  // a CSS selector list
    CustomExtractionMode mode;
    std::int64_t maxMatches = 1;  // values kept; taken as 1 ... 10,000

    bool operator==(const CustomExtractionRule&) const = default;
};

struct CustomExtractionMatch {
    std::string value;  // may be empty

    bool operator==(const CustomExtractionMatch&) const = default;
};

struct CustomExtractionResult {
    std::string name;
    std::int64_t matchCount = 0;  // every matched element, also those beyond the limit
    std::vector<CustomExtractionMatch> matches;  // document order, at most the limit
    bool invalidSelector = false;

    bool operator==(const CustomExtractionResult&) const = default;
};

class CustomExtractor {
public:
    // Throws ExtractionError::extractorUnavailable when the layer cannot create its handle.
    CustomExtractor();
    ~CustomExtractor();
    CustomExtractor(const CustomExtractor&) = delete;
    CustomExtractor& operator=(const CustomExtractor&) = delete;
    CustomExtractor(CustomExtractor&& other) noexcept;
    CustomExtractor& operator=(CustomExtractor&& other) noexcept;

    // Replaces the rules. A rule whose selector does not parse is flagged in its results;
    // the other rules keep working.
    void setRules(std::vector<CustomExtractionRule> rules);
    const std::vector<CustomExtractionRule>& rules() const noexcept { return rules_; }

    // One result per rule, in rule order; one document parse per page. Never throws for
    // page content: a page that cannot be parsed gives an empty list, and so does an
    // extractor without rules (which parses nothing).
    std::vector<CustomExtractionResult> extract(std::span<const std::uint8_t> bytes);
    std::vector<CustomExtractionResult> extract(const std::vector<std::uint8_t>& bytes) {
        return extract(std::span<const std::uint8_t>(bytes));
    }
    std::vector<CustomExtractionResult> extract(std::string_view bytes) {
        return extract(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // Documents parsed over the extractor's life.
    std::uint64_t documentsBuilt() const noexcept;

private:
    ::tessel_dom_extractor* handle_ = nullptr;
    std::vector<CustomExtractionRule> rules_;
};

}  // namespace tessel::parse
