// Checks the language alternates that one page declares.
#pragma once

#include "TesselParse/HreflangAlternate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

enum class HreflangIssueKind : std::uint8_t {
    invalidCode,
    missingSelfReference,
    duplicateLanguageDifferentTargets,
    duplicateXDefault,
    missingXDefault,
    multipleEntries,
    outsideHead,
};

struct HreflangIssue {
    HreflangIssueKind kind = HreflangIssueKind::invalidCode;
    std::optional<std::string> code;   // the language code concerned
    std::vector<std::string> targets;  // the addresses concerned

    bool operator==(const HreflangIssue&) const = default;
};

// One return-link verdict between two pages, for the reports.
struct HreflangReciprocityResult {
    std::string sourceURL;
    std::string targetURL;
    std::string hreflang;
    bool targetReturnsReference = false;

    bool operator==(const HreflangReciprocityResult&) const = default;
};

struct HreflangValidator {
    HreflangValidator() = delete;

    // Issues in the order: per alternate (invalid code, outside head), missing
    // self-reference, the x-default issue, then the per-language issues by ascending code.
    static std::vector<HreflangIssue> validate(const std::vector<HreflangAlternate>& alternates,
                                               std::string_view pageURL);

    // "x-default", or language (2–3 letters), optional script (4 letters), optional region
    // (2 letters or 3 digits), and nothing more.
    static bool isValidCode(std::string_view code);
};

}  // namespace tessel::parse
