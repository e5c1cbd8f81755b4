// Whole crawls over the real transport of a loopback site whose pages link to other hosts: hosts
// that do not exist cost the crawl nothing of its own pages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlSession.h>
#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"

namespace tessel::engine {
namespace {

struct CrawlRecord {
    std::vector<store::URLStore::Incoming> rows;
    std::vector<CrawlLogEntry> log;
    CrawlProgress progress;

    const store::URLStore::Incoming* row(const std::string& host, const std::string& path) const {
        for (const auto& row : rows)
            if (row.host == host && row.path == path) return &row;
        return nullptr;
    }
    std::string noteAbout(const std::string& host, const std::string& path) const {
        for (const CrawlLogEntry& entry : log)
            if (entry.host == host && entry.path == path && !entry.note.empty()) return entry.note;
        return {};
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

std::string anchors(const std::vector<std::string>& hrefs) {
    std::string html = "<html><head><title>t</title></head><body>";
    for (const std::string& href : hrefs) html += "<a href=\"" + href + "\">x</a>";
    return html + "</body></html>";
}

// A site on 127.0.0.1: "/" links `outside` first, then "/p/0.html" … "/p/<pages-1>.html", which
// link nowhere. Other paths are 404s.
class LinkingSite {
public:
    LinkingSite(std::vector<std::string> outside, int pages) {
        std::vector<std::string> hrefs = std::move(outside);
        for (int i = 0; i < pages; ++i) hrefs.push_back("/p/" + std::to_string(i) + ".html");
        home_ = anchors(hrefs);
        server_.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(home_, "text/html");
        });
        server_.server().Get(R"(/p/\d+\.html)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(anchors({}), "text/html");
        });
        server_.start();
    }
    std::string address(const std::string& path) const { return server_.url(path).absoluteString(); }

private:
    std::string home_;
    net::test::LoopbackServer server_;
};

CrawlConfiguration configurationFor(const std::string& start, std::int64_t workers) {
    auto configuration = CrawlConfiguration::site(start, false, 1'000, 10, CrawlConfiguration::Duration(0), workers);
    configuration.checksExternalLinks = true;
    return configuration;
}

std::shared_ptr<net::URLSessionTransport> transportFor(const CrawlConfiguration& configuration) {
    return std::make_shared<net::URLSessionTransport>(configuration.userAgent, 4, 10.0, true,
                                                      net::HTTPAuthentication{});
}

// Names under .invalid never resolve (and are never asked of any name server beyond the
// local resolver's answer). Each failed look-up once left its pooled handle refusing every
// later transfer, so the pages fetched after them were lost.
TEST(CrawlOutsideLinks, DeadDomainsCostNoOwnPage) {
    const int pages = 60;
    std::vector<std::string> dead;
    for (int i = 0; i < 5; ++i) dead.push_back("http://dead" + std::to_string(i) + ".invalid/page");
    LinkingSite site(dead, pages);
    for (const std::int64_t workers : {1, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        const auto configuration = configurationFor(site.address("/"), workers);
        CrawlSession session(configuration, transportFor(configuration), nullptr, nullptr);
        const CrawlRecord record = crawl(session);
        EXPECT_EQ(record.progress.state, CrawlState::finished);
        ASSERT_TRUE(record.row("127.0.0.1", "/"));
        EXPECT_EQ(record.row("127.0.0.1", "/")->statusCode, 200);
        int fetched = 0;
        for (int i = 0; i < pages; ++i) {
            const std::string path = "/p/" + std::to_string(i) + ".html";
            const auto* row = record.row("127.0.0.1", path);
            if (row && row->statusCode == 200) {
                ++fetched;
            } else {
                ADD_FAILURE() << path << ": " << (row ? record.noteAbout("127.0.0.1", path) : "no row");
            }
        }
        EXPECT_EQ(fetched, pages);
    }
}

}  // namespace
}  // namespace tessel::engine
