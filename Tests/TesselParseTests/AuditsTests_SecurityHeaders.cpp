/*
 * Pins down which findings SecurityHeaderReport::evaluate gives for a map of HTTP response
 * headers, down to code, message, severity and order. Many cases take the good set from
 * secureHeaders(), change one or two entries and compare what comes back; since the untouched
 * headers give no findings, a result can be traced to the changed value. Where only the kind and
 * sequence of findings matter, codes() reduces them to their code strings. The German messages are
 * compared literally, so rewording one in the report breaks these tests.
 */
#include "TesselParse/SecurityHeaderReport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tessel::parse;

namespace {

using Headers = std::map<std::string, std::string>;

// Order is kept, so comparing the result with a vector also checks the sequence of the findings,
// not just which ones occur.
std::vector<std::string> codes(const std::vector<SecurityFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}

// A full set of good headers; each case below changes one of them.
Headers secureHeaders() {
    // The keys are in lower case and a test that replaces a value must use the same spelling:
    // std::map treats "X-Frame-Options" and "x-frame-options" as two keys, so another spelling
    // would add an entry beside the good one.
    return {{"strict-transport-security", "max-age=31536000"},
            {"x-content-type-options", "nosniff"},
            {"content-security-policy", "default-src 'self'"},
            {"x-frame-options", "DENY"},
            {"referrer-policy", "no-referrer"}};
}

}  // namespace

// Framing can be satisfied by either of two headers, yet their absence gives one finding, not two.
// A missing CSP or Referrer-Policy is rated info, the other three gaps warning.
TEST(SecurityHeaderReport, EmptyMapGivesFiveFindingsWithExactMessages) {
    const auto findings = SecurityHeaderReport::evaluate(Headers{});
    const std::vector<SecurityFinding> expected{
        {"missing-hsts", "Strict-Transport-Security-Header fehlt.", SecurityFindingSeverity::warning},
        {"missing-x-content-type-options", "X-Content-Type-Options-Header fehlt (sollte \"nosniff\" sein).",
         SecurityFindingSeverity::warning},
        {"missing-csp", "Content-Security-Policy-Header fehlt.", SecurityFindingSeverity::info},
        {"missing-clickjacking-protection",
         "Weder X-Frame-Options noch eine frame-ancestors-Direktive in der CSP vorhanden.",
         SecurityFindingSeverity::warning},
        {"missing-referrer-policy", "Referrer-Policy-Header fehlt.", SecurityFindingSeverity::info},
    };
    EXPECT_EQ(findings, expected);
}

TEST(SecurityHeaderReport, GoodHeadersGiveNothing) {
    EXPECT_TRUE(SecurityHeaderReport::evaluate(secureHeaders()).empty());
}

TEST(SecurityHeaderReport, HeaderNamesInAnyCaseAreFound) {
    // X-Frame-Options is absent here; the frame-ancestors directive in the CSP covers framing, so
    // the result can still be empty.
    const Headers headers{{"Strict-Transport-Security", "max-age=600"},
                          {"X-CONTENT-TYPE-OPTIONS", "nosniff"},
                          {"Content-Security-Policy", "frame-ancestors 'none'"},
                          {"Referrer-Policy", "origin"}};
    EXPECT_TRUE(SecurityHeaderReport::evaluate(headers).empty());

    // The same entries in a hash map show that evaluate accepts other map types and does not need
    // sorted keys.
    const std::unordered_map<std::string, std::string> unordered(headers.begin(), headers.end());
    EXPECT_TRUE(SecurityHeaderReport::evaluate(unordered).empty());
}

// A header that is present passes only with a max-age above zero. A missing directive, a negative
// or quoted number, text, and a value too large for 64 bits (twenty nines) share one code with a
// plain zero, so "hsts-max-age-zero" means "no usable positive max-age".
TEST(SecurityHeaderReport, HSTSValues) {
    struct Case {
        const char* value;
        bool flagged;
    };
    const Case cases[] = {
        {"max-age=600; includeSubDomains", false},
        {"includeSubDomains; max-age=1", false},
        {" max-age = 600 ", false},
        {"MAX-AGE=+60", false},
        {"max-age=0", true},
        {"max-age=-5", true},
        {"includeSubDomains", true},
        {"max-age=\"600\"", true},
        {"max-age=abc; max-age=10", true},
        {"max-age=", true},
        {"", true},
        {"max-age=99999999999999999999", true},
    };
    for (const auto& c : cases) {
        Headers headers = secureHeaders();
        headers["strict-transport-security"] = c.value;
        const auto found = codes(SecurityHeaderReport::evaluate(headers));
        if (c.flagged) {
            // Exactly one code is expected, because the other four headers keep their good values.
            EXPECT_EQ(found, std::vector<std::string>{"hsts-max-age-zero"}) << c.value;
        } else {
            EXPECT_TRUE(found.empty()) << c.value;
        }
    }
}

