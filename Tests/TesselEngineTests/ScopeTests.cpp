/*
 * Pins down which URLs belong to a crawl. A scope is built from seeds or authorities, and contains
 * then weighs host and port, path prefixes, include patterns and exclude patterns, while
 * checksOutsideLink picks the foreign links worth a check. Patterns are compiled when the scope is
 * built, so a bad one throws there, and one that runs out of time later leaves the URL out and is
 * noted for takeTimedOutPatterns. The last tests cover the fingerprint that identifies a scope,
 * the counts taken from a URL and the equality of limits.
 */
#include <gtest/gtest.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlScope.h>

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using namespace tessel::engine;

namespace {

NormalizedURL url(const std::string& text) { return URLNormalizer::normalize(text, NormalizationPolicy::crawl()); }

// Leaves prefixes and patterns empty by default, which means no restriction from them. The fixed
// numbers and limits at the end do not influence membership in these tests. Throws RegexError when
// a pattern does not compile.
CrawlScope scope(std::vector<std::string> seeds, bool sub, std::vector<std::string> prefixes = {},
                 std::vector<std::string> include = {}, std::vector<std::string> exclude = {}) {
    std::vector<NormalizedURL> urls;
    for (const auto& s : seeds) urls.push_back(url(s));
    return CrawlScope::seeds(urls, sub, std::move(prefixes), std::move(include), std::move(exclude), 5, 1000,
                             CrawlLimits::none());
}

}  // namespace

TEST(CrawlScope, WwwAndBareSeedGiveOneAuthority) {
    const auto s = scope({"https://www.Example.org/", "http://example.org/a"}, false);
    ASSERT_EQ(s.authorities.size(), 1u);
    EXPECT_EQ(s.authorities.begin()->host, "example.org");
    EXPECT_FALSE(s.authorities.begin()->port.has_value());
    EXPECT_EQ(CrawlScope::Authority("WWW.Example.ORG", 8080).host, "example.org");
    // The port takes part in equality: no port and an explicit 8080 are two different authorities.
    EXPECT_NE(CrawlScope::Authority("example.org", 8080), CrawlScope::Authority("example.org", std::nullopt));
}

TEST(CrawlScope, AuthorityHostIsNormalisedAsTheURLNormaliserDoesIt) {
    // Non-ASCII capitals lower-case too, and final dots go, as in a normalised URL's host.
    EXPECT_EQ(CrawlScope::Authority("WWW.MÜNCHEN.de", std::nullopt).host, "münchen.de");
    EXPECT_EQ(CrawlScope::Authority("ÅRHUS.DK.", std::nullopt).host, "århus.dk");
    // Built from an authority directly instead of from seed URLs; its host must be brought to the
    // same form as a URL's host, or none of the lookups below would match.
    const CrawlScope named({CrawlScope::Authority("WWW.MÜNCHEN.de", std::nullopt)}, false, {}, {}, {}, 5, 1000,
                           CrawlLimits::none());
    EXPECT_TRUE(named.contains(url("https://www.münchen.de/rathaus")));
    EXPECT_TRUE(named.contains(url("https://MÜNCHEN.DE/")));
    EXPECT_TRUE(named.coversHost(url("https://münchen.de/")));
    EXPECT_FALSE(named.contains(url("https://münchen.com/")));
}

