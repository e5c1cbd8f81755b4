// Several workers share one crawl's frontier, limiter, gates, robots policy and validator, each
// with its own extractors, the way the session's worker loops run them: every page of a linked
// site is fetched and handed over exactly once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WorkerFakes.h"

namespace tessel::engine {
namespace {

// Four threads drain one frontier, each with its own page worker, and write to one sink. A fake
// transport answers with generated pages whose links form a closed set, so the exact number of
// rows and requests is known in advance. Each thread takes an item, handles it and completes it
// until the frontier has no more. The totals are read only after all threads are joined.
TEST(PageWorkerConcurrency, WorkersShareOneCrawlAndHandEveryPageOverOnce) {
    constexpr int pages = 60;
    auto configuration =
        CrawlConfiguration::site("https://example.com/", false, 1'000, 20, CrawlConfiguration::Duration(0), 4);
    configuration.validatesStructuredData = true;
    configuration.checksAccessibility = true;
    test::WorkerRig rig(configuration);
    rig.useRobots("User-agent: *\nDisallow: /gesperrt\n", test::parseURL("https://example.com/"));
    rig.fakeTransport->setFallback([](const net::HTTPRequest& request) {
        const std::string& path = request.url.path;
        // "/p/12" gives 12. A path without a number there, such as "/gesperrt", would make stoi
        // throw, so the robots rule has to stop it before the transport.
        const int n = path == "/" ? 0 : std::stoi(path.substr(3));
        std::string body = "<html lang=\"de\"><head><title>Seite " + std::to_string(n) + "</title>"
                           "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
                           "\"@type\":\"Article\",\"headline\":\"x\"}</script></head><body>"
                           "<a href=\"/gesperrt\">g</a>";
        // Page 0 links to 1, 2 and 3, page 1 to 4, 5 and 6, and page 19 to 58, 59 and 0, so every
        // page can be reached from the start.
        for (int k = 1; k <= 3; k++) body += "<a href=\"/p/" + std::to_string((n * 3 + k) % pages) + "\">w</a>";
        body += "</body></html>";
        return test::html(body);
    });
    // The target "/" is known already, so the redirect adds a row of its own but no second fetch
    // of "/".
    rig.fakeTransport->on("https://example.com/p/0", test::redirect(301, "/"));
    // Added before the threads start, because a worker's loop ends at the first empty answer from
    // next().
    rig.frontier->add(test::parseURL("https://example.com/"), 0);

    std::vector<std::jthread> workers;
    for (int w = 0; w < 4; w++) {
        workers.emplace_back([&] {
            CrawlWorker worker = rig.worker();
            const auto headers = configuration.requestHeaders();
            while (auto item = rig.frontier->next()) {
                worker.handle(*item, headers, rig.sink);
                // Completed only after handle has returned, when the page's links have already
                // been offered to the frontier.
                rig.frontier->complete(item);
            }
        });
    }
    // Destroying the jthreads joins them.
    workers.clear();

    const auto ingested = rig.sink.ingested();
    std::set<std::uint64_t> keys;
    for (const auto& i : ingested) keys.insert(i.row.urlHash);
    EXPECT_EQ(ingested.size(), static_cast<std::size_t>(pages + 1));  // "/" and /p/0 to /p/59
    EXPECT_EQ(keys.size(), ingested.size());
    EXPECT_EQ(rig.fakeTransport->requestCount(), ingested.size());
    // Every HTML page links to "/gesperrt", yet it is counted once.
    EXPECT_EQ(rig.frontier->statistics().rejectedRobots, 1);
    EXPECT_EQ(rig.limiter->inFlight(), 0);
    for (const auto& i : ingested) {
        if (i.row.statusCode == 200) {
            EXPECT_EQ(i.outcome.structuredTypes, std::vector<std::string>{"Article"});
        }
    }
}

}  // namespace
}  // namespace tessel::engine