// The method returns the parsed number without judging it: -3 comes back as -3, and it is evaluate
// that flags values below one. std::nullopt stands for "no readable value". A first max-age with
// unreadable text ends the search, so "abc" hides the later 10, and extra "=" signs are ignored in
// front but not between two values.
TEST(SecurityHeaderReport, MaxAgeValueReadsOnlyTheFirstDirective) {
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("max-age=600"), 600);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("==max-age=600"), 600);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue(";;max-age=7;"), 7);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("max-age=1=2"), std::nullopt);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("max-age=abc; max-age=10"), std::nullopt);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("max-age=; max-age=10"), 10);  // empty value is passed over
    // White space beyond ASCII is trimmed too: a no-break space before the name and an ideographic
    // space before the number.
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("\u00a0max-age\t=\u3000-3"), -3);
    EXPECT_EQ(SecurityHeaderReport::maxAgeValue("preload"), std::nullopt);
}

// The value is compared trimmed and without regard to case, but as a whole: a comma-separated list
// is refused even if its parts are all "nosniff".
TEST(SecurityHeaderReport, ContentTypeOptions) {
    Headers headers = secureHeaders();
    headers["x-content-type-options"] = " \tNoSniff\u00a0";
    EXPECT_TRUE(SecurityHeaderReport::evaluate(headers).empty());

    headers["x-content-type-options"] = "nosniff, nosniff";
    const std::vector<SecurityFinding> expected{
        {"invalid-x-content-type-options",
         "X-Content-Type-Options steht auf \"nosniff, nosniff\" statt \"nosniff\".", SecurityFindingSeverity::warning}};
    EXPECT_EQ(SecurityHeaderReport::evaluate(headers), expected);
}

// A frame-ancestors directive settles framing by itself: the same ALLOW-FROM value is invalid
// without a CSP and goes unreported with "Frame-Ancestors 'self'". Without the directive,
// X-Frame-Options must be DENY or SAMEORIGIN. In the table, std::nullopt means that the header is
// not sent.
TEST(SecurityHeaderReport, FramingWithAndWithoutFrameAncestors) {
    struct Case {
        std::optional<std::string> csp;
        std::optional<std::string> frameOptions;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, "ALLOW-FROM https://a.test", {"missing-csp", "invalid-x-frame-options"}},
        {"default-src 'self'; Frame-Ancestors 'self'", "ALLOW-FROM https://a.test", {}},
        {"frame-ancestors 'none'", std::nullopt, {}},
        {std::nullopt, "SAMEORIGIN", {"missing-csp"}},
        {"default-src 'self'", " sameorigin ", {}},
        {"default-src 'self'", "", {"invalid-x-frame-options"}},
        {"default-src 'self'", std::nullopt, {"missing-clickjacking-protection"}},
        {std::nullopt, std::nullopt, {"missing-csp", "missing-clickjacking-protection"}},
    };
    for (const auto& c : cases) {
        Headers headers = secureHeaders();
        // The good entries must go first. The new ones are stored under mixed-case keys and would
        // otherwise stand next to the lower-case ones, leaving two candidates for one header.
        headers.erase("content-security-policy");
        headers.erase("x-frame-options");
        if (c.csp) headers["Content-Security-Policy"] = *c.csp;
        if (c.frameOptions) headers["X-Frame-Options"] = *c.frameOptions;
        EXPECT_EQ(codes(SecurityHeaderReport::evaluate(headers)), c.expected)
            << c.csp.value_or("<none>") << " / " << c.frameOptions.value_or("<none>");
    }
}

