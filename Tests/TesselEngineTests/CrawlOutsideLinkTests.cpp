// Whole crawls over the real transport of a loopback site whose pages link to other hosts: hosts
// that do not exist cost the crawl nothing of its own pages, and links into the user's own
// machine are not followed from a site elsewhere.
#include <gtest/gtest.h>

#include <clocale>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <TesselEngine/CrawlSession.h>
#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"
#include "../../Sources/TesselEngine/src/Session/LocalAddressGuard.h"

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

// The site's start address 127.0.0.1 stands for a host elsewhere: the start classifier calls it
// not local. Everything else runs as in the application.
class StartElsewhere {
public:
    StartElsewhere() {
        detail::LocalAddressGuard::setStartClassifierForTesting([](std::string_view) { return false; });
    }
    ~StartElsewhere() { detail::LocalAddressGuard::setStartClassifierForTesting(nullptr); }
};

// As in the application, whose locale is the environment's: host names outside ASCII are read
// as UTF-8.
class UTF8Locale {
public:
    UTF8Locale() : previous_(std::setlocale(LC_CTYPE, nullptr)) { EXPECT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8")); }
    ~UTF8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

// A local service the links aim at, counting what reaches it.
class Trap {
public:
    Trap() {
        server_.server().Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            hits_.fetch_add(1);
            res.set_content("deleted", "text/plain");
        });
        server_.start();
    }
    int port() const { return server_.port(); }
    int hits() const { return hits_.load(); }

private:
    std::atomic<int> hits_{0};
    net::test::LoopbackServer server_;
};

// Links into the user's own machine in the spellings a hostile page would use, each with the
// path (and query) of its row, which tells the rows apart.
std::vector<std::pair<std::string, std::string>> localLinks(int port) {
    const std::string p = ":" + std::to_string(port);
    return {{"http://localhost" + p + "/name/delete?id=1", "/name/delete?id=1"},
            {"http://127.1" + p + "/short/delete", "/short/delete"},
            {"http://0x7f.1" + p + "/hex/delete", "/hex/delete"},
            {"http://2130706433" + p + "/number/delete", "/number/delete"},
            {"http://[::1]" + p + "/ipv6/delete", "/ipv6/delete"},
            {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.\xEF\xBC\x90.\xEF\xBC\x90.\xEF\xBC\x91" + p + "/wide/delete",
             "/wide/delete"}};
}

TEST(CrawlOutsideLinks, LinksIntoTheOwnMachineAreNotFollowedFromASiteElsewhere) {
    const UTF8Locale utf8;
    const StartElsewhere elsewhere;
    Trap trap;
    const auto links = localLinks(trap.port());
    std::vector<std::string> hrefs;
    for (const auto& link : links) hrefs.push_back(link.first);
    const int pages = 10;
    LinkingSite site(hrefs, pages);
    const auto configuration = configurationFor(site.address("/"), 4);
    CrawlSession session(configuration, transportFor(configuration), nullptr, nullptr);
    const CrawlRecord record = crawl(session);

    EXPECT_EQ(record.progress.state, CrawlState::finished);
    EXPECT_EQ(trap.hits(), 0);
    // Nothing was sent, so nothing tells of a struggling server: the crawl keeps its pace.
    EXPECT_EQ(record.progress.limiter.transportFailures, 0);
    for (const auto& [href, path] : links) {
        SCOPED_TRACE(href);
        const store::URLStore::Incoming* row = nullptr;
        for (const auto& candidate : record.rows)
            if (candidate.path == path) row = &candidate;
        ASSERT_TRUE(row) << "no row";
        EXPECT_EQ(row->statusCode, 0);
        EXPECT_EQ(row->failureKind, store::FetchFailure::other);
        EXPECT_TRUE(record.noteAbout(row->host, path).starts_with("nicht abgerufen: lokale oder private Adresse ("))
            << record.noteAbout(row->host, path);
    }
    for (int i = 0; i < pages; ++i) {
        const auto* row = record.row("127.0.0.1", "/p/" + std::to_string(i) + ".html");
        EXPECT_TRUE(row && row->statusCode == 200) << i;
    }
}

// A crawl that starts on the user's own machine follows its links there as before.
TEST(CrawlOutsideLinks, ACrawlStartingOnTheOwnMachineFollowsItsLocalLinks) {
    const UTF8Locale utf8;
    Trap trap;
    const auto links = localLinks(trap.port());
    std::vector<std::string> hrefs;
    for (const auto& link : links) hrefs.push_back(link.first);
    LinkingSite site(hrefs, 2);
    const auto configuration = configurationFor(site.address("/"), 2);
    CrawlSession session(configuration, transportFor(configuration), nullptr, nullptr);
    const CrawlRecord record = crawl(session);

    EXPECT_EQ(record.progress.state, CrawlState::finished);
    const auto* name = record.row("localhost", "/name/delete?id=1");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->statusCode, 200);
    EXPECT_GE(trap.hits(), 5);  // [::1] finds no listener: the trap listens on 127.0.0.1 only
}

}  // namespace
}  // namespace tessel::engine
