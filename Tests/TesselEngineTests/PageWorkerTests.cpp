// The page worker over a scripted transport, renderer and text checker: the fetch pipeline,
// the roads a response takes, rendering, link discovery and the positional reading of the
// custom extraction results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/Text.h>
#include <TesselParse/HTMLExtractor.h>

#include "../TesselNetTests/Support.h"
#include "WorkerFakes.h"

namespace tessel::engine {
namespace {

using namespace std::chrono_literals;
using test::RecordingSink;
using test::WorkerRig;

// The scheme and host without the slash are 19 bytes, the number the URL length test builds on.
// The string doubles as the seed of the crawl and as the address of the page in tests that need no
// particular path.
const std::string kStart = "https://example.com/";

// Depth is an 8-bit value, so 255 is the largest a caller can ask for. The tests at the deepest
// pages pass 255 so that the configured limit does not refuse a link before the end of the type
// does.
CrawlConfiguration site(std::uint8_t maxDepth = 10) {
    return CrawlConfiguration::site(kStart, false, 10'000, maxDepth, CrawlConfiguration::Duration(0), 1);
}

// Title and language are fixed so that tests can tell this page from others: a row titled "Seite"
// comes from the fetched page, not from a rendered one, and the lang attribute is present. Head
// and body go in unescaped, so callers write finished markup.
std::string page(const std::string& head, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"de\"><head><title>Seite</title>" + head + "</head><body>" + body +
           "</body></html>";
}

// Blanks stand only between words, so words(3) gives "Wort Wort Wort" with three words and 14
// bytes. Zero or a negative count gives an empty string.
std::string words(int n, const std::string& word = "Wort") {
    std::string text;
    for (int i = 0; i < n; i++) text += (i ? " " : "") + word;
    return text;
}

// Every href becomes one anchor, in the given order and with repeats kept, because the tests
// compare edges by position. The anchor text adds one word per link, which matters where words are
// counted. Hrefs are not escaped, so an entity such as &amp; reaches the parser as written.
std::string anchors(const std::vector<std::string>& hrefs) {
    std::string out;
    for (const auto& href : hrefs) out += "<a href=\"" + href + "\">Link</a> ";
    return out;
}

// Expected URLs take the same parse as those of the worker, so two spellings that normalise alike
// give equal keys and the tests need not spell out a hash.
std::uint64_t key(const std::string& url) { return test::parseURL(url).key(); }

// ---- fetch outcomes -------------------------------------------------------------------------

TEST(PageWorkerFetch, RobotsRefusalFetchesNothingAndHandsNothingOver) {
    WorkerRig rig(site());
    // The rule carries a query, so it matches only when the worker hands the robots check the path
    // together with the query.
    rig.useRobots("User-agent: *\nDisallow: /privat?a=1\n", test::parseURL(kStart));
    rig.fakeTransport->on("https://example.com/privat", test::html(page("", "offen")));

    rig.handle(test::parseURL("https://example.com/privat?a=1"));
    // The check comes before the transport and before the sink. A refused URL leaves no row
    // behind, just the frontier's count.
    EXPECT_EQ(rig.fakeTransport->requestCount(), 0u);
    EXPECT_EQ(rig.sink.ingestCount(), 0u);
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 1);

    // The same path without the query is allowed: the robots rules see path and query.
    rig.handle(test::parseURL("https://example.com/privat"));
    EXPECT_EQ(rig.fakeTransport->requestCount(), 1u);
    EXPECT_EQ(rig.sink.ingestCount(), 1u);
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 1);
}

TEST(PageWorkerFetch, TimeoutGivesOneFailureRowAndNoArchiveRecord) {
    // The directory is declared before the rig, so it is destroyed after the rig and the archive
    // writer the rig holds.
    net::test::TempDir dir;
    WorkerRig rig(site());
    rig.warc = std::make_shared<WARCWriter>(dir.file("crawl.warc"), "Pelmora", kStart, std::chrono::system_clock::now());
    // The writer may put records of its own into a new file, so the test compares with this
    // starting count instead of with zero.
    const auto recordsBefore = rig.warc->summary().records;
    rig.fakeTransport->fail("https://example.com/langsam", net::HTTPTransportError::timeout());

    rig.handle(test::parseURL("https://example.com/langsam"), 2);
    const auto only = rig.sink.only();
    // Status 0 marks a fetch that got no HTTP response. The kind of failure is kept in a field of
    // its own, and the depth handed in still reaches the row.
    EXPECT_EQ(only.row.statusCode, 0);
    EXPECT_EQ(only.row.failureKind, store::FetchFailure::timeout);
    EXPECT_EQ(only.row.title, "");
    EXPECT_EQ(only.row.depth, 2);
    EXPECT_TRUE(only.outcome.isFailure);
    EXPECT_EQ(only.outcome.bytesReceived, 0);
    EXPECT_EQ(rig.limiter->diagnostics().transportFailures, 1);
    // The slot taken for the request has to be given back on the failure path too; a slot left in
    // flight would count against later requests.
    EXPECT_EQ(rig.limiter->inFlight(), 0);
    EXPECT_EQ(rig.warc->summary().records, recordsBefore);
}

TEST(PageWorkerFetch, ThrottleStatusesReachTheLimiterAndEveryResponseIsArchived) {
    struct Case {
        int status;
        std::int64_t throttles;
    };
    // 429 and 503 tell the crawler to slow down and count as throttling. 500 and 404 are ordinary
    // answers to the limiter, so a change that treats every 5xx status alike fails at 500.
    for (const Case c : {Case{429, 1}, Case{503, 1}, Case{500, 0}, Case{404, 0}}) {
        SCOPED_TRACE(c.status);
        net::test::TempDir dir;
        WorkerRig rig(site());
        rig.warc = std::make_shared<WARCWriter>(dir.file("crawl.warc"), "Pelmora", kStart, std::chrono::system_clock::now());
        const auto recordsBefore = rig.warc->summary().records;
        rig.fakeTransport->on(kStart, test::html(page("", "x"), c.status));
        rig.handle(test::parseURL(kStart));
        EXPECT_EQ(rig.limiter->diagnostics().serverThrottleResponses, c.throttles);
        EXPECT_EQ(rig.limiter->inFlight(), 0);
        // One response gives one more record whatever its status. Together with the timeout test
        // this fixes the rule that the archive follows responses, not attempts.
        EXPECT_EQ(rig.warc->summary().records, recordsBefore + 1);
        EXPECT_EQ(rig.sink.only().row.statusCode, c.status);
    }
}

TEST(PageWorkerFetch, FailedArchiveWriteStillGivesTheRow) {
    net::test::TempDir dir;
    WorkerRig rig(site());
    rig.warc = std::make_shared<WARCWriter>(dir.file("crawl.warc"), "Pelmora", kStart, std::chrono::system_clock::now());
    rig.warc->close();  // every later write fails
    rig.fakeTransport->on(kStart, test::html(page("", "Inhalt")));
    rig.handle(test::parseURL(kStart));
    EXPECT_EQ(rig.sink.only().row.title, "Seite");
    // The error from the closed writer must neither stop the analysis nor skip the release of the
    // request slot.
    EXPECT_EQ(rig.limiter->inFlight(), 0);
}

TEST(PageWorkerFetch, CancelWakesAOneDayCrawlDelayWithoutFetchOrRow) {
    WorkerRig rig(site());
    auto clock = std::make_shared<net::ManualClock>();
    // One object serves as both clock and sleeper, so the time the gate reads and the time it
    // sleeps agree. It is not set to advance by itself here, which leaves cancel() as the one
    // thing that can end the wait.
    rig.crawlDelayGate = std::make_shared<CrawlDelayGate>(clock, clock);
    rig.useRobots("User-agent: *\nCrawl-delay: 86400\n", test::parseURL(kStart));
    // The fallback would answer /b as well, so a request that slipped past the cancelled gate
    // would show up in the request count.
    rig.fakeTransport->setFallback([](const net::HTTPRequest&) { return test::html(page("", "x")); });

    rig.handle(test::parseURL("https://example.com/a"));  // the first request to the origin goes at once
    ASSERT_EQ(rig.fakeTransport->requestCount(), 1u);

    // handle() blocks inside the gate until the wait ends, so the second page needs its own thread
    // while this one cancels.
    std::thread second([&] { rig.handle(test::parseURL("https://example.com/b")); });
    // Cancelling before the other thread sleeps would test a gate that is already cancelled
    // instead of the waking. The ten seconds are real time and only bound how long a broken run
    // hangs.
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    rig.crawlDelayGate->cancel();
    second.join();
    // Both counts still stand at the one from /a: a cancelled wait neither fetches /b nor records
    // it as a failure.
    EXPECT_EQ(rig.fakeTransport->requestCount(), 1u);
    EXPECT_EQ(rig.sink.ingestCount(), 1u);
}

TEST(PageWorkerFetch, EveryBodyKeepsCookiesSearchFindingsAndHeaderRobotsFlags) {
    auto configuration = site();
    configuration.customSearchQueries = {parse::CustomSearchQuery{"Preis", "Preis", 0}};
    WorkerRig rig(configuration);
    // A 404 with a JSON body is neither a success nor HTML, so whatever is found here comes from
    // the steps that run for every response and not from the HTML analysis.
    rig.fakeTransport->on("https://example.com/api",
                          test::response(404, "application/json", "{\"Preis\": 3}",
                                         {{"set-cookie", "sitzung=1; Secure; SameSite=Lax"},
                                          {"x-robots-tag", "noindex"}}));
    rig.handle(test::parseURL("https://example.com/api"));
    const auto only = rig.sink.only();
    ASSERT_EQ(only.outcome.cookies.size(), 1u);
    EXPECT_EQ(only.outcome.cookies[0].name, "sitzung");
    // The attribute was sent as "Lax" and is stored in lower case.
    EXPECT_EQ(only.outcome.cookies[0].sameSite, "lax");
    // The comparison is for equality, so a flag the header did not set would fail it as well.
    EXPECT_EQ(only.outcome.cookies[0].flags, store::CookieFlags::secure);
    ASSERT_EQ(only.outcome.customFindings.size(), 1u);
    EXPECT_EQ(only.outcome.customFindings[0].name, "Preis");
    // A JSON body has no meta tags, so the flag can come only from the x-robots-tag header.
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::noindex));
    EXPECT_FALSE(only.row.flags.contains(store::URLFlags::isHTML));
    EXPECT_EQ(only.row.contentType, "application/json");
    // A failure means that no response came back. An HTTP error status is still a response.
    EXPECT_FALSE(only.outcome.isFailure);
}

