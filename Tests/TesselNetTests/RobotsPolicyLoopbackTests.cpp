// The robots policy over the real HTTP transport against a loopback server that counts the
// requests it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/RobotsPolicy.h>
#include <TesselNet/URLSessionTransport.h>

using namespace std::chrono_literals;
using tessel::core::NormalizedURL;
using tessel::net::ManualClock;
using tessel::net::RobotsDecision;
using tessel::net::RobotsPolicy;
using tessel::net::URLSessionTransport;
using Source = RobotsDecision::Source;

namespace {

// A loopback server on an ephemeral port; counts requests per path.
class CountingServer {
public:
    CountingServer() {
        server_.set_keep_alive_max_count(100);
        // Binding happens before the thread starts, so the port is known to the constructor and
        // connections can be addressed to it. The loop below then waits until the server is really
        // running, which spares the tests a race with its start.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CountingServer() {
        // Stalled handlers are let go first; otherwise stopping would have to wait for them, up to
        // the 10-second bound in stall. The join comes last, since destroying a std::thread that
        // is still joinable ends the process.
        releaseStalls();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::Server& http() { return server_; }
    int port() const { return port_; }
    // The scheme changes only the text of the address. The server speaks plain HTTP either way, so
    // an "https" origin is good only for queries that must not reach the network.
    std::string origin(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

    // Called from handlers, which run on the server's threads while the test thread reads the
    // totals; hence the mutex here and in the readers.
    void count(const std::string& path) {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        ++total_;
    }
    int total() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    std::string lastUserAgent() const {
        std::lock_guard lock(mutex_);
        return lastUserAgent_;
    }
    void noteUserAgent(std::string agent) {
        std::lock_guard lock(mutex_);
        lastUserAgent_ = std::move(agent);
    }

    // Holds a handler until the test ends (bounded, so the server can always stop).
    void stall() {
        // Waiting gives up the mutex, so count and total keep working while a handler is held.
        std::unique_lock lock(mutex_);
        stallCv_.wait_for(lock, 10s, [&] { return stallsReleased_; });
    }
    void releaseStalls() {
        std::lock_guard lock(mutex_);
        // The flag stays set, so a handler that reaches stall later passes straight through.
        stallsReleased_ = true;
        stallCv_.notify_all();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stallCv_;
    bool stallsReleased_ = false;
    std::map<std::string, int> counts_;
    int total_ = 0;
    std::string lastUserAgent_;
};

NormalizedURL url(const std::string& text) {
    return tessel::core::URLNormalizer::normalize(text, tessel::core::NormalizationPolicy::crawl());
}

// A transport with a limit of 4 connections per host, no credentials and a time-out the test can
// shorten.
std::shared_ptr<URLSessionTransport> makeTransport(double requestTimeout = 5.0) {
    return std::make_shared<URLSessionTransport>(URLSessionTransport::defaultUserAgent, 4, requestTimeout, true,
                                                 tessel::net::HTTPAuthentication{});
}

// Couples a policy with a clock that moves only when a test advances it, so cache expiry needs no
// real waiting. The clock must stay declared before the policy: members are initialised in that
// order, and the policy's initialiser passes the clock on.
struct Policy {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RobotsPolicy policy;
    explicit Policy(std::shared_ptr<URLSessionTransport> transport,
                    RobotsPolicy::Configuration config = RobotsPolicy::Configuration::polite())
        : policy(std::move(transport), std::move(config), clock) {}
};

}  // namespace

TEST(RobotsPolicyLoopback, StatusOutcomes) {
    CountingServer server;
    // Atomic because the test thread sets it and the server's handler thread reads it.
    std::atomic<int> status{200};
    server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
        server.count(request.path);
        server.noteUserAgent(request.get_header_value("User-Agent"));
        response.status = status.load();
        response.set_content(status == 200 ? "User-agent: *\nDisallow: /private\n" : "nope", "text/plain");
    });

    struct Case {
        int status;
        RobotsDecision decision;
    };
    const Case cases[] = {
        {200, {false, Source::fetched, "Disallow: /private"}},
        {404, {true, Source::fetchFailed4xx, std::nullopt}},
        {401, {true, Source::fetchFailed4xx, std::nullopt}},
        {403, {true, Source::fetchFailed4xx, std::nullopt}},
        {500, {false, Source::fetchFailed5xxOrTimeout, std::nullopt}},
    };
    int expectedRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        // The server, and with it the origin, is the same for each case, so a fresh policy is
        // needed: a reused one would answer 404 from the entry cached for 200.
        Policy p(makeTransport());
        EXPECT_EQ(p.policy.isAllowed("/private/x", url(server.origin() + "/private/x")), c.decision);
        EXPECT_EQ(p.policy.isAllowed("/private/y", url(server.origin() + "/private/y")), c.decision);
        // One request more per case, although two different paths were asked for: the cache holds
        // the file for the origin, not the decision for a path.
        EXPECT_EQ(server.total(), ++expectedRequests);  // the second query is answered from the cache
    }
    EXPECT_EQ(server.lastUserAgent(), URLSessionTransport::defaultUserAgent);
}