TEST(SecurityHeaderReport, InvalidFrameOptionsMessageQuotesTheRawValue) {
    Headers headers = secureHeaders();
    headers["x-frame-options"] = " Allow-From x ";
    // This policy has no frame-ancestors, so the X-Frame-Options value is actually judged.
    headers["content-security-policy"] = "default-src 'self'";
    const auto findings = SecurityHeaderReport::evaluate(headers);
    ASSERT_EQ(findings.size(), 1u);
    // The message shows the value with its outer blanks, although blanks are ignored when the
    // value is judged. The escapes are the UTF-8 bytes of a dash and of the "ü" in "gültig".
    EXPECT_EQ(findings[0].message,
              "X-Frame-Options steht auf \" Allow-From x \" \xE2\x80\x94 g\xC3\xBCltig sind nur DENY und SAMEORIGIN.");
    EXPECT_EQ(findings[0].severity, SecurityFindingSeverity::warning);
}

// The value is read as a comma-separated list in which one known policy is enough, so "foo,
// strict-origin-when-cross-origin" passes. Empty items are skipped, and a blank does not separate
// items: "no-referrer no-referrer" is a single unknown word.
TEST(SecurityHeaderReport, ReferrerPolicyValues) {
    struct Case {
        const char* value;
        bool valid;
    };
    const Case cases[] = {
        {"foo, strict-origin-when-cross-origin", true},
        {" Same-Origin ", true},
        {",,unsafe-url,", true},
        {"foo", false},
        {"", false},
        {",,,", false},
        {"no-referrer no-referrer", false},
    };
    for (const auto& c : cases) {
        Headers headers = secureHeaders();
        headers["referrer-policy"] = c.value;
        const auto findings = SecurityHeaderReport::evaluate(headers);
        if (c.valid) {
            EXPECT_TRUE(findings.empty()) << c.value;
        } else {
            const std::vector<SecurityFinding> expected{
                {"invalid-referrer-policy",
                 std::string("Referrer-Policy steht auf \"") + c.value + "\" \xE2\x80\x94 kein bekannter Wert.",
                 SecurityFindingSeverity::info}};
            EXPECT_EQ(findings, expected) << c.value;
        }
    }
}

// The order comes from the report, not from the map, where "referrer-policy" sorts first but is
// reported last. The missing CSP supplies the fifth finding.
TEST(SecurityHeaderReport, AtMostFiveFindingsInFixedOrder) {
    const Headers headers{{"strict-transport-security", "max-age=0"},
                          {"x-content-type-options", "sniff"},
                          {"x-frame-options", "allow"},
                          {"referrer-policy", "bogus"}};
    EXPECT_EQ(codes(SecurityHeaderReport::evaluate(headers)),
              (std::vector<std::string>{"hsts-max-age-zero", "invalid-x-content-type-options", "missing-csp",
                                        "invalid-x-frame-options", "invalid-referrer-policy"}));
}

TEST(SecurityHeaderReport, NamesDifferingOnlyInCaseResolveTheSameWayForEveryMapKind) {
    const std::map<std::string, std::string> ordered{{"Referrer-Policy", "bogus"}, {"referrer-policy", "origin"},
                                                     {"REFERRER-POLICY", "bogus"}};
    const std::unordered_map<std::string, std::string> unordered(ordered.begin(), ordered.end());
    // A referrer-policy finding would come after the framing one, so framing in last place proves
    // that the valid "origin" was chosen over both "bogus" entries. The next check repeats this
    // with a hash map, whose iteration order is unspecified; the choice must therefore not depend
    // on the order of visiting.
    EXPECT_EQ(codes(SecurityHeaderReport::evaluate(ordered)).back(), "missing-clickjacking-protection");
    EXPECT_EQ(SecurityHeaderReport::evaluate(ordered), SecurityHeaderReport::evaluate(unordered));
}

TEST(SecurityHeaderReport, ValueSets) {
    // The sets hold lower-case words, so a header value has to be lowered before it is looked up.
    EXPECT_EQ(SecurityHeaderReport::validFrameOptions(), (std::set<std::string>{"deny", "sameorigin"}));
    EXPECT_EQ(SecurityHeaderReport::validReferrerPolicies().size(), 8u);
    EXPECT_EQ(allSecurityFindingSeverities.front(), SecurityFindingSeverity::info);
    EXPECT_EQ(allSecurityFindingSeverities.back(), SecurityFindingSeverity::critical);
}
