// The robots policy against a scripted transport: outcomes by status and failure, redirects,
// caching, overrides, switching off, crawl delays and overlapping first queries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>
#include <TesselNet/URLSessionTransport.h>

using namespace std::chrono_literals;
using tessel::core::NormalizedURL;
using tessel::net::HTTPRequest;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransport;
using tessel::net::HTTPTransportError;
using tessel::net::ManualClock;
using tessel::net::RobotsDecision;
using tessel::net::RobotsPolicy;
using Source = RobotsDecision::Source;

namespace {

// Normalises with the crawl policy, so hosts, ports and paths reach the robots policy in the form
// it would get from a crawl.
NormalizedURL url(std::string_view text) {
    return tessel::core::URLNormalizer::normalize(text, tessel::core::NormalizationPolicy::crawl());
}

// Builds an answer, with the redirect target, if there is one, in both places a reader may look:
// the location field and the lower-case header.
HTTPResponse respond(int status, std::string body = {}, std::optional<std::string> location = std::nullopt) {
    HTTPResponse response;
    response.status = status;
    response.body.assign(body.begin(), body.end());
    response.location = std::move(location);
    // Reads the field rather than the parameter, which was moved from one line earlier.
    if (response.location) response.headers["location"] = *response.location;
    return response;
}

// Answers each request with the handler's result; records every request.
class ScriptedTransport final : public HTTPTransport {
public:
    using Handler = std::function<HTTPResponse(const HTTPRequest&)>;
    explicit ScriptedTransport(Handler handler) : handler_(std::move(handler)) {}

    HTTPResponse fetch(const HTTPRequest& request) override {
        {
            // Recording comes first and in its own block. A request is thus counted even if the
            // handler throws, and the lock is gone before the handler runs, so a slow handler
            // blocks neither other fetches nor the readers.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        return handler_(request);
    }

    // Returns a copy, which stays valid while further requests arrive.
    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
};

// One policy with the transport and clock it uses, both shared so that the test can count requests
// and advance time from outside. The policy is declared last because its initialiser uses the
// other two members, which have to exist by then.
struct Fixture {
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<RobotsPolicy> policy;

