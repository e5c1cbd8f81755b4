// 200 benchmark pages (60 links each, made by their script) through an in-process pool of 4
// headless Chromium pages, then the process's own CPU time while one render waits out a 5 s
// budget on a stalled page. Goals: the pool creates exactly 4 pages, and waiting costs next to
// no CPU (nothing polls).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <TesselCore/ProcessMetrics.h>
#include <TesselRender/RenderPool.h>

#include "common/BenchSupport.h"
#include "common/RenderBenchPage.h"

using namespace tessel::render;

namespace {

std::string page(int n) { return tessel::bench::renderBenchPage(n); }

std::size_t links(const std::string& html) { return tessel::bench::linkCount(html); }

}  // namespace

// One pool serves three phases in turn: an untimed warm-up, the timed run and the wait on a
// stalled image. The number of created targets is read only at the end, so an extra page made in
// any of the phases would show there. A missed goal is only printed; the exit code stays 0.
int main() {
    constexpr int pages = 200;
    constexpr int poolSize = 4;
    const tessel::core::NormalizedURL base{"https", "bench.pelmora.invalid", std::nullopt, "/", std::nullopt};
    auto pool = RenderPool::create(RenderPoolConfiguration(poolSize, RenderBudget::defaultBudget(),
                                                           std::string(RenderPoolConfiguration::defaultUserAgent)));

    // Warm-up: one render per page of the pool, at once.
    {
        std::vector<std::thread> warm;
        // Each render gets its own thread so that the four can overlap; run one after another, a
        // single page could serve them all. The index is captured by value because the loop goes
        // on changing it.
        for (int i = 0; i < poolSize; ++i) {
            warm.emplace_back([&, i] { (void)pool->render(page(i), base, std::nullopt, {}, std::nullopt, false); });
        }
        for (auto& t : warm) t.join();
    }

    std::atomic<int> next{0};
    std::atomic<std::size_t> linkSum{0};
    std::atomic<int> failed{0};
    const auto start = tessel::bench::Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < poolSize; ++w) {
        workers.emplace_back([&] {
            // The shared counter hands each page number to exactly one worker, so a slow page
            // holds up only its own worker. Each worker stops at its first number of 200 or more,
            // which leaves the counter at 204.
            for (int n = next++; n < pages; n = next++) {
                try {
                    linkSum += links(pool->render(page(n), base, std::nullopt, {}, std::nullopt, false).html);
                } catch (const RenderError&) {
                    ++failed;
                }
            }
        });
    }
    // The clock is read only after every worker has ended, so the counters are final by then too.
    for (auto& t : workers) t.join();
    const double seconds = tessel::bench::seconds(start);

    // A page whose image never comes within the budget.
    httplib::Server stall;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    stall.Get("/stau.png", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // The handler blocks for up to 30 s, well past the 5 s budget, so the image cannot arrive
        // while the render still waits.
        released.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        res.set_content("", "image/png");
    });
    const int port = stall.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until stop(), hence the separate thread.
    std::thread server([&] { stall.listen_after_bind(); });
    while (!stall.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const tessel::core::NormalizedURL stalledBase{"http", "127.0.0.1", port, "/", std::nullopt};
    const double cpuBefore = tessel::core::ProcessMetrics::cpuSeconds();
    const auto waitStart = tessel::bench::Clock::now();
    const RenderResult stalled = pool->render("<img src='stau.png'>", stalledBase,
                                              RenderBudget{ExactDuration::fromSeconds(5)}, {}, std::nullopt, false);
    const double waitWall = tessel::bench::seconds(waitStart);
    const double waitCPU = tessel::core::ProcessMetrics::cpuSeconds() - cpuBefore;
    {
        std::lock_guard lock(mutex);
        // The handler must be let go before the join below, which would otherwise sit out the rest
        // of its 30 s.
        open = true;
        released.notify_all();
    }
    stall.stop();
    server.join();

    const double perSecond = pages / seconds;
    // Failed pages add no links, so they are left out of the divisor, which is kept at 1 or more.
    // The division truncates: 12,199 links over 200 pages give 60.
    const std::size_t linksPerPage = linkSum / static_cast<std::size_t>(pages - failed > 0 ? pages - failed : 1);
    std::printf("render-pool-bench: %d pages through a pool of %d (headless Chromium)\n", pages, poolSize);
    std::printf("  pages/s             %8.1f      (no goal set; compare runs on the same machine)\n", perSecond);
    std::printf("  failed renders      %8d      goal 0           %s\n", failed.load(), failed == 0 ? "ok" : "MISSES");
    std::printf("  links per page      %8zu      goal 61          %s\n", linksPerPage, linksPerPage == 61 ? "ok" : "MISSES");
    std::printf("  targets created     %8zu      goal 4           %s\n", pool->createdTargets(),
                pool->createdTargets() == 4 ? "ok" : "MISSES");
    std::printf("  waiting out 5 s     %8.3f s CPU beside %.2f s wall (budget exhausted: %s)   goal <= 0.25 s  %s\n",
                waitCPU, waitWall, stalled.budgetExhausted ? "yes" : "no", tessel::bench::verdict(waitCPU, 0.25));
    return 0;
}
