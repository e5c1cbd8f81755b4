/*
 * Rates a response's security headers and returns findings for those that are missing or hold an
 * unacceptable value. Both evaluate overloads go through evaluateAny, which copies the five header
 * values the checks read into a small map keyed by lower-case names. Four checks then read that
 * map and append to one shared list. They don't depend on each other's findings, so their order
 * fixes nothing but the order of the output.
 */
#include "TesselParse/SecurityHeaderReport.h"

#include "AuditText.h"

namespace tessel::parse {

namespace {

using audit_text::lowercased;
using audit_text::trimBlanks;

// Returns nullptr for an absent header, so callers can tell absence from an empty value. The
// pointer refers into the map and stays valid while that entry exists.
const std::string* header(const SecurityHeaderReport::LowercasedHeaders& headers, std::string_view name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// Inserts the received value unchanged where the message holds {value}.
std::string withValue(std::string_view before, const std::string& value, std::string_view after) {
    std::string out;
    out.reserve(before.size() + value.size() + after.size());
    out.append(before).append(value).append(after);
    return out;
}

template <class HeaderMap>
std::vector<SecurityFinding> evaluateAny(const HeaderMap& headers) {
    // Only the fields the checks read, not a copy of the whole map.
    SecurityHeaderReport::LowercasedHeaders lowered;
    for (const std::string_view name : {"strict-transport-security", "x-content-type-options",
                                        "content-security-policy", "x-frame-options", "referrer-policy"}) {
        // A name that is not found gets no entry, which the checks later read as a missing header.
        if (const std::string* value = audit_text::findLowercasedHeader(headers, name)) lowered.emplace(name, *value);
    }
    std::vector<SecurityFinding> findings;
    // Five is the most the checks can add: one each for HSTS, content type options and referrer
    // policy, and two from the frame check (missing CSP plus one framing finding).
    findings.reserve(5);
    SecurityHeaderReport::checkHSTS(lowered, findings);
    SecurityHeaderReport::checkContentTypeOptions(lowered, findings);
    SecurityHeaderReport::checkFrameOptionsAndCSP(lowered, findings);
    SecurityHeaderReport::checkReferrerPolicy(lowered, findings);
    return findings;
}

}  // namespace

std::vector<SecurityFinding> SecurityHeaderReport::evaluate(const std::map<std::string, std::string>& headers) {
    return evaluateAny(headers);
}

std::vector<SecurityFinding> SecurityHeaderReport::evaluate(
    const std::unordered_map<std::string, std::string>& headers) {
    return evaluateAny(headers);
}

const std::set<std::string>& SecurityHeaderReport::validFrameOptions() {
    // Built once on first use. Entries must be lower case and without blanks, because the caller
    // looks up trimmed, lower-cased text.
    static const std::set<std::string> values{"deny", "sameorigin"};
    return values;
}

const std::set<std::string>& SecurityHeaderReport::validReferrerPolicies() {
    static const std::set<std::string> values{
        "no-referrer",  "no-referrer-when-downgrade", "origin",      "origin-when-cross-origin",
        "same-origin",  "strict-origin",              "strict-origin-when-cross-origin",
        "unsafe-url",
    };
    return values;
}

// Walks the semicolon-separated directives and lets the first max-age with a value decide; later
// ones are not looked at. For "max-age=300; includeSubDomains" the first part splits at index 7
// into "max-age" and "300", so the result is 300. It is empty when no part qualifies.
std::optional<std::int64_t> SecurityHeaderReport::maxAgeValue(std::string_view value) {
    size_t start = 0;
    // The bound is inclusive because substr accepts a start equal to the size. After the last
    // part, start becomes size + 1 and the loop ends.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view part = value.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;

        // Leading equals signs are skipped, so "=max-age=5" still gives the key "max-age" and the
        // value "5".
        const size_t keyStart = part.find_first_not_of('=');
        if (keyStart == std::string_view::npos) continue;
        const size_t equals = part.find('=', keyStart);
        // A part without an equals sign, such as includeSubDomains, or with nothing after it is
        // passed over and the search goes on.
        if (equals == std::string_view::npos || equals + 1 >= part.size()) continue;
        const std::string_view key = part.substr(keyStart, equals - keyStart);
        const std::string_view directiveValue = part.substr(equals + 1);

        if (lowercased(trimBlanks(key)) == "max-age") {
            return audit_text::strictInteger(trimBlanks(directiveValue));
        }
    }
    return std::nullopt;
}

void SecurityHeaderReport::checkHSTS(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into) {
    const std::string* value = header(headers, "strict-transport-security");
    if (value == nullptr) {
        into.push_back({"missing-hsts", "Strict-Transport-Security-Header fehlt.", SecurityFindingSeverity::warning});
        return;
    }
    const auto maxAge = maxAgeValue(*value);
    // An unreadable max-age and one of zero or less share this finding, as neither gives a
    // positive lifetime. The emptiness test must come first, since reading an empty optional is
    // undefined.
    if (!maxAge || *maxAge <= 0) {
        into.push_back({"hsts-max-age-zero",
                        "Strict-Transport-Security setzt max-age=0 und hebt den Schutz damit auf.",
                        SecurityFindingSeverity::warning});
    }
}

void SecurityHeaderReport::checkContentTypeOptions(const LowercasedHeaders& headers,
                                                   std::vector<SecurityFinding>& into) {
    const std::string* value = header(headers, "x-content-type-options");
    if (value == nullptr) {
        into.push_back({"missing-x-content-type-options",
                        "X-Content-Type-Options-Header fehlt (sollte \"nosniff\" sein).",
                        SecurityFindingSeverity::warning});
        return;
    }
    // Letter case and surrounding blanks don't matter, so " NoSniff " passes. The message quotes
    // the value as received, not the trimmed form.
    if (lowercased(trimBlanks(*value)) != "nosniff") {
        into.push_back({"invalid-x-content-type-options",
                        withValue("X-Content-Type-Options steht auf \"", *value, "\" statt \"nosniff\"."),
                        SecurityFindingSeverity::warning});
    }
}

// Looks at both headers together, because a frame-ancestors directive in the CSP is accepted as
// framing protection in place of X-Frame-Options. A missing CSP is reported on its own, so one
// call can add two findings.
void SecurityHeaderReport::checkFrameOptionsAndCSP(const LowercasedHeaders& headers,
                                                   std::vector<SecurityFinding>& into) {
    bool hasFrameAncestors = false;
    if (const std::string* policy = header(headers, "content-security-policy")) {
        // The directive's name is enough here; its source list is not evaluated.
        hasFrameAncestors = audit_text::contains(lowercased(*policy), "frame-ancestors");
    } else {
        into.push_back({"missing-csp", "Content-Security-Policy-Header fehlt.", SecurityFindingSeverity::info});
    }

    if (const std::string* frameOptions = header(headers, "x-frame-options")) {
        if (validFrameOptions().count(lowercased(trimBlanks(*frameOptions))) != 0) return;
        // An unknown value such as ALLOWALL is reported when the policy has no frame-ancestors;
        // otherwise the policy settles the matter.
        if (!hasFrameAncestors) {
            into.push_back({"invalid-x-frame-options",
                            withValue("X-Frame-Options steht auf \"", *frameOptions,
                                      "\" \u2014 g\u00fcltig sind nur DENY und SAMEORIGIN."),
                            SecurityFindingSeverity::warning});
        }
    } else if (!hasFrameAncestors) {
        into.push_back({"missing-clickjacking-protection",
                        "Weder X-Frame-Options noch eine frame-ancestors-Direktive in der CSP vorhanden.",
                        SecurityFindingSeverity::warning});
    }
}

// Accepts a comma-separated list as soon as one token is known. In "foo, strict-origin" the first
// token is unknown and the second matches after trimming, so nothing is added. A value without a
// known token, an empty one included, yields a single finding that quotes the whole header.
void SecurityHeaderReport::checkReferrerPolicy(const LowercasedHeaders& headers, std::vector<SecurityFinding>& into) {
    const std::string* value = header(headers, "referrer-policy");
    if (value == nullptr) {
        into.push_back({"missing-referrer-policy", "Referrer-Policy-Header fehlt.", SecurityFindingSeverity::info});
        return;
    }
    const std::string_view text(*value);
    const auto& known = validReferrerPolicies();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (known.count(lowercased(trimBlanks(part))) != 0) return;
    }
    into.push_back({"invalid-referrer-policy",
                    withValue("Referrer-Policy steht auf \"", *value, "\" \u2014 kein bekannter Wert."),
                    SecurityFindingSeverity::info});
}

}  // namespace tessel::parse
