// Crawls of the generated site for the session tests: readers of the session's three streams,
// the crawl the site should give (worked out from its page model, independently of the engine)
// and the crawl the session's stores hold, both keyed by path.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselNet/URLSessionTransport.h>

#include "GeneratedSite.h"

namespace tessel::engine::test {

// Reads the three streams on their own threads until they end.
class StreamReaders {
public:
    explicit StreamReaders(CrawlSession& session)
        : progressThread_([this, &session] {
              while (auto value = session.progress().next()) {
                  progress.push_back(*value);
                  if (value->state == CrawlState::paused) pausedSeen.fetch_add(1);
              }
          }),
          logThread_([this, &session] {
              while (auto entry = session.log().next()) log.push_back(*entry);
          }),
          rowsThread_([this, &session] {
              while (auto batch = session.rows().next()) batches.push_back(std::move(*batch));
          }) {}

    // Waits for the end of all three streams; the vectors are then complete.
    void join() {
        progressThread_.join();
        logThread_.join();
        rowsThread_.join();
    }

    std::vector<std::uint64_t> batchedKeys() const {
        std::vector<std::uint64_t> keys;
        for (const auto& batch : batches)
            for (const auto& row : batch) keys.push_back(row.urlHash);
        return keys;
    }

    std::vector<CrawlProgress> progress;
    // Progress keeps only the newest unread value, so a test that must see a paused value waits
    // for this count (safe to read while the streams run) before it publishes another state.
    std::atomic<int> pausedSeen{0};
    std::vector<CrawlLogEntry> log;
    std::vector<CrawlSession::RowBatch> batches;

private:
    std::jthread progressThread_, logThread_, rowsThread_;
};

struct CrawlRow {
    int status = 0;
    std::uint32_t inlinks = 0;
    std::uint32_t outlinks = 0;
    std::optional<std::string> redirectsTo;  // path of the target row
    std::optional<std::string> canonical;    // path of the target row