// A robots.txt that never arrives in time has to count as a failure that disallows, not as a
// missing file that allows.
TEST(RobotsPolicyLoopback, StallDisallows) {
    CountingServer server;
    server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
        server.count(request.path);
        server.stall();
        response.set_content("User-agent: *\nAllow: /\n", "text/plain");
    });
    // The time-out of 0.5 is far below the 10 seconds a stall may last, so the transport gives up
    // before the handler does.
    Policy p(makeTransport(0.5));
    EXPECT_EQ(p.policy.isAllowed("/", url(server.origin() + "/")),
              (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
    // From here on the server would answer at once, and with "Allow: /". A second fetch would
    // therefore turn the next decision around, so the refusal shows that the cached failure was
    // used.
    server.releaseStalls();
    // The time-out is cached like any other failure.
    EXPECT_FALSE(p.policy.isAllowed("/", url(server.origin() + "/")).isAllowed);
    EXPECT_EQ(server.total(), 1);
}

TEST(RobotsPolicyLoopback, FiveRedirectsAreFollowedTheSixthDisallows) {
    for (int hops : {5, 6}) {
        SCOPED_TRACE(hops);
        CountingServer server;
        // One handler serves the whole chain: it matches /robots.txt and /r1, /r2 and so on, with
        // the digits in group 2.
        server.http().Get(R"(/(robots\.txt|r(\d+)))", [&, hops](const httplib::Request& request, httplib::Response& response) {
            server.count(request.path);
            // The position in the chain: /robots.txt is 0 and /r3 is 3. Positions below hops
            // redirect to the next one, and the position equal to hops delivers the file.
            const int at = request.path == "/robots.txt" ? 0 : std::stoi(request.matches[2].str());
            if (at < hops) {
                response.status = 301;
                response.set_header("Location", "/r" + std::to_string(at + 1));
                return;
            }
            response.set_content("User-agent: *\nDisallow: /deep\n", "text/plain");
        });
        Policy p(makeTransport());
        const RobotsDecision decision = p.policy.isAllowed("/deep", url(server.origin() + "/deep"));
        if (hops == 5) {
            EXPECT_EQ(decision, (RobotsDecision{false, Source::fetched, "Disallow: /deep"}));
        } else {
            EXPECT_EQ(decision, (RobotsDecision{false, Source::fetchFailed5xxOrTimeout, std::nullopt}));
        }
        // Both runs end at six requests, /robots.txt and /r1 to /r5. With five hops /r5 delivers
        // the file; with six it redirects again, and /r6 is never asked for.
        EXPECT_EQ(server.total(), 6);
    }
}

namespace {

// `head`, a comment line of '#', and `last` beginning `lastLineAt` bytes into the file.
std::string robotsFile(const std::string& head, std::size_t lastLineAt, const std::string& last) {
    // Padding fills bytes up to lastLineAt - 2 and the line break takes lastLineAt - 1, which puts
    // the first byte of last exactly at lastLineAt. The head must end in a line break, or the
    // padding would extend its last rule, and must be shorter than lastLineAt, because resize
    // would otherwise cut it off.
    std::string body = head;
    body.resize(lastLineAt - 1, '#');
    body += '\n';
    return body + last;
}

}  // namespace

TEST(RobotsPolicyLoopback, OversizedFileIsParsedUpToTheCapAndKeptForTheTTL) {
    // The rules of the first 512,000 bytes apply; a rule beyond them, or cut by the cap, does not.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::int64_t> parsedBytes;  // set when the file was cut
    };
    const std::string head = "User-agent: *\nDisallow: /x\n";
    // In the second case the byte before the cap is a line break, so all 512,000 bytes are whole
    // lines and count as parsed. In the third the cap falls inside a line that starts at 511,988;
    // that line is dropped entirely, and parsing ends at its start.
    const std::vector<Case> cases{
        {"exactly the cap", robotsFile(head, 512'000 - 14, "Disallow: /y\n"), std::nullopt},
        {"one byte more", robotsFile(head, 512'000, "D"), 512'000},
        // The cap falls after "Disallow: /a" of "/admin"; "/y" comes 88,000 bytes later.
        {"600 KB", robotsFile(robotsFile(head, 512'000 - 12, "Disallow: /admin\n"), 600'000 - 14, "Disallow: /y\n"),
         512'000 - 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingServer server;
        server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
            server.count(request.path);
            response.set_content(c.body, "text/plain");
        });
        Policy p(makeTransport());
        std::vector<std::pair<std::string, std::int64_t>> truncations;
        // Collects the reports so that both their number and their content can be checked; the
        // handler runs on the thread that makes the query, as part of its fetch.
        p.policy.setTruncationHandler([&](const NormalizedURL& robotsURL, std::int64_t parsed) {
            truncations.emplace_back(robotsURL.absoluteString(), parsed);
        });
        const NormalizedURL page = url(server.origin() + "/z");
        EXPECT_EQ(p.policy.isAllowed("/x", page), (RobotsDecision{false, Source::fetched, "Disallow: /x"}));
        // The path is allowed exactly when the file was cut. In the second case there is no rule
        // for /y at all, and in the third it lies beyond the cap.
        EXPECT_EQ(p.policy.isAllowed("/y", page).isAllowed, c.parsedBytes.has_value());
        EXPECT_TRUE(p.policy.isAllowed("/apple", page).isAllowed);  // no rule "Disallow: /a"
        if (c.parsedBytes) {
            // Three queries so far and a single report: answers from the cache do not repeat it.
            ASSERT_EQ(truncations.size(), 1u);
            EXPECT_EQ(truncations[0].first, server.origin() + "/robots.txt");
            EXPECT_EQ(truncations[0].second, *c.parsedBytes);
        } else {
            EXPECT_TRUE(truncations.empty());
        }
        // Together the two steps make 3600 seconds, the configured lifetime. One second before,
        // the entry still serves; at exactly that age it is fetched again. A truncated file is
        // thus kept as long as a complete one.
        p.clock->advance(3599s);
        (void)p.policy.isAllowed("/y", page);
        EXPECT_EQ(server.total(), 1);
        p.clock->advance(1s);
        (void)p.policy.isAllowed("/y", page);
        EXPECT_EQ(server.total(), 2);
    }
}

TEST(RobotsPolicyLoopback, PlainAndSecureAddressShareOneRequest) {
    CountingServer server;
    server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
        server.count(request.path);
        response.set_content("User-agent: *\nDisallow: /a\nCrawl-delay: 1.5\n", "text/plain");
    });
    Policy p(makeTransport());
    EXPECT_FALSE(p.policy.isAllowed("/a", url(server.origin("http") + "/a")).isAllowed);
    // Same host and port over https: answered from the entry of the plain address.
    EXPECT_EQ(p.policy.isAllowed("/a", url(server.origin("https") + "/a")),
              (RobotsDecision{false, Source::fetched, "Disallow: /a"}));
    // The delay for the https address comes from the same entry: 1.5 seconds are 1500 ms.
    EXPECT_EQ(p.policy.crawlDelay(url(server.origin("https") + "/")), 1500ms);
    // The server could not have answered a TLS handshake, so the https queries would have failed
    // had they been sent.
    EXPECT_EQ(server.total(), 1);
}

TEST(RobotsPolicyLoopback, OverrideThenCacheAgain) {
    CountingServer server;
    server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
        server.count(request.path);
        response.set_content("User-agent: *\nDisallow: /\n", "text/plain");
    });
    Policy p(makeTransport());
    const NormalizedURL page = url(server.origin() + "/page");
    EXPECT_EQ(p.policy.isAllowed("/page", page), (RobotsDecision{false, Source::fetched, "Disallow: /"}));
    // The override allows what the cached file forbids, so the decision alone shows which of the
    // two was used.
    p.policy.setOverride("User-agent: *\nAllow: /page\n", page);
    EXPECT_EQ(p.policy.isAllowed("/page", page), (RobotsDecision{true, Source::override, "Allow: /page"}));
    p.policy.clearOverride(page);
    EXPECT_EQ(p.policy.isAllowed("/page", page), (RobotsDecision{false, Source::fetched, "Disallow: /"}));
    // The fetched entry survived beneath the override: clearing it brings the old rule back
    // without a new request.
    EXPECT_EQ(server.total(), 1);
}

