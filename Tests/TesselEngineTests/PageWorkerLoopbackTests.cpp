// The page worker against a real HTTP server on the loopback interface, through the libcurl
// transport: a self-canonical page, the login cookie kept to the crawl's own hosts, request
// lines that carry exactly the recorded paths, and robots rules written for the page's own
// query order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"
#include "WorkerFakes.h"

namespace tessel::engine {
namespace {

// Real HTTP requests go through libcurl to a server on loopback, so what is checked is what
// actually arrives there. Each test registers its handlers, starts the server, builds a rig around
// a crawl configuration and then replaces the rig's transport with this one before handling a
// page. Links found on a page go into the rig's frontier, from which the later tests crawl on
// until it is empty. Handlers run on the server's threads, so what they record is guarded by a
// mutex.
std::shared_ptr<net::HTTPTransport> curlTransport() {
    return std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent, 4, 30.0, true,
                                                      net::HTTPAuthentication{});
}

TEST(PageWorkerLoopback, SelfCanonicalPageGetsItsOwnKey) {
    net::test::LoopbackServer server;
    server.server().Get("/seite", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html lang=\"de\"><head><title>Seite</title>"
                        "<link rel=\"canonical\" href=\"/seite\"></head>"
                        "<body><a href=\"/andere\">Andere Seite</a></body></html>",
                        "text/html; charset=utf-8");
    });
    server.start();
    const core::NormalizedURL url = server.url("/seite");

    test::WorkerRig rig(CrawlConfiguration::site(server.url("/").absoluteString(), false, 100, 5,
                                                 CrawlConfiguration::Duration(0), 1));
    rig.transport = curlTransport();
    rig.handle(url);

    const auto only = rig.sink.only();
    EXPECT_EQ(only.row.statusCode, 200);
    EXPECT_EQ(only.row.title, "Seite");
    EXPECT_EQ(only.row.urlHash, url.key());
    // The relative "/seite" is resolved against the page's URL and normalised, which gives the
    // same key as the page itself. That equality is what the selfCanonical flag below stands for.
    EXPECT_EQ(only.outcome.canonicalTargetKey, url.key());
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::selfCanonical));
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::isHTML));
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::plainHTTP));
    // The canonical link is followed like the anchor; both are offered.
    EXPECT_EQ(only.outcome.outlinks, 2u);
    EXPECT_EQ(rig.frontier->statistics().enqueued, 2);
}

TEST(PageWorkerLoopback, LoginCookieStaysWithTheCrawlsOwnHosts) {
    net::test::LoopbackServer server;
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> cookieByPath;
    const auto record = [&](const httplib::Request& req) {
        std::lock_guard lock(mutex);
        // An empty optional means the request came without a cookie, while a missing path means it
        // never came.
        cookieByPath[req.path] =
            req.has_header("Cookie") ? std::optional<std::string>(req.get_header_value("Cookie")) : std::nullopt;
    };
    server.server().Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = 301;
        // The same server under another host name: the port does not change, so only the name can
        // decide whether the cookie goes along.
        res.set_header("Location", "http://127.0.0.1:" + std::to_string(server.port()) + "/ziel");
    });
    server.server().Get("/ziel", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("<html><body>Ziel</body></html>", "text/html");
    });
    server.start();
    const int port = server.port();

    // Written out by hand because the host has to be "localhost" here, in contrast to the
    // redirect's 127.0.0.1.
    const core::NormalizedURL start{"http", "localhost", port, "/start", std::nullopt};
    auto configuration = CrawlConfiguration::list({start}, std::nullopt, 1, CrawlConfiguration::Duration(0), false);
    configuration.formLogin = FormLogin{std::nullopt, core::NormalizedURL{"http", "localhost", port, "/login", std::nullopt},
                                        {{"benutzer", "anna"}}, false};
    test::WorkerRig rig(configuration);
    rig.transport = curlTransport();
    // The cookie is set directly; the server has no "/login" handler, and no login is performed.
    rig.loginCookie = "sitzung=geheim";

    rig.handle(start);
    // The transport does not follow the redirect within the first request. Its target comes back
    // through the frontier as an item of its own, and the decision about the cookie is made anew
    // for it.
    const auto target = rig.frontier->next();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->url.host, "127.0.0.1");
    rig.handle(target->url, target->depth);

    std::lock_guard lock(mutex);
    ASSERT_EQ(cookieByPath.count("/start"), 1u);
    EXPECT_EQ(cookieByPath["/start"], std::optional<std::string>("sitzung=geheim"));
    // Checked before the lookup, since operator[] would insert an empty optional for a path that
    // was never requested and the next check would pass for the wrong reason.
    ASSERT_EQ(cookieByPath.count("/ziel"), 1u);
    EXPECT_EQ(cookieByPath["/ziel"], std::nullopt);
    // The redirect and its target are two rows.
    EXPECT_EQ(rig.sink.ingestCount(), 2u);
}