// ---- redirects and size ---------------------------------------------------------------------

TEST(PageWorkerRoads, RedirectOffersItsTargetAtTheSameDepthAndIsNotAnalysed) {
    WorkerRig rig(site());
    rig.fakeTransport->on("https://example.com/alt", test::redirect(301, "/neu"));
    rig.handle(test::parseURL("https://example.com/alt"), 3);

    const auto only = rig.sink.only();
    const std::uint64_t target = key("https://example.com/neu");
    EXPECT_EQ(only.outcome.redirectTargetKey, target);
    // The target counts as an inlink target and as one outlink, yet gives no edge in the link
    // graph, since a redirect has no anchor.
    EXPECT_EQ(only.outcome.inlinkTargets, std::vector<std::uint64_t>{target});
    EXPECT_EQ(only.outcome.outlinks, 1u);
    EXPECT_TRUE(only.outcome.linkGraphEdges.empty());
    EXPECT_EQ(only.row.title, "");
    EXPECT_EQ(only.row.wordCount, 0u);
    const auto next = rig.frontier->next();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->url, test::parseURL("https://example.com/neu"));
    // A followed link would go one level deeper. A redirect leads to the same page under another
    // address, so depth 3 stays 3 and redirects use up none of the depth limit.
    EXPECT_EQ(next->depth, 3);
    EXPECT_EQ(rig.frontier->statistics().enqueued, 1);
}

TEST(PageWorkerRoads, RedirectChainEndsAfterTwentyHopsWithALogNote) {
    // 19 and 20 sit on either side of the limit: an item with 19 hops still has its target queued,
    // now with 20, and an item that arrives with 20 has its target refused. 200 shows that the
    // check is a comparison and not a test for equality.
    for (const std::uint8_t hops : {std::uint8_t{0}, std::uint8_t{19}, std::uint8_t{20}, std::uint8_t{200}}) {
        SCOPED_TRACE(static_cast<int>(hops));
        WorkerRig rig(site());
        rig.fakeTransport->on("https://example.com/r", test::redirect(302, "/r-next"));
        URLFrontier::Item item{test::parseURL("https://example.com/r"), 2};
        // Setting the count by hand stands in for a chain of that many redirects, so one request
        // per case is enough.
        item.redirectHops = hops;
        rig.handle(item);

        const auto only = rig.sink.only();
        // The row names its target either way, so the chain shows where it was cut.
        EXPECT_EQ(only.outcome.redirectTargetKey, key("https://example.com/r-next"));
        const auto next = rig.frontier->next();
        if (hops < URLFrontier::maxRedirectHops) {
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(next->redirectHops, hops + 1);
            EXPECT_EQ(next->depth, 2);
            EXPECT_TRUE(only.outcome.note.empty());
            EXPECT_EQ(rig.frontier->statistics().rejectedRedirectHops, 0);
        } else {
            EXPECT_FALSE(next.has_value());
            // The note gives the hops the item arrived with, not the limit, so the last case reads
            // 200.
            EXPECT_EQ(only.outcome.note,
                      "Weiterleitungskette nach " + std::to_string(hops) + " Weiterleitungen abgebrochen");
            EXPECT_EQ(rig.frontier->statistics().rejectedRedirectHops, 1);
        }
    }
}

TEST(PageWorkerFetch, FailureRowCarriesTheTransportReasonAsNote) {
    WorkerRig rig(site());
    rig.fakeTransport->fail("https://example.com/zwei",
                            net::HTTPTransportError::other("Widersprüchliche Content-Length-Angaben (2 und 5)"));
    rig.fakeTransport->fail("https://example.com/gross", net::HTTPTransportError::tooManyBytes());
    rig.handle(test::parseURL("https://example.com/zwei"));
    rig.handle(test::parseURL("https://example.com/gross"));
    const auto ingested = rig.sink.ingested();
    ASSERT_EQ(ingested.size(), 2u);
    EXPECT_EQ(ingested[0].row.failureKind, store::FetchFailure::other);
    EXPECT_EQ(ingested[0].outcome.note, "Widersprüchliche Content-Length-Angaben (2 und 5)");
    EXPECT_EQ(ingested[1].row.failureKind, store::FetchFailure::tooManyBytes);
    // This kind says by itself what went wrong, so the note stays empty.
    EXPECT_EQ(ingested[1].outcome.note, "");
}

