#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselCore/URLNormalizer.h"

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;

namespace {

enum class Entry { normalize, resolve, userInput };

const NormalizationPolicy& addPolicy() {
    static const NormalizationPolicy policy{NormalizationPolicy::trackingParameters(), true, false,
                                            NormalizationPolicy::TrailingSlash::add, false, false};
    return policy;
}

struct Case {
    Entry entry;
    const NormalizationPolicy* policy;
    std::string input;
    // The normalised text, or "!" and the failure's case text.
    std::string expected;
};

// The normalised text of one entry point's result, or "!" and the failure's case text.
std::string runEntry(Entry entry, const std::string& input, const NormalizedURL& base,
                     const NormalizationPolicy& policy) {
    try {
        switch (entry) {
            case Entry::normalize: return URLNormalizer::normalize(input, policy).absoluteString();
            case Entry::resolve: return URLNormalizer::resolve(input, base, policy).absoluteString();
            case Entry::userInput: return URLNormalizer::normalizeUserInput(input, policy).absoluteString();
        }
    } catch (const URLNormalizer::Failure& failure) {
        return std::string("!") + failure.what();
    }
    return "?";
}

std::string run(const Case& c) {
    static const NormalizedURL base = URLNormalizer::normalize("https://shop.test/dir/page.html",
                                                               NormalizationPolicy::crawl());
    return runEntry(c.entry, c.input, base, *c.policy);
}

}  // namespace

