// Figures of the link analyses, each printed beside the figure it is held against:
// - the internal link score over 10,000,000 edges of 1,000,000 rows, in ms per iteration,
//   beside 50 ms (a 50-iteration score of a large crawl stays within a few seconds), with
//   the time of the one-off pass that collects the usable edges;
// - the link map of 1,000,000 synthetic crawl rows and 10,000,000 edges, in ms per call,
//   in the overview's three presentations (sections of depth 1 with 60 nodes, of depth 2 with
//   120, pages with 120), beside 250 ms (the view rebuilds it whenever the user switches), and
//   a stress case of depth 3 with 2,000 nodes without a goal.
// Edges are made the way a crawl adds them: grouped by source row, targets skewed towards a
// few hub pages, mostly anchors with some images, scripts and nofollow links.
// Every timing is the best of a few runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_link_analysis [rows] [edges]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/InternalLinkScore.h"
#include "TesselStore/LinkGraph.h"
#include "TesselStore/LinkMap.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

using namespace tessel::store;
using tessel::fixtures::SyntheticCrawl;
using tessel::bench::bestMs;
using tessel::bench::verdict;

namespace {

volatile double sink = 0;

LinkGraph makeGraph(std::int64_t rows, std::int64_t edges) {
    LinkGraph g(LinkGraph::Mode::full);
    g.reserve(edges);
    g.reserveRows(rows);
    SyntheticCrawl::Generator rng(SyntheticCrawl::standardSeed);
    const auto n = static_cast<std::uint64_t>(rows);
    const std::int64_t perRow = edges / rows;
    std::int64_t added = 0;
    for (std::uint64_t s = 0; s < n && added < edges; ++s) {
        const std::int64_t count = s + 1 == n ? edges - added : std::min(perRow, edges - added);
        for (std::int64_t k = 0; k < count; ++k) {
            const std::uint64_t x = rng.next();
            // A third of the links go to the first thousand rows (navigation, hubs).
            const std::uint64_t t = (x % 3 == 0) ? (x >> 8) % std::min<std::uint64_t>(n, 1000) : (x >> 8) % n;
            const auto roll = (x >> 40) % 100;
            const LinkGraph::Kind kind = roll < 85 ? LinkGraph::Kind::anchor
                                         : roll < 93 ? LinkGraph::Kind::image
                                         : roll < 97 ? LinkGraph::Kind::script
                                                     : LinkGraph::Kind::next;
            const LinkGraph::RelFlags rel = (x >> 50) % 20 == 0 ? LinkGraph::RelFlags::nofollow : LinkGraph::RelFlags();
            g.addEdge(URLID{static_cast<std::uint32_t>(s)}, URLID{static_cast<std::uint32_t>(t)}, std::nullopt, kind, rel);
            ++added;
        }
    }
    g.finalizeIndex(rows);
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t wantRows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const std::int64_t edges = argc > 2 ? std::atoll(argv[2]) : 10'000'000;

    // About 1.5 rows per record; trim the store's row index to the wanted rows.
    URLStore store = SyntheticCrawl::build(SyntheticCrawl::Profile{wantRows * 2 / 3 + 1, 3, " | Vezurodevura"},
                                           SyntheticCrawl::standardSeed);
    const std::int64_t rows = std::min<std::int64_t>(wantRows, store.count());
    const LinkGraph graph = makeGraph(store.count(), edges);
    std::printf("store %lld rows (map over %lld), graph %lld edges\n\n", static_cast<long long>(store.count()),
                static_cast<long long>(rows), static_cast<long long>(graph.edgeCount()));

    // ---- internal link score ----
    const InternalLinkScore::Options standard{0.85, 50, 0.000001, false};
    const InternalLinkScore::Options setupOnly{0.85, 0, 0.000001, false};
    InternalLinkScore::Options tenIterations = standard;
    tenIterations.maxIterations = 10;
    tenIterations.epsilon = 0.0;  // never converges early: exactly 10 iterations
    const double setupMs = bestMs([&] { sink = sink + InternalLinkScore::compute(graph, setupOnly).scores[0]; }, 3);
    const double tenMs = bestMs([&] { sink = sink + InternalLinkScore::compute(graph, tenIterations).scores[0]; }, 3);
    const double perIteration = (tenMs - setupMs) / 10.0;
    InternalLinkScore::Result full;
    const double fullMs = bestMs([&] { full = InternalLinkScore::compute(graph, standard); }, 1);
    std::printf("link score, %lld edges\n", static_cast<long long>(graph.edgeCount()));
    std::printf("  per iteration             %9.2f ms   goal    50.0 ms  %s\n", perIteration, verdict(perIteration, 50.0));
    std::printf("  edge collection (once)    %9.2f ms\n", setupMs);
    std::printf("  application settings      %9.2f ms   (%lld iterations, converged %s)\n\n", fullMs,
                static_cast<long long>(full.iterations), full.converged ? "yes" : "no");

    // ---- link map ----
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(i);
    const RowIndex index(std::move(ids));
    struct Run {
        const char* name;
        LinkMap::Options options;
    };
    // The overview's three presentations, then a stress case beyond them (no goal).
    const Run runs[] = {
        {"sections depth 1, 60 nodes", {LinkMap::Grouping::sections(1), 60}},
        {"sections depth 2, 120 nodes", {LinkMap::Grouping::sections(2), 120}},
        {"pages, 120 nodes", {LinkMap::Grouping::pages(), 120}},
        {"sections depth 3, 2000 nodes", {LinkMap::Grouping::sections(3), 2000}},
    };
    std::printf("link map, %lld rows, %lld edges\n", static_cast<long long>(rows),
                static_cast<long long>(graph.edgeCount()));
    for (const Run& run : runs) {
        LinkMap map;
        const double ms = bestMs([&] { map = LinkMap::build(store, index, graph, run.options); }, 3);
        const bool stress = &run == &runs[3];
        std::printf("  %-30s %9.2f ms   %s   (%zu nodes, %zu edges, %lld omitted)\n", run.name, ms,
                    stress ? "stress, no goal       " : (ms <= 250.0 ? "goal   250.0 ms  ok    " : "goal   250.0 ms  MISSES"),
                    map.nodes.size(), map.edges.size(), static_cast<long long>(map.omittedNodes));
    }
    return 0;
}
