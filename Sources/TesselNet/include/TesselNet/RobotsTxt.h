// robots.txt as data: groups of allow/disallow rules per user agent, crawl delays and sitemap
// addresses, with the questions a crawler asks of them (which groups apply to a product token,
// is a path allowed, which delay applies). Pure values: no state, no input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>

namespace tessel::net {

struct RobotsTxt {
    struct Rule {
        enum class Kind : std::uint8_t { allow = 0, disallow = 1 };
        Kind kind = Kind::allow;
        // Non-empty, exactly as written in the file after trimming ("*" and a final "$" included).
        std::string pattern;

        friend bool operator==(const Rule&, const Rule&) = default;
    };

    struct Group {
        std::vector<std::string> agents;  // lower-cased user-agent values, never empty
        std::vector<Rule> rules;          // file order
        std::optional<double> crawlDelaySeconds;

        friend bool operator==(const Group&, const Group&) = default;
    };

    struct MatchResult {
        bool isAllowed = true;
        // The deciding rule as "Allow: <pattern>" or "Disallow: <pattern>"; absent when no rule
        // decided.
        std::optional<std::string> matchedDirective;

        friend bool operator==(const MatchResult&, const MatchResult&) = default;
    };

    std::vector<Group> groups;                  // file order
    std::vector<core::NormalizedURL> sitemaps;  // file order, duplicates kept

    // No groups and no sitemaps.
    static const RobotsTxt empty;

    // Never fails; lines it does not understand are skipped. Bytes that are not UTF-8 are read
    // as U+FFFD.
    static RobotsTxt parse(std::string_view text);

    // The groups that apply to a product token: the groups with an agent (other than "*") that
    // the lower-cased token begins with, in file order; without such a group, the groups whose
    // agents contain "*".
    std::vector<const Group*> matchingGroups(std::string_view agent) const;

    // Whether one rule pattern matches a path: "*" matches any run of characters, a final "$"
    // anchors the end. Both sides are compared in one percent-encoded form (RFC 9309 section
    // 2.2.2): escapes of unreserved characters decoded ("%41" is "A", "%7E" is "~"), other escapes
    // in upper case, non-ASCII as escaped UTF-8 octets ("/ツ" is "/%E3%83%84"). Otherwise
    // case-sensitive, octet by octet.
    static bool matches(std::string_view pattern, std::string_view path);

    // Of the rules of the applying groups, the matching rule with the longest pattern (in octets
    // of its compared form, "*" and "$" counted) decides; on equal length allow beats disallow; otherwise the
    // earlier rule stays. No matching rule allows. `path` is the URL's path and query exactly as
    // the caller forms it.
    MatchResult evaluate(std::string_view path, std::string_view agent) const;

    // The smallest crawl delay among the applying groups, or absent when none has one.
    std::optional<double> crawlDelaySeconds(std::string_view agent) const;

    friend bool operator==(const RobotsTxt&, const RobotsTxt&) = default;
};

inline const RobotsTxt RobotsTxt::empty{};

// A crawl-delay value: a decimal floating-point number in the C locale (optional sign, digits
// with an optional fraction and exponent, or "inf"/"infinity"), nothing else around it, and
// not below zero. Absent otherwise (units, commas, NaN, negative numbers, hexadecimal).
std::optional<double> parseRobotsCrawlDelay(std::string_view value);

}  // namespace tessel::net
