// Pause, resume and cancel of whole crawls over loopback, the start rules, robots rules in list
// mode and the form login's cookie.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include <TesselEngine/CrawlJournal.h>

#include "../TesselNetTests/Support.h"
#include "GeneratedSite.h"
#include "SessionTestSupport.h"

namespace tessel::engine::test {
namespace {

using namespace std::chrono_literals;
using net::test::TempDir;

SiteOptions smallSite(int pages) {
    SiteOptions options;
    options.pages = pages;
    return options;
}

std::map<std::string, int> fetchesByPath(const GeneratedSiteServer& server) {
    std::map<std::string, int> fetches;
    for (const auto& request : server.requests()) ++fetches[request.path];
    return fetches;
}

// Lets robots.txt and the start page through, then holds every request; waits until `workers`
// workers are held in a fetch (past the pause gate).
void startHeldAtSecondLevel(CrawlSession& session, GeneratedSiteServer& server, std::size_t workers) {
    server.holdAfter(2);
    session.start();
    ASSERT_TRUE(server.waitForHeld(workers, 60s));
}

// Waits until the items past the gate are ingested and every worker has taken its next item
// and is parked at the pause gate.
void waitUntilParked(CrawlSession& session, std::int64_t fetched, std::int64_t workers) {
    ASSERT_TRUE(eventually([&] {
        const CrawlProgress progress = session.currentProgress();
        return progress.fetched == fetched && progress.frontier.inFlight == workers;
    })) << "fetched " << session.currentProgress().fetched << ", in flight "
        << session.currentProgress().frontier.inFlight;
}

TEST(CrawlSessionControl, CancelWhilePausedCompletesParkedItemsWithoutFetchingAndKeepsTheJournal) {
    GeneratedSiteServer server;
    TempDir dir;
    auto configuration = siteConfiguration(server.address("/"), 4);
    configuration.journalDirectory = dir.file("journal");
    configuration.journalInterval = 1;
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);

    startHeldAtSecondLevel(session, server, 4);
    session.pause();
    server.release();
    waitUntilParked(session, 5, 4);  // the start page and the four held ones
    const std::size_t requestsBefore = server.requestCount();

    session.cancel();
    // Between the cancel and the end the clock keeps running from the start.
    EXPECT_GT(session.currentProgress().elapsedSeconds, 0.0);
    session.waitUntilFinished();
    streams.join();

    EXPECT_EQ(server.requestCount(), requestsBefore);  // the parked items were not fetched
    EXPECT_EQ(session.currentState(), CrawlState::cancelled);
    ASSERT_FALSE(streams.progress.empty());
    EXPECT_EQ(streams.progress.back().state, CrawlState::cancelled);
    EXPECT_EQ(streams.progress.back().fetched, 5);
    EXPECT_EQ(streams.progress.back().frontier.inFlight, 0);
    EXPECT_EQ(streams.log.size(), 5u);
    EXPECT_EQ(observedCrawl(session).rowCount, 5);

    // A cancelled crawl keeps its newest checkpoint.
    const auto recovered = CrawlJournal(dir.file("journal")).latest();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->manifest.storeRows, 5);
    EXPECT_EQ(recovered->manifest.fetched, 5);
}

TEST(CrawlSessionControl, CancelEndsACrawlWhoseWorkerSleepsInADayLongCrawlDelay) {
    SiteOptions options = smallSite(40);
    options.crawlDelay = 86'400;
    GeneratedSiteServer server(options);
    // Time stands still unless moved, so a worker in the gate sleeps until it is woken.
    auto clock = std::make_shared<net::ManualClock>();
    CrawlSession session(siteConfiguration(server.address("/"), 2), loopbackTransport(), nullptr, nullptr,
                         CrawlSession::Timing{clock, clock});
    StreamReaders streams(session);
    session.start();
    // The first request to the origin goes at once; the next waits in the gate (the day asked
    // for, capped at the longest crawl delay the crawler honours).
    ASSERT_TRUE(clock->waitForSleepers(1, 60s));
    // The root's links are queued before its row is ingested, so the sleeper can get there
    // first; the root's ingest still follows without a wait.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (session.currentProgress().fetched < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(session.currentProgress().fetched, 1);
    EXPECT_EQ(clock->sleeps().front(), std::chrono::duration_cast<net::Duration>(CrawlWorker::maxCrawlDelay));

    session.cancel();
    auto finished = std::async(std::launch::async, [&] { session.waitUntilFinished(); });
    ASSERT_EQ(finished.wait_for(60s), std::future_status::ready) << "cancel did not wake the crawl-delay gate";
    streams.join();
    EXPECT_EQ(session.currentState(), CrawlState::cancelled);
    EXPECT_EQ(streams.progress.back().state, CrawlState::cancelled);
    // Cancel interrupts nothing: the woken items may still be fetched, but no more than the two
    // workers held.
    EXPECT_LE(streams.progress.back().fetched, 3);
}

