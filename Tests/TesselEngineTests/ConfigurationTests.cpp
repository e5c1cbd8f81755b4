/*
 * Checks how a crawl configuration is built and what it then answers about workers, robots rules,
 * request headers and the login cookie. Configurations come from the full constructor, wrapped by
 * a helper with fixed values, or from the site and list factories, whose defaults are pinned here.
 * Expected URLs go through the same crawl normalisation as the seeds, so that both sides compare
 * equal. The last tests cover the small value types and the short form of a page renderer's render
 * call, observed through a recording subclass.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/PageRenderer.h>

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using namespace tessel::engine;

namespace {

NormalizedURL url(const std::string& text) { return URLNormalizer::normalize(text, NormalizationPolicy::crawl()); }

// Asks the system for the processor count by a route separate from the code under test. A pipe
// that cannot be opened or output that is not a number gives -1, which the caller's assertion on a
// positive count turns into a failure.
std::int64_t getconfProcessors() {
    // The deleter closes the pipe on each of the later returns; unique_ptr does not call it for a
    // null pointer, so a failed popen needs no extra care.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("getconf _NPROCESSORS_ONLN", "r"), pclose);
    if (!pipe) return -1;
    long n = -1;
    if (fscanf(pipe.get(), "%ld", &n) != 1) return -1;
    return n;
}

// The arguments are positional and must follow the constructor's order. Their values are mostly
// distinct and unlike the factory defaults, so a mixed-up field shows. The tiers 30, 10, 20 are
// unsorted on purpose, as the priority is expected to sort them.
CrawlConfiguration full(std::optional<std::int64_t> workers, std::int64_t journalInterval) {
    return CrawlConfiguration(
        {url("https://example.org/")}, CrawlScope::unrestricted(3, 100, CrawlLimits::none()), CrawlMode::spider,
        workers, std::chrono::milliseconds(250), "UA", {{"X-A", "1"}}, 1000, true,
        FrontierPriority::weighted(7, {30, 10, 20}), true, {url("https://example.org/sitemap.xml")},
        tessel::net::RobotsPolicy::Configuration::polite(), true, RenderingMode::whenSparse, {5, 60},
        tessel::store::LinkGraph::Mode::full, {{"a", "b"}}, {}, {}, {{"n", "1+1"}},
        FormLogin{std::nullopt, url("https://example.org/login"), {{"user", "u"}}, false}, true, true, false, true,
        "de", 500, "/tmp/shots", 800, "/tmp/a.warc", "/tmp/journal", journalInterval);
}

}  // namespace

TEST(CrawlConfiguration, WorkerCountAndJournalInterval) {
    const auto processors = getconfProcessors();
    ASSERT_GT(processors, 0);
    // Twice the processors, capped at 32: 8 processors give 16 workers, 20 give 32. The template
    // argument is spelled out because the literal 32 is an int and std::min needs one type.
    EXPECT_EQ(CrawlConfiguration::recommendedWorkerCount(), std::min<std::int64_t>(2 * processors, 32));
    struct Case {
        std::optional<std::int64_t> given;
        std::int64_t expected;
    };
    const Case cases[] = {{0, 1}, {-4, 1}, {1, 1}, {17, 17}, {32, 32}, {100, 32},
                          {std::nullopt, std::min<std::int64_t>(2 * processors, 32)}};
    // The constructor and both factories must limit the count alike: 0 and -4 rise to 1, 100 falls
    // to 32, and no value means the recommended count.
    for (const auto& c : cases) {
        EXPECT_EQ(full(c.given, 1).workerCount(), c.expected);
        EXPECT_EQ(CrawlConfiguration::site("https://example.org/", false, 10, 2, {}, c.given).workerCount(),
                  c.expected);
        EXPECT_EQ(CrawlConfiguration::list({}, std::nullopt, c.given, {}, false).workerCount(), c.expected);
    }
    // An interval below 1 is raised to 1, so a journal step of zero or less cannot occur.
    EXPECT_EQ(full(4, 0).journalInterval, 1);
    EXPECT_EQ(full(4, -3).journalInterval, 1);
    EXPECT_EQ(full(4, 7).journalInterval, 7);
}

TEST(CrawlConfiguration, InitialiserStoresItsArgumentsInOrder) {
    const auto c = full(3, 9);
    EXPECT_EQ(c.userAgent, "UA");
    EXPECT_EQ(c.maxBodyBytes, 1000);
    EXPECT_TRUE(c.fetchesAssets);
    EXPECT_EQ(c.priority, FrontierPriority::weighted(7, {10, 20, 30}));
    EXPECT_TRUE(c.seedsFromSitemaps);
    EXPECT_TRUE(c.respectsRobotsInListMode);
    EXPECT_EQ(c.renderingMode, RenderingMode::whenSparse);
    EXPECT_EQ(c.renderingSparseThreshold, (RenderingSparseThreshold{5, 60}));
    EXPECT_EQ(c.linkGraphMode, tessel::store::LinkGraph::Mode::full);
    EXPECT_EQ(c.customJavaScriptSnippets, (std::vector<JavaScriptSnippet>{{"n", "1+1"}}));
    // Asserted, because the next line dereferences the optional.
    ASSERT_TRUE(c.formLogin);
    EXPECT_EQ(c.formLogin->fields.at("user"), "u");
    EXPECT_TRUE(c.validatesStructuredData);
    EXPECT_TRUE(c.checksAccessibility);
    // The one false among four neighbouring flags; a shift by one position would show up here or
    // next to it.
    EXPECT_FALSE(c.checksAccessibilityAxe);
    EXPECT_TRUE(c.checksImageSizes);
    EXPECT_EQ(c.spellCheckLanguage, "de");
    EXPECT_EQ(c.spellCheckMaxCharacters, 500);
    EXPECT_EQ(c.screenshotDirectory, "/tmp/shots");
    EXPECT_EQ(c.screenshotWidth, 800);
    EXPECT_EQ(c.warcPath, "/tmp/a.warc");
    EXPECT_EQ(c.journalDirectory, "/tmp/journal");
    EXPECT_EQ(c.journalInterval, 9);
    EXPECT_EQ(c.workerCount(), 3);
}

TEST(CrawlConfiguration, SiteFactory) {
    const auto c = CrawlConfiguration::site("https://WWW.Example.org/start", true, 500, 4, std::chrono::seconds(1), 2);
    ASSERT_EQ(c.seeds.size(), 1u);
    EXPECT_EQ(c.seeds[0], url("https://www.example.org/start"));
    EXPECT_EQ(c.scope.fingerprint(), "sub=true,example.org:-");
    EXPECT_EQ(c.scope.maxURLs, 500);
    EXPECT_EQ(c.scope.maxDepth, 4);
    EXPECT_EQ(c.scope.limits, CrawlLimits::none());
    EXPECT_EQ(c.mode, CrawlMode::spider);
    EXPECT_EQ(c.userAgent, "Pelmora/0.1 (+https://pelmora.example/bot)");
    EXPECT_EQ(c.maxBodyBytes, 8'388'608);
    EXPECT_TRUE(c.priority.isBreadthFirst());
    EXPECT_EQ(c.robotsPolicy, tessel::net::RobotsPolicy::Configuration::polite());
    EXPECT_FALSE(c.respectsRobotsInListMode);
    EXPECT_EQ(c.renderingMode, RenderingMode::off);
    EXPECT_EQ(c.renderingSparseThreshold, RenderingSparseThreshold::standard());
    EXPECT_EQ(c.linkGraphMode, tessel::store::LinkGraph::Mode::counted);
    EXPECT_EQ(c.spellCheckMaxCharacters, 20'000);
    EXPECT_EQ(c.screenshotWidth, 1'280);
    EXPECT_EQ(c.journalInterval, 25'000);
    EXPECT_FALSE(c.formLogin || c.warcPath || c.journalDirectory || c.screenshotDirectory || c.spellCheckLanguage);
    EXPECT_TRUE(c.robotsRulesActive());

    // "www." is stripped once more after the registrable host; an explicit port stays.
    EXPECT_EQ(CrawlConfiguration::site("http://www.www.example.org:8080/", false, 1, 0, {}, 1).scope.fingerprint(),
              "sub=false,example.org:8080");
    // The seed is normalised while the configuration is being made, so a bad URL throws and no
    // configuration comes back.
    EXPECT_THROW(CrawlConfiguration::site("ftp://example.org/", false, 1, 0, {}, 1), URLNormalizer::Failure);
    EXPECT_THROW(CrawlConfiguration::site("", false, 1, 0, {}, 1), URLNormalizer::Failure);
}

TEST(CrawlConfiguration, ListFactory) {
    std::vector<NormalizedURL> urls;
    // The last of the 300 entries repeats "/p0", since 299 % 299 is 0. The limit of 1,200 is four
    // times 300 and thus counts the duplicate; 299 distinct URLs would give 1,196.
    for (int i = 0; i < 300; ++i) urls.push_back(url("https://example.org/p" + std::to_string(i % 299)));
    const auto c = CrawlConfiguration::list(urls, std::nullopt, 4, {}, true);
    EXPECT_EQ(c.scope.maxURLs, 1'200);
    EXPECT_EQ(c.seeds, urls);  // order and duplicates kept
    EXPECT_EQ(c.mode, CrawlMode::list);
    EXPECT_EQ(c.scope.maxDepth, 0);
    EXPECT_TRUE(c.scope.authorities.empty());
    EXPECT_TRUE(c.respectsRobotsInListMode);
    EXPECT_TRUE(c.robotsRulesActive());
    // An empty list still gets a limit of 1,000, while an explicit 5 is taken as given, even with
    // 300 seeds.
    EXPECT_EQ(CrawlConfiguration::list({}, std::nullopt, 1, {}, false).scope.maxURLs, 1'000);
    EXPECT_EQ(CrawlConfiguration::list(urls, 5, 1, {}, false).scope.maxURLs, 5);
    // In list mode the robots rules follow the last argument. A spider crawl has them active even
    // with respectsRobotsInListMode false.
    EXPECT_FALSE(CrawlConfiguration::list(urls, 5, 1, {}, false).robotsRulesActive());
}

TEST(CrawlConfiguration, RequestHeaders) {
    auto c = CrawlConfiguration::site("https://example.org/", false, 10, 1, {}, 1);
    const tessel::net::HTTPRequestHeaders defaults{{"User-Agent", CrawlConfiguration::defaultUserAgent},
                                                   {"Accept-Encoding", "gzip, deflate"}};
    EXPECT_EQ(c.requestHeaders(), defaults);

    c.formLogin = FormLogin{std::nullopt, url("https://example.org/login"), {}, false};
    EXPECT_EQ(c.requestHeaders(), defaults);  // the login cookie never lives here
    auto withCookie = defaults;
    withCookie["Cookie"] = "sid=1";
    // The cookie is passed in per request and added only if the URL belongs to the crawl's hosts;
    // elsewhere.net gets the plain defaults.
    EXPECT_EQ(c.requestHeaders(url("https://example.org/x"), std::string("sid=1")), withCookie);
    EXPECT_EQ(c.requestHeaders(url("https://elsewhere.net/x"), std::string("sid=1")), defaults);

    // The crawl's own User-Agent wins over "mine", whereas Accept-Encoding can be replaced. Names
    // are compared with their case, so "user-agent" stays as an entry of its own.
    c.additionalHeaders = {{"User-Agent", "mine"}, {"user-agent", "lower"}, {"Accept-Encoding", "br"}, {"X", "y"}};
    const tessel::net::HTTPRequestHeaders expected{{"User-Agent", CrawlConfiguration::defaultUserAgent},
                                                   {"user-agent", "lower"},
                                                   {"Accept-Encoding", "br"},
                                                   {"X", "y"}};
    EXPECT_EQ(c.requestHeaders(), expected);
}

TEST(CrawlConfiguration, LoginCookieGoesOnlyToTheCrawlsOwnHosts) {
    auto c = CrawlConfiguration::site("https://www.example.org/", false, 10, 1, {}, 1);
    EXPECT_FALSE(c.loginCookieApplies(url("https://example.org/")));  // no login, no cookie
    c.formLogin = FormLogin{std::nullopt, url("https://login.example.net/auth"), {}, false};
    // Copied after the login is set, so that this configuration has one too; without it no case
    // could expect true.
    auto withSub = c;
    withSub.scope.includeSubdomains = true;
    struct Case {
        const CrawlConfiguration* config;
        const char* url;
        bool applies;
    };
    const Case cases[] = {
        {&c, "https://example.org/a", true},
        {&c, "http://www.example.org/a", true},
        {&c, "https://example.org:8443/a", true},  // ports are not compared
        {&c, "https://shop.example.org/", false},
        {&withSub, "https://shop.example.org/", true},
        {&c, "https://badexample.org/", false},
        {&c, "https://login.example.net/x", true},
        {&c, "https://eu.login.example.net/x", true},
        {&c, "https://example.net/", false},
        {&c, "https://tracker.example.com/", false},
    };
    for (const auto& k : cases) EXPECT_EQ(k.config->loginCookieApplies(url(k.url)), k.applies) << k.url;

    auto list = CrawlConfiguration::list({url("https://example.org/")}, std::nullopt, 1, {}, false);
    list.formLogin = c.formLogin;
    // A list has no authorities in its scope, so even a listed host gets no cookie; only the login
    // host does.
    EXPECT_FALSE(list.loginCookieApplies(url("https://example.org/")));
    EXPECT_TRUE(list.loginCookieApplies(url("https://login.example.net/")));
}

TEST(CrawlConfiguration, SmallTypes) {
    const auto t = RenderingSparseThreshold::standard();
    EXPECT_EQ(t, (RenderingSparseThreshold{3, 50}));
    // Both numbers must lie below their thresholds of 3 and 50; reaching either one is enough not
    // to be sparse.
    EXPECT_TRUE(t.isSparse(2, 49));
    EXPECT_FALSE(t.isSparse(2, 50));
    EXPECT_FALSE(t.isSparse(3, 0));

    EXPECT_EQ(FrontierPriority::breadthFirst(), FrontierPriority::breadthFirst());
    // Tiers are sorted when the priority is made, so their order does not affect equality.
    // Duplicates are kept, which is why {1} and {1, 1} differ.
    EXPECT_EQ(FrontierPriority::weighted(2, {3, 1, 2}), FrontierPriority::weighted(2, {1, 2, 3}));
    EXPECT_NE(FrontierPriority::weighted(2, {1}), FrontierPriority::weighted(3, {1}));
    EXPECT_NE(FrontierPriority::weighted(2, {1}), FrontierPriority::weighted(2, {1, 1}));
    EXPECT_NE(FrontierPriority::weighted(0, {}), FrontierPriority::breadthFirst());
    EXPECT_EQ(std::get<FrontierPriority::Weighted>(FrontierPriority::weighted(0, {9, 4, 4, 1}).kind).inlinkTiers,
              (std::vector<std::uint32_t>{1, 4, 4, 9}));
}

namespace {
// Keeps the arguments of the last render call. The fields start with values the short call must
// overwrite, so a call that never arrives fails the test. The using declaration keeps the base's
// shorter render visible, which the override would otherwise hide.
struct RecordingRenderer final : PageRenderer {
    std::vector<JavaScriptSnippet> snippets{{"x", "y"}};
    std::optional<std::int64_t> width = 5;
    bool axe = true;
    RenderedPage render(const std::string& html, const NormalizedURL&, const std::vector<JavaScriptSnippet>& s,
                        std::optional<std::int64_t> w, bool runAxe) override {
        snippets = s;
        width = w;
        axe = runAxe;
        return RenderedPage{html + "!", {}, std::nullopt, std::nullopt};
    }
    using PageRenderer::render;
};
}  // namespace

TEST(PageRenderer, ShortRenderSendsNoSnippetsNoScreenshotNoScan) {
    RecordingRenderer renderer;
    // Calls through the base, whose two-argument render has to reach the override; the added "!"
    // proves that it did.
    PageRenderer& base = renderer;
    const auto page = base.render("<p>", url("https://example.org/"));
    EXPECT_EQ(page.html, "<p>!");
    EXPECT_TRUE(renderer.snippets.empty());
    EXPECT_FALSE(renderer.width);
    EXPECT_FALSE(renderer.axe);
}