TEST(PageWorkerFetch, ImplausibleCrawlDelayIsCappedWithALogNote) {
    struct Case {
        const char* delay;
        // No value means that the delay is within the cap and no note may appear.
        std::optional<std::string> note;
    };
    // 60 is the cap itself and passes without a note, and 61 is the first value above it. The
    // third shows that exponent notation is read as a number and written out in full in the note.
    for (const Case& c : {Case{"60", std::nullopt}, Case{"61", "Crawl-delay von 61 s auf 60 s begrenzt"},
                          Case{"1e9", "Crawl-delay von 1000000000 s auf 60 s begrenzt"}}) {
        SCOPED_TRACE(c.delay);
        auto manual = std::make_shared<net::ManualClock>();
        // With automatic advance a sleep returns without another thread moving the clock, so both
        // pages can be handled on this one.
        manual->setAutoAdvance(true);
        // Another name for the same object: the gate's sleeper is the manual clock, and the sleeps
        // it was asked for are read from it below.
        auto& sleeper = manual;
        WorkerRig rig(site());
        rig.crawlDelayGate = std::make_shared<CrawlDelayGate>(manual, manual);
        rig.useRobots(std::string("User-agent: *\nCrawl-delay: ") + c.delay + "\n", test::parseURL(kStart));
        rig.fakeTransport->on("https://example.com/a", test::html(page("", "a")));
        rig.fakeTransport->on("https://example.com/b", test::html(page("", "b")));
        rig.handle(test::parseURL("https://example.com/a"));
        rig.handle(test::parseURL("https://example.com/b"));
        // The second request waited the capped delay, not the one asked for.
        ASSERT_EQ(sleeper->sleeps().size(), 1u);
        EXPECT_EQ(sleeper->sleeps()[0], std::chrono::duration_cast<net::Duration>(std::chrono::seconds(60)));
        const auto notes = rig.sink.notes();
        if (!c.note) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        // Two pages were handled under the same rules, but the cap is reported once for the
        // origin. The note hangs on the host's robots.txt and not on either page.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].host, "example.com");
        EXPECT_EQ(notes[0].path, "/robots.txt");
        EXPECT_EQ(notes[0].note, *c.note);
    }
}

TEST(PageWorkerRoads, RedirectWithoutUsableTargetQueuesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> location;
        std::vector<URLRewriteRule> rules;
        // Expected both as entries in the sink and as the frontier's count, because a broken
        // rewrite has to show up in both places.
        std::size_t broken;
    };
    // The three targets fail at different steps: there is no Location at all, the address has a
    // scheme that cannot be crawled, or a valid /kaputt is turned by the rule into "::", which is
    // no URL. The page /weg does not match the rule and is fetched as usual.
    const std::vector<Case> cases{
        {"no location", std::nullopt, {}, 0},
        {"unresolvable", "mailto:info@example.com", {}, 0},
        {"broken rewrite", "/kaputt", {{".*kaputt.*", "::"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = site();
        configuration.urlRewriteRules = c.rules;
        WorkerRig rig(configuration);
        rig.fakeTransport->on("https://example.com/weg", test::redirect(302, c.location));
        rig.handle(test::parseURL("https://example.com/weg"));
        const auto only = rig.sink.only();
        // Without a target there is neither a key nor an outlink, but the row still keeps its
        // status 302.
        EXPECT_FALSE(only.outcome.redirectTargetKey.has_value());
        EXPECT_TRUE(only.outcome.inlinkTargets.empty());
        EXPECT_EQ(only.outcome.outlinks, 0u);
        EXPECT_EQ(only.row.statusCode, 302);
        EXPECT_EQ(rig.frontier->statistics().enqueued, 0);
        EXPECT_EQ(rig.sink.brokenRewrites().size(), c.broken);
        EXPECT_EQ(rig.frontier->statistics().rejectedRewriteBroken, static_cast<std::int64_t>(c.broken));
    }
}

TEST(PageWorkerRoads, PageOverTheSizeLimitKeepsOnlyTheBaseFields) {
    auto configuration = site();
    // Fifty words alone are 50 × 4 letters and 49 blanks, 249 bytes, so the page is well above
    // this limit.
    configuration.scope.limits.maxPageSizeBytes = 100;
    WorkerRig rig(configuration);
    const std::string body = page("", words(50) + anchors({"/a"}));
    ASSERT_GT(body.size(), 100u);
    rig.fakeTransport->on(kStart, test::html(body));
    rig.handle(test::parseURL(kStart));
    const auto only = rig.sink.only();
    EXPECT_EQ(only.row.title, "");
    EXPECT_EQ(only.row.statusCode, 200);
    EXPECT_EQ(only.row.contentType, "text/html");
    // The row reports the full size of the body that was left unread, so the report can show how
    // far the page went over.
    EXPECT_EQ(only.row.contentLength, static_cast<std::int32_t>(body.size()));
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::isHTML));
    EXPECT_EQ(only.outcome.outlinks, 0u);
    // The page is counted as rejected although its row exists, and its link to /a is not queued.
    EXPECT_EQ(rig.frontier->statistics().rejectedPageSize, 1);
    EXPECT_EQ(rig.frontier->statistics().enqueued, 0);
}

TEST(PageWorkerRoads, EmptyStylesheetOrPDFFallsThroughToNothing) {
    // The second type mixes upper and lower case and carries a parameter; the worker has to
    // recognise the kind of document all the same. The body is empty, so there is nothing to read
    // in either format.
    for (const char* type : {"text/css", "Application/PDF; charset=binary"}) {
        SCOPED_TRACE(type);
        WorkerRig rig(site());
        rig.fakeTransport->on(kStart, test::response(200, type, ""));
        rig.handle(test::parseURL(kStart));
        const auto only = rig.sink.only();
        EXPECT_FALSE(only.outcome.isFailure);
        // A raw value of zero covers every flag at once, so neither type is taken for HTML.
        EXPECT_EQ(only.row.flags.rawValue, 0);
        EXPECT_EQ(only.outcome.bytesReceived, 0);
    }
}

// ---- rendering ------------------------------------------------------------------------------

TEST(PageWorkerRendering, SparseModeRendersOnlyPagesBelowBothLimits) {
    struct Case {
        int links;
        int words;
        bool renders;
    };
    // Two links with ten words render, three links with the same words do not, so the link limit
    // is reached at three. Fifty words suffice to prevent rendering even without a link: one value
    // at its limit is enough.
    for (const Case c : {Case{2, 10, true}, Case{3, 10, false}, Case{0, 50, false}}) {
        SCOPED_TRACE(testing::Message() << c.links << " links, " << c.words << " words");
        std::vector<std::string> hrefs;
        for (int i = 0; i < c.links; i++) hrefs.push_back("/l" + std::to_string(i));
        // Link texts are words as well; the text around them makes up the rest.
        const std::string body = page("", words(c.words - c.links) + " " + anchors(hrefs));
        parse::HTMLExtractor extractor;
        const auto fetched = extractor.extract(std::string_view(body));
        // These checks prove the counts before the worker sees the page. For two links and ten
        // words the body holds eight times "Wort" and two link texts, 8 + 2 = 10. A change in how
        // words are counted then fails here and not in the rendering decision.
        ASSERT_EQ(fetched.links.size(), static_cast<std::size_t>(c.links));
        ASSERT_EQ(fetched.wordCount, c.words);

        auto configuration = site();
        configuration.renderingMode = RenderingMode::whenSparse;
        configuration.renderingSparseThreshold = RenderingSparseThreshold::standard();
        WorkerRig rig(configuration);
        // This renderer changes nothing about the page, so the call count and the rendered flag
        // show the decision alone.
        auto renderer = test::FakeRenderer::identity();
        rig.renderer = renderer;
        rig.fakeTransport->on(kStart, test::html(body));
        rig.handle(test::parseURL(kStart));
        EXPECT_EQ(renderer->calls().size(), c.renders ? 1u : 0u);
        EXPECT_EQ(rig.sink.only().outcome.rendered, c.renders);
    }
}