TEST(URLNormalizer, EdgeCaseTable) {
    const auto* crawl = &NormalizationPolicy::crawl();
    const auto* diff = &NormalizationPolicy::diff();
    const auto* add = &addPolicy();
    const auto N = Entry::normalize;
    const auto R = Entry::resolve;
    const auto U = Entry::userInput;
    const std::vector<Case> cases = {
        // Scheme, host, port, path, query and fragment together.
        {N, crawl, "HTTP://Shop.TEST:80/%7euser/a/../b/./c?utm_source=x&B=2&a=1#top", "http://shop.test/~user/b/c?a=1&B=2"},
        {N, crawl, "https://shop.test", "https://shop.test/"},
        {N, crawl, "https://shop.test?x=1", "https://shop.test/?x=1"},
        {N, crawl, "https://shop.test#frag", "https://shop.test/"},
        // User information ends at the last "@".
        {N, crawl, "https://user:p@ss@shop.test:443/", "https://shop.test/"},
        {N, crawl, "https://shop.test:8443/", "https://shop.test:8443/"},
        {N, crawl, "http://shop.test:443/", "http://shop.test:443/"},
        {N, crawl, "https://shop.test:80/", "https://shop.test:80/"},
        // Ports: the strict reader, no range check.
        {N, crawl, "http://shop.test:+80/", "http://shop.test/"},
        {N, crawl, "http://shop.test:+8080/", "http://shop.test:8080/"},
        {N, crawl, "http://shop.test:-1/", "http://shop.test:-1/"},
        {N, crawl, "http://shop.test:99999/", "http://shop.test:99999/"},
        {N, crawl, "http://shop.test:/", "http://shop.test/"},
        {N, crawl, "http://shop.test: 80/", "!malformed"},
        {N, crawl, "http://shop.test:9223372036854775808/", "!malformed"},
        // Final dot of the host.
        {N, crawl, "https://shop.test./", "https://shop.test/"},
        {N, crawl, "https://./", "https://./"},
        // IPv6 literals.
        {N, crawl, "http://[2001:DB8::1]:8080/", "http://[2001:db8::1]:8080/"},
        {N, crawl, "http://[::1]:abc/", "http://[::1]/"},
        {N, crawl, "http://[::1]:/", "http://[::1]/"},
        {N, crawl, "http://[::1]junk/x", "http://[::1]/x"},
        {N, crawl, "https://[::1]:443/", "https://[::1]/"},
        {N, crawl, "http://[::1/", "!malformed"},
        {N, crawl, "http://shop.test:abc/", "!malformed"},
        // Authority problems and schemes.
        {N, crawl, "http:/shop.test/", "!malformed"},
        {N, crawl, "http:shop.test", "!malformed"},
        {N, crawl, "http://user@/", "!malformed"},
        {N, crawl, "http:///path", "!malformed"},
        {N, crawl, "http://:80/", "!malformed"},
        {N, crawl, "shop.test/page", "!notResolvable"},
        {N, crawl, "", "!notResolvable"},
        {N, crawl, ":x", "!notResolvable"},
        {N, crawl, "ftp://shop.test/", "!unsupportedScheme(\"ftp\")"},
        {N, crawl, "MAILTO:someone@shop.test", "!unsupportedScheme(\"mailto\")"},
        // Scheme characters: Unicode letters and digits count.
        {N, crawl, "\xC3\x91+1.x-y:z", "!unsupportedScheme(\"\xC3\xB1+1.x-y\")"},
        {N, crawl, "a\xD9\xA3:x", "!unsupportedScheme(\"a\xD9\xA3\")"},
        {N, crawl, "1a:x", "!notResolvable"},
        // Hosts are lower-cased with the full Unicode mapping, no IDNA.
        {N, crawl, "https://\xC3\x84\xC3\x96.TEST/", "https://\xC3\xA4\xC3\xB6.test/"},
        // Percent escapes.
        {N, crawl, "https://shop.test/a%2fb", "https://shop.test/a%2Fb"},
        {N, crawl, "https://shop.test/%41%7E%2d%2E%5f", "https://shop.test/A~-._"},
        {N, crawl, "https://shop.test/%zz", "https://shop.test/%zz"},
        {N, crawl, "https://shop.test/a%", "https://shop.test/a%"},
        {N, crawl, "https://shop.test/a%4", "https://shop.test/a%4"},
        {N, crawl, "https://shop.test/%%341", "https://shop.test/%%341"},
        {N, crawl, "https://shop.test/a b", "https://shop.test/a b"},
        {N, crawl, "https://shop.test/caf\xC3\xA9", "https://shop.test/caf\xC3\xA9"},
        {N, crawl, "https://shop.test/a/%2E%2E/b", "https://shop.test/b"},
        // Dot segments; runs of slashes survive only without a ".".
        {N, crawl, "https://shop.test/a/./b/../c", "https://shop.test/a/c"},
        {N, crawl, "https://shop.test/a/b/..", "https://shop.test/a/"},
        {N, crawl, "https://shop.test/a/b/../", "https://shop.test/a/"},
        {N, crawl, "https://shop.test/../a", "https://shop.test/a"},
        {N, crawl, "https://shop.test/a//b.html", "https://shop.test/a/b.html"},
        {N, crawl, "https://shop.test/a//b", "https://shop.test/a//b"},
        // Query.
        {N, crawl, "https://shop.test/?a=1&&b=2", "https://shop.test/?a=1&b=2"},
        {N, crawl, "https://shop.test/?UTM_SOURCE=1", "https://shop.test/"},
        {N, crawl, "https://shop.test/?utm_source=a&fbclid=b", "https://shop.test/"},
        {N, crawl, "https://shop.test/?Z=Hello&a=World", "https://shop.test/?a=World&Z=Hello"},
        {N, crawl, "https://shop.test/?b=1&A=2&a=3", "https://shop.test/?A=2&a=3&b=1"},
        {N, crawl, "https://shop.test/?q=%7e+X", "https://shop.test/?q=%7e+X"},
        {N, crawl, "https://shop.test/?", "https://shop.test/"},
        {N, crawl, "https://shop.test/?&&", "https://shop.test/"},
        {N, crawl, "https://shop.test/?ref", "https://shop.test/"},
        // Sanitising.
        {N, crawl, "  https://shop.test/a\nb", "https://shop.test/ab"},
        {N, crawl, "\thttps://shop.test/x\r\n", "https://shop.test/x"},
        {N, crawl, "\xC2\xA0https://shop.test/", "!notResolvable"},
        {N, crawl, "\xC2\xA0https://shop.test/ ", "https://shop.test/"},
        {N, crawl, " https://shop.test/a\x0B", "https://shop.test/a\x0B"},
        {N, crawl, " https://shop.test/a\xE2\x80\xA8", "https://shop.test/a\xE2\x80\xA8"},
        {N, crawl, "https://shop.test/a b ", "https://shop.test/a b"},
        // Hosts that could not be read back from the address text.
        {N, crawl, "http://a:b:80/", "!malformed"},
        {N, diff, "http://www../", "https://www/"},
        // diff policy.
        {N, diff, "http://www.shop.test/dir/", "https://shop.test/dir"},
        {N, diff, "http://www.shop.test/", "https://shop.test/"},
        {N, diff, "http://www.shop.test:80/", "https://shop.test/"},
        {N, diff, "http://shop.test:443/", "https://shop.test/"},
        {N, diff, "https://wwwshop.test/", "https://wwwshop.test/"},
        // add policy.
        {N, add, "https://shop.test/dir", "https://shop.test/dir/"},
        {N, add, "https://shop.test/dir/page.html", "https://shop.test/dir/page.html"},
        {N, add, "https://shop.test/docs1.5", "https://shop.test/docs1.5"},
        {N, add, "https://shop.test", "https://shop.test/"},
        // resolve against https://shop.test/dir/page.html
        {R, crawl, "other.html", "https://shop.test/dir/other.html"},
        {R, crawl, "../up", "https://shop.test/up"},
        {R, crawl, "/root", "https://shop.test/root"},
        {R, crawl, "//cdn.test/x", "https://cdn.test/x"},
        {R, crawl, "?q=1", "https://shop.test/dir/page.html?q=1"},
        {R, crawl, "?", "https://shop.test/dir/page.html"},
        {R, crawl, "#top", "https://shop.test/dir/page.html"},
        {R, crawl, "mailto:someone", "!unsupportedScheme(\"mailto\")"},
        {R, crawl, "JavaScript:void(0)", "!unsupportedScheme(\"javascript\")"},
        {R, crawl, "http:page.html", "!malformed"},
        {R, crawl, "", "!notResolvable"},
        {R, crawl, " \n ", "!notResolvable"},
        {R, crawl, "HTTPS://Other.Test/A?b=1#c", "https://other.test/A?b=1"},
        {R, crawl, "sub/./x/../y.html?utm_medium=m&k=v", "https://shop.test/dir/sub/y.html?k=v"},
        {R, crawl, " other.html\n", "https://shop.test/dir/other.html"},
        {R, crawl, "%2E%2E/x", "https://shop.test/x"},
        // normalizeUserInput
        {U, crawl, "shop.test", "https://shop.test/"},
        {U, crawl, "shop.test:8080/x", "https://shop.test:8080/x"},
        {U, crawl, "//shop.test", "https://shop.test/"},
        {U, crawl, "HTTP://shop.test", "http://shop.test/"},
        {U, crawl, "mailto:x", "!unsupportedScheme(\"mailto\")"},
        {U, crawl, "localhost:", "!unsupportedScheme(\"localhost\")"},
        {U, crawl, "   ", "!notResolvable"},
        {U, crawl, "", "!notResolvable"},
        {U, crawl, "  Shop.Test/Page?utm_source=x ", "https://shop.test/Page"},
        {U, crawl, "/just/a/path", "!malformed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c), c.expected) << "input: \"" << c.input << "\" entry " << static_cast<int>(c.entry);
    }
}

TEST(URLNormalizer, FieldsOfANormalisedValue) {
    const auto url = URLNormalizer::normalize("http://[2001:DB8::1]:8080/a?b=1", NormalizationPolicy::crawl());
    EXPECT_EQ(url, (NormalizedURL{"http", "[2001:db8::1]", 8080, "/a", "b=1"}));
    const auto plain = URLNormalizer::normalize("https://shop.test", NormalizationPolicy::crawl());
    EXPECT_EQ(plain, (NormalizedURL{"https", "shop.test", std::nullopt, "/", std::nullopt}));
}

TEST(URLNormalizer, FailuresCompareByCaseAndScheme) {
    using F = URLNormalizer::Failure;
    EXPECT_EQ(F::unsupportedScheme("ftp"), F::unsupportedScheme("ftp"));
    EXPECT_NE(F::unsupportedScheme("ftp"), F::unsupportedScheme("tel"));
    EXPECT_NE(F::malformed(), F::notResolvable());
    EXPECT_EQ(F::malformed().kind(), F::Case::malformed);
    EXPECT_STREQ(F::notResolvable().what(), "notResolvable");

    std::optional<F> why;
    EXPECT_FALSE(URLNormalizer::tryNormalize("tel:123", NormalizationPolicy::crawl(), &why));
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, F::unsupportedScheme("tel"));
    EXPECT_EQ(why->scheme(), "tel");
    EXPECT_TRUE(URLNormalizer::tryNormalize("https://a.test", NormalizationPolicy::crawl()));
}

