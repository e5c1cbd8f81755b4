// Reads the cookies a response sets and sums them up over a crawl.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel::parse {

struct SetCookie {
    std::string name;   // never empty
    std::string value;  // trimmed of blanks
    std::optional<std::string> domain;
    std::optional<std::string> path;
    std::optional<std::chrono::system_clock::time_point> expires;
    std::optional<std::int64_t> maxAge;  // seconds; negative values are kept
    bool secure = false;
    bool httpOnly = false;
    std::optional<std::string> sameSite;  // lower case

    // Neither an expiry nor a maximum age.
    bool isSessionCookie() const { return !expires.has_value() && !maxAge.has_value(); }

    bool operator==(const SetCookie&) const = default;
};

struct CookiePageInput {
    std::string url;
    std::vector<SetCookie> cookies;
    bool isSecurePage = false;  // fetched over an encrypted connection

    bool operator==(const CookiePageInput&) const = default;
};

struct CookieOccurrence {
    std::string url;
    std::string cookieName;

    bool operator==(const CookieOccurrence&) const = default;
};

struct CookieSummary {
    std::map<std::string, std::vector<std::string>> pagesByCookieName;
    std::vector<CookieOccurrence> insecureOnHTTPS;
    std::vector<CookieOccurrence> missingSameSite;

    bool operator==(const CookieSummary&) const = default;
};

// Stateless apart from one date reader built on first use and only read afterwards;
// callable from every crawl worker at once.
struct CookieAudit {
    CookieAudit() = delete;

    // The cookies of one response, in header order. The Set-Cookie header is found under
    // any mix of case; when several names differ only in case, the one written in lower
    // case wins, else the smallest name in byte order.
    static std::vector<SetCookie> parse(const std::map<std::string, std::string>& headers);
    static std::vector<SetCookie> parse(const std::unordered_map<std::string, std::string>& headers);

    // Splits a header value into which several Set-Cookie lines were joined with commas.
    static std::vector<std::string> splitCombinedSetCookieHeader(std::string_view value);

    // One Set-Cookie line; none when it holds no usable name and value.
    static std::optional<SetCookie> parseSingle(std::string_view header);

    static CookieSummary summarize(const std::vector<CookiePageInput>& pages);

    // Reads an Expires date of the layout "Wed, 21 Oct 2015 07:28:00 GMT"; none otherwise.
    static std::optional<std::chrono::system_clock::time_point> parseExpires(std::string_view text);
};

}  // namespace tessel::parse