TEST(PageWorkerRendering, FailedRenderLeavesTheFetchedPage) {
    auto configuration = site();
    configuration.renderingMode = RenderingMode::always;
    // Switched on to show that a failed render gives no violations rather than an error, as they
    // come from the renderer.
    configuration.checksAccessibilityAxe = true;
    WorkerRig rig(configuration);
    rig.renderer = test::FakeRenderer::failing();
    rig.fakeTransport->on(kStart, test::html(page("", words(5) + anchors({"/a"}))));
    rig.handle(test::parseURL(kStart));
    const auto only = rig.sink.only();
    EXPECT_FALSE(only.outcome.rendered);
    EXPECT_EQ(only.outcome.newLinksFromRendering, 0u);
    EXPECT_TRUE(only.outcome.axeViolations.empty());
    EXPECT_EQ(only.row.title, "Seite");
    // The link is in the fetched HTML, so discovery falls back to that version instead of stopping
    // with the renderer.
    EXPECT_EQ(only.outcome.outlinks, 1u);
    // The crawl log says why the page stands unrendered.
    EXPECT_EQ(only.outcome.note, "Rendern fehlgeschlagen: Renderdienst nicht erreichbar");
}

TEST(PageWorkerRendering, RenderedPageReplacesTheFetchedOne) {
    net::test::TempDir dir;
    auto configuration = site();
    configuration.renderingMode = RenderingMode::always;
    configuration.checksImageSizes = true;
    configuration.checksAccessibilityAxe = true;
    configuration.screenshotDirectory = dir.file("bilder");
    configuration.screenshotWidth = 1280;
    configuration.customJavaScriptSnippets = {{"Zähler", "return 1"}};
    WorkerRig rig(configuration);
    // /a is also on the fetched page, /b and /c are new and /b stands there twice. That keeps
    // three numbers apart: four links, three targets and two new ones. The title differs from the
    // fetched one to show which page was analysed.
    const std::string renderedHTML = "<html lang=\"de\"><head><title>Gerendert</title></head><body>" +
                                     anchors({"/a", "/b", "/c", "/b"}) +
                                     "<img src=\"/bild.png\" alt=\"Bild\"></body></html>";
    // The callback refers to renderedHTML by reference, so the string has to outlive the handle()
    // call below.
    auto renderer = std::make_shared<test::FakeRenderer>([&](const test::FakeRenderer::Call&) {
        RenderedPage rendered;
        rendered.html = renderedHTML;
        // The results come back under the names of the snippets: the user's own first, then the
        // worker's measuring snippet, whose value is a JSON array with one entry per image.
        rendered.snippetResults = {
            {"Zähler", std::string("1"), std::nullopt},
            {std::string(parse::ImageDimensions::snippetName),
             std::string("[{\"src\":\"/bild.png\",\"naturalWidth\":800,\"naturalHeight\":600,"
                         "\"renderedWidth\":200,\"renderedHeight\":150}]"),
             std::nullopt},
        };
        // A few bytes are enough, since the test asks whether the file exists and not what is in
        // it.
        rendered.screenshotPNG = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
        rendered.axeViolationsJSON = "[{\"id\":\"image-alt\",\"impact\":\"critical\",\"nodes\":[]}]";
        return rendered;
    });
    rig.renderer = renderer;
    // The fetched page has one link, another title and an image without sizes, so every value
    // checked below that matches the rendered page must have come from it.
    rig.fakeTransport->on(kStart, test::html(page("", words(5) + anchors({"/a"}) + "<img src=\"/bild.png\">")));
    rig.handle(test::parseURL(kStart));

    const auto calls = renderer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].baseURL, test::parseURL(kStart));
    EXPECT_EQ(calls[0].screenshotWidth, 1280);
    EXPECT_TRUE(calls[0].runAxe);
    // The configuration names one snippet. The second is added by the worker because image sizes
    // are checked, and it comes after the user's own.
    ASSERT_EQ(calls[0].snippets.size(), 2u);
    EXPECT_EQ(calls[0].snippets[0].name, "Zähler");
    EXPECT_EQ(calls[0].snippets[1].name, parse::ImageDimensions::snippetName);

    const auto only = rig.sink.only();
    EXPECT_TRUE(only.outcome.rendered);
    EXPECT_EQ(only.outcome.newLinksFromRendering, 2u);  // /b and /c; /b twice counts once
    EXPECT_EQ(only.outcome.outlinks, 4u);               // links of the rendered page
    EXPECT_EQ(only.row.title, "Gerendert");
    ASSERT_EQ(only.outcome.customFindings.size(), 1u);  // the measuring snippet is not a finding
    EXPECT_EQ(only.outcome.customFindings[0].name, "Zähler");
    ASSERT_EQ(only.outcome.images.size(), 1u);
    // Natural and rendered sizes come from the measuring snippet's JSON, for the image with the
    // same src in the rendered page.
    EXPECT_EQ(only.outcome.images[0].size.naturalWidth, 800);
    EXPECT_EQ(only.outcome.images[0].size.renderedWidth, 200);
    ASSERT_EQ(only.outcome.axeViolations.size(), 1u);
    EXPECT_EQ(only.outcome.axeViolations[0].rule, "image-alt");
    // The file name is derived from the page key, so a screenshot can be found again from the URL
    // alone.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*configuration.screenshotDirectory) /
                                        ScreenshotNaming::fileName(key(kStart))));
}

TEST(PageWorkerRendering, NoScreenshotWithoutAFolder) {
    auto configuration = site();
    configuration.renderingMode = RenderingMode::always;
    // A width alone is not a request for a screenshot. The worker passes it on only when there is
    // a folder to write to.
    configuration.screenshotWidth = 1280;
    WorkerRig rig(configuration);
    auto renderer = test::FakeRenderer::identity();
    rig.renderer = renderer;
    rig.fakeTransport->on(kStart, test::html(page("", "x")));
    rig.handle(test::parseURL(kStart));
    ASSERT_EQ(renderer->calls().size(), 1u);
    EXPECT_FALSE(renderer->calls()[0].screenshotWidth.has_value());
    // Neither custom snippets nor the image size check are switched on, so the renderer is not
    // asked to run a script.
    EXPECT_TRUE(renderer->calls()[0].snippets.empty());
}

// ---- link discovery -------------------------------------------------------------------------

TEST(PageWorkerLinks, ThreeAnchorsToOneTarget) {
    auto configuration = site();
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    WorkerRig rig(configuration);
    // Two of the hrefs are equal and the third writes the same URL in full, so the duplicates are
    // recognised by target and not by spelling.
    rig.fakeTransport->on(kStart, test::html(page("", anchors({"/z", "/z", "https://example.com/z"}))));
    rig.handle(test::parseURL(kStart), 3);
    const auto only = rig.sink.only();
    // Links and edges count what the page says, three each, while the inlink target is listed
    // once. The frontier gets three offers, takes one and counts two as duplicates.
    EXPECT_EQ(only.outcome.outlinks, 3u);
    EXPECT_EQ(only.outcome.inlinkTargets, std::vector<std::uint64_t>{key("https://example.com/z")});
    ASSERT_EQ(only.outcome.linkGraphEdges.size(), 3u);
    EXPECT_EQ(only.outcome.linkGraphEdges[0].anchorText, "Link");
    const auto stats = rig.frontier->statistics();
    EXPECT_EQ(stats.enqueued, 1);
    EXPECT_EQ(stats.rejectedDuplicate, 2);
    // A followed link goes one level below its page: 3 + 1 = 4.
    EXPECT_EQ(rig.frontier->next()->depth, 4);
}