TEST(URLNormalizer, IllFormedUTF8BecomesReplacementCharacters) {
    const auto url = URLNormalizer::normalize("https://shop.test/a\xFF" "b", NormalizationPolicy::crawl());
    EXPECT_EQ(url.path, "/a\xEF\xBF\xBD" "b");
}

TEST(URLNormalizer, ResolveKeepsTheBasePort) {
    const auto base = URLNormalizer::normalize("http://shop.test:8080/dir/", NormalizationPolicy::crawl());
    EXPECT_EQ(URLNormalizer::resolve("x", base, NormalizationPolicy::crawl()).absoluteString(),
              "http://shop.test:8080/dir/x");
    EXPECT_EQ(URLNormalizer::resolve("//other.test/", base, NormalizationPolicy::crawl()).absoluteString(),
              "http://other.test/");
}

TEST(URLNormalizer, WrittenQueryOrderIsKeptOnlyWhereSortingChangedIt) {
    const auto& crawl = NormalizationPolicy::crawl();
    const NormalizedURL base = URLNormalizer::normalize("https://shop.test/dir/page.html", crawl);
    struct Row {
        const char* name;
        std::string reference;
        std::optional<std::string> written;
    };
    const std::vector<Row> rows = {
        {"reordered by sorting", "/search?q=shoes&lang=en#top", "q=shoes&lang=en"},
        {"tracking pieces and empty pieces dropped", "/search?q=shoes&&utm_source=x&lang=en", "q=shoes&lang=en"},
        {"absolute reference", " https://other.test/s?b=2&a=1 ", "b=2&a=1"},
        {"already in order", "/search?lang=en&q=shoes", std::nullopt},
        {"a single piece", "/search?q=shoes", std::nullopt},
        {"no query", "/search", std::nullopt},
        {"query of the base only", "#top", std::nullopt},
    };
    for (const auto& r : rows) {
        const auto resolved = URLNormalizer::resolve(r.reference, base, crawl);
        EXPECT_EQ(URLNormalizer::writtenQueryOrder(r.reference, resolved, crawl), r.written) << r.name;
    }
    // A rewritten query is no reordering of the link's own; a policy that does not sort keeps no order.
    const auto other = URLNormalizer::normalize("https://shop.test/search?a=1&c=3", crawl);
    EXPECT_EQ(URLNormalizer::writtenQueryOrder("/search?c=3&b=2&a=1", other, crawl), std::nullopt);
    NormalizationPolicy unsorted = crawl;
    unsorted.sortQueryParameters = false;
    const auto kept = URLNormalizer::resolve("/s?b=2&a=1", base, unsorted);
    EXPECT_EQ(URLNormalizer::writtenQueryOrder("/s?b=2&a=1", kept, unsorted), std::nullopt);
}