// A site whose every answer is the same small page, recording each request target exactly as
// the request line carried it.
class RecordingSite {
public:
    explicit RecordingSite(std::string startPage) {
        // The page is captured by value because the handler outlives the constructor's parameter.
        // The handler also keeps this, so the object has to stay where it was built.
        server_.server().Get(".*", [this, startPage](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                // The target is the request line's text including the query, with escapes
                // untouched; req.path is the decoded path without the query and serves only to
                // choose the answer.
                targets_.push_back(req.target);
            }
            res.set_content(req.path == "/docs/guide/page.html" ? startPage : "<html><body>leer</body></html>",
                            "text/html; charset=utf-8");
        });
        server_.start();
    }
    core::NormalizedURL start() const { return server_.url("/docs/guide/page.html"); }
    // Returns a copy made under the lock, so the caller can go through it while the server is
    // still running.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    net::test::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

// The start page and then every URL the page worker queued, as the session's loop hands them on.
void crawlAll(test::WorkerRig& rig, const core::NormalizedURL& start) {
    // The start page is handled directly instead of being queued; its links fill the frontier that
    // the loop then empties.
    rig.handle(start);
    CrawlWorker worker = rig.worker();
    while (auto item = rig.frontier->next()) {
        worker.handle(*item, rig.configuration.requestHeaders(), rig.sink);
        rig.frontier->complete(item);
    }
}

// A set hides repeats, so a test that cares about fetching once has to compare the number of
// requests as well. The path includes the query, as in "/aaa/?query".
std::set<std::string> recordedPaths(const test::RecordingSink& sink) {
    std::set<std::string> paths;
    for (const auto& ingested : sink.ingested()) paths.insert(ingested.row.path);
    return paths;
}

CrawlConfiguration siteConfiguration(const core::NormalizedURL& start) {
    return CrawlConfiguration::site(start.absoluteString(), false, 100, 5, CrawlConfiguration::Duration(0), 1);
}

// Escaped dots count as dot segments: "sub/%2E%2E/%2e/other.html" below "/docs/guide/" becomes
// "/docs/guide/other.html". Going up stops at the root, so "/trick/../../etc/passwd" becomes
// "/etc/passwd". A backslash becomes a slash, and tabs and line breaks inside a link are dropped,
// which turns "/bad/a\tb\nc\r\nd" into "/bad/abcd".
TEST(PageWorkerLoopback, RequestLinesCarryExactlyTheRecordedPaths) {
    RecordingSite site(
        "<html><body>"
        "<a href=\"/public/%2e%2e/private/x\">a</a>"
        "<a href=\"sub/%2E%2E/%2e/other.html\">b</a>"
        "<a href=\"/aaa/bbb/%2e%2e?query\">c</a>"
        "<a href=\"..\">d</a>"
        "<a href=\"/trick/../../etc/passwd\">e</a>"
        "<a href=\"images\\logo.png\">f</a>"
        "<a href=\"/bad/a\tb\nc\r\nd\">g</a>"
        "</body></html>");
    test::WorkerRig rig(siteConfiguration(site.start()));
    rig.transport = curlTransport();
    crawlAll(rig, site.start());

    const std::set<std::string> expected = {"/docs/guide/page.html", "/private/x", "/docs/guide/other.html",
                                            "/aaa/?query", "/docs/", "/etc/passwd", "/docs/guide/images/logo.png",
                                            "/bad/abcd"};
    EXPECT_EQ(recordedPaths(rig.sink), expected);
    const auto targets = site.targets();
    // Rows and request lines are held against the same set, so a path changed by the transport on
    // its way out would show up here.
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()), expected);
    EXPECT_EQ(targets.size(), expected.size());  // each page once
}

