// The page worker against a real HTTP server on the loopback interface, through the libcurl
// transport: a self-canonical page, and the login cookie kept to the crawl's own hosts.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"
#include "WorkerFakes.h"

namespace tessel::engine {
namespace {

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
        cookieByPath[req.path] =
            req.has_header("Cookie") ? std::optional<std::string>(req.get_header_value("Cookie")) : std::nullopt;
    };
    server.server().Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = 301;
        res.set_header("Location", "http://127.0.0.1:" + std::to_string(server.port()) + "/ziel");
    });
    server.server().Get("/ziel", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("<html><body>Ziel</body></html>", "text/html");
    });
    server.start();
    const int port = server.port();

    const core::NormalizedURL start{"http", "localhost", port, "/start", std::nullopt};
    auto configuration = CrawlConfiguration::list({start}, std::nullopt, 1, CrawlConfiguration::Duration(0), false);
    configuration.formLogin = FormLogin{std::nullopt, core::NormalizedURL{"http", "localhost", port, "/login", std::nullopt},
                                        {{"benutzer", "anna"}}, false};
    test::WorkerRig rig(configuration);
    rig.transport = curlTransport();
    rig.loginCookie = "sitzung=geheim";

    rig.handle(start);
    const auto target = rig.frontier->next();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->url.host, "127.0.0.1");
    rig.handle(target->url, target->depth);

    std::lock_guard lock(mutex);
    ASSERT_EQ(cookieByPath.count("/start"), 1u);
    EXPECT_EQ(cookieByPath["/start"], std::optional<std::string>("sitzung=geheim"));
    ASSERT_EQ(cookieByPath.count("/ziel"), 1u);
    EXPECT_EQ(cookieByPath["/ziel"], std::nullopt);
    EXPECT_EQ(rig.sink.ingestCount(), 2u);
}

}  // namespace
}  // namespace tessel::engine
