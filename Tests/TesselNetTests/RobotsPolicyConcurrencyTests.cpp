// The robots policy under concurrent queries: the fetch runs outside the lock, overlapping
// first queries both fetch and the later store wins, and a mixed load ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>

using namespace std::chrono_literals;
using tessel::core::NormalizedURL;
using tessel::net::HTTPRequest;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransport;
using tessel::net::RobotsDecision;
using tessel::net::RobotsPolicy;

namespace {

// Normalises with the crawl policy, so the tests pass the policy under test the kind of URL a
// crawl would.
NormalizedURL url(std::string_view text) {
    return tessel::core::URLNormalizer::normalize(text, tessel::core::NormalizationPolicy::crawl());
}

// A 200 answer with only status and body set; no headers are filled in.
HTTPResponse ok(std::string body) {
    HTTPResponse response;
    response.status = 200;
    response.body.assign(body.begin(), body.end());
    return response;
}

// Hands each request to a function together with its running number. The counter goes up before
// the function runs, so the first call gets 1 and a test can see that a fetch has begun while its
// answer is still held back. Calls may overlap: nothing here is locked, and the function must cope
// with that itself.
class FunctionTransport final : public HTTPTransport {
public:
    explicit FunctionTransport(std::function<HTTPResponse(const HTTPRequest&, int)> body) : body_(std::move(body)) {}
    HTTPResponse fetch(const HTTPRequest& request) override { return body_(request, ++calls); }
    std::atomic<int> calls{0};

private:
    std::function<HTTPResponse(const HTTPRequest&, int)> body_;
};

// A one-shot signal with a real-time guard, so a broken test fails instead of hanging.
class Signal {
public:
    void set() {
        // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
        // then sleep on. It is never reset: a wait that starts after set returns at once.
        std::lock_guard lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // Yields the flag's value when the wait ends, so false means the limit passed without a
        // signal. The predicate also absorbs spurious wake-ups.
        return cv_.wait_for(lock, limit, [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Polls every millisecond for up to 10 seconds. The condition is tested before the deadline, so
// one that already holds returns true without sleeping.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(RobotsPolicyConcurrency, OverlappingFirstQueriesBothFetchAndTheLaterStoreWins) {
    Signal secondDone;
    auto transport = std::make_shared<FunctionTransport>([&](const HTTPRequest&, int call) {
        if (call == 1) {
            // Holding back call 1 until the second query has returned fixes the order of the two
            // stores: "Allow" first, "Disallow" last.
            EXPECT_TRUE(secondDone.wait());  // answers only after the second query has stored
            return ok("User-agent: *\nDisallow: /\n");
        }
        return ok("User-agent: *\nAllow: /\n");
    });
    RobotsPolicy policy(transport, RobotsPolicy::Configuration::polite());
    const NormalizedURL page = url("https://shop.test/a");

    RobotsDecision first;
    // The thread writes first without a lock, so the variable may be read only after the join
    // below. The jthread is declared after the policy and the signal, and therefore joins before
    // they are destroyed, even when an ASSERT leaves the test early.
    std::jthread a([&] { first = policy.isAllowed("/a", page); });
    // Without this wait the main thread could fetch first and become call 1, which would then
    // block on a signal only the main thread can send.
    ASSERT_TRUE(eventually([&] { return transport->calls.load() == 1; }));
    const RobotsDecision second = policy.isAllowed("/a", page);  // not blocked by the first fetch
    EXPECT_EQ(second, (RobotsDecision{true, RobotsDecision::Source::fetched, "Allow: /"}));
    secondDone.set();
    a.join();
    EXPECT_EQ(first, (RobotsDecision{false, RobotsDecision::Source::fetched, "Disallow: /"}));

    // The first fetch stored last, so its outcome is the one kept.
    EXPECT_EQ(policy.isAllowed("/a", page), first);
    // The third query was served from the cache: two calls for three queries.
    EXPECT_EQ(transport->calls.load(), 2);
}

// One fetch for slow.test is held open while the main thread uses the same policy for other
// origins, overrides and the on/off switch. Any of these calls that waited for the pending fetch
// would be stuck until the signal's 10-second guard ran out.
TEST(RobotsPolicyConcurrency, OtherOriginsAndOverridesAreServedWhileAFetchIsPending) {
    Signal release;
    auto transport = std::make_shared<FunctionTransport>([&](const HTTPRequest& request, int) {
        if (request.url.host == "slow.test") {
            EXPECT_TRUE(release.wait());
        }
        return ok("User-agent: *\nDisallow: /x\n");
    });
    RobotsPolicy policy(transport, RobotsPolicy::Configuration::polite());

    std::jthread slow([&] { EXPECT_FALSE(policy.isAllowed("/x", url("https://slow.test/")).isAllowed); });
    ASSERT_TRUE(eventually([&] { return transport->calls.load() == 1; }));

    EXPECT_FALSE(policy.isAllowed("/x", url("https://fast.test/")).isAllowed);
    policy.setOverride("User-agent: *\nAllow: /\n", url("https://other.test/"));
    EXPECT_TRUE(policy.isAllowed("/x", url("https://other.test/")).isAllowed);
    policy.setEnabled(false);
    // The pending origin itself is answered at once when the policy is off, because the switch is
    // consulted before any fetch.
    EXPECT_EQ(policy.isAllowed("/x", url("https://slow.test/")).source, RobotsDecision::Source::disabled);
    policy.setEnabled(true);
    EXPECT_EQ(policy.configuration().productToken, "Pelmora");

    // The release has to come before the join; the other way round, the join would wait for the
    // guard to expire.
    release.set();
    slow.join();
    // One call each for slow.test and fast.test; other.test was answered from its override.
    EXPECT_EQ(transport->calls.load(), 2);
}

TEST(RobotsPolicyConcurrency, MixedLoadFromManyThreads) {
    auto transport = std::make_shared<FunctionTransport>([](const HTTPRequest& request, int call) {
        // Spreads the answers over 0 to 200 microseconds by call number, so that fetches overlap
        // in varying ways: call 3 waits 150, call 5 not at all.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (call % 5)));
        return ok("User-agent: *\nDisallow: /private\nCrawl-delay: 0.5\nSitemap: https://" + request.url.host +
                  "/sitemap.xml\n");
    });
    RobotsPolicy policy(transport, RobotsPolicy::Configuration::polite());
    constexpr int origins = 8;
    constexpr int threadCount = 12;

    std::vector<std::jthread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const NormalizedURL page = url("https://site" + std::to_string((t + i) % origins) + ".test/");
                // Page and action both follow from t + i, since t * 7 leaves the same remainder as
                // t when divided by 6. For t = 1 and i = 5 the action is 12 % 6 = 0 and the page
                // is site6. Action 0 therefore meets only even-numbered sites and action 1 only
                // odd ones.
                switch ((t * 7 + i) % 6) {
                    case 0: {
                        // Each source gives its own answer for this path, whatever else happens.
                        const RobotsDecision d = policy.isAllowed("/private/x", page);
                        // The transport answers 200 every time, so a failure source would be an
                        // error and counts as inconsistent.
                        const bool consistent = d.source == RobotsDecision::Source::fetched   ? !d.isAllowed
                                                : d.source == RobotsDecision::Source::override ? d.isAllowed
                                                : d.source == RobotsDecision::Source::disabled ? d.isAllowed
                                                                                               : false;
                        if (!consistent) ++wrong;
                        break;
                    }
                    case 1: (void)policy.crawlDelay(page); break;
                    case 2: (void)policy.sitemaps(page); break;
                    case 3:
                        // Changes to the override come from single threads, set by thread 0 and
                        // cleared by thread 1, and touch only site0.
                        if (t == 0) policy.setOverride("User-agent: *\nAllow: /\n", url("https://site0.test/"));
                        break;
                    case 4:
                        if (t == 1) policy.clearOverride(url("https://site0.test/"));
                        break;
                    default:
                        if (t == 2) policy.setEnabled(i % 2 == 0);
                        break;
                }
            }
        });
    }
    // Destroying the jthreads joins them, so the checks below run with no other thread left.
    threads.clear();
    // Switch and override are put back first: a policy that is off reports no crawl delay, and the
    // override for site0 contains none.
    policy.setEnabled(true);
    policy.clearOverride(url("https://site0.test/"));
    EXPECT_EQ(wrong.load(), 0);
    for (int o = 0; o < origins; ++o) {
        EXPECT_EQ(policy.crawlDelay(url("https://site" + std::to_string(o) + ".test/")), 500ms);
    }
    // Every origin was fetched (site0 perhaps only now, when it was overridden all along), and
    // overlapping first queries are the only repeats.
    EXPECT_GE(transport->calls.load(), origins);
    // A thread that has fetched an origin finds it cached afterwards, so each thread fetches an
    // origin at most once: 8 * 12 = 96 calls at the very most.
    EXPECT_LE(transport->calls.load(), origins * threadCount);
}
