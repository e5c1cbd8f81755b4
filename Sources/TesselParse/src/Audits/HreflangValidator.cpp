/*
 * Checks the hreflang alternates of one page, entry by entry and then as a set. The first pass
 * tests each code and its place, and also collects what the later checks need: whether an entry
 * points back to the page, how many x-default entries there are, and the addresses grouped by
 * code. Entry issues therefore come first, then those about the whole set, then duplicates by
 * code.
 */
#include "TesselParse/HreflangValidator.h"

#include "AuditText.h"

#include <map>

namespace tessel::parse {

namespace {

using audit_text::lowercased;

constexpr auto isLetter = core::text::isASCIILetter;
constexpr auto isDigit = core::text::isASCIIDigit;
using core::text::equalsIgnoringASCIICase;

template <class Predicate>
bool all(std::string_view text, Predicate predicate) {
    for (char c : text) {
        if (!predicate(c)) return false;
    }
    return true;
}


// Lower case with one trailing "/" removed, for the self-reference test.
std::string selfKey(std::string_view url) {
    std::string key = lowercased(url);
    if (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

// Tests the shape only: a language of two or three letters, then an optional four-letter script,
// then an optional region of two letters or three digits. Unassigned codes such as "xx" pass.
bool HreflangValidator::isValidCode(std::string_view code) {
    if (equalsIgnoringASCIICase(code, "x-default")) return true;

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dash = code.find('-', start);
        if (dash == std::string_view::npos) {
            parts.push_back(code.substr(start));
            break;
        }
        parts.push_back(code.substr(start, dash - start));
        start = dash + 1;
    }

    const std::string_view language = parts[0];
    if (language.size() < 2 || language.size() > 3 || !all(language, isLetter)) return false;
    if (parts.size() == 1) return true;

    size_t regionIndex = 1;
    // A script moves the region one part on: in "zh-Hant-TW" it is part 2, in "de-AT" part 1.
    if (parts[1].size() == 4 && all(parts[1], isLetter)) regionIndex = 2;
    if (regionIndex >= parts.size()) return true;

    const std::string_view region = parts[regionIndex];
    const bool validRegion =
        (region.size() == 2 && all(region, isLetter)) || (region.size() == 3 && all(region, isDigit));
    // The region has to be the last part, so "de-AT-x" fails. "de-" fails too, because its region
    // is empty.
    return validRegion && regionIndex + 1 == parts.size();
}

std::vector<HreflangIssue> HreflangValidator::validate(const std::vector<HreflangAlternate>& alternates,
                                                       std::string_view pageURL) {
    std::vector<HreflangIssue> issues;
    // A page without alternates gets no issues, not even for a missing self-reference or
    // x-default.
    if (alternates.empty()) return issues;

    const std::string pageKey = selfKey(pageURL);
    bool refersToPage = false;
    size_t xDefaultCount = 0;
    // The pointers refer to strings inside alternates, which outlives the map.
    std::map<std::string, std::vector<const std::string*>> groups;  // byte order of the lower-case code

    for (const HreflangAlternate& alternate : alternates) {
        if (!isValidCode(alternate.hreflang)) {
            issues.push_back({HreflangIssueKind::invalidCode, alternate.hreflang, {alternate.url}});
        }
        if (!alternate.isInHead) {
            issues.push_back({HreflangIssueKind::outsideHead, alternate.hreflang, {alternate.url}});
        }
        // Entries with an invalid code are grouped as well, so they can also be reported as
        // duplicates.
        std::string code = lowercased(alternate.hreflang);
        if (code == "x-default") ++xDefaultCount;
        groups[std::move(code)].push_back(&alternate.url);
        if (!refersToPage && selfKey(alternate.url) == pageKey) refersToPage = true;
    }

    if (!refersToPage) issues.push_back({HreflangIssueKind::missingSelfReference, std::nullopt, {}});
    if (xDefaultCount >= 2) {
        issues.push_back({HreflangIssueKind::duplicateXDefault, std::string("x-default"), {}});
    } else if (xDefaultCount == 0) {
        issues.push_back({HreflangIssueKind::missingXDefault, std::nullopt, {}});
    }

    for (const auto& [code, urls] : groups) {
        // If "de" lists /a twice and /b once, the counts are 2 and 1: one issue names both
        // addresses as different targets, and another reports /a as a multiple entry.
        std::map<std::string_view, size_t> occurrences;  // distinct addresses, exact, ascending
        for (const std::string* url : urls) ++occurrences[*url];
        if (occurrences.size() >= 2) {
            HreflangIssue issue{HreflangIssueKind::duplicateLanguageDifferentTargets, code, {}};
            for (const auto& entry : occurrences) issue.targets.emplace_back(entry.first);
            issues.push_back(std::move(issue));
        }
        for (const auto& [url, count] : occurrences) {
            if (count >= 2) issues.push_back({HreflangIssueKind::multipleEntries, code, {std::string(url)}});
        }
    }
    return issues;
}

}  // namespace tessel::parse