// Both links begin with "/public/" as written and would pass the rule in that form. Folded to
// "/private/x" and "/private/y" they match it, so neither is requested and both count as rejected.
TEST(PageWorkerLoopback, EscapedDotsDoNotSideStepRobotsRules) {
    RecordingSite site("<html><body><a href=\"/public/%2e%2e/private/x\">a</a>"
                       "<a href=\"/public/%2E%2E/private/y\">b</a><a href=\"/public/z\">c</a></body></html>");
    test::WorkerRig rig(siteConfiguration(site.start()));
    rig.transport = curlTransport();
    // The rules are handed over as text. No request for "/robots.txt" is made, which is why it is
    // missing from the expected targets.
    rig.useRobots("User-agent: *\nDisallow: /private/\n", site.start());
    crawlAll(rig, site.start());

    const auto targets = site.targets();
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()),
              (std::set<std::string>{"/docs/guide/page.html", "/public/z"}));
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 2);
}

// Link and rule are spelled differently in each pair, and each of the four rules stops exactly one
// link. U+30C4 is the bytes E3 83 84 and U+3042 the bytes E3 81 82, so the escaped and plain forms
// name the same path.
TEST(PageWorkerLoopback, RobotsRulesMatchEscapedAndPlainSpellingsAlike) {
    RecordingSite site("<html><body>"
                       "<a href=\"/%E3%83%84/a\">a</a>"        // rule written plain
                       "<a href=\"/\u3042/b\">b</a>"           // rule written with lower-case escapes
                       "<a href=\"/~user/c\">c</a>"            // rule written with %7E
                       "<a href=\"/%7euser2/d\">d</a>"          // escape decoded, rule plain
                       "<a href=\"/ok\">e</a>"
                       "</body></html>");
    test::WorkerRig rig(siteConfiguration(site.start()));
    rig.transport = curlTransport();
    rig.useRobots("User-agent: *\nDisallow: /\u30C4\nDisallow: /%e3%81%82\nDisallow: /%7Euser/\n"
                  "Disallow: /~user2/\n",
                  site.start());
    crawlAll(rig, site.start());

    const auto targets = site.targets();
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()),
              (std::set<std::string>{"/docs/guide/page.html", "/ok"}));
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 4);
}

// A URL is requested with its parameters sorted, but the rule is matched against the order in the
// link. "q=shoes&lang=en" would slip past "/search?q=" once sorted to "lang=en&q=shoes", yet is
// refused; "lang=de&q=boots" does not begin with the rule's text and is fetched.
TEST(PageWorkerLoopback, RobotsRulesMatchTheQueryInThePagesOrder) {
    RecordingSite site("<html><body>"
                       "<a href=\"/search?q=shoes&amp;lang=en\">a</a>"    // sorted: lang=en&q=shoes
                       "<a href=\"/search?q=socks\">b</a>"
                       "<a href=\"/search?lang=de&amp;q=boots\">c</a>"    // written in an allowed order
                       "<a href=\"/list?b=2&amp;a=1\">d</a>"
                       "</body></html>");
    test::WorkerRig rig(siteConfiguration(site.start()));
    rig.transport = curlTransport();
    rig.useRobots("User-agent: *\nDisallow: /search?q=\n", site.start());
    crawlAll(rig, site.start());

    const auto targets = site.targets();
    // The link "/list?b=2&a=1" arrives as "/list?a=1&b=2", which shows that the page's order
    // serves the robots check and not the request.
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()),
              (std::set<std::string>{"/docs/guide/page.html", "/search?lang=de&q=boots", "/list?a=1&b=2"}));
    // The links with "q=shoes" and "q=socks".
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 2);
}

}  // namespace
}  // namespace tessel::engine