// ---- Steps alone ----------------------------------------------------------------------------

TEST(URLNormalizerSteps, Sanitize) {
    struct Row {
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"", ""},
        {"abc", "abc"},
        {"\xC2\xA0" "abc", "\xC2\xA0" "abc"},  // no byte below 0x21: untouched
        {" a\tb\nc\rd ", "abcd"},
        {"\xC2\xA0 a \xE3\x80\x80", "a"},    // U+00A0, U+3000 trimmed once the step runs
        {" \x0B" "a\x0B ", "\x0B" "a\x0B"},  // vertical tab neither removed nor trimmed
        {" a\xE2\x80\xA8", "a\xE2\x80\xA8"},  // U+2028 stays
        {" a b ", "a b"},
    };
    for (const auto& r : rows) {
        std::string scratch;
        EXPECT_EQ(URLNormalizer::sanitize(r.in, scratch), r.out) << r.in;
    }
    std::string scratch;
    const std::string_view in = "https://x.test/";
    EXPECT_EQ(URLNormalizer::sanitize(in, scratch).data(), in.data());
}

TEST(URLNormalizerSteps, SchemeTerminator) {
    EXPECT_EQ(URLNormalizer::schemeTerminator("mailto:x"), 6u);
    EXPECT_EQ(URLNormalizer::schemeTerminator("a+b.c-d:x"), 7u);
    EXPECT_EQ(URLNormalizer::schemeTerminator("shop.test:8080"), 9u);
    EXPECT_EQ(URLNormalizer::schemeTerminator(":x"), std::nullopt);
    EXPECT_EQ(URLNormalizer::schemeTerminator("1a:x"), std::nullopt);
    EXPECT_EQ(URLNormalizer::schemeTerminator("/a:b"), std::nullopt);
    EXPECT_EQ(URLNormalizer::schemeTerminator("abc"), std::nullopt);
    EXPECT_EQ(URLNormalizer::schemeTerminator("a b:c"), std::nullopt);
    EXPECT_EQ(URLNormalizer::schemeTerminator("\xC3\xA9t\xC3\xA9:x"), 5u);   // Unicode letters
    EXPECT_EQ(URLNormalizer::schemeTerminator("e\xCC\x81:x"), 3u);          // e + combining acute: one letter
    EXPECT_EQ(URLNormalizer::schemeTerminator("a:\xCC\x81x"), std::nullopt);  // ":" + mark is not ":"
}

TEST(URLNormalizerSteps, SplitQuery) {
    using QS = URLNormalizer::QuerySplit;
    EXPECT_EQ(URLNormalizer::splitQuery("/a?b?c"), (QS{"/a", "b?c"}));
    EXPECT_EQ(URLNormalizer::splitQuery("/a"), (QS{"/a", std::nullopt}));
    EXPECT_EQ(URLNormalizer::splitQuery("/a?"), (QS{"/a", ""}));
    EXPECT_EQ(URLNormalizer::splitQuery("?x"), (QS{"", "x"}));
}

TEST(URLNormalizerSteps, RemoveDotSegments) {
    struct Row {
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"/a/./b/../c", "/a/c"}, {"/a/b/..", "/a/"}, {"/a/b/../", "/a/"}, {"/../a", "/a"},
        {"/a//b.html", "/a/b.html"}, {"/a//b", "/a//b"}, {"/.", "/"}, {"/..", "/"},
        {"/a/.b/c.", "/a/.b/c."}, {"a/../b", "b"}, {"/a/%2E%2E/b", "/b"}, {"/a/...", "/a/..."},
    };
    for (const auto& r : rows) {
        std::string scratch;
        EXPECT_EQ(URLNormalizer::removeDotSegments(r.in, scratch), r.out) << r.in;
    }
}

