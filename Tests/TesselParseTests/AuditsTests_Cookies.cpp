/*
 * Checks the way from a raw Set-Cookie header to a site-wide summary. A combined header is first
 * split into single cookies, each piece is parsed into name, value and attributes, and the summary
 * then lists cookies by page and by missing protection. The middle tests fix the rules for one
 * cookie, above all for its two expiry attributes, which decide whether it is a session cookie.
 * The later ones cover how the header is found among differently spelled names and how occurrences
 * are counted.
 */
#include "TesselParse/CookieAudit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tessel::parse;
using Clock = std::chrono::system_clock;

namespace {

// tm counts years from 1900 and months from 0, so October 2015 is stored as 115 and 9. timegm
// reads the fields as UTC; mktime would make the expected values depend on the machine's time
// zone. It also rolls impossible dates over instead of rejecting them, so pass real dates only.
Clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return Clock::from_time_t(timegm(&fields));
}

// The attributes keep their defaults, so comparing a parsed cookie with this one also shows that
// no attribute was set.
SetCookie cookie(std::string name, std::string value) {
    SetCookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

}  // namespace

TEST(CookieAudit, SplitKeepsCommasInsideExpiresDates) {
    // The comma after "Wed" must not split: the text behind it reaches the next comma before any
    // "=". The comma before "b=2" is followed by a name and "=", so a new cookie starts there.
    const auto pieces = CookieAudit::splitCombinedSetCookieHeader(
        "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT, b=2; Path=/");
    ASSERT_EQ(pieces, (std::vector<std::string>{"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "b=2; Path=/"}));

    const auto first = CookieAudit::parseSingle(pieces[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->expires, utc(2015, 10, 21, 7, 28, 0));
    EXPECT_FALSE(first->isSessionCookie());
    const auto second = CookieAudit::parseSingle(pieces[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, "/");
    EXPECT_TRUE(second->isSessionCookie());
}

TEST(CookieAudit, SplitTable) {
    struct Case {
        const char* value;
        std::vector<std::string> pieces;
    };
    // The rows fit one rule: a comma separates only if a name and "=" follow before the next ";"
    // or ",". In " , a=1 ,  ,b=2" the first and third commas separate; the second has only blanks
    // up to the next comma, so it stays in the piece "a=1 ,".
    const std::vector<Case> cases{
        {"", {}},
        {"a=x,y=z", {"a=x", "y=z"}},
        {"a=x, ,b", {"a=x, ,b"}},
        {"a=x,   y=z", {"a=x", "y=z"}},
        {"a=x,=z", {"a=x,=z"}},            // no name before "="
        {"a=x, y;z=1", {"a=x, y;z=1"}},    // ";" comes before "="
        {"a=x,y", {"a=x,y"}},              // no "=" at all
        {" , a=1 ,  ,b=2", {"a=1 ,", "b=2"}},  // the blank first piece is dropped
        {"\u00e4=\u00f6,\u00fc=1", {"\u00e4=\u00f6", "\u00fc=1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CookieAudit::splitCombinedSetCookieHeader(c.value), c.pieces) << c.value;
    }
}

TEST(CookieAudit, NameAndValueRules) {
    // A cookie needs both a name and a value; if either is missing the result is an empty
    // optional, not a cookie with an empty field.
    EXPECT_FALSE(CookieAudit::parseSingle("name="));
    EXPECT_FALSE(CookieAudit::parseSingle("=value"));
    EXPECT_FALSE(CookieAudit::parseSingle("name"));
    EXPECT_FALSE(CookieAudit::parseSingle(""));
    EXPECT_FALSE(CookieAudit::parseSingle(" \t=x"));
    EXPECT_FALSE(CookieAudit::parseSingle("\u00a0 =x; Secure"));  // name only of blanks

    // Leading "=" signs are skipped and the next one separates name from value, so a further "="
    // belongs to the value. This also explains why "=value" fails above: after the skip no
    // separator is left.
    EXPECT_EQ(CookieAudit::parseSingle("==a=b"), cookie("a", "b"));
    EXPECT_EQ(CookieAudit::parseSingle("a==b"), cookie("a", "=b"));
    EXPECT_EQ(CookieAudit::parseSingle("  a \t=  b c  ;"), cookie("a", "b c"));
}

TEST(CookieAudit, Attributes) {
    const auto c = CookieAudit::parseSingle("id=5; Secure; HttpOnly; SameSite=Lax; Domain=.shop.test; Path=/a");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->secure);
    EXPECT_TRUE(c->httpOnly);
    EXPECT_EQ(c->sameSite, "lax");
    EXPECT_EQ(c->domain, ".shop.test");
    EXPECT_EQ(c->path, "/a");

    // A bare attribute and one with an empty value both count as not given.
    EXPECT_EQ(CookieAudit::parseSingle("id=5; SameSite")->sameSite, std::nullopt);
    EXPECT_EQ(CookieAudit::parseSingle("id=5; SameSite=")->sameSite, std::nullopt);
    EXPECT_EQ(CookieAudit::parseSingle("id=5; samesite=STRICT")->sameSite, "strict");
    // Secure is a flag: its presence counts and the value "no" is ignored.
    EXPECT_TRUE(CookieAudit::parseSingle("id=5; SECURE=no")->secure);
    EXPECT_EQ(CookieAudit::parseSingle("id=5; ===; ; Path=/x")->path, "/x");
    // The last occurrence decides, even when it has no value: the bare Path removes the "/x" set
    // before it.
    EXPECT_EQ(CookieAudit::parseSingle("id=5; Path=/x; Path")->path, std::nullopt);
    EXPECT_EQ(CookieAudit::parseSingle("id=5; Domain=a.test; Domain=b.test")->domain, "b.test");
    EXPECT_EQ(CookieAudit::parseSingle("id=5; Unknown=1"), cookie("id", "5"));
}

TEST(CookieAudit, MaxAge) {
    struct Case {
        const char* line;
        std::optional<std::int64_t> maxAge;
        bool session;
    };
    // Any number that can be read makes the cookie persistent, even -1. One above the 64-bit
    // maximum is dropped rather than clamped, while the minimum still fits. In the last row the
    // unreadable second Max-Age also removes the 60 read before it.
    const Case cases[] = {
        {"id=5; Max-Age=abc", std::nullopt, true},
        {"id=5; Max-Age=-1", -1, false},
        {"id=5; Max-Age=+60", 60, false},
        {"id=5; max-age= 60 ", 60, false},
        {"id=5; Max-Age=", std::nullopt, true},
        {"id=5; Max-Age=1.5", std::nullopt, true},
        {"id=5; Max-Age=9223372036854775808", std::nullopt, true},
        {"id=5; Max-Age=-9223372036854775808", INT64_MIN, false},
        {"id=5; Max-Age=60; Max-Age=x", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto parsed = CookieAudit::parseSingle(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->maxAge, c.maxAge) << c.line;
        EXPECT_EQ(parsed->isSessionCookie(), c.session) << c.line;
    }
}

TEST(CookieAudit, ExpiresLayouts) {
    struct Case {
        const char* text;
        std::optional<Clock::time_point> expected;
    };
    // Zones are converted to UTC: 07:28 at GMT+01:00 is 06:28, and 07:28 PST, eight hours behind,
    // is 15:28. Only the layout with a short weekday, blanks between the date parts, a four-digit
    // year and a zone is read. Impossible dates such as 30 February, the hour 24 and trailing text
    // give no date instead of being rolled over.
    const std::vector<Case> cases{
        {"Wed, 21 Oct 2015 07:28:00 GMT", utc(2015, 10, 21, 7, 28, 0)},
        {"wed, 21 oct 2015 07:28:00 gmt", utc(2015, 10, 21, 7, 28, 0)},
        {"Thu, 01 Jan 1970 00:00:00 GMT", utc(1970, 1, 1, 0, 0, 0)},
        {"Sat, 29 Feb 2020 23:59:59 GMT", utc(2020, 2, 29, 23, 59, 59)},
        {"Wed, 21 Oct 2015 07:28:00 GMT+01:00", utc(2015, 10, 21, 6, 28, 0)},
        {"Wed, 21 Oct 2015 07:28:00 PST", utc(2015, 10, 21, 15, 28, 0)},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", std::nullopt},
        {"Wed Oct 21 07:28:00 2015", std::nullopt},
        {"Wed, 21-Oct-2015 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 15 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
        {"Wed, 30 Feb 2015 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CookieAudit::parseExpires(c.text), c.expected) << c.text;
    }
}

TEST(CookieAudit, ExpiresBeyondTheClockRangeTakesItsNearestEnd) {
    // The clock holds about 1678 to 2262; dates outside keep their side of now.
    const auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
    const auto earliest = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min());
    struct Case {
        const char* text;
        Clock::time_point expected;
    };
    // The rows at 23:47:16 and 00:12:44 are the last whole seconds that fit, so one second before
    // 00:12:44 already takes the end value. The offsets push two dates past the years 9999 and
    // 0001, which must not disturb the result.
    const std::vector<Case> cases{
        {"Fri, 31 Dec 9999 23:59:59 GMT", latest},
        {"Fri, 31 Dec 9999 23:59:59 GMT-12:00", latest},
        {"Fri, 11 Apr 2262 23:47:16 GMT", utc(2262, 4, 11, 23, 47, 16)},
        {"Sat, 12 Apr 2262 00:00:00 GMT", latest},
        {"Tue, 21 Sep 1677 00:12:44 GMT", utc(1677, 9, 21, 0, 12, 44)},
        {"Tue, 21 Sep 1677 00:12:43 GMT", earliest},
        {"Mon, 01 Jan 1007 00:00:00 GMT", earliest},
        {"Mon, 01 Jan 0001 00:00:00 GMT+14:00", earliest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CookieAudit::parseExpires(c.text), c.expected) << c.text;
    }
    const auto future = CookieAudit::parseSingle("id=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT");
    ASSERT_TRUE(future);
    EXPECT_FALSE(future->isSessionCookie());
    // Clamping has to keep a far future date in the future; a wrapped value could make the cookie
    // look expired.
    EXPECT_GT(*future->expires, Clock::now());
    const auto past = CookieAudit::parseSingle("id=1; Expires=Mon, 01 Jan 1007 00:00:00 GMT");
    ASSERT_TRUE(past);
    EXPECT_LT(*past->expires, Clock::now());
}

TEST(CookieAudit, TrailingExpiresWithoutValueClearsTheExpiry) {
    const auto c = CookieAudit::parseSingle("id=5; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Expires");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->expires, std::nullopt);
    EXPECT_TRUE(c->isSessionCookie());

    // An unreadable date costs only the attribute, not the cookie.
    const auto other = CookieAudit::parseSingle("id=5; Expires=Wednesday, 21-Oct-15 07:28:00 GMT");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->expires, std::nullopt);
}

TEST(CookieAudit, ParseFindsTheHeaderUnderAnyCase) {
    for (const char* name : {"set-cookie", "Set-Cookie", "SET-COOKIE", "sEt-CoOkIe"}) {
        const std::map<std::string, std::string> headers{{name, "a=1, b=2; Secure"}, {"content-type", "text/html"}};
        const auto cookies = CookieAudit::parse(headers);
        ASSERT_EQ(cookies.size(), 2u) << name;
        EXPECT_EQ(cookies[0].name, "a");
        EXPECT_EQ(cookies[1].name, "b");
        EXPECT_TRUE(cookies[1].secure);
    }
    EXPECT_TRUE(CookieAudit::parse(std::map<std::string, std::string>{}).empty());
    // The header is found here, but none of its content has both a name and a value.
    EXPECT_TRUE(CookieAudit::parse(std::map<std::string, std::string>{{"set-cookie", "=; name; =x"}}).empty());
}

TEST(CookieAudit, CaseVariantsOfTheHeaderPreferTheLowerCaseName) {
    const std::map<std::string, std::string> ordered{
        {"SET-COOKIE", "upper=1"}, {"Set-Cookie", "mixed=1"}, {"set-cookie", "lower=1"}};
    // A hash map has no fixed order, so the choice between the spellings must depend on the names
    // and not on which one is visited first.
    const std::unordered_map<std::string, std::string> unordered(ordered.begin(), ordered.end());
    ASSERT_EQ(CookieAudit::parse(ordered).size(), 1u);
    EXPECT_EQ(CookieAudit::parse(ordered)[0].name, "lower");
    EXPECT_EQ(CookieAudit::parse(unordered), CookieAudit::parse(ordered));

    const std::unordered_map<std::string, std::string> noLower{{"Set-Cookie", "mixed=1"}, {"SET-COOKIE", "upper=1"}};
    EXPECT_EQ(CookieAudit::parse(noLower)[0].name, "upper");  // "SET-COOKIE" < "Set-Cookie" in byte order
}

TEST(CookieAudit, NamesThatLowerCaseToTheHeaderCountAsIt) {
    // The Kelvin sign lower-cases to an ASCII "k"; other non-ASCII names and near misses do not match.
    struct Case {
        std::map<std::string, std::string> headers;
        std::vector<std::string> names;
    };
    // The Kelvin spelling is used only in the first row, where it stands alone. "SET-COOKIE" beats
    // it because "E" sorts before "e", and the exact lower-case name wins in any case.
    const Case cases[] = {
        {{{"Set-Coo\u212Aie", "kelvin=1"}}, {"kelvin"}},
        {{{"Set-Coo\u212Aie", "kelvin=1"}, {"SET-COOKIE", "upper=1"}}, {"upper"}},
        {{{"Set-Coo\u212Aie", "kelvin=1"}, {"set-cookie", "lower=1"}}, {"lower"}},
        {{{"Set-Cookie\u00E9", "accent=1"}, {"set-cookie2", "two=1"}, {"set-cooki", "short=1"}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const SetCookie& cookie : CookieAudit::parse(c.headers)) names.push_back(cookie.name);
        EXPECT_EQ(names, c.names) << c.headers.begin()->first;
    }
}

TEST(CookieAudit, Summary) {
    // This cookie lacks both Secure and SameSite, while the other has both and so may appear only
    // in the list of pages by name.
    SetCookie bare = cookie("sid", "1");
    SetCookie strict = cookie("pref", "x");
    strict.secure = true;
    strict.sameSite = "strict";

    EXPECT_EQ(CookieAudit::summarize({}), CookieSummary{});

    const CookieSummary summary = CookieAudit::summarize({
        {"https://a.test/", {bare, strict}, true},
        {"http://a.test/x", {bare}, false},
        {"https://a.test/y", {bare, bare}, true},
    });
    // Pages stay in input order and repeats are kept: the page ending in /y sets "sid" twice and
    // is listed twice.
    const std::map<std::string, std::vector<std::string>> pages{
        {"sid", {"https://a.test/", "http://a.test/x", "https://a.test/y", "https://a.test/y"}},
        {"pref", {"https://a.test/"}}};
    EXPECT_EQ(summary.pagesByCookieName, pages);
    // The http page is absent although its cookie is not Secure, since this list covers HTTPS
    // pages only. The SameSite list below makes no such difference.
    EXPECT_EQ(summary.insecureOnHTTPS, (std::vector<CookieOccurrence>{{"https://a.test/", "sid"},
                                                                      {"https://a.test/y", "sid"},
                                                                      {"https://a.test/y", "sid"}}));
    EXPECT_EQ(summary.missingSameSite,
              (std::vector<CookieOccurrence>{{"https://a.test/", "sid"},
                                             {"http://a.test/x", "sid"},
                                             {"https://a.test/y", "sid"},
                                             {"https://a.test/y", "sid"}}));
}

TEST(CookieAudit, SecurePageWithOneBareCookieAppearsOnceInEachPart) {
    const CookieSummary summary = CookieAudit::summarize({{"https://a.test/", {cookie("id", "1")}, true}});
    EXPECT_EQ(summary.pagesByCookieName.at("id"), std::vector<std::string>{"https://a.test/"});
    EXPECT_EQ(summary.insecureOnHTTPS, (std::vector<CookieOccurrence>{{"https://a.test/", "id"}}));
    EXPECT_EQ(summary.missingSameSite, (std::vector<CookieOccurrence>{{"https://a.test/", "id"}}));
}
