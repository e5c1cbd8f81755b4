// Whole crawls of the generated site: over loopback HTTP with the libcurl transport, and the same
// crawl over the in-process site transport with its counts pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../TesselNetTests/Support.h"
#include "GeneratedSite.h"
#include "SessionTestSupport.h"

namespace tessel::engine::test {
namespace {

using net::test::TempDir;

TEST(CrawlSessionEndToEnd, LoopbackCrawlGivesOneRowPerReachablePageWithResolvedLinks) {
    GeneratedSiteServer server;  // 300 pages
    TempDir dir;
    auto configuration = siteConfiguration(server.address("/"), 4);
    configuration.journalDirectory = dir.file("journal");
    configuration.journalInterval = 50;
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);
    session.run();
    streams.join();

    const CrawlResult expected = expectedCrawl(server.site(), true);
    ASSERT_EQ(expected.rowCount, 304);  // 300 pages, two redirects, one 404, the canonical's copy
    expectSameCrawl(observedCrawl(session), expected);

    // Every page fetched once, nothing under the disallowed folder, robots.txt once.
    std::map<std::string, int> fetches;
    for (const auto& request : server.requests()) ++fetches[request.path];
    EXPECT_EQ(fetches["/robots.txt"], 1);
    EXPECT_EQ(fetches.count("/private/0.html") + fetches.count("/private/1.html"), 0u);
    EXPECT_EQ(fetches.count("/orphan.html"), 0u);
    for (const auto& [path, count] : fetches) EXPECT_EQ(count, 1) << path;

    // Streams: one log entry per row, every row once in the batches in store order, the final
    // progress last.
    EXPECT_EQ(static_cast<std::int64_t>(streams.log.size()), expected.rowCount);
    std::vector<std::uint64_t> storeKeys;
    session.withStore([&](const store::URLStore& store) {
        for (std::int64_t r = 0; r < store.count(); ++r) storeKeys.push_back(store.urlHash()[r]);
    });
    EXPECT_EQ(streams.batchedKeys(), storeKeys);
    ASSERT_FALSE(streams.progress.empty());
    EXPECT_EQ(streams.progress.back().state, CrawlState::finished);
    EXPECT_EQ(streams.progress.back().fetched, expected.rowCount);
    EXPECT_EQ(streams.progress.back().errors, 0);
    EXPECT_TRUE(streams.progress.back().robotsEnabled);
    EXPECT_EQ(session.currentState(), CrawlState::finished);

