// The markup-only accessibility basics of one page: a document language, exactly one h1,
// a name for every link, something a label can attach to for every form control, and no
// positive tab order. Fed by the built-in "@a11y-..." selector rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

struct AccessibilityPageInput {
    std::vector<std::string> htmlLangValues;    // lang of the html element (at most one is passed)
    bool hasHTMLElement = false;
    std::int64_t h1Count = 0;
    std::vector<std::string> linkElements;      // outer HTML of each a[href], document order
    std::vector<std::string> linkTexts;         // their texts, same order; may be shorter
    std::vector<std::string> inputElements;     // outer HTML of each control that needs a label
    std::vector<std::string> tabindexElements;  // outer HTML of each element with a tabindex

    bool operator==(const AccessibilityPageInput&) const = default;
};

// Stored as one byte by the findings store; the raw values never change.
enum class AccessibilityIssueKind : std::uint8_t {
    missingLanguage = 0,
    missingH1 = 1,
    multipleH1 = 2,
    linkWithoutName = 3,
    inputWithoutLabel = 4,
    positiveTabindex = 5,
};

// Every kind, in raw-value order.
inline constexpr AccessibilityIssueKind allAccessibilityIssueKinds[] = {
    AccessibilityIssueKind::missingLanguage,   AccessibilityIssueKind::missingH1,
    AccessibilityIssueKind::multipleH1,        AccessibilityIssueKind::linkWithoutName,
    AccessibilityIssueKind::inputWithoutLabel, AccessibilityIssueKind::positiveTabindex,
};

// The kind of a stored byte; none for 6 and above.
std::optional<AccessibilityIssueKind> accessibilityIssueKindFromRaw(std::uint8_t raw) noexcept;

struct AccessibilityIssue {
    AccessibilityIssueKind kind = AccessibilityIssueKind::missingLanguage;
    std::string element;  // excerpt of the offending element; empty for the page-level kinds

    bool operator==(const AccessibilityIssue&) const = default;
};

struct AccessibilityAudit {
    AccessibilityAudit() = delete;

    // Issues in the fixed order language, heading, links, controls, tab order; within each
    // group in input order. Never fails.
    static std::vector<AccessibilityIssue> evaluate(const AccessibilityPageInput& page);

    // Whether a link (its outer HTML and its text) has an accessible name. Attributes of
    // nested elements count too, so an image's alt names its link.
    static bool hasAccessibleName(std::string_view element, std::string_view text);

    // Whether a form control carries an id, aria-label, aria-labelledby or title a label
    // can attach to.
    static bool canBeLabelled(std::string_view element);

    // Line feeds as blanks, trimmed, and at most 117 characters plus "…" when longer than 120.
    static std::string excerpt(std::string_view element);
};

}  // namespace tessel::parse