// A page resolves each distinct href once; every link still gives its own edge and, when
// followed, its own offer, so repeats count exactly as written: as duplicates, against the
// per-page limit, and after a nofollow first sight.
TEST(PageWorkerLinks, RepeatedHrefsCountAsOftenAsWritten) {
    struct Case {
        const char* name;
        std::string page;
        std::string body;
        std::optional<std::int64_t> maxLinksPerPage;
        std::vector<std::string> edges;  // targets, one per link
        std::vector<std::string> queue;  // what the frontier hands out, in order
        std::int64_t rejectedDuplicate;
        std::int64_t rejectedLinksPerPage;
    };
    const std::string dir = "https://example.com/a/b/";
    // More links than the frontier takes at once, repeated after the first ones went out.
    std::vector<std::string> many, manyTargets;
    for (int i = 0; i < 1500; ++i) {
        many.push_back("/" + std::to_string(i));
        manyTargets.push_back("https://example.com/" + std::to_string(i));
    }
    // The copy has to be taken before the repeats are added: the queue holds each target once,
    // whereas the edges below list the repeats as well.
    const std::vector<std::string> manyQueue = manyTargets;
    // Seen from /a/b/, "../../0" is /0 again, so /0 returns in two spellings. The next line adds
    // the four matching targets in the same order and must be changed together with this one.
    for (const char* again : {"/0", "../../0", "/1499", "/700"}) many.push_back(again);
    for (const char* again : {"/0", "/0", "/1499", "/700"}) manyTargets.push_back(std::string("https://example.com") + again);
    // The expected values of a case belong together: without nofollow and without a limit, queued
    // targets plus duplicates equal the number of edges. For the target written four ways that is
    // 2 + 6 = 8. A nofollow link has an edge but makes no offer and appears in none of the counts.
    const std::vector<Case> cases{
        {"repeats after many other links", dir + "seite.html",
         "<a rel=\"nofollow\" href=\"/1400\">n</a>" + anchors(many), std::nullopt,
         [&] {
             // The nofollow link to /1400 comes first and gives the first edge, but is not
             // offered. The later plain link to /1400 is therefore queued in its usual place and
             // is no duplicate. In all there are 1 + 1500 + 4 = 1505 edges.
             std::vector<std::string> edges{"https://example.com/1400"};
             edges.insert(edges.end(), manyTargets.begin(), manyTargets.end());
             return edges;
         }(),
         manyQueue, 4, 0},
        {"a per-page limit far into a long page", dir + "seite.html",
         anchors(std::vector<std::string>(many.begin(), many.begin() + 1500)), 600,
         std::vector<std::string>(manyQueue.begin(), manyQueue.end()),
         std::vector<std::string>(manyQueue.begin(), manyQueue.begin() + 600), 0, 900},
        {"one target written four ways, twice each", dir + "seite.html",
         anchors({"../c.html", "/a/c.html", "../c.html", "https://EXAMPLE.com/a/b/../c.html", "./d/e.html",
                  "d/e.html", "d/./e.html#x", "/a/c.html"}),
         std::nullopt,
         {"https://example.com/a/c.html", "https://example.com/a/c.html", "https://example.com/a/c.html",
          "https://example.com/a/c.html", dir + "d/e.html", dir + "d/e.html", dir + "d/e.html",
          "https://example.com/a/c.html"},
         {"https://example.com/a/c.html", dir + "d/e.html"}, 6, 0},
        {"followed after a nofollow first sight", dir + "seite.html",
         "<a rel=\"nofollow\" href=\"../n.html\">n</a><a href=\"../n.html\">n</a><a href=\"../n.html\">n</a>",
         std::nullopt, {"https://example.com/a/n.html", "https://example.com/a/n.html", "https://example.com/a/n.html"},
         {"https://example.com/a/n.html"}, 1, 0},
        {"repeats count against the per-page limit", dir + "seite.html", anchors({"/1", "/1", "/2", "/1", "/3"}), 3,
         {"https://example.com/1", "https://example.com/1", "https://example.com/2", "https://example.com/1",
          "https://example.com/3"},
         {"https://example.com/1", "https://example.com/2"}, 1, 2},
        {"fragments and queries alone", dir + "seite.html?q=1",
         anchors({"#oben", "#unten", "?x=1", "?x=1#f", "#oben", "../../", "../../../"}), std::nullopt,
         {dir + "seite.html?q=1", dir + "seite.html?q=1", dir + "seite.html?x=1", dir + "seite.html?x=1",
          dir + "seite.html?q=1", "https://example.com/", "https://example.com/"},
         {dir + "seite.html?q=1", dir + "seite.html?x=1", "https://example.com/"}, 4, 0},
        {"one page at many fragments", dir + "seite.html",
         anchors({"v.html#a", "v.html#b", " v.html#c\t", "v.html#", "v.html", "v.html#a b", "%76.html#a", "#", ""}),
         std::nullopt,
         {dir + "v.html", dir + "v.html", dir + "v.html", dir + "v.html", dir + "v.html", dir + "v.html",
          dir + "v.html", dir + "seite.html"},
         {dir + "v.html", dir + "seite.html"}, 6, 0},
        {"entities, blanks and escapes", dir + "seite.html",
         anchors({"../x.html?a=1&amp;b=2", " ../x.html?b=2&a=1 ", "../%78.html?a=1&b=2", "..\\x.html?a=1&b=2"}),
         std::nullopt,
         {"https://example.com/a/x.html?a=1&b=2", "https://example.com/a/x.html?a=1&b=2",
          "https://example.com/a/x.html?a=1&b=2", "https://example.com/a/x.html?a=1&b=2"},
         {"https://example.com/a/x.html?a=1&b=2"}, 3, 0},
        {"a base href", dir + "seite.html",
         "<base href=\"https://example.com/basis/tief/\">" + anchors({"../z.html", "z.html", "../z.html", "#f"}),
         std::nullopt,
         {"https://example.com/basis/z.html", "https://example.com/basis/tief/z.html", "https://example.com/basis/z.html",
          "https://example.com/basis/tief/"},
         {"https://example.com/basis/z.html", "https://example.com/basis/tief/z.html", "https://example.com/basis/tief/"},
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = site();
        configuration.scope.limits.maxLinksPerPage = c.maxLinksPerPage;
        WorkerRig rig(configuration);
        rig.fakeTransport->on(c.page, test::html(page("", c.body)));
        rig.handle(test::parseURL(c.page));
        const auto only = rig.sink.only();
        // An empty href is not a link: the case with many fragments writes nine anchors and
        // expects eight. A lone "#" does count and points to the page itself.
        EXPECT_EQ(only.outcome.outlinks, c.edges.size());
        std::vector<std::uint64_t> edges, targets;
        for (const auto& edge : only.outcome.linkGraphEdges) edges.push_back(edge.targetKey);
        std::vector<std::uint64_t> expectedEdges, expectedTargets;
        for (const std::string& url : c.edges) {
            expectedEdges.push_back(key(url));
            // Inlink targets are the edges without repeats, in the order of first sight. Deriving
            // them here keeps the cases from stating the same list twice.
            if (std::find(expectedTargets.begin(), expectedTargets.end(), key(url)) == expectedTargets.end())
                expectedTargets.push_back(key(url));
        }
        EXPECT_EQ(edges, expectedEdges);
        EXPECT_EQ(only.outcome.inlinkTargets, expectedTargets);
        const auto stats = rig.frontier->statistics();
        EXPECT_EQ(stats.enqueued, static_cast<std::int64_t>(c.queue.size()));
        // After a nofollow first sight the second link is queued and the third is the one
        // duplicate, so the nofollow link must not mark its target as already offered.
        EXPECT_EQ(stats.rejectedDuplicate, c.rejectedDuplicate);
        // Duplicates use up the allowance too. With a limit of 3, the links /1, /1, /2 fill it
        // with two queued and one duplicate, and the remaining /1 and /3 count against the limit,
        // although that /1 is a repeat as well.
        EXPECT_EQ(stats.rejectedLinksPerPage, c.rejectedLinksPerPage);
        std::vector<std::string> queue;
        // Each item handed out is completed before the next is asked for. The break ends the loop
        // if the frontier still counts items but hands none out.
        while (rig.frontier->pending() > 0) {
            const auto next = rig.frontier->next();
            if (!next) break;
            queue.push_back(next->url.absoluteString());
            rig.frontier->complete(next);
        }
        EXPECT_EQ(queue, c.queue);
    }
}

// A thread remembers the links it resolved on earlier pages and offers those the frontier
// holds by key. Every count stays that of resolving each page's links afresh, as a rewrite
// rule (even one that matches nothing) makes the worker do: across pages of one directory and
// of others, under a base href (also on another site), nofollow on one page and followed on
// the next, repeats beyond a batch, the per-page limit and the deepest pages.
TEST(PageWorkerLinks, LinksKnownFromEarlierPagesCountAsOnTheirFirstPage) {
    struct Page {
        std::string url;
        std::uint8_t depth;
        std::string body;
    };
    const std::string dir = "https://example.com/a/b/";
    std::vector<std::string> numbered;
    for (int i = 0; i < 1500; ++i) numbered.push_back("/" + std::to_string(i));
    const std::string many = anchors(numbered);
    // One set of spellings for every page: relative, absolute and without a scheme, with a query
    // or fragment alone, empty, padded with a blank, percent-escaped, on another host, and some
    // that cannot be crawled. The path of 8200 letters is over the URL length limit and causes the
    // note checked at the end.
    const std::string forms = anchors({"../x.html", "x.html", "/a/x.html", dir + "x.html", "c/../x.html", "?q=1",
                                       "#f", "", " x.html", "../x.html?b=2&a=1", "https://anderswo.de/p",
                                       "mailto:post@example.com", "http://[", "/" + std::string(8200, 'l'),
                                       "//example.com/a/x.html", "%78.html"});
    // The order matters, because what one page resolves is what the next may remember. Pages one
    // and two share a directory, later ones change the directory, the base or the host, and the
    // last two sit at the end of the depth range. The checks below address them by index, so a new
    // page belongs at the end.
    const std::vector<Page> pages{
        {dir + "eins.html", 1, "<a rel=\"nofollow\" href=\"../n.html\">n</a>" + forms},
        {dir + "zwei.html", 2, forms + anchors({"../n.html", "../n.html"})},
        {"https://example.com/a/drei.html", 2, anchors({"b/x.html", "x.html", "../a/b/x.html", "b/../n.html"}) + forms},
        {dir + "vier.html", 3, "<base href=\"https://example.com/z/\">" + forms},
        {dir + "fuenf.html", 3, "<base href=\"https://anderswo.de/q/\">" + forms},
        {dir + "sechs.html?s=1", 3, many + forms},
        {dir + "sieben.html", 4, forms + many + many},
        {"https://example.com/a/b/c/acht.html", 4, forms + "<a rel=\"nofollow\" href=\"../x.html\">n</a>"},
        {dir + "tief.html", 254, forms},
        {dir + "tiefer.html", 255, forms},
    };
    struct Seen {
        std::uint32_t outlinks;
        std::vector<std::uint64_t> targets;
        std::vector<LinkGraphEdgeCandidate> edges;
        std::string note;
        // The defaulted comparison covers all fields and the order within the lists, so a field
        // added later is compared without further work.
        bool operator==(const Seen&) const = default;
    };
    struct Crawl {
        std::vector<Seen> pages;
        URLFrontier::Statistics statistics;
        std::vector<std::string> queue;
    };
    // Each call builds its own rig, with a new frontier and sink, and runs on the calling thread.
    // What carries over from one call to the next can therefore only be what the thread itself
    // remembers.
    const auto crawl = [&](std::optional<std::int64_t> maxLinksPerPage, bool rewrites) {
        // With the limit at 255 the page at depth 254 may still offer its links, and the one at
        // 255 may not.
        auto configuration = site(255);
        configuration.scope.limits.maxLinksPerPage = maxLinksPerPage;
        // The pattern matches none of the URLs and changes nothing. That a rule exists is enough
        // to make the worker resolve each page's links anew.
        if (rewrites) configuration.urlRewriteRules = {{"^passt-nie$", "x"}};
        WorkerRig rig(configuration);
        Crawl result;
        for (const Page& p : pages) {
            rig.fakeTransport->on(p.url, test::html(page("", p.body)));
            rig.handle(test::parseURL(p.url), p.depth);
        }
        for (const auto& ingested : rig.sink.ingested()) {
            result.pages.push_back({ingested.outcome.outlinks, ingested.outcome.inlinkTargets,
                                    ingested.outcome.linkGraphEdges, ingested.outcome.note});
        }
        result.statistics = rig.frontier->statistics();
        while (rig.frontier->pending() > 0) {
            const auto next = rig.frontier->next();
            if (!next) break;
            // The depth and the query as first written are recorded next to the URL. Links that
            // differ in the order of their parameters share one URL, so the address alone would
            // not show which of them was queued first.
            result.queue.push_back(next->url.absoluteString() + " " + std::to_string(next->depth) + " " + next->writtenQuery);
            rig.frontier->complete(next);
        }
        return result;
    };
    // The limit of nine falls in the middle of the sixteen spellings, so the cut has to come at
    // the same link whether the targets are remembered or resolved.
    for (const std::optional<std::int64_t> limit : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{9}}) {
        SCOPED_TRACE(limit ? "a per-page limit" : "no limit");
        // This crawl remembers, the next one resolves afresh as the yardstick, and the third
        // repeats the first after both have left their traces on the thread.
        const Crawl remembered = crawl(limit, false);
        const Crawl afresh = crawl(limit, true);
        // A new crawl on the same thread starts from nothing it remembered of the last one.
        const Crawl again = crawl(limit, false);
        // The loop uses the same index for all three lists, so a missing row has to stop the test
        // here.
        ASSERT_EQ(remembered.pages.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i].url);
            EXPECT_EQ(remembered.pages[i], afresh.pages[i]);
            EXPECT_EQ(again.pages[i], remembered.pages[i]);
        }
        // The totals are compared as well as the rows, because a link offered by key could give
        // the right row and still be counted under another reason.
        EXPECT_EQ(remembered.statistics, afresh.statistics);
        EXPECT_EQ(again.statistics, remembered.statistics);
        EXPECT_EQ(remembered.queue, afresh.queue);
        EXPECT_EQ(again.queue, remembered.queue);
        // The same href names another URL under another base.
        const auto& targetsOf = [&](std::size_t i) { return remembered.pages[i].targets; };
        const auto has = [](const std::vector<std::uint64_t>& keys, const std::string& url) {
            return std::find(keys.begin(), keys.end(), key(url)) != keys.end();
        };
        EXPECT_TRUE(has(targetsOf(1), dir + "x.html"));
        EXPECT_TRUE(has(targetsOf(2), "https://example.com/a/x.html"));
        // From here the page's own directory no longer decides: pages 3 and 4 carry a base href,
        // so x.html lies under /z/ and under /q/ on the other host.
        EXPECT_TRUE(has(targetsOf(3), "https://example.com/z/x.html"));
        EXPECT_TRUE(has(targetsOf(4), "https://anderswo.de/q/x.html"));
        EXPECT_TRUE(has(targetsOf(7), dir + "c/x.html"));
        EXPECT_TRUE(has(targetsOf(3), "https://example.com/x.html"));
        // "../x.html" leads from /a/b/ to /a/x.html, but from the base /z/ to /x.html. If page 1
        // had this target, a result for one base would have been used for another.
        EXPECT_FALSE(has(targetsOf(1), "https://example.com/x.html"));
        // The long link is the fourteenth of the spellings and so lies beyond the limit of nine,
        // yet the note appears under both limits.
        EXPECT_EQ(remembered.pages[0].note, "1 Link länger als 8192 Bytes nicht gecrawlt");
    }
}

