// Link-score cache benchmark: one load (`ensureLoaded`, the pause skipped on a manual timer)
// over a synthetic graph of 1,000,000 rows and 10,000,000 edges, its build time (lastBuildMS:
// score iteration, normalisation and ranking on the cache's worker) beside the score iteration
// alone (InternalLinkScore::compute), and the rank structure's bytes beside 4 MB, one 32-bit
// rank per row (the goal scales with other row counts).
//
// Usage: bench_link_score [rows] [edges]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <TesselStore/InternalLinkScore.h>
#include <TesselStore/LinkGraph.h>

#include <LinkMap/LinkScoreCache.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"
#include "common/SyntheticLinkGraph.h"

using pelmora::LinkScoreCache;
using tessel::store::InternalLinkScore;
using tessel::store::LinkGraph;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const std::int64_t edges = argc > 2 ? std::atoll(argv[2]) : 10'000'000;
    if (rows <= 0 || edges <= 0) {
        std::fprintf(stderr, "usage: bench_link_score [rows] [edges]\n");
        return 2;
    }
    const auto built = tessel::bench::Clock::now();
    const std::shared_ptr<const LinkGraph> graph = tessel::bench::syntheticLinkGraph(rows, edges, 0x11C5C0DEULL, 10);
    std::printf("link scores: %lld rows, %lld edges (graph built in %.1f s)\n", static_cast<long long>(rows),
                static_cast<long long>(graph->edgeCount()), tessel::bench::seconds(built));

    // The score iteration alone, with the cache's options.
    InternalLinkScore::Options options;
    const auto start = tessel::bench::Clock::now();
    const InternalLinkScore::Result result = InternalLinkScore::compute(*graph, options);
    const double computeMs = tessel::bench::seconds(start) * 1000.0;

    // One load through the cache: the pause is skipped, the build runs on the worker.
    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    LinkScoreCache cache(timer);
    bool done = false;
    cache.ensureLoaded(graph, {}, [&done] { done = true; });
    timer->advance(LinkScoreCache::pause);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    const double rankBytes = static_cast<double>(cache.rank().capacity() * sizeof(std::uint32_t));
    const double goalBytes = static_cast<double>(rows) * sizeof(std::uint32_t);  // 4 MB at a million rows
    std::printf("  InternalLinkScore::compute alone  %10.1f ms  (%lld rounds%s)\n", computeMs,
                static_cast<long long>(result.iterations), result.converged ? ", converged" : "");
    std::printf("  ensureLoaded, lastBuildMS         %10.1f ms  (ranking and normalising add %.1f ms)\n",
                cache.lastBuildMS(), cache.lastBuildMS() - computeMs);
    std::printf("  rank structure                    %10.0f bytes  %s against %.0f bytes (one uint32 per row)\n",
                rankBytes, tessel::bench::verdict(rankBytes, goalBytes), goalBytes);
    std::printf("  best row: normalized %.3f, rank %u; ranks for %zu rows\n",
                cache.normalized().empty() ? 0.0 : *std::max_element(cache.normalized().begin(), cache.normalized().end()),
                cache.rank().empty() ? 0u : *std::min_element(cache.rank().begin(), cache.rank().end()), cache.rank().size());
    return 0;
}
