// Judges the protective headers of one response: HSTS, content-type sniffing, framing
// together with the content security policy, and the referrer policy.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel::parse {

enum class SecurityFindingSeverity : std::uint8_t { info, warning, critical };

inline constexpr std::array<SecurityFindingSeverity, 3> allSecurityFindingSeverities{
    SecurityFindingSeverity::info, SecurityFindingSeverity::warning, SecurityFindingSeverity::critical};

struct SecurityFinding {
    std::string code;     // stable identifier, e.g. "missing-hsts"
    std::string message;  // German description for the user
    SecurityFindingSeverity severity = SecurityFindingSeverity::info;

    bool operator==(const SecurityFinding&) const = default;
};

// Stateless; callable from every crawl worker at once.
struct SecurityHeaderReport {
    SecurityHeaderReport() = delete;

    // Header names may come in any case; values are judged from their text alone.
    // At most five findings, in the order HSTS, content-type options, framing with CSP,
    // referrer policy.
    static std::vector<SecurityFinding> evaluate(const std::map<std::string, std::string>& headers);
    static std::vector<SecurityFinding> evaluate(const std::unordered_map<std::string, std::string>& headers);

    // {"deny", "sameorigin"}
    static const std::set<std::string>& validFrameOptions();
    // The eight named referrer-policy values.
    static const std::set<std::string>& validReferrerPolicies();

    // The single steps, over a header map whose names are already lower case.
    using LowercasedHeaders = std::map<std::string, std::string, std::less<>>;
    static void checkHSTS(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into);
    static void checkContentTypeOptions(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into);
    static void checkFrameOptionsAndCSP(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into);
    static void checkReferrerPolicy(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into);

    // The first max-age directive of an HSTS value as a strict integer; none when there is
    // no such directive or its value does not read.
    static std::optional<std::int64_t> maxAgeValue(std::string_view value);
};

}  // namespace tessel::parse