// Switching the policy off lifts its restrictions but not its use as a source of sitemaps:
// decisions and delays need no file then, while sitemaps can come only from the file.
TEST(RobotsPolicyLoopback, SwitchedOffSendsNothingButSitemapsFetch) {
    CountingServer server;
    server.http().Get("/robots.txt", [&](const httplib::Request& request, httplib::Response& response) {
        server.count(request.path);
        response.set_content("User-agent: *\nDisallow: /\nSitemap: " + server.origin() + "/sitemap.xml\n", "text/plain");
    });
    auto config = RobotsPolicy::Configuration::polite();
    config.enabled = false;
    Policy p(makeTransport(), config);
    const NormalizedURL page = url(server.origin() + "/");
    EXPECT_EQ(p.policy.isAllowed("/", page), (RobotsDecision{true, Source::disabled, std::nullopt}));
    EXPECT_EQ(p.policy.crawlDelay(page), std::nullopt);
    // Checked before the sitemap query, which is the first call here that may reach the server.
    EXPECT_EQ(server.total(), 0);
    const auto sitemaps = p.policy.sitemaps(page);
    // An ASSERT, because the next line indexes the vector and must not run when it is empty.
    ASSERT_EQ(sitemaps.size(), 1u);
    EXPECT_EQ(sitemaps[0].absoluteString(), server.origin() + "/sitemap.xml");
    EXPECT_EQ(server.total(), 1);
}