TEST(URLNormalizerSteps, NormalizePercentEncoding) {
    struct Row {
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"/plain", "/plain"}, {"/%2f", "/%2F"}, {"/%2F", "/%2F"}, {"/%41%61%30", "/Aa0"},
        {"/%2e%2E", "/.."}, {"/%zz", "/%zz"}, {"/%", "/%"}, {"/%4", "/%4"}, {"/%%341", "/%%341"},
        {"/%c3%a9", "/%C3%A9"}, {"/%7E%5F%2D", "/~_-"},
    };
    for (const auto& r : rows) {
        std::string scratch;
        EXPECT_EQ(URLNormalizer::normalizePercentEncoding(r.in, scratch), r.out) << r.in;
    }
    std::string scratch;
    const std::string_view canonical = "/a%2Fb%C3%A9";
    EXPECT_EQ(URLNormalizer::normalizePercentEncoding(canonical, scratch).data(), canonical.data());
}

TEST(URLNormalizerSteps, NormalizeQuery) {
    const auto& crawl = NormalizationPolicy::crawl();
    EXPECT_EQ(URLNormalizer::normalizeQuery(std::nullopt, crawl), std::nullopt);
    EXPECT_EQ(URLNormalizer::normalizeQuery("", crawl), std::nullopt);
    EXPECT_EQ(URLNormalizer::normalizeQuery("a=1&B=2", crawl), "a=1&B=2");
    EXPECT_EQ(URLNormalizer::normalizeQuery("B=2&a=1", crawl), "a=1&B=2");
    EXPECT_EQ(URLNormalizer::normalizeQuery("b=2&a=1&b=1", crawl), "a=1&b=2&b=1");  // stable
    EXPECT_EQ(URLNormalizer::normalizeQuery("Gclid=1&x", crawl), "x");
    EXPECT_EQ(URLNormalizer::normalizeQuery("=v&a", crawl), "=v&a");  // empty name sorts first
    NormalizationPolicy keepOrder = crawl;
    keepOrder.sortQueryParameters = false;
    EXPECT_EQ(URLNormalizer::normalizeQuery("b=2&a=1", keepOrder), "b=2&a=1");
    NormalizationPolicy stripAll = crawl;
    stripAll.stripAllQueryParameters = true;
    EXPECT_EQ(URLNormalizer::normalizeQuery("b=2", stripAll), std::nullopt);
    NormalizationPolicy nothingStripped{};
    EXPECT_EQ(URLNormalizer::normalizeQuery("utm_source=x", nothingStripped), "utm_source=x");
}

TEST(URLNormalizerSteps, TrailingSlash) {
    using TS = NormalizationPolicy::TrailingSlash;
    struct Row {
        TS rule;
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {TS::preserve, "/a/", "/a/"}, {TS::preserve, "/a", "/a"},
        {TS::add, "/dir", "/dir/"}, {TS::add, "/dir/page.html", "/dir/page.html"}, {TS::add, "/docs1.5", "/docs1.5"},
        {TS::add, "/a.b/c", "/a.b/c/"}, {TS::add, "/", "/"},
        {TS::remove, "/dir/", "/dir"}, {TS::remove, "/", "/"}, {TS::remove, "//", "/"}, {TS::remove, "/a", "/a"},
    };
    for (const auto& r : rows) {
        std::string scratch;
        EXPECT_EQ(URLNormalizer::applyTrailingSlash(r.in, r.rule, scratch), r.out) << r.in;
    }
}

// ---- Agreement with browsers and RFC 3986 where a link would otherwise fetch another page --------

namespace {

struct BrowserCase {
    const char* name;
    Entry entry;
    std::string base;  // for resolve
    std::string input;
    std::string crawl;  // expected under crawl, "!" and the failure for a failure
    std::string diff;   // expected under diff
};

std::string runAgainst(const BrowserCase& c, const NormalizationPolicy& policy) {
    const auto base = c.entry == Entry::resolve ? URLNormalizer::normalize(c.base, policy) : NormalizedURL{};
    return runEntry(c.entry, c.input, base, policy);
}

}  // namespace