TEST(CrawlScope, OutsideLinksAreOtherSitesNotExcludedOnes) {
    const auto plain = scope({"https://example.org/"}, false);
    const auto withSub = scope({"https://example.org/"}, true);
    // The exclude pattern names a foreign host here, which shows that exclusions also apply to
    // links leaving the site.
    const auto blog = scope({"https://example.org/"}, false, {"/blog"}, {}, {"tracker\\.example"});
    // A scope without authorities has no inside, so it has no outside links to check either.
    const auto list = CrawlScope::unrestricted(5, 1000, CrawlLimits::none());
    // Points at the scopes declared above, which have to outlive the table.
    struct Case {
        const CrawlScope* scope;
        const char* url;
        bool checked;
    };
    const Case cases[] = {
        {&plain, "https://other.example/x", true},
        {&plain, "http://127.0.0.1:9/", true},
        {&plain, "https://example.org:8080/", true},   // another port is another site
        {&plain, "https://shop.example.org/", true},
        {&withSub, "https://shop.example.org/", false},  // part of the crawl
        {&plain, "https://www.example.org/x", false},   // the crawl's own site, not outside
        {&blog, "https://example.org/shop", false},     // own site outside the prefix: not a link to check
        {&blog, "https://tracker.example/pixel", false}, // excluded by the user
        {&blog, "https://partner.example/", true},
        {&list, "https://other.example/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.scope->checksOutsideLink(url(c.url)), c.checked) << c.url;
}

TEST(CrawlScope, ContainsTable) {
    const auto plain = scope({"https://example.org/"}, false);
    const auto withSub = scope({"https://example.org/"}, true);
    const auto blog = scope({"https://example.org/"}, false, {"/blog"});
    // Both conditions must hold: the URL has to match /produkt/ and must not contain a question
    // mark. /produkt/schuh?farbe=rot meets the first and is still left out, so an exclude beats an
    // include.
    const auto products = scope({"https://example.org/"}, false, {}, {"/produkt/"}, {"\\?"});
    const auto ported = scope({"https://example.org:8443/"}, false);
    struct Case {
        const CrawlScope* scope;
        const char* url;
        bool in;
    };
    // Subdomains are matched at a label boundary: shop.example.org ends in .example.org, whereas
    // badexample.org merely ends in the same letters. Prefixes are compared as plain,
    // case-sensitive text, so /blog also admits /blog-archive/x but not /Blog/x.
    const Case cases[] = {
        {&plain, "https://example.org/x", true},
        {&plain, "http://www.example.org/x", true},  // scheme is not part of the authority
        {&plain, "https://shop.example.org/", false},
        {&withSub, "https://shop.example.org/", true},
        {&withSub, "https://a.b.example.org/", true},
        {&plain, "https://badexample.org/", false},
        {&withSub, "https://badexample.org/", false},
        {&plain, "https://example.org:8080/", false},  // explicit port against an authority without
        {&ported, "https://example.org:8443/x", true},
        {&ported, "https://example.org/x", false},
        {&blog, "https://example.org/blog", true},
        {&blog, "https://example.org/blog-archive/x", true},
        {&blog, "https://example.org/Blog/x", false},
        {&blog, "https://example.org/", false},
        {&products, "https://example.org/produkt/schuh?farbe=rot", false},
        {&products, "https://example.org/produkt/schuh", true},
        {&products, "https://example.org/kategorie/schuhe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scope->contains(url(c.url)), c.in) << c.url;
}

TEST(CrawlScope, UnrestrictedContainsNothing) {
    const auto s = CrawlScope::unrestricted(0, 10, CrawlLimits::none());
    EXPECT_TRUE(s.authorities.empty());
    EXPECT_FALSE(s.contains(url("https://example.org/")));
    // With no authorities, prefixes or patterns, the subdomain flag is all that remains of the
    // fingerprint.
    EXPECT_EQ(s.fingerprint(), "sub=false");
}

TEST(CrawlScope, PatternHittingTheTimeLimitLeavesTheURLOutAndIsReportedOnce) {
    const auto s = scope({"https://example.org/"}, false, {}, {}, {"(a+)+b"});
    const auto victim = url("https://example.org/" + std::string(40, 'a'));
    // The pattern is an exclude that gave no answer in time, and the URL is left out rather than
    // let in. Asking twice must not list the pattern twice.
    EXPECT_FALSE(s.contains(victim));
    EXPECT_FALSE(s.contains(victim));
    const auto copy = s;  // copies share the report
    // Taking the list through the copy also empties it for the original, as the next line checks.
    EXPECT_EQ(copy.takeTimedOutPatterns(), std::vector<std::string>{"(a+)+b"});
    EXPECT_TRUE(s.takeTimedOutPatterns().empty());
    EXPECT_TRUE(s.contains(url("https://example.org/ok")));  // a quick answer still decides
}

// A URL of `length` bytes on example.org built of path segments, ending in `tail`.
std::string longURL(std::size_t length, const std::string& tail) {
    std::string text = "https://example.org/";
    // Numbered segments keep being added until the text is at least long enough to be cut to size.
    for (int i = 0; text.size() + tail.size() < length; ++i) text += "abschnitt-" + std::to_string(i) + "/";
    // Cuts to leave exact room for the tail: 1,500 bytes with the 10 of seite.html means 1,490
    // here. The cut can fall inside a segment, so a tail that must start a new one brings its own
    // slash. The tail must not be longer than length, since the unsigned subtraction would wrap.
    text.resize(length - tail.size());
    return text + tail;
}

TEST(CrawlScope, OrdinaryPatternsDecideLongURLsWithoutTimingOut) {
    struct Case {
        const char* include;  // empty: none
        const char* exclude;  // empty: none
        std::size_t length;
        const char* tail;
        bool in;
    };
    // A pattern starting with .* that fails at the first position fails at the later ones too.
    // Retrying it from each position of an 8,000-byte URL would scan about 8,000 * 8,000 / 2 = 32
    // million characters, so these rows depend on such patterns being tried once from the start.
    // The groups, anchors and alternations are variants of that shape.
    const Case cases[] = {
        {"", ".*\\?.*", 1'500, "seite.html", true},
        {"", ".*\\?.*", 8'000, "seite.html", true},
        {"", ".*\\?.*", 8'000, "seite.html?x=1", false},
        {"", ".*\\.pdf$", 1'500, "seite.html", true},
        {"", ".*\\.pdf$", 8'000, "seite.html", true},
        {"", ".*\\.pdf$", 8'000, "datei.pdf", false},
        {"", ".*/tag/.*", 8'000, "seite.html", true},
        {"", ".*/tag/.*", 8'000, "/tag/schuhe", false},
        {"", "^.*/tag/.*$", 8'000, "seite.html", true},
        {"", "(.*)\\?(.*)", 8'000, "seite.html", true},
        {"", ".*\\.(jpg|png|gif)$", 8'000, "bild.png", false},
        {"", ".*\\.(jpg|png|gif)$", 8'000, "bild.svg", true},
        {"", ".*\\.pdf$|.*\\.doc$", 8'000, "seite.html", true},
        {"", "(.*\\.pdf|(.*)\\.doc)$", 8'000, "datei.doc", false},
        {".*abschnitt-7/.*", "", 8'000, "seite.html", true},
        {".*/blog/.*", "", 8'000, "seite.html", false},
        {"(.*)/blog/(.*)", "", 8'000, "/blog/eintrag", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> include, exclude;
        // An empty string must not be added as a pattern: an empty regex matches any text, and as
        // an exclude it would shut out every URL.
        if (*c.include) include.push_back(c.include);
        if (*c.exclude) exclude.push_back(c.exclude);
        const auto s = scope({"https://example.org/"}, false, {}, include, exclude);
        const NormalizedURL target = url(longURL(c.length, c.tail));
        EXPECT_EQ(s.contains(target), c.in) << c.include << c.exclude << " on " << c.length << " bytes, " << c.tail;
        // A timeout also makes contains return false, so a row expecting false could pass for the
        // wrong reason without this check.
        EXPECT_TRUE(s.takeTimedOutPatterns().empty()) << c.include << c.exclude << " on " << c.length << " bytes";
    }
}

TEST(CrawlScope, AlternativesThatCanStartAnywhereAreSearchedEverywhere) {
    // "x" may match at any position: the single attempt at the start must not be used.
    const auto s = scope({"https://example.org/"}, false, {}, {}, {".*\\.pdf$|/entwurf", "(.*\\.doc$|/alt)"});
    EXPECT_FALSE(s.contains(url("https://example.org/a/entwurf/b")));
    EXPECT_FALSE(s.contains(url("https://example.org/a/alt/b")));
    EXPECT_FALSE(s.contains(url("https://example.org/a/b.pdf")));
    EXPECT_TRUE(s.contains(url("https://example.org/a/b.html")));
}

TEST(CrawlScope, BadPatternThrows) {
    // The exception comes from building the scope; no URL has to be tested first.
    EXPECT_THROW(scope({"https://example.org/"}, false, {}, {"(unclosed"}), RegexError);
    EXPECT_THROW(scope({"https://example.org/"}, false, {}, {}, {"[a-"}), RegexError);
    try {
        // The valid pattern ahead of the bad one shows that the error names the culprit, not the
        // first of the list.
        scope({"https://example.org/"}, false, {}, {"ok", "(x"});
        FAIL();
    } catch (const RegexError& e) {
        EXPECT_EQ(e.pattern(), "(x");
        EXPECT_EQ(e.errorName(), "U_REGEX_MISMATCHED_PAREN");
    }
}

TEST(CrawlScope, Fingerprint) {
    // Seeds, prefixes and patterns are given out of order here and sorted in b, yet both must give
    // one fingerprint.
    const auto a = scope({"https://example.org/", "https://other.net:8080/"}, false, {"/b", "/a"}, {"z", "y"},
                         {"2", "1"});
    CrawlLimits limits;
    limits.maxFolderDepth = 3;
    // The www seed, the numbers and the folder limit differ from a as well, and none of them may
    // show in the fingerprint.
    const auto b = CrawlScope::seeds({url("https://other.net:8080/"), url("https://www.example.org/")}, false,
                                     {"/a", "/b"}, {"y", "z"}, {"1", "2"}, 1, 99999, limits);
    // Each group is sorted by itself, and the groups follow a fixed order: flag, authorities,
    // prefixes, includes, excludes. A dash marks an authority without a port.
    EXPECT_EQ(a.fingerprint(), "sub=false,example.org:-,other.net:8080,/a,/b,y,z,1,2");
    EXPECT_EQ(a.fingerprint(), b.fingerprint());
    auto c = a;
    c.maxURLs = 5;
    c.maxDepth = 0;
    EXPECT_EQ(c.fingerprint(), a.fingerprint());
    // Unlike the two numbers changed above, the subdomain flag decides which URLs belong, so it
    // has to alter the fingerprint.
    c.includeSubdomains = true;
    EXPECT_EQ(c.fingerprint().substr(0, 9), "sub=true,");
}

TEST(CrawlLimits, CountsAndEquality) {
    struct Case {
        const char* url;
        std::int64_t params, segments;
    };
    // Empty pieces do not count: a=1&&b=2 holds two parameters, and the closing slash of /a/b/
    // adds no third segment.
    const Case cases[] = {
        {"https://example.org/", 0, 0},
        {"https://example.org/a/b/", 0, 2},
        {"https://example.org/a/b/page.html?a=1&&b=2", 2, 3},
        {"https://example.org/x?&", 0, 1},
    };
    for (const auto& c : cases) {
        NormalizedURL u = url(c.url);
        // Setting the query by hand makes sure the counter itself sees a lone separator, which
        // must count as zero.
        if (std::string(c.url).ends_with("?&")) u.query = "&";  // the normaliser may drop it
        EXPECT_EQ(queryParameterCount(u), c.params) << c.url;
        EXPECT_EQ(pathSegmentCount(u), c.segments) << c.url;
    }
    EXPECT_EQ(CrawlLimits::none(), CrawlLimits{});
    CrawlLimits a;
    a.pathLimits = {{"/blog", 2}, {"/blog/archive", 10}};
    CrawlLimits b = a;
    EXPECT_EQ(a, b);
    // The same two path limits in another order make unequal limits, so equality goes by position.
    std::swap(b.pathLimits[0], b.pathLimits[1]);
    EXPECT_NE(a, b);
    CrawlLimits zeroSize;
    // A size limit of zero is a set value, distinct from having no limit.
    zeroSize.maxPageSizeBytes = 0;
    EXPECT_NE(zeroSize, CrawlLimits::none());
}
