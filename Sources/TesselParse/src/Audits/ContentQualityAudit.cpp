/*
 * Flags pages whose content looks thin, like an error page sent with status 200, or like leftover
 * placeholder text. evaluate runs the three checks independently, so one page can collect several
 * issues, in a fixed order. Titles and samples are lower-cased before the search, since the search
 * texts are lower case.
 */
#include "TesselParse/ContentQualityAudit.h"

#include "AuditText.h"

#include <array>
#include <string_view>

namespace tessel::parse {

namespace {

using audit_text::contains;
using audit_text::lowercased;

// Tested in this order; plain substrings, so "Fehlermeldungen" or "Terror" match too.
constexpr std::array<std::string_view, 7> errorTitleTexts{
    "404", "not found", "nicht gefunden", "fehler", "error", "seite nicht", "existiert nicht",
};

// Expects text that is already lower-cased; "Lorem Ipsum" would not match.
bool hasPlaceholder(std::string_view lowerText) {
    return contains(lowerText, "lorem ipsum") || contains(lowerText, "dolor sit amet");
}

}  // namespace

std::vector<ContentQualityIssue> ContentQualityAudit::evaluate(const ContentQualityPage& page,
                                                               std::int64_t lowContentThreshold) {
    std::vector<ContentQualityIssue> issues;
    // The threshold itself is enough: with a threshold of 200, 199 words are reported and 200 are
    // not.
    if (page.status == 200 && page.wordCount < lowContentThreshold) {
        issues.push_back({ContentQualityIssueKind::lowContent, std::to_string(page.wordCount) +
                                                                   " W\u00f6rter (Schwelle " +
                                                                   std::to_string(lowContentThreshold) + ")"});
    }
    if (isSoft404(page)) {
        issues.push_back({ContentQualityIssueKind::soft404, "200er-Antwort, die nach Fehlerseite aussieht"});
    }
    if (isLoremIpsum(page)) {
        issues.push_back({ContentQualityIssueKind::loremIpsum, "Platzhaltertext im Inhalt"});
    }
    return issues;
}

// A telling title is enough whatever the word count. Without one, the page needs both a blank
// title and at most five words.
bool ContentQualityAudit::isSoft404(const ContentQualityPage& page) {
    if (page.status != 200) return false;
    const std::string title = lowercased(page.title);
    for (std::string_view text : errorTitleTexts) {
        if (contains(title, text)) return true;
    }
    // Only blanks and tabs count as empty here; a title of line breaks is not blank.
    return page.wordCount <= 5 && audit_text::trimBlanks(title).empty();
}

// The status is not looked at, so an error page with placeholder text is reported too.
bool ContentQualityAudit::isLoremIpsum(const ContentQualityPage& page) {
    return hasPlaceholder(lowercased(page.title)) || hasPlaceholder(lowercased(page.textSample));
}

}  // namespace tessel::parse
