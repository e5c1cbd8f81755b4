/*
 * Checks how robots.txt text is read and how the result answers questions about a path. Parsing
 * tests feed text to RobotsTxt::parse and compare its groups and sitemaps with values built by
 * hand. Matching tests start from a pattern or an agent token: matchingGroups picks the groups
 * that apply, evaluate lets their rules compete and reports the verdict with the text of the
 * deciding rule, and crawlDelaySeconds uses the same choice of groups. Most tests loop over a
 * table of cases, and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <TesselNet/RobotsTxt.h>

using tessel::net::parseRobotsCrawlDelay;
using tessel::net::RobotsTxt;
using Kind = RobotsTxt::Rule::Kind;

namespace {

RobotsTxt::Rule allow(std::string p) { return {Kind::allow, std::move(p)}; }
RobotsTxt::Rule disallow(std::string p) { return {Kind::disallow, std::move(p)}; }

// Compares sitemaps by their final text, so the expectations cover normalised spelling, order and
// repeats.
std::vector<std::string> sitemapTexts(const RobotsTxt& robots) {
    std::vector<std::string> out;
    for (const auto& url : robots.sitemaps) out.push_back(url.absoluteString());
    return out;
}

}  // namespace

// The line-feed form is checked in detail first and then serves as the reference for the other
// spellings.
TEST(RobotsTxtParse, ByteOrderMarkAndCarriageReturnsParseLikePlainLines) {
    const std::string plain =
        "User-agent: *\nDisallow: /private\nAllow: /private/open\nCrawl-delay: 2\n\nSitemap: https://shop.test/sitemap.xml\n";
    // These three bytes are the UTF-8 byte order mark. If the parser kept them, they would stick
    // to the first field name, the User-agent line would go unrecognised and the group would be
    // lost.
    std::string cr = "\xEF\xBB\xBF" + plain;
    // A lone carriage return has to end a line by itself. The mark contains no line feed byte, so
    // the replacement leaves it intact.
    for (char& c : cr) {
        if (c == '\n') c = '\r';
    }
    std::string crlf;
    for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    const RobotsTxt expected = RobotsTxt::parse(plain);
    // Stops the test here if the count is wrong, because the next check indexes the first group.
    ASSERT_EQ(expected.groups.size(), 1u);
    EXPECT_EQ(expected.groups[0],
              (RobotsTxt::Group{{"*"}, {disallow("/private"), allow("/private/open")}, 2.0}));
    EXPECT_EQ(sitemapTexts(expected), std::vector<std::string>{"https://shop.test/sitemap.xml"});
    EXPECT_EQ(RobotsTxt::parse(cr), expected);
    EXPECT_EQ(RobotsTxt::parse(crlf), expected);
    EXPECT_EQ(RobotsTxt::parse("\xEF\xBB\xBF" + crlf), expected);
}

// Agent lines gather into one group until a Disallow, Allow or Crawl-delay line follows, and the
// next agent line then opens a new group. That holds even when the value is empty or invalid: in
// "User-agent: A, Disallow:, User-agent: B, Disallow: /b", skipping the empty line entirely would
// merge A with B and block /b for A too.
TEST(RobotsTxtParse, Grouping) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<RobotsTxt::Group> groups;
    };
    // Two rows are worth tracing. For the delays -1, 7, 1.5 and soon, the first is dropped, 7 is
    // stored, 1.5 replaces it and the last leaves 1.5 in place. With an empty User-agent value no
    // group is open yet, so the following /x is dropped just like a rule that stands before the
    // first agent.
    const std::vector<Case> cases = {
        {"consecutive agents form one group",
         "User-agent: A\nUser-agent: B\nDisallow: /x\n",
         {{{"a", "b"}, {disallow("/x")}, std::nullopt}}},
        {"empty lines and comments do not end a group",
         "User-agent: A\n\n# note\nUser-agent: B\n\nDisallow: /x\n\nAllow: /y\n",
         {{{"a", "b"}, {disallow("/x"), allow("/y")}, std::nullopt}}},
        {"an agent line after a rule opens a new group",
         "User-agent: A\nDisallow: /x\nUser-agent: B\nDisallow: /y\n",
         {{{"a"}, {disallow("/x")}, std::nullopt}, {{"b"}, {disallow("/y")}, std::nullopt}}},
        {"rules before the first agent are ignored",
         "Disallow: /early\nCrawl-delay: 4\nUser-agent: *\nDisallow: /x\n",
         {{{"*"}, {disallow("/x")}, std::nullopt}}},
        {"an empty value ends agent collection without adding a rule",
         "User-agent: A\nDisallow:\nUser-agent: B\nDisallow: /b\n",
         {{{"a"}, {}, std::nullopt}, {{"b"}, {disallow("/b")}, std::nullopt}}},
        {"a value cut to nothing by # ends agent collection",
         "User-agent: A\nDisallow: # all fine\nUser-agent: B\nAllow: /b # open\n",
         {{{"a"}, {}, std::nullopt}, {{"b"}, {allow("/b")}, std::nullopt}}},
        {"a crawl-delay with a unit is ignored but ends agent collection",
         "User-agent: A\nCrawl-delay: 5s\nUser-agent: B\nCrawl-delay: 3\n",
         {{{"a"}, {}, std::nullopt}, {{"b"}, {}, 3.0}}},
        {"a negative crawl-delay is ignored, a later valid one replaces an earlier",
         "User-agent: A\nCrawl-delay: -1\nCrawl-delay: 7\nCrawl-delay: 1.5\nCrawl-delay: soon\n",
         {{{"a"}, {}, 1.5}}},
        {"field names are case-insensitive, values keep their case, agents are lower-cased",
         "USER-AGENT: PelMora\nDISALLOW: /Admin\n  allow  :  /Admin/Pub  \n",
         {{{"pelmora"}, {disallow("/Admin"), allow("/Admin/Pub")}, std::nullopt}}},
        {"unknown fields, lines without colon and empty fields change nothing",
         "User-agent: A\nHost: shop.test\nnonsense line\n: /x\nNoindex: /y\nDisallow: /z\n",
         {{{"a"}, {disallow("/z")}, std::nullopt}}},
        {"values may hold further colons",
         "User-agent: A\nDisallow: /a:b:c\n",
         {{{"a"}, {disallow("/a:b:c")}, std::nullopt}}},
        {"a group with agents only",
         "User-agent: A\nUser-agent: B\n",
         {{{"a", "b"}, {}, std::nullopt}}},
        {"an empty user-agent value adds no agent",
         "User-agent:\nDisallow: /x\nUser-agent: A\nDisallow: /y\n",
         {{{"a"}, {disallow("/y")}, std::nullopt}}},
        {"tabs and Unicode space separators are trimmed",
         "User-agent:\t*\u00A0\nDisallow:\u3000/x\t\n",
         {{{"*"}, {disallow("/x")}, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RobotsTxt::parse(c.text).groups, c.groups);
    }
}

// Sitemap lines belong to no group, so they count before the first agent and between rules alike.
// The first URL shows the normalising: scheme and host become lower case and the utm_source
// parameter goes. Relative, ftp and empty values are dropped, while a repeated URL is kept twice
// in file order.
TEST(RobotsTxtParse, SitemapsCountAnywhereAndAreNormalised) {
    const RobotsTxt robots = RobotsTxt::parse(
        "Sitemap: HTTPS://Shop.Test/a.xml?utm_source=x\n"
        "User-agent: *\nDisallow: /x\n"
        "sitemap: https://shop.test/b.xml\n"
        "Sitemap: /relative.xml\n"
        "Sitemap: ftp://shop.test/c.xml\n"
        "Sitemap:\n"
        "Sitemap: https://shop.test/b.xml\n"
        "Disallow: /y\n");
    EXPECT_EQ(sitemapTexts(robots),
              (std::vector<std::string>{"https://shop.test/a.xml", "https://shop.test/b.xml", "https://shop.test/b.xml"}));
    // The sitemap lines did not split the group.
    ASSERT_EQ(robots.groups.size(), 1u);
    EXPECT_EQ(robots.groups[0].rules, (std::vector<RobotsTxt::Rule>{disallow("/x"), disallow("/y")}));
}

TEST(RobotsTxtParse, EmptyAndJunkInputsGiveEmpty) {
    EXPECT_EQ(RobotsTxt::parse(""), RobotsTxt::empty);
    EXPECT_EQ(RobotsTxt::parse("\xEF\xBB\xBF"), RobotsTxt::empty);
    EXPECT_EQ(RobotsTxt::parse("\n\r\n\r"), RobotsTxt::empty);
    // An HTML error page served in place of robots.txt has no usable field line here, so it yields
    // no groups and therefore no restrictions.
    EXPECT_EQ(RobotsTxt::parse("<html><body>Not found</body></html>"), RobotsTxt::empty);
    // Bytes that are no UTF-8 are read as U+FFFD and do not stop the parse.
    const RobotsTxt robots = RobotsTxt::parse(std::string("User-agent: *\nDisallow: /\xFF\xFE\nAllow: /ok\n"));
    ASSERT_EQ(robots.groups.size(), 1u);
    // Each bad byte becomes its own replacement character, and the line break after them still
    // counts, so the Allow line survives.
    EXPECT_EQ(robots.groups[0].rules, (std::vector<RobotsTxt::Rule>{disallow("/\uFFFD\uFFFD"), allow("/ok")}));
}

// The whole value must be one decimal number or a spelling of infinity; leftovers such as the s in
// 5s reject it. A plain strtod call would not do, since it also takes 0x10 and nan and stops
// quietly at trailing text. Out-of-range exponents are not errors: 1e400 gives infinity and 1e-400
// gives zero.
TEST(RobotsTxtParse, CrawlDelayNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"1.5", 1.5},      {"0", 0.0},         {"+2", 2.0},       {".5", 0.5},         {"5.", 5.0},
        {"1e3", 1000.0},   {"2E-1", 0.2},      {"0.0004", 0.0004}, {"-0", 0.0},        {"inf", inf},
        {"Infinity", inf}, {"1e400", inf},     {"1e-400", 0.0},   {"-1", std::nullopt}, {"-inf", std::nullopt},
        {"nan", std::nullopt}, {"5s", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt}, {"e3", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
        {"1 5", std::nullopt}, {"++1", std::nullopt}, {"INF", inf}, {"iNfInItY", inf}, {"+Inf", inf},
        {"-INFINITY", std::nullopt}, {"infinit", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parseRobotsCrawlDelay(c.value);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        if (parsed) {
            // The comparison is exact, so 2E-1 has to round to the same double as the literal 0.2.
            EXPECT_EQ(*parsed, *c.seconds);
            // Negative zero compares equal to zero, so only the sign bit reveals whether "-0" came
            // back as plain zero.
            EXPECT_FALSE(std::signbit(*parsed));
        }
    }
}

// A pattern is anchored at the start of the path and matches as a prefix unless it ends in $. A
// star covers any run of bytes, including none. For "/a*b*c$" against "/abcbc", the first c leaves
// "bc" behind, so the matcher must let a star stretch on to the last c instead of failing there.
TEST(RobotsTxtMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"/", "/anything", true},
        {"/fish", "/fish", true},
        {"/fish", "/fish.html", true},
        {"/fish", "/fish/salmon", true},
        {"/fish", "/Fish", false},        // case-sensitive
        {"/fish", "/catfish", false},
        {"/fish*", "/fish", true},        // /fish* matches what /fish matches
        {"/fish*", "/fish.html", true},
        {"/fish*", "/Fish", false},
        {"/*.pdf$", "/a/b.pdf", true},
        {"/*.pdf$", "/a/b.pdf?x=1", false},
        {"/*.pdf$", "/a/b.PDF", false},
        {"/*.pdf", "/a/b.pdf?x=1", true},
        {"/p$", "/p", true},
        {"/p$", "/p/", false},
        {"$", "", true},
        {"$", "/", false},
        {"*", "/x", true},
        {"/a*b*c", "/a-x-b-y-c-z", true},
        {"/a*b*c", "/a-c-b", false},
        {"/a*b*c$", "/abcbc", true},
        {"/a**c", "/ac", true},
        {"/a*$", "/a/anything", true},
        {"/%41", "/A", true},             // an escaped unreserved character is the character
        {"/%41", "/%41", true},
        {"/*?q=", "/list?q=shoes", true},
        {"", "/", false},                 // an empty pattern matches nothing
        {"/\u00FC", "/\u00FC/x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.path);
        EXPECT_EQ(RobotsTxt::matches(c.pattern, c.path), c.matches);
    }
}

// Pattern and path are compared in one common spelling: hex digits ignore case, raw non-ASCII text
// equals its UTF-8 escapes (ツ is E3 83 84), and escaped unreserved characters equal the plain
// ones. Escapes of / and * must stay escapes. Decoding %2A would turn "/a%2A" into a wildcard that
// catches "/abc", and decoding %2F would let "/a%2Fb" cover "/a/b".
TEST(RobotsTxtMatch, PercentEncodingIsEquivalentOnBothSides) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"raw rule, escaped path", "/ツ", "/%E3%83%84", true},
        {"escaped rule, raw path", "/%E3%83%84", "/ツ", true},
        {"lower-case rule, upper-case path", "/%e3%83%84", "/%E3%83%84", true},
        {"upper-case rule, lower-case path", "/%E3%83%84", "/%e3%83%84", true},
        {"raw rule, lower-case path", "/ツ/x", "/%e3%83%84/x/y", true},
        {"escaped tilde rule, plain path", "/%7Euser/", "/~user/page", true},
        {"plain tilde rule, escaped path", "/~user/", "/%7euser/page", true},
        {"escaped slash stays an escape", "/a%2Fb", "/a/b", false},
        {"escaped slash in either case", "/a%2fb", "/a%2Fb", true},
        {"escaped star is no wildcard", "/a%2A", "/abc", false},
        {"escaped star matches itself", "/a%2a", "/a%2A", true},
        {"star keeps its meaning beside escapes", "/%E3%83%84*.pdf$", "/ツ/x.pdf", true},
        {"dollar keeps its meaning beside escapes", "/ツ$", "/%E3%83%84", true},
        {"dollar anchors an escaped end", "/ツ$", "/%E3%83%84x", false},
        {"letter case of plain text still counts", "/%7EUser", "/~user", false},
        {"a broken escape is plain text", "/a%zz", "/a%zz", true},
        {"query escapes too", "/search?q=%C3%BC", "/search?q=ü", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RobotsTxt::matches(c.pattern, c.path), c.matches);
        // Runs the same pair through evaluate as the single rule of a star group, so both entry
        // points have to agree.
        const RobotsTxt robots{{{{"*"}, {disallow(c.pattern)}, std::nullopt}}, {}};
        // The reported rule keeps the spelling it was written in, not the form used for comparing.
        const auto expected = c.matches ? RobotsTxt::MatchResult{false, std::string("Disallow: ") + c.pattern}
                                        : RobotsTxt::MatchResult{true, std::nullopt};
        EXPECT_EQ(robots.evaluate(c.path, "Pelmora"), expected);
    }
}

// Precedence must measure the normalised pattern. As written, "/%E3%83%84" has 10 bytes and "/ツ"
// only 4, so raw lengths would let the disallow win.
TEST(RobotsTxtMatch, EquivalentSpellingsHaveEqualLengths) {
    // The escaped and the raw spelling of one rule tie, so allow wins, in either order.
    const RobotsTxt robots{{{{"*"}, {disallow("/%E3%83%84"), allow("/ツ")}, std::nullopt}}, {}};
    EXPECT_EQ(robots.evaluate("/ツ", "Pelmora"), (RobotsTxt::MatchResult{true, "Allow: /ツ"}));
    // Here raw lengths would mislead the other way: both patterns are 8 bytes as written, which
    // would be a tie for allow. Normalised, "/~user" has 6 bytes against 8, so the disallow wins.
    const RobotsTxt reversed{{{{"*"}, {allow("/%7Euser"), disallow("/~user/x")}, std::nullopt}}, {}};
    EXPECT_EQ(reversed.evaluate("/~user/x", "Pelmora"), (RobotsTxt::MatchResult{false, "Disallow: /~user/x"}));
}

// A group applies when one of its agent names is a prefix of the token, ignoring the token's
// letter case. For "Pelmora" both pelmora and pelm apply, while pelmorabot is longer than the
// token and does not. Star groups count only when no specific group applies.
TEST(RobotsTxtMatch, AgentGroupsFromTheTokensSide) {
    const RobotsTxt robots{{
        {{"*"}, {disallow("/")}, 9.0},
        {{"pelmora"}, {allow("/")}, 5.0},
        {{"pelm"}, {disallow("/short")}, 2.0},
        {{"pelmorabot"}, {disallow("/long")}, 1.0},
        {{"other", "*"}, {disallow("/other")}, std::nullopt},
    }, {}};

    const auto groups = robots.matchingGroups("Pelmora");
    ASSERT_EQ(groups.size(), 2u);
    // The results point into robots.groups, so they are compared by address and stay usable only
    // while that vector lives unchanged.
    EXPECT_EQ(groups[0], &robots.groups[1]);
    EXPECT_EQ(groups[1], &robots.groups[2]);

    // A token without specific groups gets every group naming "*", in file order.
    const auto star = robots.matchingGroups("SomeBot");
    ASSERT_EQ(star.size(), 2u);
    EXPECT_EQ(star[0], &robots.groups[0]);
    EXPECT_EQ(star[1], &robots.groups[4]);

    EXPECT_TRUE(RobotsTxt{}.matchingGroups("Pelmora").empty());
    const RobotsTxt noStar{{{{"googlebot"}, {disallow("/")}, std::nullopt}}, {}};
    EXPECT_TRUE(noStar.matchingGroups("Pelmora").empty());
    // With no applying group the path is allowed, and the missing rule text tells this default
    // from a match.
    EXPECT_EQ(noStar.evaluate("/x", "Pelmora"), (RobotsTxt::MatchResult{true, std::nullopt}));
}

// The star group's "Disallow: /" must not leak into the specific group's verdict. The expected
// "Allow: /" shows that a rule decided, not the default.
TEST(RobotsTxtMatch, SpecificGroupReplacesTheStarGroup) {
    const RobotsTxt robots = RobotsTxt::parse("User-agent: *\nDisallow: /\n\nUser-agent: pelmora\nAllow: /\n");
    for (const char* path : {"/", "/a", "/b?c=d"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(robots.evaluate(path, "Pelmora"), (RobotsTxt::MatchResult{true, "Allow: /"}));
        EXPECT_EQ(robots.evaluate(path, "OtherBot"), (RobotsTxt::MatchResult{false, "Disallow: /"}));
    }
}

TEST(RobotsTxtMatch, LongestPatternWinsAndAllowWinsATie) {
    struct Case {
        const char* name;
        std::vector<RobotsTxt::Rule> rules;
        const char* path;
        RobotsTxt::MatchResult expected;
    };
    const std::vector<Case> cases = {
        {"allow wins a tie", {allow("/p"), disallow("/p")}, "/p", {true, "Allow: /p"}},
        {"allow wins a tie in either order", {disallow("/p"), allow("/p")}, "/p", {true, "Allow: /p"}},
        {"$ counts as a byte", {disallow("/p$"), allow("/p")}, "/p", {false, "Disallow: /p$"}},
        {"longer disallow beats shorter allow", {allow("/shop"), disallow("/shop/cart")}, "/shop/cart/1",
         {false, "Disallow: /shop/cart"}},
        {"longer allow beats shorter disallow", {disallow("/shop"), allow("/shop/open")}, "/shop/open",
         {true, "Allow: /shop/open"}},
        {"* counts as a byte", {disallow("/a*"), allow("/a")}, "/ab", {false, "Disallow: /a*"}},
        {"equal disallows: the first stays", {disallow("/a*"), disallow("/*b")}, "/ab", {false, "Disallow: /a*"}},
        {"equal allows: the first stays", {allow("/a*"), allow("/*b")}, "/ab", {true, "Allow: /a*"}},
        {"no matching rule allows", {disallow("/x")}, "/y", {true, std::nullopt}},
        {"length in bytes, not characters", {allow("/\u00E9\u00E9"), disallow("/\u00E9\u00E9x")},
         "/\u00E9\u00E9x", {false, "Disallow: /\u00E9\u00E9x"}},
        {"bytes decide against a longer ASCII pattern", {disallow("/ab*"), allow("/\u00E9")}, "/\u00E9ab",
         {true, "Allow: /\u00E9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No group names the token, so the star group supplies the rules under test.
        const RobotsTxt robots{{{{"*"}, c.rules, std::nullopt}}, {}};
        EXPECT_EQ(robots.evaluate(c.path, "Pelmora"), c.expected);
    }
}

// Rules of the pelmora and pelm groups are pooled, so "/a/b" beats the shorter "/a" across groups.
// The star rule "/a/b/c/d" would be longer still, and the reported text proves that it took no
// part.
TEST(RobotsTxtMatch, RulesOfAllApplyingGroupsCompete) {
    const RobotsTxt robots = RobotsTxt::parse(
        "User-agent: pelmora\nDisallow: /a\n\nUser-agent: pelm\nAllow: /a/b\n\nUser-agent: *\nAllow: /a/b/c/d\n");
    EXPECT_EQ(robots.evaluate("/a/b/c/d", "Pelmora"), (RobotsTxt::MatchResult{true, "Allow: /a/b"}));
    EXPECT_EQ(robots.evaluate("/a/x", "Pelmora"), (RobotsTxt::MatchResult{false, "Disallow: /a"}));
}

TEST(RobotsTxtMatch, AgentsOnlyGroupAllowsEverything) {
    const RobotsTxt robots = RobotsTxt::parse("User-agent: pelmora\n\nUser-agent: *\nDisallow: /\n");
    ASSERT_EQ(robots.groups.size(), 1u);  // both agents form one group; it has one rule
    // Without any rule line the group still applies but has nothing to match, so the path is
    // allowed with no rule text.
    const RobotsTxt agentsOnly = RobotsTxt::parse("User-agent: pelmora\nUser-agent: other\n");
    EXPECT_EQ(agentsOnly.evaluate("/anything", "Pelmora"), (RobotsTxt::MatchResult{true, std::nullopt}));
}

// Both pelmora (5) and pelm (2) apply, giving 2. The star group's 1 is smaller but is left out
// because specific groups exist; it serves only "Other". The name pelmora-no-delay is longer than
// the token and does not apply.
TEST(RobotsTxtMatch, CrawlDelayIsTheSmallestOfTheApplyingGroups) {
    const RobotsTxt robots = RobotsTxt::parse(
        "User-agent: pelmora\nCrawl-delay: 5\n\nUser-agent: pelm\nCrawl-delay: 2\n\n"
        "User-agent: pelmora-no-delay\nDisallow: /x\n\nUser-agent: *\nCrawl-delay: 1\n");
    EXPECT_EQ(robots.crawlDelaySeconds("Pelmora"), 2.0);
    EXPECT_EQ(robots.crawlDelaySeconds("Other"), 1.0);
    const RobotsTxt none = RobotsTxt::parse("User-agent: *\nDisallow: /x\n");
    // A missing delay stays distinct from a delay of zero.
    EXPECT_EQ(none.crawlDelaySeconds("Pelmora"), std::nullopt);
}