TEST(URLNormalizer, ResolvesLikeBrowsersWhereThePageWouldDiffer) {
    using namespace std::string_literals;
    const auto N = Entry::normalize;
    const auto R = Entry::resolve;
    const auto U = Entry::userInput;
    const std::string page = "http://shop.test/docs/guide/page.html";
    const std::string folder = "http://shop.test/docs/guide/";
    const std::vector<BrowserCase> cases = {
        // A path ending in "." or ".." keeps its final slash (RFC 3986 5.2.4).
        {"dot-dot keeps the folder slash", R, page, "..", "http://shop.test/docs/", "https://shop.test/docs"},
        {"dot is the folder", R, page, ".", "http://shop.test/docs/guide/", "https://shop.test/docs/guide"},
        {"dot-dot with a query", R, page, "..?a=1", "http://shop.test/docs/?a=1", "https://shop.test/docs?a=1"},
        {"dot-dot at the end of an address", N, "", "http://shop.test/a/b/..", "http://shop.test/a/", "https://shop.test/a"},
        // ".." removes the empty segment before it; empty segments are dropped only afterwards.
        // (Under diff the folder base itself has lost its final slash, so "sub" replaces "guide".)
        {"empty segment before dot-dot", R, folder, "sub//../x", "http://shop.test/docs/guide/sub/x",
         "https://shop.test/docs/sub/x"},
        {"wpt foo/bar//../..", N, "", "http://example.com/foo/bar//../..", "http://example.com/foo/", "https://example.com/foo"},
        {"wpt foo/bar//..", N, "", "http://example.com/foo/bar//..", "http://example.com/foo/bar/", "https://example.com/foo/bar"},
        {"empty segments without dots survive", N, "", "http://shop.test/a//b", "http://shop.test/a//b", "https://shop.test/a//b"},
        {"empty segments beside a dot go", N, "", "http://shop.test/a//b.html", "http://shop.test/a/b.html", "https://shop.test/a/b.html"},
        // "%2e" is a dot when dot segments are removed, so the result is stable.
        {"escaped dot-dot before a query", N, "", "http://shop.test/aaa/bbb/%2e%2e?query", "http://shop.test/aaa/?query",
         "https://shop.test/aaa?query"},
        {"escaped dot", N, "", "http://shop.test/a/%2E/b", "http://shop.test/a/b", "https://shop.test/a/b"},
        {"half-escaped dot-dots", N, "", "http://shop.test/a/.%2e/b/%2E./c", "http://shop.test/c", "https://shop.test/c"},
        {"wpt foo/%2e%2 is no dot segment", N, "", "http://example.com/foo/%2e%2", "http://example.com/foo/.%2",
         "https://example.com/foo/.%2"},
        {"escaped dot inside a segment", N, "", "http://shop.test/a%2eb//c", "http://shop.test/a.b/c", "https://shop.test/a.b/c"},
        // What is recorded is what is requested: no dot segment survives for the transport to remove.
        {"escaped climb out of a public folder", N, "", "http://shop.test/public/%2e%2e/private/x",
         "http://shop.test/private/x", "https://shop.test/private/x"},
        {"climb above the root", R, page, "/trick/../../etc/passwd", "http://shop.test/etc/passwd",
         "https://shop.test/etc/passwd"},
        // User input that would not be read back.
        {"www and an open bracket", U, "", "www.[", "!malformed", "!malformed"},
        // Every final dot of a host goes.
        {"two final dots", N, "", "http://foo.09..", "http://foo.09/", "https://foo.09/"},
        {"www and two dots", N, "", "http://www../", "http://www/", "https://www/"},
        {"a single dot stays", N, "", "http://./", "http://./", "https://./"},
        // "\" is "/" in the authority and path of http(s) addresses; the query keeps it.
        {"backslash in a relative path", R, page, "images\\logo.png", "http://shop.test/docs/guide/images/logo.png",
         "https://shop.test/docs/guide/images/logo.png"},
        {"backslash ends the authority", N, "", "http://a:b@c\\", "http://c/", "https://c/"},
        {"wpt backslash network path", R, "http://example.org/foo/bar", "\\\\x\\hello", "http://x/hello", "https://x/hello"},
        {"backslashes after the scheme", N, "", "http:\\\\shop.test\\a?b\\c", "http://shop.test/a?b\\c",
         "https://shop.test/a?b\\c"},
        {"backslash dot-dot", R, page, "..\\x", "http://shop.test/docs/x", "https://shop.test/docs/x"},
        // Forbidden host code points make the address malformed.
        {"NUL in the host", N, "", "http://sho\0p.test/"s, "!malformed", "!malformed"},
        {"space in the host", N, "", "http://sho p.test/x", "!malformed", "!malformed"},
        {"less-than in the host", N, "", "http://a<b/", "!malformed", "!malformed"},
        {"caret in the host", N, "", "http://a^b/", "!malformed", "!malformed"},
        {"bar in the host", N, "", "http://a|b/", "!malformed", "!malformed"},
        {"bracket inside the host", N, "", "http://a]b/", "!malformed", "!malformed"},
        {"DEL in the host", N, "", "http://a\x7F" "b/", "!malformed", "!malformed"},
        {"C1 control in the host", N, "", "http://a\xC2\x85" "b/", "!malformed", "!malformed"},
        {"vertical tab in the host", N, "", "http://a\x0B" "b/", "!malformed", "!malformed"},
        {"empty brackets", N, "", "http://[]/", "!malformed", "!malformed"},
        {"name in brackets", N, "", "http://[shop.test]/", "!malformed", "!malformed"},
        {"IPv4 tail in brackets", N, "", "http://[::FFFF:1.2.3.4]/", "http://[::ffff:1.2.3.4]/", "https://[::ffff:1.2.3.4]/"},
        {"percent in a host stays", N, "", "http://a%41.test/", "http://a%41.test/", "https://a%41.test/"},
        // Results that used to change when read again.
        {"https port 443 written by ignoring the scheme", N, "", "http://shop.test:443/", "http://shop.test:443/",
         "https://shop.test/"},
        {"two www prefixes", N, "", "http://www.www.shop.test/", "http://www.www.shop.test/", "https://shop.test/"},
        {"two final slashes", N, "", "http://shop.test/dir//", "http://shop.test/dir//", "https://shop.test/dir"},
        {"a blank left last by a dropped query", N, "", "http://shop.test/x ?utm_source=1", "http://shop.test/x",
         "https://shop.test/x"},
        {"a blank left last by the trailing-slash rule", N, "", "http://shop.test/x /", "http://shop.test/x /",
         "https://shop.test/x"},
        {"a blank left last in the query", N, "", "http://shop.test/?a= &utm_source=1", "http://shop.test/?a=",
         "https://shop.test/?a="},
        {"a hex digit decoded behind a percent", N, "", "http://shop.test/%4%31", "http://shop.test/%4%31",
         "https://shop.test/%4%31"},
    };
    for (const auto& c : cases) {
        for (const auto* policy : {&NormalizationPolicy::crawl(), &NormalizationPolicy::diff()}) {
            const bool crawl = policy == &NormalizationPolicy::crawl();
            const std::string got = runAgainst(c, *policy);
            EXPECT_EQ(got, crawl ? c.crawl : c.diff) << c.name << (crawl ? " (crawl)" : " (diff)");
            // Every result is accepted again and normalises to itself.
            if (got.starts_with('!')) continue;
            auto again = URLNormalizer::tryNormalize(got, *policy);
            ASSERT_TRUE(again.has_value()) << c.name;
            EXPECT_EQ(again->absoluteString(), got) << c.name << " read again";
        }
    }
}