TEST(CrawlSessionControl, PauseStopsRequestsUntilResumeThenTheCrawlCompletesOnce) {
    GeneratedSiteServer server;
    CrawlSession session(siteConfiguration(server.address("/"), 4), loopbackTransport());
    StreamReaders streams(session);

    startHeldAtSecondLevel(session, server, 4);
    session.pause();
    EXPECT_EQ(session.currentState(), CrawlState::paused);
    server.release();
    waitUntilParked(session, 5, 4);
    const std::size_t requestsWhilePaused = server.requestCount();
    // Parked workers stay parked: give them time to misbehave, then look again.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.requestCount(), requestsWhilePaused);
    EXPECT_EQ(session.currentProgress().fetched, 5);
    // Only the newest unread progress is kept: a reader the machine has not scheduled yet would
    // lose the paused value to the resume's, so let it read one first.
    EXPECT_TRUE(eventually([&] { return streams.pausedSeen.load() > 0; })) << "no paused progress published";

    session.resume();
    EXPECT_EQ(session.currentState(), CrawlState::running);
    session.waitUntilFinished();
    streams.join();

    EXPECT_EQ(session.currentState(), CrawlState::finished);
    expectSameCrawl(observedCrawl(session), expectedCrawl(server.site(), true));
    for (const auto& [path, count] : fetchesByPath(server)) EXPECT_EQ(count, 1) << path;
    // The pause and the resume each published progress with their state.
    bool sawPaused = false;
    for (const auto& progress : streams.progress) sawPaused = sawPaused || progress.state == CrawlState::paused;
    EXPECT_TRUE(sawPaused);
    EXPECT_EQ(streams.progress.back().state, CrawlState::finished);
}

TEST(CrawlSessionControl, StartTwiceRunsOneCrawl) {
    GeneratedSiteServer server(smallSite(30));
    CrawlSession session(siteConfiguration(server.address("/"), 3), loopbackTransport());
    StreamReaders streams(session);
    session.start();
    session.start();
    session.run();  // waits for the same driver
    streams.join();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(server.requestCount("/"), 1u);
    EXPECT_EQ(server.requestCount("/robots.txt"), 1u);
    expectSameCrawl(observedCrawl(session), expectedCrawl(server.site(), true));
    session.start();  // a session runs once
    session.waitUntilFinished();
    EXPECT_EQ(server.requestCount("/"), 1u);
    EXPECT_EQ(session.currentState(), CrawlState::finished);
}

TEST(CrawlSessionControl, CancelBeforeStartDoesNothing) {
    GeneratedSiteServer server(smallSite(30));
    CrawlSession session(siteConfiguration(server.address("/"), 3), loopbackTransport());
    session.cancel();
    session.pause();
    session.resume();
    EXPECT_EQ(session.currentState(), CrawlState::idle);
    StreamReaders streams(session);
    session.run();
    streams.join();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    expectSameCrawl(observedCrawl(session), expectedCrawl(server.site(), true));
}

TEST(CrawlSessionControl, ListModeIgnoresRobotsRulesUnlessAskedTo) {
    GeneratedSiteServer server(smallSite(30));
    for (const bool respects : {false, true}) {
        SCOPED_TRACE(respects);
        server.clearLog();
        auto configuration = CrawlConfiguration::list({server.url("/private/0.html"), server.url("/p/1.html")},
                                                      std::nullopt, 2, CrawlConfiguration::Duration(0), respects);
        ASSERT_TRUE(configuration.robotsPolicy.enabled);
        CrawlSession session(configuration, loopbackTransport());
        StreamReaders streams(session);
        session.run();
        streams.join();
        ASSERT_FALSE(streams.progress.empty());
        EXPECT_EQ(streams.progress.back().robotsEnabled, respects);
        EXPECT_EQ(server.requestCount("/private/0.html"), respects ? 0u : 1u);
        // (Two workers asking for the same new origin at once may both fetch its robots.txt.)
        EXPECT_EQ(server.requestCount("/robots.txt") > 0, respects);
        EXPECT_EQ(streams.progress.back().frontier.rejectedRobots, respects ? 1 : 0);
        // List mode crawls only the list: links found on the pages are not followed.
        EXPECT_EQ(streams.progress.back().fetched, respects ? 1 : 2);
    }
}