    // Checkpoints were written along the way; a finished crawl removes the journal.
    EXPECT_GE(session.journalGeneration(), 6);
    EXPECT_FALSE(session.journalFailure());
    EXPECT_FALSE(std::filesystem::exists(dir.file("journal")));
}

TEST(CrawlSessionEndToEnd, SiteTransportCrawlPinsTheCounts) {
    auto transport = std::make_shared<GeneratedSiteTransport>(SiteOptions{}, 8080);
    CrawlSession session(siteConfiguration("http://127.0.0.1:8080/", 3), transport);
    StreamReaders streams(session);
    session.run();
    streams.join();

    const CrawlResult observed = observedCrawl(session);
    EXPECT_EQ(observed.rowCount, 304);
    // 299 tree links, 299 links home, 3 + 1 extra links of pages 0 and 1 that reach rows, and
    // the canonical copy's canonical and home links.
    EXPECT_EQ(observed.edges, 604);
    EXPECT_EQ(observed.robotsRefusals, 2);
    EXPECT_EQ(observed.outOfScope, 1);
    // Home: linked by 299 pages and the copy, redirected to by "/r/home".
    EXPECT_EQ(observed.rows.at("/"), (CrawlRow{200, 301, 8, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/p/1.html"), (CrawlRow{200, 1, 6, std::nullopt, std::nullopt}));
    // The redirect's target and the canonical's target are crawled after the rows naming them.
    EXPECT_EQ(observed.rows.at("/r/new"), (CrawlRow{301, 1, 1, "/p/299.html", std::nullopt}));
    EXPECT_EQ(observed.rows.at("/r/home"), (CrawlRow{301, 1, 1, "/", std::nullopt}));
    EXPECT_EQ(observed.rows.at("/p/299.html"), (CrawlRow{200, 2, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/dup.html"), (CrawlRow{200, 1, 2, std::nullopt, "/p/298.html"}));
    EXPECT_EQ(observed.rows.at("/p/298.html"), (CrawlRow{200, 2, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(observed.rows.at("/missing/0"), (CrawlRow{404, 1, 0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(observed.rows.contains("/orphan.html"));
    EXPECT_EQ(transport->requestCount(), 305u);  // robots.txt and one request per row

    ASSERT_FALSE(streams.progress.empty());
    const CrawlProgress& last = streams.progress.back();
    EXPECT_EQ(last.state, CrawlState::finished);
    EXPECT_EQ(last.fetched, 304);
    EXPECT_EQ(last.errors, 0);
    EXPECT_EQ(last.frontier.enqueued, 306);  // the rows and the two disallowed pages
    EXPECT_EQ(last.frontier.pending, 0);
    EXPECT_EQ(last.frontier.inFlight, 0);
    EXPECT_EQ(streams.log.size(), 304u);

    // The model agrees with the pinned figures.
    expectSameCrawl(observed, expectedCrawl(transport->site(), true));
}

// A small site whose home links to a page of its own, twice to a page on the other loopback
// host (the same server) and once to a closed port; the other host's page links deeper.
struct OutsideLinksSite {
    net::test::LoopbackServer server;
    int closedPort = net::test::closedPort();
    std::mutex mutex;
    std::vector<std::string> requests;  // "host path"

    OutsideLinksSite() {
        const auto log = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            requests.push_back(req.get_header_value("Host") + " " + req.path);
        };
        server.server().Get("/", [this, log](const httplib::Request& req, httplib::Response& res) {
            log(req);
            const std::string other = "http://localhost:" + std::to_string(server.port());
            res.set_content("<html><head><title>Start</title>"
                            "<link rel=\"alternate\" hreflang=\"de\" href=\"/\">"
                            "<link rel=\"alternate\" hreflang=\"en\" href=\"en\"></head><body>"
                            "<a href=\"/en\">EN</a><a href=\"" + other + "/extern\">A</a>"
                            "<a href=\"" + other + "/extern\">B</a>"
                            "<a href=\"http://127.0.0.1:" + std::to_string(closedPort) + "/weg\">C</a></body></html>",
                            "text/html");
        });
        server.server().Get("/en", [log](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content("<html><body><a href=\"/\">Home</a></body></html>", "text/html");
        });
        server.server().Get("/extern", [log](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content("<html><body><a href=\"/tiefer\">Tiefer</a></body></html>", "text/html");
        });
        server.server().Get("/tiefer", [log](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content("<html><body>Tiefer</body></html>", "text/html");
        });
        server.start();
    }
};

TEST(CrawlSessionEndToEnd, LinksToOtherSitesAreCheckedOnceWhenAskedAndNeverFollowed) {
    for (const bool checks : {false, true}) {
        SCOPED_TRACE(checks ? "checked" : "not checked");
        OutsideLinksSite site;
        auto configuration = siteConfiguration(site.server.url("/").absoluteString(), 2);
        configuration.linkGraphMode = store::LinkGraph::Mode::full;
        configuration.checksExternalLinks = checks;
        // Without robots rules, as the window crawls by default: an unreachable host's robots.txt
        // would otherwise refuse the closed port's address before it is fetched.
        configuration.robotsPolicy.enabled = false;
        CrawlSession session(configuration, loopbackTransport());
        StreamReaders streams(session);
        session.run();
        streams.join();

        std::map<std::string, std::pair<int, store::URLFlags>> rows;  // absolute URL → status, flags
        std::vector<bool> external;                                   // by row
        std::optional<store::URLID> home;
        std::optional<store::FetchFailure> closedFailure;
        std::vector<std::string> homeAlternates;
        session.withStoreAndFindings([&](const store::URLStore& store, const store::PageFindings& findings) {
            for (std::int64_t r = 0; r < store.count(); ++r) {
                const store::URLID id{static_cast<std::uint32_t>(r)};
                rows[store.absoluteString(id)] = {store.statusCode()[r], store.flags()[r]};
                external.push_back(store.flags()[r].contains(store::URLFlags::external));
                if (store.port()[r] == site.closedPort) closedFailure = store.failure(id);
                if (store.host(id) == "127.0.0.1" && store.path(id) == "/" && store.port()[r] == site.server.port()) {
                    home = id;
                }
            }
            if (!home) return;
            for (const auto& alternate : findings.hreflangAlternates(*home)) homeAlternates.push_back(alternate.url);
        });
        ASSERT_TRUE(home);
        const std::int64_t externalEdgesFromHome = session.withLinkGraph([&](const store::LinkGraph& graph) {
            std::int64_t count = 0;
            for (const store::EdgeID edge : graph.outlinks(*home)) {
                const std::uint32_t target = graph.target(edge).rawValue;
                if (target < external.size() && external[target]) ++count;
            }
            return count;
        });

        const std::string own = "http://127.0.0.1:" + std::to_string(site.server.port());
        const std::string other = "http://localhost:" + std::to_string(site.server.port());
        // Relative hreflang targets are stored resolved, in the rows' own form.
        EXPECT_EQ(homeAlternates, (std::vector<std::string>{own + "/", own + "/en"}));
        ASSERT_TRUE(rows.contains(own + "/"));
        ASSERT_TRUE(rows.contains(own + "/en"));
        EXPECT_FALSE(rows.contains(other + "/tiefer")) << "the other site is not crawled";
        {
            std::lock_guard lock(site.mutex);
            for (const auto& request : site.requests) EXPECT_EQ(request.find("/tiefer"), std::string::npos) << request;
        }
        const CrawlProgress progress = session.currentProgress();
        if (!checks) {
            EXPECT_EQ(rows.size(), 2u);
            EXPECT_EQ(progress.frontier.rejectedOutOfScope, 3);
            EXPECT_EQ(externalEdgesFromHome, 0);
            continue;
        }
        EXPECT_EQ(rows.size(), 4u);
        EXPECT_EQ(progress.frontier.rejectedOutOfScope, 0);
        ASSERT_TRUE(rows.contains(other + "/extern"));
        EXPECT_EQ(rows[other + "/extern"].first, 200);
        EXPECT_TRUE(rows[other + "/extern"].second.contains(store::URLFlags::external));
        EXPECT_FALSE(rows[own + "/en"].second.contains(store::URLFlags::external));
        // The closed port leaves a failed, external row and a log line that says so.
        ASSERT_TRUE(closedFailure);
        EXPECT_NE(*closedFailure, store::FetchFailure::none);
        const auto failedLine = std::find_if(streams.log.begin(), streams.log.end(), [&](const CrawlLogEntry& entry) {
            return entry.port == site.closedPort;
        });
        ASSERT_NE(failedLine, streams.log.end());
        EXPECT_TRUE(failedLine->failureKind);
        EXPECT_EQ(failedLine->path, "/weg");
        EXPECT_EQ(externalEdgesFromHome, 3) << "two links to one page and one to the closed port";
    }
}

}  // namespace
}  // namespace tessel::engine::test