    friend bool operator==(const CrawlRow&, const CrawlRow&) = default;
};

inline void PrintTo(const CrawlRow& row, std::ostream* out) {
    *out << "{status " << row.status << ", in " << row.inlinks << ", out " << row.outlinks
         << ", redirect " << row.redirectsTo.value_or("-") << ", canonical " << row.canonical.value_or("-") << "}";
}

struct CrawlResult {
    std::map<std::string, CrawlRow> rows;  // by path, rows of the crawled host
    std::int64_t rowCount = 0;             // all rows
    std::int64_t edges = 0;
    std::int64_t robotsRefusals = 0;
    std::int64_t outOfScope = 0;
};

// What a spider crawl of the site from "/" on 127.0.0.1 must give, link by link as the page
// worker counts them: a redirect is one outbound link to its target; a page's canonical link
// and its anchors are followed links, each target counted once per page as inbound; every
// followed link is an edge when its target got a row.
inline CrawlResult expectedCrawl(const GeneratedSite& site, bool robotsRules) {
    CrawlResult result;
    std::deque<std::string> queue{"/"};
    std::set<std::string> offered{"/"};
    std::map<std::string, std::uint32_t> inlinks;
    std::vector<std::string> edgeTargets;
    const std::string otherHost = site.address("/", "localhost");
    const auto offer = [&](const std::string& target) {
        if (target.starts_with("http://")) {
            ++result.outOfScope;  // only the other loopback host is written absolutely
        } else if (offered.insert(target).second) {
            queue.push_back(target);
        }
    };
    while (!queue.empty()) {
        const std::string path = queue.front();
        queue.pop_front();
        if (robotsRules && path.starts_with("/private/")) {
            ++result.robotsRefusals;
            continue;
        }
        const GeneratedSite::Page page = site.page(path);
        CrawlRow row;
        row.status = page.status;
        if (page.location) {
            row.outlinks = 1;
            ++inlinks[*page.location];
            offer(*page.location);
        } else {
            std::vector<std::string> followed;
            if (page.canonical) followed.push_back(*page.canonical);
            followed.insert(followed.end(), page.links.begin(), page.links.end());
            row.outlinks = static_cast<std::uint32_t>(followed.size());
            for (const auto& target : std::set<std::string>(followed.begin(), followed.end())) ++inlinks[target];
            for (const auto& target : followed) {
                edgeTargets.push_back(target);
                offer(target);
            }
        }
        row.redirectsTo = page.location;
        row.canonical = page.canonical;
        result.rows[path] = row;
    }
    for (auto& [path, row] : result.rows) row.inlinks = inlinks[path];
    for (const auto& target : edgeTargets) result.edges += result.rows.contains(target) ? 1 : 0;
    result.rowCount = static_cast<std::int64_t>(result.rows.size());
    return result;
}

// The crawl as the session's stores hold it after the end sequence.
inline CrawlResult observedCrawl(CrawlSession& session, const std::string& host = "127.0.0.1") {
    CrawlResult result;
    session.withStore([&](const store::URLStore& store) {
        result.rowCount = store.count();
        const auto pathOf = [&](store::URLID id) -> std::optional<std::string> {
            if (id == store::URLID::none) return std::nullopt;
            return store.path(id);
        };
        for (std::int64_t r = 0; r < store.count(); ++r) {
            const store::URLID id{static_cast<std::uint32_t>(r)};
            if (store.host(id) != host) continue;
            CrawlRow row;
            row.status = store.statusCode()[r];
            row.inlinks = store.inlinks()[r];
            row.outlinks = store.outlinks()[r];
            row.redirectsTo = pathOf(store.redirectsTo()[r]);
            row.canonical = pathOf(store.canonical()[r]);
            EXPECT_FALSE(result.rows.contains(store.path(id))) << "two rows for " << store.path(id);
            result.rows[store.path(id)] = row;
        }
    });
    // The counted mode keeps only the per-row counts; the full mode also every edge.
    result.edges = session.withLinkGraph([](const store::LinkGraph& graph) {
        std::int64_t edges = 0;
        for (const std::uint32_t count : graph.outCount()) edges += count;
        if (graph.mode() == store::LinkGraph::Mode::full) {
            EXPECT_EQ(graph.edgeCount(), edges);
        }
        return edges;
    });
    const CrawlProgress progress = session.currentProgress();
    result.robotsRefusals = progress.frontier.rejectedRobots;
    result.outOfScope = progress.frontier.rejectedOutOfScope;
    return result;
}

inline void expectSameCrawl(const CrawlResult& observed, const CrawlResult& expected) {
    EXPECT_EQ(observed.rowCount, expected.rowCount);
    EXPECT_EQ(observed.edges, expected.edges);
    EXPECT_EQ(observed.robotsRefusals, expected.robotsRefusals);
    EXPECT_EQ(observed.outOfScope, expected.outOfScope);
    for (const auto& [path, row] : expected.rows) {
        const auto found = observed.rows.find(path);
        if (found == observed.rows.end()) {
            ADD_FAILURE() << "no row for " << path;
            continue;
        }
        EXPECT_EQ(found->second, row) << path;
    }
    for (const auto& [path, row] : observed.rows) EXPECT_TRUE(expected.rows.contains(path)) << "unexpected row " << path;
}

// A spider crawl of the generated site with the engine's defaults and no politeness delay.
inline CrawlConfiguration siteConfiguration(const std::string& start, std::int64_t workers) {
    return CrawlConfiguration::site(start, false, 100'000, 30, CrawlConfiguration::Duration(0), workers);
}

inline std::shared_ptr<net::HTTPTransport> loopbackTransport() {
    return std::make_shared<net::URLSessionTransport>(CrawlConfiguration::defaultUserAgent, 32, 30.0, true,
                                                      net::HTTPAuthentication{});
}

// Polls `condition` every few milliseconds; false when it still fails after `timeout`. Only a
// guard against a hang: no test depends on how fast the condition comes true.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tessel::engine::test
