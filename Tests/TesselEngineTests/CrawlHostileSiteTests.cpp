// A whole crawl of the hostile loopback site over the real transport: every trap ends on its
// own bound, and each case leaves a row, a counter or a log entry that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/SitemapCrawl.h>
#include <TesselEngine/TextChecker.h>
#include <TesselNet/URLSessionTransport.h>

#include "HostileSite.h"

namespace tessel::engine {
namespace {

using test::HostileSiteOptions;
using test::HostileSiteServer;

// Spelling runs over the page text like a real checker, finding nothing.
class QuietChecker final : public TextChecker {
public:
    std::vector<MisspelledWord> misspelledWords(std::string_view, std::string_view) override { return {}; }
};

struct CrawlRecord {
    std::vector<store::URLStore::Incoming> rows;  // in store order
    std::vector<CrawlLogEntry> log;
    CrawlProgress progress;

    std::optional<std::size_t> rowOf(const std::string& host, const std::string& path) const {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].host == host && rows[i].path == path) return i;
        return std::nullopt;
    }
    std::vector<const CrawlLogEntry*> notesAbout(const std::string& host, const std::string& path) const {
        std::vector<const CrawlLogEntry*> found;
        for (const CrawlLogEntry& entry : log)
            if (entry.host == host && entry.path == path && !entry.note.empty()) found.push_back(&entry);
        return found;
    }
};

CrawlRecord crawl(CrawlSession& session) {
    CrawlRecord record;
    std::jthread rows([&] {
        while (auto batch = session.rows().next())
            for (auto& row : *batch) record.rows.push_back(std::move(row));
    });
    std::jthread log([&] {
        while (auto entry = session.log().next()) record.log.push_back(std::move(*entry));
    });
    std::jthread progress([&] {
        while (session.progress().next()) {
        }
    });
    session.run();
    rows.join();
    log.join();
    progress.join();
    record.progress = session.currentProgress();
    return record;
}

TEST(CrawlHostileSite, EveryTrapEndsOnItsBoundWithAReason) {
    HostileSiteServer server;
    const std::string site = "127.0.0.1";
    auto configuration = server.crawlConfiguration(8);
    auto transport = std::make_shared<net::URLSessionTransport>(configuration.userAgent, 8, 10.0, true,
                                                                net::HTTPAuthentication{});
    CrawlSession session(configuration, transport, nullptr, std::make_shared<QuietChecker>());
    const CrawlRecord record = crawl(session);
    const URLFrontier::Statistics& frontier = record.progress.frontier;

    EXPECT_EQ(record.progress.state, CrawlState::finished);
    ASSERT_TRUE(record.rowOf(site, "/"));

    // robots.txt of 600,000 bytes: its first 512,000 bytes count, the "Disallow: /" after them
    // does not; reading it is logged.
    const auto robotsNotes = record.notesAbout(site, "/robots.txt");
    ASSERT_EQ(robotsNotes.size(), 1u);
    // The file's lines are 100 bytes long: the last complete line before the cap ends within 100 bytes of it.
    EXPECT_TRUE(robotsNotes[0]->note.starts_with("robots.txt länger als 512000 Bytes: nur die ersten 5119"))
        << robotsNotes[0]->note;
    EXPECT_EQ(server.requestCountWithPrefix("/verboten"), 0u);
    EXPECT_GE(frontier.rejectedRobots, 1);

    // Crawl-delay: 1e9 on the second origin: capped and logged; its page is fetched.
    const auto delayNotes = record.notesAbout("localhost", "/robots.txt");
    ASSERT_GE(delayNotes.size(), 1u);
    EXPECT_EQ(delayNotes[0]->note, "Crawl-delay von 1000000000 s auf 60 s begrenzt");
    EXPECT_TRUE(record.rowOf("localhost", "/"));

    // Trailers without end: stopped by the header cap, not by a time-out.
    const auto trailers = record.rowOf(site, "/trailers");
    ASSERT_TRUE(trailers);
    EXPECT_EQ(record.rows[*trailers].failureKind, store::FetchFailure::tooManyBytes);

    // Two Content-Length headers: a failed fetch with the transport's reason.
    const auto lengths = record.rowOf(site, "/two-lengths");
    ASSERT_TRUE(lengths);
    EXPECT_EQ(record.rows[*lengths].failureKind, store::FetchFailure::other);
    const auto lengthNotes = record.notesAbout(site, "/two-lengths");
    ASSERT_EQ(lengthNotes.size(), 1u);
    EXPECT_TRUE(lengthNotes[0]->note.starts_with("Widersprüchliche Content-Length-Angaben")) << lengthNotes[0]->note;

    // Cookies dated 9999 and 1007: both read, one persistent and secure, one already expired.
    const auto cookies = record.rowOf(site, "/cookies");
    ASSERT_TRUE(cookies);
    EXPECT_EQ(record.rows[*cookies].statusCode, 200);
    const auto found = session.withPageFindings(
        [&](const store::PageFindings& findings) { return findings.cookies(store::URLID{static_cast<std::uint32_t>(*cookies)}); });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "fern");
    EXPECT_EQ(found[1].name, "alt");

    // 200,000 nested divs with the DOM analyses on: analysed like any page.
    const auto deep = record.rowOf(site, "/deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(record.rows[*deep].statusCode, 200);
    EXPECT_EQ(record.rows[*deep].title, "Tief");
    EXPECT_GT(record.rows[*deep].wordCount, 0u);

    // A redirect chain without end: 20 redirects followed, then a note on the last row.
    EXPECT_EQ(server.requestCountWithPrefix("/redirect/"), 1u + URLFrontier::maxRedirectHops);
    const auto chainNotes = record.notesAbout(site, "/redirect/20");
    ASSERT_EQ(chainNotes.size(), 1u);
    EXPECT_EQ(chainNotes[0]->note, "Weiterleitungskette nach 20 Weiterleitungen abgebrochen");
    EXPECT_EQ(frontier.rejectedRedirectHops, 1);

    // A query trap: its URLs grow until the length limit refuses the next one.
    EXPECT_LE(server.longestTrapTarget() + std::string("http://127.0.0.1:00000").size(), URLFrontier::maxURLBytes);
    EXPECT_GT(server.longestTrapTarget(), URLFrontier::maxURLBytes - 200);
    EXPECT_GE(frontier.rejectedURLLength, 2);  // the trap's last link and the 1 MB one

    // Pages without end one level deeper each: the depth limit 255 stops them.
    EXPECT_EQ(server.deepestCalendarMonth(), 254);  // "/" is depth 0, "/calendar?m=0" depth 1
    EXPECT_GE(frontier.rejectedDepth, 1);

    // A 1 MB link: skipped with a note on its page; the page's short link is crawled.
    const auto longNotes = record.notesAbout(site, "/long");
    ASSERT_EQ(longNotes.size(), 1u);
    EXPECT_EQ(longNotes[0]->note, "1 Link länger als 8192 Bytes nicht gecrawlt");
    EXPECT_TRUE(record.rowOf(site, "/kurz"));
    EXPECT_EQ(server.requestCountWithPrefix("/lang/"), 0u);

    // The sitemap index from robots.txt was read; its sitemap on another host (another port of
    // the same address) was never fetched, and its slow sitemaps did not hold up the crawl.
    EXPECT_EQ(server.requestCount("/sitemap-index.xml"), 1u);
    EXPECT_EQ(server.foreignRequestCount(), 0u);
}

