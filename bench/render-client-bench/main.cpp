// The same benchmark pages rendered through one RemoteRenderPool (PelmoraRenderer beside this
// program, started by the process's launcher) and through an in-process RenderPool, both with
// 4 pages and 8 calling threads. Prints pages/s of each, the boundary cost per page (the
// difference of wall time per page), the connections the client opened (goal: 1) and the
// peak thread count of this process during the remote run (bounded: no thread per render).
// Option: --pages N (default 1000).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <TesselRender/RenderError.h>
#include <TesselRender/RenderPool.h>

#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>
#include "common/BenchSupport.h"
#include "common/RenderBenchPage.h"

namespace rs = pelmora::renderservice;
using namespace tessel::render;

namespace {

constexpr int poolSize = 4;
// Twice as many callers as pool pages, so up to four renders are waiting while four run and the
// pool stays loaded during the measurement.
constexpr int callers = 8;
// The .invalid top-level domain is reserved, so this address can't name a real host.
const tessel::core::NormalizedURL base{"https", "bench.pelmora.invalid", std::nullopt, "/", std::nullopt};

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The search is limited to position 0, so it tests for a prefix. stoi skips the whitespace
        // after the label: "Threads:", a tab and "12" give 12.
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    // Reached when the status file can't be read or lacks the line; 0 never raises the peak.
    return 0;
}

struct Run {
    double seconds = 0;
    int failed = 0;
    std::size_t links = 0;
    int peakThreads = 0;
};

// `pages` renders from `callers` threads; samples the thread count every 5 ms meanwhile.
Run measure(int pages, const std::function<std::string(int)>& renderOne) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<std::size_t> links{0};
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread sampler([&] {
        while (!done) {
            // Only this thread writes the peak, so load and store need no combined atomic step.
            // The figure includes the main thread, this sampler and the 8 callers, 10 in total,
            // and a spike shorter than the sleep can be missed.
            peak = std::max(peak.load(), threadCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = tessel::bench::Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < callers; ++w) {
        workers.emplace_back([&] {
            // Each caller claims the next page number atomically, so no page is rendered twice in
            // a run. With 4 pages and 8 callers, numbers 4 and up end their loops at once.
            for (int n = next++; n < pages; n = next++) {
                try {
                    // A render that throws adds nothing here, so the link total covers successful
                    // pages only.
                    links += tessel::bench::linkCount(renderOne(n));
                } catch (const std::exception& e) {
                    // Every failure is counted, but only the first of a run is printed.
                    if (failed++ == 0) std::fprintf(stderr, "first failure: %s\n", e.what());
                }
            }
        });
    }
    for (auto& t : workers) t.join();
    Run run;
    // Read after the last caller has finished and before the sampler is joined, so the sampler's
    // final sleep stays out of the time.
    run.seconds = tessel::bench::seconds(start);
    done = true;
    sampler.join();
    run.failed = failed;
    run.links = links;
    run.peakThreads = peak;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        // A trailing --pages without a value is ignored. Text that isn't a number becomes 0 and is
        // raised to 1, which keeps the divisions by the page count valid.
        if (std::strcmp(argv[i], "--pages") == 0) pages = std::max(1, std::atoi(argv[i + 1]));
    }
    const RenderPoolConfiguration configuration(poolSize, RenderBudget::defaultBudget(),
                                                std::string(RenderPoolConfiguration::defaultUserAgent));

    // Through the service. Warm: the browser and its pages start before the clock runs.
    rs::RenderServiceLauncher& launcher = rs::RenderServiceLauncher::shared();
    Run remote;
    std::int64_t kills = 0;
    {
        rs::RemoteRenderPool pool(configuration, rs::RemoteRenderPool::standardGracePeriod);
        (void)measure(poolSize, [&](int n) { return pool.render(tessel::bench::renderBenchPage(n), base).html; });
        // Only this second run is kept; failures of the warm-up don't enter the totals.
        remote = measure(pages, [&](int n) { return pool.render(tessel::bench::renderBenchPage(n), base).html; });
        kills = pool.killCount();
        pool.shutdown();
    }
    // Covers warm-up and measured run together, so the goal of 1 means both shared one connection.
    const std::uint64_t connections = launcher.connectionsOpened();
    launcher.stopService();

    // In this process.
    Run local;
    {
        auto pool = RenderPool::create(configuration);
        const auto one = [&](int n) {
            return pool->render(tessel::bench::renderBenchPage(n), base, std::nullopt, {}, std::nullopt, false).html;
        };
        (void)measure(poolSize, one);
        local = measure(pages, one);
        pool->shutdown();
    }

    const double remoteRate = pages / remote.seconds;
    const double localRate = pages / local.seconds;
    // With 1000 pages, 50 s remote and 48 s local give 2 ms. It compares throughput under 8
    // callers, not the latency of one render, and is negative when the remote run was faster.
    const double boundaryMs = (remote.seconds - local.seconds) * 1000.0 / pages;
    // Averages over successful renders, rounding down: 60,390 links from 990 pages give 61, while
    // 60,389 give 60. If all fail, the divisor stays 1 and the result is 0.
    const std::size_t remoteLinks = remote.links / static_cast<std::size_t>(std::max(1, pages - remote.failed));
    std::printf("render-client-bench: %d benchmark pages, pool of %d, %d calling threads\n", pages, poolSize, callers);
    std::printf("  through RemoteRenderPool   %8.1f pages/s\n", remoteRate);
    std::printf("  in-process RenderPool      %8.1f pages/s   (remote/in-process %.2f)\n", localRate,
                remoteRate / localRate);
    std::printf("  boundary cost per page     %8.2f ms wall   (no goal; compare on one machine)\n", boundaryMs);
    std::printf("  connections opened         %8llu           goal 1            %s\n",
                static_cast<unsigned long long>(connections), connections == 1 ? "ok" : "MISSES");
    std::printf("  peak threads (remote run)  %8d           goal <= 32        %s\n", remote.peakThreads,
                remote.peakThreads <= 32 ? "ok" : "MISSES");
    std::printf("  peak threads (in-process)  %8d\n", local.peakThreads);
    std::printf("  failed renders             %8d           goal 0            %s\n", remote.failed + local.failed,
                remote.failed + local.failed == 0 ? "ok" : "MISSES");
    std::printf("  kills                      %8lld           goal 0            %s\n", static_cast<long long>(kills),
                kills == 0 ? "ok" : "MISSES");
    std::printf("  links per page (remote)    %8zu           goal 61           %s\n", remoteLinks,
                remoteLinks == 61 ? "ok" : "MISSES");
    // A missed goal shows only in the printed text; the exit status stays 0.
    return 0;
}
