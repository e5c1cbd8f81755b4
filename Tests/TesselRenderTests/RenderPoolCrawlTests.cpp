// A rendered crawl with the in-process render pool as the engine's page renderer, against a
// loopback site whose titles and links exist only once its scripts have run, while the browser
// is killed half-way through.
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselNet/URLSessionTransport.h>
#include <TesselRender/RenderPool.h>

#include "../TesselNetTests/Support.h"

using namespace tessel;
using tessel::net::test::LoopbackServer;

namespace {

constexpr int pageCount = 8;
constexpr int killAt = 4;  // the browser dies while this page is fetched

// Page n sets its title and writes its link to page n + 1 from a script: fetched as it is, it
// has neither.
std::string scriptedPage(int n) {
    std::string page = "<!doctype html><html><head><script>document.title = 'Seite ' + " + std::to_string(n) +
                       ";</script></head><body><p>Text</p>";
    if (n + 1 < pageCount) {
        page += "<script>document.write('<a href=\"/p/" + std::to_string(n + 1) + ".html\">weiter</a>');</script>";
    }
    return page + "</body></html>";
}

}  // namespace

TEST(RenderedCrawl, ABrowserKilledHalfWayIsReplacedAndNoPageIsStoredEmpty) {
    auto pool = render::RenderPool::create(render::RenderPoolConfiguration(
        1, render::RenderBudget{render::ExactDuration::fromSeconds(60)},
        std::string(render::RenderPoolConfiguration::defaultUserAgent)));
    std::atomic<int> killed{-1};

    LoopbackServer server;
    server.server().Get(R"(/p/(\d+)\.html)", [&](const httplib::Request& request, httplib::Response& response) {
        const int n = std::stoi(request.matches[1]);
        if (n == killAt && killed.load() < 0) {
            killed = pool->browserProcessId();
            if (killed.load() > 0) ::kill(killed.load(), SIGKILL);
        }
        response.set_content(scriptedPage(n), "text/html; charset=utf-8");
    });
    server.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
    });
    server.start();

    auto configuration = engine::CrawlConfiguration::site(server.url("/p/0.html").absoluteString(), false, 100, 30,
                                                          engine::CrawlConfiguration::Duration(0), 1);
    configuration.renderingMode = engine::RenderingMode::always;
    auto transport = std::make_shared<net::URLSessionTransport>(engine::CrawlConfiguration::defaultUserAgent, 4, 30.0,
                                                                true, net::HTTPAuthentication{});
    engine::CrawlSession session(configuration, transport, pool);
    std::vector<engine::CrawlLogEntry> log;
    std::jthread logReader([&] {
        while (auto entry = session.log().next()) log.push_back(*entry);
    });
    std::jthread progressReader([&] {
        while (session.progress().next()) {
        }
    });
    std::jthread rowsReader([&] {
        while (session.rows().next()) {
        }
    });
    session.run();
    logReader.join();
    progressReader.join();
    rowsReader.join();
    ASSERT_GT(killed.load(), 0) << "the browser was never killed";
    EXPECT_NE(pool->browserProcessId(), killed.load());

    // Every page of the chain was reached (its link exists only rendered), and each carries its
    // rendered title: the pages after the kill were rendered by the new browser.
    std::map<std::string, std::string> titles;
    session.withStore([&](const store::URLStore& store) {
        for (std::int64_t row = 0; row < store.count(); ++row) {
            const store::URLID id{static_cast<std::uint32_t>(row)};
            titles[store.path(id)] = store.title(id);
        }
    });
    for (int n = 0; n < pageCount; ++n) {
        const std::string path = "/p/" + std::to_string(n) + ".html";
        SCOPED_TRACE(path);
        ASSERT_TRUE(titles.contains(path));
        EXPECT_EQ(titles[path], "Seite " + std::to_string(n));
    }
    for (const engine::CrawlLogEntry& entry : log) EXPECT_EQ(entry.note, "") << entry.path;
}
