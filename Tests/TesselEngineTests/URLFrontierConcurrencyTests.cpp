/*
 * Checks how callers blocked in next() are released: by a new admission, by completion of the last
 * item, by close() or by a stop token. The tests first take an item and leave it in flight,
 * because next() waits only while work in flight could still bring new URLs. They then poll
 * parkedCount() before acting, so the call is known to be waiting. A last test lets eight workers
 * drain a crawl that grows while they run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <TesselEngine/URLFrontier.h>

#include "FrontierTestSupport.h"

using namespace std::chrono_literals;
using tessel::engine::URLFrontier;
using frontier_test::url;

namespace {

// Upper bound for each wait that is expected to succeed; a passing test does not use it up.
constexpr auto guard = 10s;

template <class Pred>
bool eventually(Pred pred) {
    // Measured on the steady clock, so a change of the system time cannot cut the wait short. The
    // condition is tested before the deadline in each round.
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// List mode needs no scope predicate, and depth 255 rules out depth refusals, so only maxURLs can
// limit admissions here.
URLFrontier makeFrontier(std::int64_t maxURLs = 1'000'000) {
    URLFrontier::Scope scope;
    scope.maxURLs = maxURLs;
    scope.maxDepth = 255;
    return URLFrontier(scope, URLFrontier::Mode::list, URLFrontier::Priority::breadthFirst());
}

// Ends a parked caller if the test fails before releasing it, so no test hangs.
struct Release {
    URLFrontier& f;
    ~Release() { f.close(); }
};

}  // namespace

TEST(URLFrontierConcurrency, WaitingCallerGetsTheNextAdmission) {
    URLFrontier f = makeFrontier();
    Release release{f};
    ASSERT_TRUE(f.add(url("h.example", "/first"), 0));
    const auto first = f.next();
    ASSERT_TRUE(first);
    auto waiting = std::async(std::launch::async, [&] { return f.next(); });
    ASSERT_TRUE(eventually([&] { return f.parkedCount() == 1; }));
    // The timeout is the expected result: the first item is still in flight, so the call must
    // neither end nor return it again.
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    ASSERT_TRUE(f.add(url("h.example", "/second"), 1));
    ASSERT_EQ(waiting.wait_for(guard), std::future_status::ready);
    const auto got = waiting.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->url.path, "/second");
}

TEST(URLFrontierConcurrency, WaitingCallerGetsNothingWhenTheLastItemCompletes) {
    URLFrontier f = makeFrontier();
    Release release{f};
    ASSERT_TRUE(f.add(url("h.example", "/only"), 0));
    const auto only = f.next();
    auto waiting = std::async(std::launch::async, [&] { return f.next(); });
    ASSERT_TRUE(eventually([&] { return f.parkedCount() == 1; }));
    // Nothing is waiting or in flight any more, so no further URL can appear and the parked call
    // ends empty.
    f.complete(only);
    ASSERT_EQ(waiting.wait_for(guard), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST(URLFrontierConcurrency, OneAdmissionWakesTheLastParkedAndCloseWakesAll) {
    URLFrontier f = makeFrontier();
    Release release{f};
    ASSERT_TRUE(f.add(url("h.example", "/busy"), 0));
    ASSERT_TRUE(f.next());
    std::vector<std::future<std::optional<URLFrontier::Item>>> parked;
    for (std::size_t i = 0; i < 3; ++i) {
        parked.push_back(std::async(std::launch::async, [&] { return f.next(); }));
        ASSERT_TRUE(eventually([&] { return f.parkedCount() == i + 1; }));  // fixes the parking order
    }
    ASSERT_TRUE(f.add(url("h.example", "/new"), 1));
    // The caller parked last is served first. The other two stay parked, since one admission wakes
    // one caller.
    ASSERT_EQ(parked[2].wait_for(guard), std::future_status::ready);
    const auto got = parked[2].get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->url.path, "/new");
    EXPECT_EQ(f.parkedCount(), 2u);
    EXPECT_EQ(parked[0].wait_for(20ms), std::future_status::timeout);
    f.close();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(parked[i].wait_for(guard), std::future_status::ready) << i;
        EXPECT_EQ(parked[i].get(), std::nullopt);
    }
}

TEST(URLFrontierConcurrency, StopTokenEndsAParkedCaller) {
    URLFrontier f = makeFrontier();
    Release release{f};
    ASSERT_TRUE(f.add(url("h.example", "/busy"), 0));
    ASSERT_TRUE(f.next());
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return f.next(stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return f.parkedCount() == 1; }));
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(guard), std::future_status::ready);
    // The busy item is never completed, so it is the stop request that ends the call, not the end
    // of the work.
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_EQ(f.parkedCount(), 0u);
}

// Workers that discover links while they handle items: every URL is handed out exactly once and
// every worker ends when the work runs out.
TEST(URLFrontierConcurrency, WorkersDrainAGrowingCrawlExactlyOnce) {
    constexpr int workers = 8;
    // Page n links to 3n + 1 to 3n + 3: page 0 to 1, 2, 3 and page 1 to 4, 5, 6. Each number has
    // one parent, so a repeat in the list would come from the frontier, not from the links.
    constexpr int fanOut = 3;
    constexpr int limit = 3000;
    URLFrontier f = makeFrontier(limit);
    Release release{f};
    ASSERT_TRUE(f.add(url("h.example", "/0"), 0));
    std::mutex m;
    std::vector<int> handled;
    std::vector<std::jthread> threads;
    std::atomic<int> finished{0};
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            while (auto item = f.next()) {
                const int n = std::stoi(item->url.path.substr(1));
                std::vector<URLFrontier::Item> links;
                for (int k = 1; k <= fanOut; ++k)
                    links.push_back({url("h.example", "/" + std::to_string(n * fanOut + k)), 1, false});
                // Links go in before the item is completed. The other way round, the frontier
                // could look finished in between and release the workers too early.
                f.addMany(links);
                {
                    std::lock_guard lock(m);
                    handled.push_back(n);
                }
                f.complete(item);
            }
            ++finished;
        });
    ASSERT_TRUE(eventually([&] { return finished.load() == workers; }));
    // Joins the threads, so the list can be read below without the lock.
    threads.clear();
    std::sort(handled.begin(), handled.end());
    // Which URLs win the limit depends on timing; each admitted one is handled exactly once.
    ASSERT_EQ(handled.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(std::adjacent_find(handled.begin(), handled.end()), handled.end());
    EXPECT_EQ(handled.front(), 0);
    const auto s = f.statistics();
    EXPECT_EQ(s.enqueued, limit);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.inFlight, 0);
}