// ---- form login ----

FormLogin login(const GeneratedSiteServer& server, const std::string& password) {
    FormLogin form;
    form.loginPageURL = server.url("/login");
    form.actionURL = server.url("/login");
    form.fields = {{"user", GeneratedSite::loginUser}, {"password", password}};
    form.includesHiddenFields = true;
    return form;
}

std::optional<std::string> cookieOf(const SiteRequest& request) {
    const auto found = request.headers.find("cookie");
    if (found == request.headers.end()) return std::nullopt;
    return found->second;
}

TEST(CrawlSessionLogin, FailedLoginMakesOnlyLoginRequestsAndEndsFinishedWithEmptyStores) {
    GeneratedSiteServer server(smallSite(20));
    auto configuration = siteConfiguration(server.address("/"), 2);
    configuration.formLogin = login(server, "wrong");
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);
    session.run();
    streams.join();

    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/login");
    EXPECT_EQ(server.requestCount(), 2u);  // the form, then the rejected post
    ASSERT_TRUE(session.loginFailure());
    EXPECT_EQ(*session.loginFailure(), FormLoginError::submissionFailed(401).description());
    EXPECT_FALSE(session.hasLoginCookie());
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(observedCrawl(session).rowCount, 0);
    EXPECT_TRUE(streams.log.empty());
    EXPECT_TRUE(streams.batches.empty());
    ASSERT_FALSE(streams.progress.empty());
    EXPECT_EQ(streams.progress.back().state, CrawlState::finished);
}

TEST(CrawlSessionLogin, ListURLOnAnotherHostGetsNoCookie) {
    GeneratedSiteServer server(smallSite(20));
    auto configuration = CrawlConfiguration::list({server.url("/p/1.html"), server.url("/p/2.html", "localhost")},
                                                  std::nullopt, 2, CrawlConfiguration::Duration(0), false);
    configuration.formLogin = login(server, GeneratedSite::loginPassword);
    CrawlSession session(configuration, loopbackTransport());
    session.run();

    EXPECT_FALSE(session.loginFailure());
    EXPECT_TRUE(session.hasLoginCookie());
    EXPECT_EQ(observedCrawl(session).rowCount, 2);
    int checked = 0;
    for (const auto& request : server.requests()) {
        if (request.path == "/p/1.html") {
            EXPECT_EQ(cookieOf(request), std::optional<std::string>(GeneratedSite::sessionCookie));
            ++checked;
        } else if (request.path == "/p/2.html") {
            EXPECT_EQ(request.host, "localhost");
            EXPECT_FALSE(cookieOf(request)) << *cookieOf(request);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
    // The cookie never became a configured header.
    EXPECT_FALSE(configuration.additionalHeaders.contains("Cookie"));
}

TEST(CrawlSessionLogin, ExplicitSitemapOnAnotherHostGetsNoCookieWhilePagesDo) {
    GeneratedSiteServer server(smallSite(20));
    auto configuration = siteConfiguration(server.address("/"), 2);
    configuration.formLogin = login(server, GeneratedSite::loginPassword);
    configuration.explicitSitemapURLs = {server.url("/sitemap.xml", "localhost")};
    CrawlSession session(configuration, loopbackTransport());
    session.run();

    ASSERT_TRUE(session.hasLoginCookie());
    std::size_t sitemapRequests = 0, pageRequests = 0;
    for (const auto& request : server.requests()) {
        if (request.path == "/sitemap.xml") {
            ++sitemapRequests;
            EXPECT_EQ(request.host, "localhost");
            EXPECT_FALSE(cookieOf(request));
        } else if (request.host == "127.0.0.1" && request.path.starts_with("/p/")) {
            ++pageRequests;
            EXPECT_EQ(cookieOf(request), std::optional<std::string>(GeneratedSite::sessionCookie)) << request.path;
        }
    }
    EXPECT_EQ(sitemapRequests, 1u);
    EXPECT_EQ(pageRequests, 19u);
    // The sitemap's entries are on the other host, outside the crawl; none was fetched.
    EXPECT_EQ(session.sitemapURLs().size(), 3u);
    for (const auto& request : server.requests()) {
        if (request.path != "/sitemap.xml") {
            EXPECT_EQ(request.host, "127.0.0.1") << request.path;
        }
    }
}

}  // namespace
}  // namespace tessel::engine::test
