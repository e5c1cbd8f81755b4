// A site-like link graph for the benchmarks: every row links to a few navigation rows (which
// collect most weight) and otherwise to rows near itself and at random; `nofollowPercent` of
// the links are nofollow. The same seed gives the same graph.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <TesselStore/LinkGraph.h>

#include "common/BenchSupport.h"

namespace tessel::bench {

inline std::shared_ptr<store::LinkGraph> syntheticLinkGraph(std::int64_t rows, std::int64_t edges, std::uint64_t seed,
                                                            unsigned nofollowPercent) {
    using store::LinkGraph;
    auto graph = std::make_shared<LinkGraph>(LinkGraph::Mode::full);
    graph->reserve(edges);
    graph->reserveRows(rows);
    Random random{seed};
    const auto n = static_cast<std::uint32_t>(rows);
    for (std::int64_t e = 0; e < edges; ++e) {
        const auto from = static_cast<std::uint32_t>(e % rows);
        std::uint32_t to = 0;
        switch (random.below(4)) {
        case 0: to = random.below(50); break;                        // navigation
        case 1: to = (from + 1 + random.below(20)) % n; break;       // neighbours
        default: to = random.below(n); break;                        // anywhere
        }
        const LinkGraph::RelFlags rel =
            random.chance(nofollowPercent) ? LinkGraph::RelFlags::nofollow : LinkGraph::RelFlags{};
        (void)graph->addEdge(store::URLID{from}, store::URLID{to}, std::nullopt, LinkGraph::Kind::anchor, rel);
    }
    graph->finalizeIndex(rows);
    return graph;
}

}  // namespace tessel::bench
