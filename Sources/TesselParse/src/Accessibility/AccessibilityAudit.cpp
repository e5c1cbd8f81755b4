/*
 * Turns the facts gathered from one page into a list of accessibility issues. evaluate runs its
 * checks in a fixed order (language, h1 count, links, form controls, tabindex), and issues within
 * the last three follow the input order. Those checks read attributes from serialised markup
 * through SerializedElement, whose textual search finds only double-quoted values.
 */
#include "TesselParse/AccessibilityAudit.h"

#include <algorithm>

#include <TesselCore/Text.h>
#include "TesselParse/SerializedElement.h"

namespace tessel::parse {

namespace text = core::text;

namespace {

constexpr std::size_t excerptLimit = 120;
// With the ellipsis a shortened excerpt has 118 characters, so it stays within excerptLimit.
constexpr std::size_t excerptKept = 117;

bool hasNonBlankAttribute(std::string_view element, std::string_view name) {
    std::optional<std::string> value = SerializedElement::attribute(name, element);
    return value && !text::trimBlanks(*value).empty();
}

}  // namespace

std::optional<AccessibilityIssueKind> accessibilityIssueKindFromRaw(std::uint8_t raw) noexcept {
    // The range check takes positiveTabindex as the highest raw value; an enumerator added after
    // it would come back as nullopt.
    if (raw > static_cast<std::uint8_t>(AccessibilityIssueKind::positiveTabindex)) return std::nullopt;
    return static_cast<AccessibilityIssueKind>(raw);
}

std::string AccessibilityAudit::excerpt(std::string_view element) {
    std::string flattened(element);
    std::replace(flattened.begin(), flattened.end(), '\n', ' ');
    std::string_view trimmed = text::trimBlanks(flattened);
    // Cheap exits first: up to 120 bytes are at most 120 characters.
    if (trimmed.size() <= excerptLimit || text::graphemeCount(trimmed) <= excerptLimit) {
        return std::string(trimmed);
    }
    std::string out(text::prefixGraphemes(trimmed, excerptKept));
    out += "\u2026";
    return out;
}

bool AccessibilityAudit::hasAccessibleName(std::string_view element, std::string_view linkText) {
    if (!text::trimBlanksAndNewlines(linkText).empty()) return true;
    for (std::string_view name : {"aria-label", "title", "alt"}) {
        if (hasNonBlankAttribute(element, name)) return true;
    }
    // A labelledby reference names the link even when empty; the targets are not looked up.
    return SerializedElement::attribute("aria-labelledby", element).has_value();
}

bool AccessibilityAudit::canBeLabelled(std::string_view element) {
    // An id is enough because a label element can point at it; whether one does is not checked.
    // Blank values do not count.
    for (std::string_view name : {"id", "aria-label", "aria-labelledby", "title"}) {
        if (hasNonBlankAttribute(element, name)) return true;
    }
    return false;
}

std::vector<AccessibilityIssue> AccessibilityAudit::evaluate(const AccessibilityPageInput& page) {
    std::vector<AccessibilityIssue> issues;
    if (page.hasHTMLElement) {
        // Only the first lang value is judged; a page without an html element gets no language
        // issue at all.
        if (page.htmlLangValues.empty() || text::trimBlanks(page.htmlLangValues.front()).empty()) {
            issues.push_back({AccessibilityIssueKind::missingLanguage, {}});
        }
    }
    if (page.h1Count == 0) {
        issues.push_back({AccessibilityIssueKind::missingH1, {}});
    } else if (page.h1Count >= 2) {
        issues.push_back({AccessibilityIssueKind::multipleH1, {}});
    }
    for (std::size_t i = 0; i < page.linkElements.size(); ++i) {
        // Texts pair with elements by index; a link beyond the end of linkTexts is judged with an
        // empty text, so only its attributes can name it.
        std::string_view linkText = i < page.linkTexts.size() ? std::string_view(page.linkTexts[i]) : std::string_view{};
        if (!hasAccessibleName(page.linkElements[i], linkText)) {
            issues.push_back({AccessibilityIssueKind::linkWithoutName, excerpt(page.linkElements[i])});
        }
    }
    for (const std::string& control : page.inputElements) {
        if (!canBeLabelled(control)) {
            issues.push_back({AccessibilityIssueKind::inputWithoutLabel, excerpt(control)});
        }
    }
    for (const std::string& element : page.tabindexElements) {
        std::string value = SerializedElement::attribute("tabindex", element).value_or(std::string{});
        std::optional<std::int64_t> number = text::parseStrictInteger(value);
        // A tabindex of "3" is reported; "0", "-1" and text that is no integer raise nothing.
        if (number && *number > 0) {
            issues.push_back({AccessibilityIssueKind::positiveTabindex, excerpt(element)});
        }
    }
    return issues;
}

}  // namespace tessel::parse
