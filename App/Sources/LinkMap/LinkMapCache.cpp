/*
 * Builds the link map and its layout for one window and holds the last result for its readers. A
 * request passes through ensureLoaded into the base class's load, from there into build, and ends
 * in publish, after which nachholen starts the request that waited meanwhile. The loaded options
 * decide whether a new request needs work at all, so they are set only together with a map and
 * cleared with it.
 */
#include <LinkMap/LinkMapCache.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace pelmora {

using tessel::store::LinkGraph;
using tessel::store::LinkMap;
using tessel::store::RowIndex;
using tessel::store::URLStore;

LinkMapCache::LinkMapCache(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : PerWindowCache(std::move(timer), parent) {
    // One thread, so layouts run one after another.
    workers_.setMaxThreadCount(1);
}

// Waits while the members of this class still exist, since the pool is one of them.
LinkMapCache::~LinkMapCache() { workers_.waitForDone(); }

void LinkMapCache::reset() {
    map_ = LinkMap{};
    emit mapChanged();
    setRelative({});
    resetLoadState();
    // Left in place, these options would make the next request for them return early and keep the
    // empty map.
    geladeneOptionen_.reset();
    wartend_.reset();
}

void LinkMapCache::ensureLoaded(std::shared_ptr<const URLStore> store, RowIndex index, std::shared_ptr<const LinkGraph> graph,
                                LinkMap::Options options, std::function<void()> done, std::stop_token stop) {
    Request request{std::move(store), std::move(index), std::move(graph), options};
    if (isLoading()) {
        // Kept even when it asks for what is being built: that build may still be abandoned.
        wartend_ = std::move(request);
        // The caller is answered now; its callback and stop token are not stored with the waiting
        // request.
        finished(done);
        return;
    }
    // An empty optional equals no options, so the first request after a reset gets past this
    // comparison.
    if (geladeneOptionen_ == options || !request.store || request.store->count() == 0) {
        finished(done);
        return;
    }
    // This request is newer than one still waiting, which must not replace it later.
    wartend_.reset();
    // The held map answers other options; the base only knows loaded or not.
    markUnloaded();
    load(
        std::move(stop),
        [this, request = std::move(request)](std::uint64_t generation, Done ended) mutable {
            build(generation, std::move(request), std::move(ended));
        },
        [this, done = std::move(done)] {
            finished(done);
            nachholen();
        });
}

void LinkMapCache::nachholen() {
    if (isLoading() || !wartend_) return;
    // Taken out before the call, because ensureLoaded writes to the same member.
    Request next = std::move(*wartend_);
    wartend_.reset();
    ensureLoaded(std::move(next.store), std::move(next.index), std::move(next.graph), next.options);
}

void LinkMapCache::build(std::uint64_t generation, Request request, Done done) {
    const auto start = std::chrono::steady_clock::now();
    // Stands in for a null graph; static, so the reference below stays valid.
    static const LinkGraph noLinks(LinkGraph::Mode::full);
    const LinkGraph& graph = request.graph ? *request.graph : noLinks;
    // Shared, so the completion handler keeps the map while the layout runs on mere links and a
    // node count.
    auto map = std::make_shared<LinkMap>(LinkMap::build(*request.store, request.index, graph, request.options));
    std::vector<ForceLayout::Link> links = layoutLinks(*map);
    const auto nodeCount = static_cast<std::int64_t>(map->nodes.size());
    buildOnWorker<std::vector<QPointF>>(
        workers_, generation,
        [nodeCount, links = std::move(links)] {
            return ForceLayout::compute(nodeCount, links, QRectF(0, 0, layoutSide, layoutSide), layoutOptions);
        },
        [this, map, options = request.options, start](std::vector<QPointF> layout, double) {
            // Aggregation and layout together, not the worker's share alone.
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            publish(std::move(*map), std::move(layout), options, ms);
        },
        std::move(done));
}

void LinkMapCache::publish(LinkMap map, std::vector<QPointF> layout, LinkMap::Options options, double ms) {
    // Back to unit coordinates: (500, 250) becomes (0.5, 0.25).
    for (QPointF& point : layout) point /= layoutSide;
    map_ = std::move(map);
    emit mapChanged();
    setRelative(std::move(layout));
    // Read before completeLoad takes the new time, or the comparison below could not notice a
    // change.
    const double before = lastBuildMS();
    geladeneOptionen_ = options;
    completeLoad(ms);
    if (ms != before) emit lastBuildMSChanged(ms);
}

void LinkMapCache::setRelative(std::vector<QPointF> relative) {
    if (relative == relative_) return;
    relative_ = std::move(relative);
    emit relativeChanged();
}

std::vector<ForceLayout::Link> LinkMapCache::layoutLinks(const LinkMap& map) {
    const std::vector<LinkMap::UndirectedEdge> edges = map.undirected();
    std::vector<ForceLayout::Link> links;
    if (edges.empty()) return links;
    // Starting at 1 keeps scale at log2(2) = 1 or more, so the division below is never by zero.
    std::int64_t heaviest = 1;
    for (const LinkMap::UndirectedEdge& edge : edges) heaviest = std::max(heaviest, edge.weight);
    const double scale = std::log2(static_cast<double>(heaviest) + 1);
    // With 10 nodes and 40 edges share is 0.25. If the heaviest edge has 7 links, scale is 3, and
    // an edge with 1 link weighs 1 / 3 * 0.25, about 0.083.
    const double share = std::min(1.0, static_cast<double>(map.nodes.size()) / static_cast<double>(edges.size()));
    links.reserve(edges.size());
    for (const LinkMap::UndirectedEdge& edge : edges) {
        links.push_back({edge.a, edge.b, std::log2(static_cast<double>(edge.weight) + 1) / scale * share});
    }
    return links;
}

}  // namespace pelmora