// The resolver joins plain absolute paths to the base's origin without reading the address
// again; whichever way a reference takes, the result (or the failure) must be tryResolve's.
// References that just miss the plain form sit beside the plain ones; bases include a port,
// "www.", a bracketed host and a hand-built base whose origin the rules still change.
TEST(URLResolver, AgreesWithTryResolve) {
    using tessel::core::URLResolver;
    const std::vector<std::string> references = {
        "/", "/p/1.html", "/dir/", "/dir", "/a/b/c.html?b=2&a=1", "/x?utm_source=news&id=7", "/x?", "/x?=",
        "/x#frag", "/x#", "#", "", "/x?a=1#b", "/index.html?q=%41", "/Caps/Path.HTML", "/a-b_c~d!$&'()*+,;=:@",
        // near misses: dot and empty segments, escapes, network paths, backslashes, blanks, UTF-8
        "/a/./b", "/a/../b", "/./", "/..", "/.hidden", "/a//b.html", "/a//b", "//cdn.test/x", "///x",
        "/%2e/x", "/A%41.html", "/a\\b", "\\\\cdn.test\\x", "/a b", " /x", "/x\t.html", "/\xC3\xBC.html",
        "/x?q=\xFF", "/x\xFF", "/x?q=a\\b", "/x#\xFF", "/x#a b",
        // what follows the path: dots, slashes and escapes in the query or the fragment
        "/a<b", "/a>b", "/a\"b", "/a{b}", "/a|b", "/a^b", "/a`b", "/a?q=<\"{|}>",
        "/a?x=/./y", "/a?x=//y", "/a?x=%41#/./", "/a#//x", "/a#.", "/a#%", "/a%", "/a?#/.", "/a/#?/.", "/a.b/c.",
        // relative and absolute forms
        "p/2.html", "../up.html", "?only=query", "mailto:a@b.test", "javascript:void(0)",
        "b.html", "c/d.html?x=1&utm_source=a#f", "c/", "c", "./c", ".c", "c/./d", "c/../d", "c//d", "c/.d", "c%41",
        "c:d", "c/d:e", "c?x=:", "c#:", "c d", "c\\d", "c\xC3\xBC", "c?q=/./", ".", "..", "c/.", "c..d/e.",
        // dot and slash after runs of ordinary bytes, in the path and past it
        "/abc/def/./g", "/abc.def/ghi//j", "/abc/def/..", "/abc/def/.x", "/abc/de.f/g.h", "abc/.x", "abc//x",
        "abc/def:g", "abc?def/./g", "abc#def/./g", "/abc?d%ef", "/abc#d%ef", "/abc/def%", "/abc/def\\g", "/abc/d\x7Fg",
        "http://127.0.0.1:8080/p/1.html", "http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080?x=1",
        "http://127.0.0.1:80801/x", "http://127.0.0.1:8080@evil.test/x", "HTTP://127.0.0.1:8080/x",
        "http://127.0.0.1:8080//x", "http://127.0.0.1:8080/a/../b", "http://127.0.0.1:8080#x", "http://127.0.0.1:8080/#x",
        "http://127.0.0.1:8080/x?y=//z#/.", "https://www.shop.test/a?b=1",
        "https://www.shop.test", "https://www.shop.test./x", "https://shop.test/x/", "http://[::1]:8080/v6.html",
        // leading "./" and "../" steps, and what must leave them to the general rules
        "../../a/b.html", "../../../../../../x.html", "./../x", ".././x", "./././x", "../", "./", "../..", "../.",
        "../.x", "..//x", "../%41", "../a:b", "../?q=1", "./?b=2&a=1", "../#f", "./#", "../x/", "../x?b=2&a=1#f",
        "../utm?utm_source=a", " ../x", "../x\n", "..\t/x", "..\\x", "../A%2fb", "../%7Euser/", "../a%2eb", "..%2f",
        "%2e%2e/x", "./%2e/x", ".%2e/x", "../\xC3\xBC.html", "../a b", "..?x", "..#x", "../x#a/../b", ".../x",
        // a fragment or a query alone, and the protocol-relative and mixed-case forms
        "#frag", "#a b", "#\xFF", "?q=1", "?", "?b=2&a=1#x", "?q=a b", "?%41", "?q=/./", "?utm_source=x",
        "//127.0.0.1:8080/x", "//WWW.Shop.TEST/x/../y", "hTtPs://WWW.Shop.Test/x", "HTTP://127.0.0.1:8080/A/../B",
    };
    std::vector<NormalizedURL> bases = {
        URLNormalizer::normalize("http://127.0.0.1:8080/p/1.html", NormalizationPolicy::crawl()),
        URLNormalizer::normalize("https://www.shop.test/a/b/?x=1", NormalizationPolicy::crawl()),
        URLNormalizer::normalize("https://shop.test", NormalizationPolicy::crawl()),
        URLNormalizer::normalize("http://[::1]:8080/x", NormalizationPolicy::crawl()),
        // Not canonical: the rules lower the host, drop the final dot and the default port.
        NormalizedURL{"http", "WWW.Shop.TEST.", 80, "/x", std::nullopt},
        // Directories the relative road joins to, and ones it leaves to the general rules.
        URLNormalizer::normalize("http://127.0.0.1:8080/docs/15/index.html?q=1", NormalizationPolicy::crawl()),
        URLNormalizer::normalize("http://127.0.0.1:8080/docs/15/", NormalizationPolicy::crawl()),
        NormalizedURL{"http", "127.0.0.1", 8080, "/a%20b/c.html", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "/a/./b/c.html", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "/a//b/c.html", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "/\xC3\xBC/c.html", std::nullopt},
        // Deep and shallow directories "../" climbs, and a plain directory below a path that is not.
        URLNormalizer::normalize("http://127.0.0.1:8080/std/collections/hash_map/struct.HashMap.html",
                                 NormalizationPolicy::crawl()),
        URLNormalizer::normalize("http://127.0.0.1:8080/index.html", NormalizationPolicy::crawl()),
        NormalizedURL{"http", "127.0.0.1", 8080, "/a/b/c%41.html", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "/a/b/.c", std::nullopt},
        NormalizedURL{"http", "127.0.0.1", 8080, "/a/b/c.html", std::string("x=1")},
    };
    const NormalizationPolicy removePolicy{NormalizationPolicy::trackingParameters(), false, false,
                                           NormalizationPolicy::TrailingSlash::remove, true, true};
    const NormalizationPolicy stripAllPolicy{{}, false, true, NormalizationPolicy::TrailingSlash::preserve, false, false};
    const std::vector<const NormalizationPolicy*> policies = {&NormalizationPolicy::crawl(), &NormalizationPolicy::diff(),
                                                              &addPolicy(), &removePolicy, &stripAllPolicy};
    for (const auto* policy : policies) {
        for (const NormalizedURL& base : bases) {
            const URLResolver resolver(base, *policy);
            for (const std::string& reference : references) {
                const auto expected = URLNormalizer::tryResolve(reference, base, *policy);
                const auto got = resolver.tryResolve(reference);
                ASSERT_EQ(got.has_value(), expected.has_value()) << reference << " against " << base.absoluteString();
                if (expected) {
                    EXPECT_EQ(*got, *expected) << reference << " against " << base.absoluteString();
                }
            }
        }
    }
}