TEST(PageWorkerLinks, LinksBeyondTheURLLengthLimitAreSkippedWithALogNote) {
    // "https://example.com" is 19 bytes.
    const std::string longest = "/" + std::string(URLFrontier::maxURLBytes - 20, 'a');
    // One slash and 8173 letters make 8174 bytes; with the 19 for scheme and host that is 8193,
    // one more than allowed. The path above is one letter shorter and ends exactly at 8192.
    const std::string tooLong = "/" + std::string(URLFrontier::maxURLBytes - 19, 'b');
    const std::string megabyte = "/" + std::string(1'000'000, 'c');
    WorkerRig rig(site());
    rig.fakeTransport->on(kStart, test::html(page("", anchors({longest, tooLong, megabyte, "/kurz"}))));
    rig.handle(test::parseURL(kStart));
    const auto only = rig.sink.only();
    EXPECT_EQ(only.outcome.note, "2 Links länger als 8192 Bytes nicht gecrawlt");
    // Skipped links do not count as outlinks: of four anchors, the longest allowed one and /kurz
    // remain.
    EXPECT_EQ(only.outcome.outlinks, 2u);
    const auto stats = rig.frontier->statistics();
    EXPECT_EQ(stats.enqueued, 2);
    EXPECT_EQ(stats.rejectedURLLength, 2);
    // The link of exactly the maximum length comes out of the queue whole, so it is not shortened
    // on the way.
    EXPECT_EQ(rig.frontier->next()->url.path, longest);
}