    explicit Fixture(ScriptedTransport::Handler handler,
                     RobotsPolicy::Configuration config = RobotsPolicy::Configuration::polite())
        : transport(std::make_shared<ScriptedTransport>(std::move(handler))),
          policy(std::make_unique<RobotsPolicy>(transport, std::move(config), clock)) {}
};

ScriptedTransport::Handler serving(std::string body) {
    // The body is captured by value, since the handler lives on after this function has returned.
    return [body](const HTTPRequest&) { return respond(200, body); };
}

const char* const sampleRobots =
    "User-agent: *\nDisallow: /private\nAllow: /private/open\nCrawl-delay: 1.5\n"
    "Sitemap: https://shop.test/sitemap.xml\n";

}  // namespace

TEST(RobotsPolicy, PoliteConfiguration) {
    // These are the values the other tests build on, such as the lifetime of 3600 seconds, the
    // five redirects and the cap of 512,000 bytes. Changing a default means revisiting those
    // numbers as well.
    const auto& polite = RobotsPolicy::Configuration::polite();
    EXPECT_TRUE(polite.enabled);
    EXPECT_EQ(polite.productToken, "Pelmora");
    EXPECT_EQ(polite.fetchUserAgent, tessel::net::URLSessionTransport::defaultUserAgent);
    EXPECT_EQ(polite.cacheTTL, std::chrono::seconds(3600));
    EXPECT_EQ(polite.maxRedirects, 5);
    EXPECT_EQ(polite.maxBodyBytes, 512'000);
}

TEST(RobotsPolicy, OriginKey) {
    // The key is host and port without the scheme, with "-" standing for a port that is not
    // written. That is why http and https on their usual ports share one cache entry.
    EXPECT_EQ(RobotsPolicy::originKey(url("https://shop.test/a?b=c")), "shop.test:-");
    EXPECT_EQ(RobotsPolicy::originKey(url("http://shop.test/")), "shop.test:-");
    EXPECT_EQ(RobotsPolicy::originKey(url("http://shop.test:8080/x")), "shop.test:8080");
    EXPECT_EQ(RobotsPolicy::originKey(url("https://shop.test:80/x")), "shop.test:80");
    EXPECT_EQ(RobotsPolicy::originKey(url("http://[::1]:81/")), "[::1]:81");
}

TEST(RobotsPolicy, FetchesTheOriginsRobotsTxtOnceAndEvaluates) {
    Fixture f(serving(sampleRobots));
    const NormalizedURL page = url("https://shop.test:8443/private/data?x=1");

    EXPECT_EQ(f.policy->isAllowed("/private/data?x=1", page),
              (RobotsDecision{false, Source::fetched, "Disallow: /private"}));
    // Both rules match this path, and the longer one decides: "/private/open" beats "/private",
    // regardless of their order in the file.
    EXPECT_EQ(f.policy->isAllowed("/private/open/1", page),
              (RobotsDecision{true, Source::fetched, "Allow: /private/open"}));
    // With no matching rule the path is allowed and no directive is named, which tells "not
    // mentioned" apart from "expressly allowed".
    EXPECT_EQ(f.policy->isAllowed("/public", page), (RobotsDecision{true, Source::fetched, std::nullopt}));
    EXPECT_EQ(f.policy->crawlDelay(page), std::chrono::milliseconds(1500));
    ASSERT_EQ(f.policy->sitemaps(page).size(), 1u);
    EXPECT_EQ(f.policy->sitemaps(page)[0].absoluteString(), "https://shop.test/sitemap.xml");

    const auto requests = f.transport->requests();
    // Six queries, for decisions, the delay and sitemaps, led to a single request: one cached file
    // answers them all.
    ASSERT_EQ(requests.size(), 1u);
    const HTTPRequest& r = requests[0];
    // The address keeps the page's scheme, host and port, while path and query give way to
    // /robots.txt.
    EXPECT_EQ(r.url.absoluteString(), "https://shop.test:8443/robots.txt");
    EXPECT_EQ(r.method, tessel::net::HTTPMethod::get);
    EXPECT_EQ(r.headers, (tessel::net::HTTPRequestHeaders{{"User-Agent", tessel::net::URLSessionTransport::defaultUserAgent}}));
    EXPECT_FALSE(r.body.has_value());
    EXPECT_EQ(r.maxBodyBytes, 512'000);
}

TEST(RobotsPolicy, OutcomeByStatus) {
    struct Case {
        int status;
        bool allowed;
        Source source;
    };
    // Three groups: 2xx uses the file, 4xx means there are no rules and allows, and the rest
    // disallows. The rest includes numbers outside the usual classes, such as 600, and a redirect
    // that names no target.
    const Case cases[] = {
        {200, false, Source::fetched},  {204, true, Source::fetched},  // empty body: nothing disallowed
        {404, true, Source::fetchFailed4xx},  {401, true, Source::fetchFailed4xx},
        {403, true, Source::fetchFailed4xx},  {410, true, Source::fetchFailed4xx},
        {499, true, Source::fetchFailed4xx},  {500, false, Source::fetchFailed5xxOrTimeout},
        {503, false, Source::fetchFailed5xxOrTimeout}, {100, false, Source::fetchFailed5xxOrTimeout},
        {600, false, Source::fetchFailed5xxOrTimeout}, {302, false, Source::fetchFailed5xxOrTimeout},  // no location
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Fixture f([&](const HTTPRequest&) { return respond(c.status, c.status == 200 ? "User-agent: *\nDisallow: /\n" : ""); });
        const NormalizedURL page = url("https://shop.test/a");
        EXPECT_EQ(f.policy->isAllowed("/a", page), (RobotsDecision{c.allowed, c.source, c.status == 200 ? std::optional<std::string>("Disallow: /") : std::nullopt}));
        // Every outcome is cached: the second query sends nothing.
        EXPECT_EQ(f.policy->isAllowed("/b", page).source, c.source);
        EXPECT_EQ(f.transport->count(), 1u);
        // No delay is reported as std::nullopt, not as zero, which would mean that the file asks
        // for a delay of nothing.
        EXPECT_EQ(f.policy->crawlDelay(page), std::nullopt);
        EXPECT_TRUE(f.policy->sitemaps(page).empty() || c.status == 200);
    }
}

// A host that cannot be read is treated as closed. The failures are remembered so that each
// further page does not run into them again, except for a cancellation, which says nothing about
// the host.
TEST(RobotsPolicy, TransportFailuresDisallowAndOnlyCancellationIsNotCached) {
    struct Case {
        const char* name;
        HTTPTransportError error;
        bool cached;
    };
    const Case cases[] = {
        {"timeout", HTTPTransportError::timeout(), true},
        {"connection", HTTPTransportError::connectionFailed("refused"), true},
        {"too many bytes", HTTPTransportError::tooManyBytes(), true},
        {"other", HTTPTransportError::other("Keine HTTP-Antwort"), true},
        {"cancelled", HTTPTransportError::cancelled(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return type is spelled out because the lambda only throws; without it the type would
        // be deduced as void and would not fit the handler.
        Fixture f([&](const HTTPRequest&) -> HTTPResponse { throw c.error; });
        const NormalizedURL page = url("http://shop.test/");
        EXPECT_EQ(f.policy->isAllowed("/", page), (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
        EXPECT_EQ(f.policy->isAllowed("/", page).isAllowed, false);
        // Two queries were made: one request means the failure was cached, two mean it was not.
        EXPECT_EQ(f.transport->count(), c.cached ? 1u : 2u);
    }
}

// A host the crawl may not reach: the page's own request meets the same refusal and keeps its
// row with the reason, so robots rules neither hide it nor remember the refusal.
TEST(RobotsPolicy, ARefusedAddressLeavesTheDecisionToThePageRequest) {
    // Unlike the failures above, this one allows the page. The page's own request is what then
    // reports the refusal.
    Fixture f([](const HTTPRequest&) -> HTTPResponse { throw HTTPTransportError::refusedAddress("127.0.0.1"); });
    const NormalizedURL page = url("http://127.1/admin");
    EXPECT_TRUE(f.policy->isAllowed("/admin", page).isAllowed);
    EXPECT_TRUE(f.policy->isAllowed("/admin", page).isAllowed);
    // A request per query: the result was not stored.
    EXPECT_EQ(f.transport->count(), 2u);
}

TEST(RobotsPolicy, StopRequestDisallowsWithoutFetchingOrCaching) {
    Fixture f(serving("User-agent: *\nAllow: /\n"));
    const NormalizedURL page = url("https://shop.test/");
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped, so the answer is a refusal before any request goes out, in the
    // same form as a failed fetch.
    EXPECT_EQ(f.policy->isAllowed("/", page, stop.get_token()),
              (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
    EXPECT_EQ(f.transport->count(), 0u);
    // The same page without a token is fetched and allowed, which a cached refusal would have
    // prevented.
    EXPECT_EQ(f.policy->isAllowed("/", page), (RobotsDecision{true, Source::fetched, "Allow: /"}));
    EXPECT_EQ(f.transport->count(), 1u);
}

TEST(RobotsPolicy, StopRequestDuringTheFetchIsNotCached) {
    // Declared before the fixture, because the handler keeps a reference to it.
    std::stop_source stop;
    Fixture f([&](const HTTPRequest&) {
        stop.request_stop();  // the crawl is cancelled while the answer is on its way
        return respond(200, "User-agent: *\nAllow: /\n");
    });
    const NormalizedURL page = url("https://shop.test/");
    // The file arrived and would allow the page, but the stop is noticed after the fetch and
    // outweighs it.
    EXPECT_FALSE(f.policy->isAllowed("/", page, stop.get_token()).isAllowed);
    EXPECT_TRUE(f.policy->isAllowed("/", page).isAllowed);
    // The good answer was discarded too, so the second query had to fetch again. That query
    // carries no token, and the handler's repeated request_stop changes nothing.
    EXPECT_EQ(f.transport->count(), 2u);
}

TEST(RobotsPolicy, RedirectsUpToTheLimit) {
    // /robots.txt -> /r1 -> ... -> /rN -> 200
    auto chain = [](int hops) {
        // Captures hops by value, since the returned handler outlives the call of chain.
        return [hops](const HTTPRequest& request) {
            const std::string& path = request.url.path;
            // The position in the chain: substr(2) drops "/r", so /r3 gives 3, and /robots.txt is
            // position 0.
            const int at = path == "/robots.txt" ? 0 : std::stoi(path.substr(2));
            if (at < hops) return respond(301, {}, "/r" + std::to_string(at + 1));
            return respond(200, "User-agent: *\nDisallow: /blocked\n");
        };
    };
    {
        Fixture f(chain(5));
        EXPECT_EQ(f.policy->isAllowed("/blocked", url("https://shop.test/")),
                  (RobotsDecision{false, Source::fetched, "Disallow: /blocked"}));
        // The first request and five followed redirects make six.
        EXPECT_EQ(f.transport->count(), 6u);
    }
    {
        Fixture f(chain(6));
        // The file at the end does not forbid /open, so the refusal can come only from the
        // redirect limit.
        EXPECT_EQ(f.policy->isAllowed("/open", url("https://shop.test/")),
                  (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
        EXPECT_EQ(f.transport->count(), 6u);  // the sixth redirect is not followed
        f.policy->isAllowed("/open", url("https://shop.test/"));
        EXPECT_EQ(f.transport->count(), 6u);  // and the refusal is cached
    }
    {
        auto config = RobotsPolicy::Configuration::polite();
        // A limit of zero refuses the first redirect, so only /robots.txt itself is requested.
        config.maxRedirects = 0;
        Fixture f(chain(1), config);
        EXPECT_FALSE(f.policy->isAllowed("/open", url("https://shop.test/")).isAllowed);
        EXPECT_EQ(f.transport->count(), 1u);
    }
}

TEST(RobotsPolicy, RedirectToAnotherHostIsKeptUnderTheFirstOrigin) {
    Fixture f([](const HTTPRequest& request) {
        // Only shop.test redirects; cdn.test delivers the file for any path, which makes its own
        // /robots.txt available for the last check.
        if (request.url.host == "shop.test") return respond(302, {}, "https://cdn.test/files/robots.txt");
        return respond(200, "User-agent: *\nDisallow: /cdn-rule\n");
    });
    EXPECT_FALSE(f.policy->isAllowed("/cdn-rule", url("https://shop.test/")).isAllowed);
    const auto requests = f.transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].url.absoluteString(), "https://cdn.test/files/robots.txt");
    // The user agent is set again on the redirected request, also when the host changes.
    EXPECT_EQ(requests[1].headers.at("User-Agent"), tessel::net::URLSessionTransport::defaultUserAgent);
    // The CDN's own origin was not filled.
    f.policy->isAllowed("/cdn-rule", url("https://cdn.test/"));
    // Two requests for shop.test and now one for cdn.test itself: rules are stored under the
    // origin that was asked about, not the one that delivered them. Otherwise one site's redirect
    // could fill the cache of another.
    EXPECT_EQ(f.transport->count(), 3u);
}

TEST(RobotsPolicy, UnresolvableRedirectDisallows) {
    // The target uses a scheme the policy does not follow, so the chain ends after one request,
    // and the query is refused as if the fetch had failed.
    Fixture f([](const HTTPRequest&) { return respond(301, {}, "ftp://shop.test/robots.txt"); });
    EXPECT_EQ(f.policy->isAllowed("/", url("https://shop.test/")),
              (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
    EXPECT_EQ(f.transport->count(), 1u);
}

TEST(RobotsPolicy, CacheIsSharedAcrossSchemesAndExpiresAfterTheTTL) {
    Fixture f(serving(sampleRobots));
    EXPECT_FALSE(f.policy->isAllowed("/private", url("http://shop.test/")).isAllowed);
    EXPECT_FALSE(f.policy->isAllowed("/private", url("https://shop.test/")).isAllowed);
    EXPECT_EQ(f.transport->count(), 1u);
    // Another port is another origin.
    f.policy->isAllowed("/private", url("https://shop.test:8443/"));
    // The written port 8443 makes a separate key, "shop.test:8443", which is fetched on its own.
    EXPECT_EQ(f.transport->count(), 2u);

    // The manual clock stands still between these calls, so the entry for shop.test is exactly
    // 3599 seconds old here and exactly 3600 after the next step.
    f.clock->advance(3599s);
    f.policy->isAllowed("/private", url("https://shop.test/"));
    EXPECT_EQ(f.transport->count(), 2u);
    f.clock->advance(1s);  // expired at exactly the TTL
    f.policy->isAllowed("/private", url("https://shop.test/"));
    EXPECT_EQ(f.transport->count(), 3u);
    f.policy->isAllowed("/private", url("https://shop.test/"));
    // The refetched file starts a new lifetime; the query right after it is served from the cache.
    EXPECT_EQ(f.transport->count(), 3u);
}

TEST(RobotsPolicy, OverrideDecidesWhileSetThenTheCacheAgain) {
    Fixture f(serving("User-agent: *\nDisallow: /\n"));
    const NormalizedURL page = url("https://shop.test/x");
    EXPECT_EQ(f.policy->isAllowed("/x", page), (RobotsDecision{false, Source::fetched, "Disallow: /"}));

    // Set through an http address with another path, yet it applies to the https page, because
    // overrides use the same key as the cache, "shop.test:-". The agent name "pelmora" also
    // matches the product token "Pelmora" regardless of case.
    f.policy->setOverride("User-agent: pelmora\nAllow: /x\nCrawl-delay: 3\n", url("http://shop.test/other"));
    EXPECT_EQ(f.policy->isAllowed("/x", page), (RobotsDecision{true, Source::override, "Allow: /x"}));
    // The delay comes from the override too; the fetched file has none.
    EXPECT_EQ(f.policy->crawlDelay(page), std::chrono::milliseconds(3000));
    f.policy->setOverride("User-agent: *\nDisallow: /x\n", page);  // replaces the earlier one
    EXPECT_EQ(f.policy->isAllowed("/x", page), (RobotsDecision{false, Source::override, "Disallow: /x"}));

    f.policy->clearOverride(page);
    f.policy->clearOverride(page);  // without one nothing happens
    EXPECT_EQ(f.policy->isAllowed("/x", page), (RobotsDecision{false, Source::fetched, "Disallow: /"}));
    // Setting, replacing and clearing overrides left the cached file alone, so the first fetch is
    // still the only one.
    EXPECT_EQ(f.transport->count(), 1u);
}

TEST(RobotsPolicy, OverrideBeforeAnyFetchSendsNothing) {
    Fixture f(serving("User-agent: *\nDisallow: /\n"));
    f.policy->setOverride("", url("https://shop.test/"));
    EXPECT_EQ(f.policy->isAllowed("/", url("https://shop.test/")), (RobotsDecision{true, Source::override, std::nullopt}));
    // Sitemaps are answered from the override as well, so the fetched file is not consulted for
    // them either.
    EXPECT_TRUE(f.policy->sitemaps(url("https://shop.test/")).empty());
    EXPECT_EQ(f.transport->count(), 0u);
}

TEST(RobotsPolicy, SwitchedOffAllowsWithoutFetchingButSitemapsStillFetch) {
    auto config = RobotsPolicy::Configuration::polite();
    config.enabled = false;
    Fixture f(serving(sampleRobots), config);
    const NormalizedURL page = url("https://shop.test/private");
    EXPECT_EQ(f.policy->isAllowed("/private", page), (RobotsDecision{true, Source::disabled, std::nullopt}));
    EXPECT_EQ(f.policy->crawlDelay(page), std::nullopt);
    // Neither the decision nor the delay needed the file while the policy was off.
    EXPECT_EQ(f.transport->count(), 0u);

    // Sitemaps are read even when the policy is off, and this fetch fills the cache that the
    // queries below rely on.
    ASSERT_EQ(f.policy->sitemaps(page).size(), 1u);
    EXPECT_EQ(f.transport->count(), 1u);

    // Switching on uses what is cached; switching off again keeps it.
    f.policy->setEnabled(true);
    EXPECT_FALSE(f.policy->configuration().enabled == false);
    EXPECT_EQ(f.policy->isAllowed("/private", page), (RobotsDecision{false, Source::fetched, "Disallow: /private"}));
    f.policy->setEnabled(false);
    EXPECT_EQ(f.policy->isAllowed("/private", page).source, Source::disabled);
    f.policy->setEnabled(true);
    EXPECT_FALSE(f.policy->isAllowed("/private", page).isAllowed);
    // Still the one request made for the sitemaps: the switch changes which answer is given, not
    // what is stored.
    EXPECT_EQ(f.transport->count(), 1u);
}

TEST(RobotsPolicy, CrawlDelayMilliseconds) {
    struct Case {
        const char* value;
        std::optional<std::chrono::milliseconds> delay;
    };
    // Seconds become whole milliseconds: 0.0004 s is 0.4 ms and gives 0, 0.0005 s is 0.5 ms and
    // gives 1. Infinite and huge values are cut to maxCrawlDelay, while a value that is no number
    // counts as no delay at all, which differs from a delay of 0.
    const Case cases[] = {
        {"1.5", 1500ms},
        {"0.0004", 0ms},  // present, but rounds to nothing
        {"0.0005", 1ms},  // halves away from zero
        {"0", 0ms},
        {"2", 2000ms},
        {"86400", 86'400'000ms},
        {"inf", RobotsPolicy::maxCrawlDelay},
        {"1e300", RobotsPolicy::maxCrawlDelay},
        {"soon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Fixture f(serving(std::string("User-agent: *\nCrawl-delay: ") + c.value + "\n"));
        EXPECT_EQ(f.policy->crawlDelay(url("https://shop.test/")), c.delay);
    }
    // The clamp still converts to nanoseconds without overflow.
    EXPECT_GT(std::chrono::duration_cast<std::chrono::nanoseconds>(RobotsPolicy::maxCrawlDelay).count(), 0);
    // Called directly from here on, to reach values without going through a robots.txt line.
    EXPECT_EQ(RobotsPolicy::delayFromSeconds(std::numeric_limits<double>::infinity()), RobotsPolicy::maxCrawlDelay);
    // 9.3e15 seconds are 9.3e18 ms, just above the largest 64-bit integer, about 9.22e18. The
    // limit must therefore be applied before the conversion to an integer, which would be
    // undefined for such a value.
    EXPECT_EQ(RobotsPolicy::delayFromSeconds(9.3e15), RobotsPolicy::maxCrawlDelay);
    // NaN fails every comparison, so a mere upper limit would let it through to the integer
    // conversion; it needs an answer of its own, which is zero.
    EXPECT_EQ(RobotsPolicy::delayFromSeconds(std::numeric_limits<double>::quiet_NaN()), 0ms);
}

TEST(RobotsPolicy, CrawlDelayUsesTheProductToken) {
    auto config = RobotsPolicy::Configuration::polite();
    config.productToken = "OtherBot";
    // The group for pelmora does not concern OtherBot, so the "*" group supplies both the delay of
    // 4 seconds and the rule. A result of 9000 ms would mean that the token was not taken from the
    // configuration.
    Fixture f(serving("User-agent: pelmora\nCrawl-delay: 9\n\nUser-agent: *\nCrawl-delay: 4\nDisallow: /p\n"), config);
    EXPECT_EQ(f.policy->crawlDelay(url("https://shop.test/")), 4000ms);
    EXPECT_EQ(f.policy->isAllowed("/p", url("https://shop.test/")).matchedDirective, "Disallow: /p");
}

TEST(RobotsPolicy, BodyThatIsNoUTF8IsReadLossily) {
    Fixture f([](const HTTPRequest&) {
        // The byte FF cannot occur in valid UTF-8. It is replaced by U+FFFD, whose UTF-8 form is
        // EF BF BD, and the expected path and directive below contain just those bytes.
        return respond(200, std::string("User-agent: *\nDisallow: /\xFF\nAllow: /ok\n"));
    });
    EXPECT_EQ(f.policy->isAllowed("/\xEF\xBF\xBD", url("https://shop.test/")),
              (RobotsDecision{false, Source::fetched, "Disallow: /\xEF\xBF\xBD"}));
    // One bad byte does not cost the rest of the file: the line after it is still read.
    EXPECT_TRUE(f.policy->isAllowed("/ok", url("https://shop.test/")).isAllowed);
}