// Pages that never answer hold their own worker only: the quick pages linked after them never
// wait for a time-out.
TEST(CrawlHostileSite, HangingPagesHoldOnlyTheirOwnWorker) {
    HostileSiteOptions options;
    options.nestedDivs = 10;
    options.slowSitemaps = 0;
    options.slowPages = 6;  // more than the limiter's first capacity of five
    options.widePages = 200;
    HostileSiteServer server(options);
    auto configuration = server.crawlConfiguration(12);
    configuration.checksAccessibility = false;
    configuration.spellCheckLanguage.reset();
    configuration.validatesStructuredData = false;
    auto transport = std::make_shared<net::URLSessionTransport>(configuration.userAgent, 8, 20.0, true,
                                                                net::HTTPAuthentication{});
    CrawlSession session(configuration, transport, nullptr, std::make_shared<QuietChecker>());
    const CrawlRecord record = crawl(session);

    EXPECT_EQ(record.progress.state, CrawlState::finished);
    EXPECT_EQ(server.requestCountWithPrefix("/wide/"), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(record.rowOf("127.0.0.1", "/wide/" + std::to_string(i))) << i;
    // Before, every limiter slot was held by a page that never answers, and the quick pages
    // waited for the time-outs: 20 s without a request, again and again.
    const auto lastQuick = server.lastWidePageRequested();
    ASSERT_TRUE(lastQuick);
    EXPECT_LT(server.longestQuietSpellUntil(*lastQuick), std::chrono::seconds(10))
        << "quick pages waited for pages that never answer";
    for (int i = 0; i < 6; ++i) {
        const auto slow = record.rowOf("127.0.0.1", "/slow/" + std::to_string(i));
        ASSERT_TRUE(slow) << i;
        EXPECT_EQ(record.rows[*slow].failureKind, store::FetchFailure::timeout);
    }
}

// Sitemaps that never answer: fetched a few at a time, and none is started after discovery's
// time limit, so the crawl ends at most one request time-out after that limit (not one
// time-out per sitemap, as when they were fetched one after another).
TEST(CrawlHostileSite, SilentSitemapsAreFetchedSideBySideWithinTheTimeLimit) {
    HostileSiteOptions options;
    options.nestedDivs = 10;
    options.slowSitemaps = 0;
    options.silentSitemaps = 10;
    HostileSiteServer server(options);
    auto configuration = server.crawlConfiguration(8);
    configuration.checksAccessibility = false;
    configuration.spellCheckLanguage.reset();
    configuration.validatesStructuredData = false;
    const std::chrono::seconds limit(3);
    configuration.sitemapTimeLimit = limit;
    auto transport = std::make_shared<net::URLSessionTransport>(configuration.userAgent, 8, 6.0, true,
                                                                net::HTTPAuthentication{});
    CrawlSession session(configuration, transport, nullptr, std::make_shared<QuietChecker>());
    const CrawlRecord record = crawl(session);

    EXPECT_EQ(record.progress.state, CrawlState::finished);
    EXPECT_EQ(server.requestCountWithPrefix("/silent-sitemap/"), SitemapCrawl::crawlWidth);
    EXPECT_GE(server.mostSilentSitemapsAtOnce(), 2);
    const auto failures = session.sitemapResolutionFailures();
    const auto count = [&](const std::string& reason) {
        return std::count_if(failures.begin(), failures.end(),
                             [&](const InputSource::InvalidEntry& entry) { return entry.reason == reason; });
    };
    EXPECT_EQ(count(SitemapCrawl::timeLimitReason(limit)), 10 - static_cast<long>(SitemapCrawl::crawlWidth));
    EXPECT_EQ(count("nicht abgerufen: Sitemap auf einem fremden Host"), 1);
    EXPECT_EQ(count("Abruf fehlgeschlagen: timeout"), static_cast<long>(SitemapCrawl::crawlWidth));
}

}  // namespace
}  // namespace tessel::engine
