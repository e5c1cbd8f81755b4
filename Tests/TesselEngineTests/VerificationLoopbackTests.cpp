// Redirect verification after a list crawl of real HTTP answers: a loopback server answers
// with redirects, chains, a loop and a 404; the old URLs are fetched through the real
// transport (which never follows redirects itself), every answer becomes a store row the way a
// list crawl records it, and the verification classifies the list from those rows alone.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/Verification.h>
#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"
#include "StoreRows.h"

namespace tessel::engine {

inline void PrintTo(Verification::Outcome o, std::ostream* os) { *os << caseName(o); }

namespace {

using store::URLID;
using Outcome = Verification::Outcome;

struct Fetched {
    core::NormalizedURL url;
    std::int16_t status = 0;
    std::optional<core::NormalizedURL> location;
};

// Fetches the seeds and every redirect target once, in discovery order, and appends one row per
// fetched address with its redirect target's row. Returns the row of each address by key.
std::unordered_map<std::uint64_t, URLID> listCrawl(const std::vector<core::NormalizedURL>& seeds,
                                                   net::HTTPTransport& transport, store::URLStore& store) {
    const auto policy = core::NormalizationPolicy::crawl();
    std::vector<Fetched> fetched;
    std::unordered_map<std::uint64_t, URLID> rowOf;
    std::deque<core::NormalizedURL> queue(seeds.begin(), seeds.end());
    while (!queue.empty()) {
        core::NormalizedURL next = std::move(queue.front());
        queue.pop_front();
        if (rowOf.count(next.key())) continue;
        rowOf.emplace(next.key(), URLID{static_cast<std::uint32_t>(fetched.size())});
        Fetched f{next, 0, std::nullopt};
        net::HTTPRequest request;
        request.url = next;
        try {
            const net::HTTPResponse response = transport.fetch(request);
            f.status = static_cast<std::int16_t>(response.status);
            if (response.isRedirect() && response.location) {
                f.location = core::URLNormalizer::tryResolve(*response.location, next, policy);
                if (f.location) queue.push_back(*f.location);
            }
        } catch (const net::HTTPTransportError&) {
            f.status = 0;
        }
        fetched.push_back(std::move(f));
    }
    for (const Fetched& f : fetched) {
        URLID target = URLID::none;
        if (f.location) {
            if (auto it = rowOf.find(f.location->key()); it != rowOf.end()) target = it->second;
        }
        test::appendRow(store, {f.url, f.status, store::URLFlags::isHTML, target});
    }
    return rowOf;
}

TEST(VerificationLoopback, ClassifiesAListCrawlOfRealRedirects) {
    net::test::LoopbackServer server;
    auto& http = server.server();
    const auto redirect = [&](const std::string& from, int status, const std::string& to) {
        http.Get(from, [status, to](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", to);
        });
    };
    const auto page = [&](const std::string& path, int status) {
        http.Get(path, [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("<html><body>page</body></html>", "text/html");
        });
    };
    redirect("/old-a", 301, "/new-a");
    page("/new-a", 200);
    redirect("/old-b", 301, "/mid-b");
    redirect("/mid-b", 302, "/new-b");
    page("/new-b", 200);
    redirect("/old-c", 301, "/c1");
    redirect("/c1", 307, "/c2");
    redirect("/c2", 308, "/c3");
    page("/c3", 404);
    redirect("/loop-a", 301, "/loop-b");
    redirect("/loop-b", 301, "/loop-a");
    page("/old-d", 200);
    redirect("/old-e", 301, "/elsewhere");
    page("/elsewhere", 200);
    redirect("/old-f", 302, "/broken");
    page("/broken", 500);
    server.start();

    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                       net::HTTPAuthentication{});
    // The list's expected targets are written as the migrated site would be: on https and
    // without the port; the comparison looks at host and path only.
    const auto secure = [](const std::string& path) { return test::url("127.0.0.1", path); };
    struct Line {
        std::string oldPath;
        std::string expectedPath;
        bool crawled;
        Outcome outcome;
        std::int64_t hops;
        std::optional<std::int16_t> finalStatus;
    };
    const std::vector<Line> lines{
        {"/old-a", "/new-a", true, Outcome::korrekt, 1, 200},
        {"/old-b", "/new-b", true, Outcome::kette, 2, 200},
        {"/old-c", "/c3", true, Outcome::notFound, 3, 404},
        {"/loop-a", "/loop-b", true, Outcome::korrekt, 1, 301},
        {"/old-d", "/new-d", true, Outcome::falschesZiel, 0, 200},
        {"/old-e", "/new-e", true, Outcome::falschesZiel, 1, 200},
        {"/old-f", "/broken", true, Outcome::korrekt, 1, 500},
        {"/old-g", "/new-g", false, Outcome::nichtAbgerufen, 0, std::nullopt},
    };

    std::vector<core::NormalizedURL> seeds;
    for (const Line& line : lines) {
        if (line.crawled) seeds.push_back(server.url(line.oldPath));
    }
    store::URLStore store;
    const auto rowOf = listCrawl(seeds, transport, store);
    ASSERT_EQ(store.count(), 16);  // 7 seeds and 9 redirect targets

    std::vector<Verification::Expectation> expectations;
    for (const Line& line : lines) {
        const core::NormalizedURL old = server.url(line.oldPath);
        std::optional<URLID> id;
        if (auto it = rowOf.find(old.key()); it != rowOf.end()) id = it->second;
        expectations.push_back({old, secure(line.expectedPath), id});
    }
    const auto summary = Verification::evaluate(expectations, store, Verification::defaultMaxHops);
    ASSERT_EQ(summary.results.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].oldPath);
        EXPECT_EQ(summary.results[i].outcome, lines[i].outcome);
        EXPECT_EQ(summary.results[i].hops, lines[i].hops);
        EXPECT_EQ(summary.results[i].finalStatus, lines[i].finalStatus);
    }
    EXPECT_EQ(summary.korrekt(), 3);
    EXPECT_EQ(summary.ketten(), 1);
    EXPECT_EQ(summary.notFound(), 1);
    EXPECT_EQ(summary.falscheZiele(), 2);
    EXPECT_EQ(summary.nichtAbgerufen(), 1);
    EXPECT_EQ(summary.total(), 8);
}

}  // namespace
}  // namespace tessel::engine