TEST(PageWorkerLinks, APageAtDepth255QueuesNoLinks) {
    // Links go one level deeper, and 255 + 1 no longer fits into eight bits; it would wrap to 0
    // and the links would look like start pages. From 254 they still reach 255 and are queued.
    for (const std::uint8_t depth : {std::uint8_t{254}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(depth));
        WorkerRig rig(site(255));
        rig.fakeTransport->on(kStart, test::html(page("", anchors({"/a", "/b"}))));
        rig.handle(test::parseURL(kStart), depth);
        // The depth decides about queueing alone. The links are counted on the page in both cases.
        EXPECT_EQ(rig.sink.only().outcome.outlinks, 2u);
        const auto stats = rig.frontier->statistics();
        EXPECT_EQ(stats.enqueued, depth == 254 ? 2 : 0);
        EXPECT_EQ(stats.rejectedDepth, depth == 254 ? 0 : 2);
    }
}

TEST(PageWorkerLinks, NofollowAndLimitsDecideWhatIsQueued) {
    struct Case {
        const char* name;
        std::string head;
        std::string links;
        std::optional<std::int64_t> maxLinksPerPage;
        CrawlMode mode;
        std::uint32_t outlinks;
        std::size_t edges;
        std::int64_t enqueued;
        std::int64_t rejectedLinksPerPage;
    };
    const std::string five = anchors({"/1", "/2", "/3", "/4", "/5"});
    // Outlinks and edges describe the page, while the last two numbers describe what is crawled.
    // Nofollow, the limit and list mode change only the second pair: with a limit of 2, five links
    // stay five edges, of which two are queued and three rejected. A link marked ugc is followed,
    // one marked nofollow is not. Iframes and images are not outlinks here.
    const std::vector<Case> cases{
        {"meta nofollow", "<meta name=\"robots\" content=\"nofollow\">", five, std::nullopt, CrawlMode::spider, 5, 5, 0, 0},
        {"per-page limit", "", five, 2, CrawlMode::spider, 5, 5, 2, 3},
        {"link nofollow and ugc", "",
         "<a href=\"/n\" rel=\"nofollow\">n</a><a href=\"/u\" rel=\"ugc\">u</a>", std::nullopt, CrawlMode::spider, 2, 2, 1, 0},
        {"iframe", "", "<iframe src=\"/rahmen\"></iframe>", std::nullopt, CrawlMode::spider, 0, 0, 0, 0},
        {"image without assets", "", "<img src=\"/bild.png\" alt=\"b\">", std::nullopt, CrawlMode::spider, 0, 0, 0, 0},
        {"list mode", "", five, std::nullopt, CrawlMode::list, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // List mode starts from given URLs and does not go on from them, so it needs its own
        // configuration; the page served is the same.
        CrawlConfiguration configuration =
            c.mode == CrawlMode::spider
                ? site()
                : CrawlConfiguration::list({test::parseURL(kStart)}, std::nullopt, 1, CrawlConfiguration::Duration(0), false);
        configuration.scope.limits.maxLinksPerPage = c.maxLinksPerPage;
        WorkerRig rig(configuration);
        rig.fakeTransport->on(kStart, test::html(page(c.head, c.links)));
        rig.handle(test::parseURL(kStart));
        const auto only = rig.sink.only();
        EXPECT_EQ(only.outcome.outlinks, c.outlinks);
        EXPECT_EQ(only.outcome.linkGraphEdges.size(), c.edges);
        EXPECT_EQ(rig.frontier->statistics().enqueued, c.enqueued);
        EXPECT_EQ(rig.frontier->statistics().rejectedLinksPerPage, c.rejectedLinksPerPage);
    }
}

TEST(PageWorkerLinks, BrokenBaseFallsBackToThePageURLAndIsRecorded) {
    auto configuration = site();
    // The rule matches the base address but neither the page nor the link target, so the base is
    // the one URL it breaks.
    configuration.urlRewriteRules = {{".*/basis/.*", "::"}};
    WorkerRig rig(configuration);
    rig.fakeTransport->on("https://example.com/ordner/seite",
                          test::html(page("<base href=\"/basis/\">", anchors({"ziel"}))));
    rig.handle(test::parseURL("https://example.com/ordner/seite"));
    const auto only = rig.sink.only();
    // Without a usable base, "ziel" is resolved against /ordner/seite and lies in /ordner/. The
    // links are kept although the base is lost.
    EXPECT_EQ(only.outcome.inlinkTargets, std::vector<std::uint64_t>{key("https://example.com/ordner/ziel")});
    // The broken base is recorded once for the page, not once per link that would have used it.
    EXPECT_EQ(rig.sink.brokenRewrites().size(), 1u);
    EXPECT_EQ(rig.frontier->statistics().rejectedRewriteBroken, 1);
}

TEST(PageWorkerLinks, NextPrevAndCanonicalResolveAgainstTheBase) {
    WorkerRig rig(site());
    rig.fakeTransport->on("https://example.com/liste/2",
                          test::html(page("<base href=\"https://example.com/liste/\">"
                                          "<link rel=\"next\" href=\"3\"><link rel=\"prev\" href=\"1\">"
                                          "<link rel=\"canonical\" href=\"2\">",
                                          "x")));
    rig.handle(test::parseURL("https://example.com/liste/2"));
    const auto only = rig.sink.only();
    // The hrefs are bare numbers, so the row has to hold the resolved address and not the text of
    // the attribute.
    EXPECT_EQ(only.row.nextURL, "https://example.com/liste/3");
    EXPECT_EQ(only.row.prevURL, "https://example.com/liste/1");
    EXPECT_EQ(only.outcome.canonicalTargetKey, key("https://example.com/liste/2"));
    // The flag depends on the resolved canonical having the same key as the page itself, which the
    // relative "2" does here.
    EXPECT_TRUE(only.row.flags.contains(store::URLFlags::selfCanonical));
}

// ---- positions of the custom extraction results ---------------------------------------------

const std::string kProductPage =
    "<!DOCTYPE html><html><head><title>Produkt</title>"
    "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
    "\"name\":\"Stuhl\"}</script></head>"
    "<body><h1>Stuhl</h1><p class=\"preis\">99 Euro</p><p>Ein bequemer Stuhl mit Lehne</p></body></html>";

// The extractor returns one flat list without labels, and the worker knows what a result means by
// its place alone. Here the two user rules take places 0 and 1, the accessibility check 2 to 8,
// the body text 9 and the structured data 10. A query added or left out in one step shifts
// everything after it.
TEST(PageWorkerPositions, ResultsAreReadByPosition) {
    auto configuration = site();
    configuration.customExtractionRules = {
        {"Preis", "p.preis", parse::CustomExtractionMode::innerText(), 1},
        {"Überschrift", "h1", parse::CustomExtractionMode::innerText(), 1},
    };
    configuration.checksAccessibility = true;
    configuration.spellCheckLanguage = "de_DE";
    configuration.validatesStructuredData = true;
    WorkerRig rig(configuration);
    // The checker's answers are fixed, so the findings below show that they were passed on, and
    // its recorded calls show which text it was given.
    auto checker = std::make_shared<test::FakeTextChecker>(std::vector<MisspelledWord>{{"Lehne", 1}}, 2);
    rig.textChecker = checker;
    rig.fakeTransport->on(kStart, test::html(kProductPage));
    rig.handle(test::parseURL(kStart));
    const auto only = rig.sink.only();

    ASSERT_EQ(only.outcome.customFindings.size(), 2u);
    // The findings follow the order of the rules, although the h1 stands before the price on the
    // page.
    EXPECT_EQ(only.outcome.customFindings[0].name, "Preis");
    EXPECT_EQ(only.outcome.customFindings[0].value, "99 Euro");
    EXPECT_EQ(only.outcome.customFindings[1].value, "Stuhl");
    // Results 2 to 8: the page has one h1 and no lang attribute, so only the language is missing.
    ASSERT_EQ(only.outcome.accessibility.size(), 1u);
    EXPECT_EQ(only.outcome.accessibility[0].kind, store::AccessibilityIssueKind::missingLanguage);
    // Result 9 is the body text ("@text"), without the script's JSON.
    const auto calls = checker->wordCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The title "Produkt" is not part of the text, and the text of neighbouring elements is joined
    // by single blanks.
    EXPECT_EQ(calls[0].text, "Stuhl 99 Euro Ein bequemer Stuhl mit Lehne");
    EXPECT_EQ(calls[0].language, "de_DE");
    ASSERT_EQ(checker->grammarCalls().size(), 1u);
    // Spelling and grammar get the same text, so a cut or clean-up applies to both.
    EXPECT_EQ(checker->grammarCalls()[0].text, calls[0].text);
    EXPECT_EQ(only.outcome.misspellings, (std::vector<store::MisspellingInput>{{"Lehne", 1}}));
    EXPECT_EQ(only.outcome.grammarIssues, 2);
    // Result 10 holds the JSON-LD blocks.
    EXPECT_EQ(only.outcome.structuredTypes, std::vector<std::string>{"Product"});
}

TEST(PageWorkerPositions, SpellCheckWithoutCheckerStillAdvances) {
    auto configuration = site();
    configuration.spellCheckLanguage = "de_DE";
    configuration.validatesStructuredData = true;
    WorkerRig rig(configuration);
    rig.fakeTransport->on(kStart, test::html(kProductPage));
    rig.handle(test::parseURL(kStart));
    const auto only = rig.sink.only();
    EXPECT_TRUE(only.outcome.misspellings.empty());
    EXPECT_EQ(only.outcome.grammarIssues, 0);
    // No checker is set, but the result for the body text still takes its place before the
    // structured data. If the worker did not step over it, it would look for the JSON-LD blocks in
    // the page text and find no type.
    EXPECT_EQ(only.outcome.structuredTypes, std::vector<std::string>{"Product"});
}

TEST(PageWorkerPositions, NoCustomExtractorMeansNoExtractionFindings) {
    auto configuration = site();
    configuration.spellCheckLanguage = "de_DE";
    configuration.validatesStructuredData = true;
    configuration.checksAccessibility = true;
    WorkerRig rig(configuration);
    auto checker = std::make_shared<test::FakeTextChecker>();
    rig.textChecker = checker;
    rig.fakeTransport->on(kStart, test::html(kProductPage));
    // The worker is taken from the rig and called directly, because its extractor has to be
    // removed between building and handling.
    CrawlWorker worker = rig.worker();
    worker.customExtractor.reset();
    // Calling the worker directly means passing what it needs by hand: the item at depth 0, the
    // request headers from the configuration and the rig's sink.
    worker.handle(URLFrontier::Item{test::parseURL(kStart), 0, false}, configuration.requestHeaders(), rig.sink);
    const auto only = rig.sink.only();
    EXPECT_TRUE(only.outcome.accessibility.empty());
    EXPECT_TRUE(only.outcome.structuredTypes.empty());
    // The text to check is itself an extraction result, so without the extractor the checker has
    // nothing to read and is not called with an empty text.
    EXPECT_TRUE(checker->wordCalls().empty());
    // The title comes from the HTML extractor, which works independently of the custom one.
    EXPECT_EQ(only.row.title, "Produkt");
}

TEST(PageWorkerPositions, SpellTextIsCutToUserPerceivedCharacters) {
    auto configuration = site();
    configuration.spellCheckLanguage = "de_DE";
    configuration.spellCheckMaxCharacters = 20'000;
    WorkerRig rig(configuration);
    auto checker = std::make_shared<test::FakeTextChecker>();
    rig.textChecker = checker;
    // 25,000 clusters of "e" with a combining acute accent: two code points each.
    std::string text;
    // Every hundredth character is a blank, which gives 24,750 letters and 250 blanks. The first
    // 20,000 characters hold 19,800 accented letters and 200 blanks, or 39,800 code points.
    for (int i = 0; i < 25'000; i++) text += (i % 100 == 99) ? " " : "e\xCC\x81";
    rig.fakeTransport->on(kStart, test::html(page("", text)));
    rig.handle(test::parseURL(kStart));
    const auto calls = checker->wordCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(core::text::graphemeCount(calls[0].text), 20'000u);
    // A cut by code points would stop at exactly 20,000 of them, about half the text wanted, and
    // could part a letter from its accent. More code points than characters shows that whole
    // characters were counted.
    EXPECT_GT(core::text::scalarCount(calls[0].text), 20'000u);
    EXPECT_EQ(checker->grammarCalls()[0].text, calls[0].text);
}

}  // namespace
}  // namespace tessel::engine
