/*
 * Counts, for each row of a link graph, its distinct neighbours and its external and script
 * targets, off the GUI thread. ensureLoaded hands graph and store to the base class's load,
 * startBuild runs build on the cache's own one-thread pool, and publish swaps in the finished
 * result and signals. metrics_ is never null: before the first build and after a reset it points
 * to one shared empty object.
 */
#include <DataGrid/RowMetricsCache.h>

#include <algorithm>
#include <utility>

namespace pelmora {

using tessel::store::Column;
using tessel::store::EdgeID;
using tessel::store::LinkGraph;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

// One object for all caches, so comparing pointers is enough to tell whether a build has been
// published.
const std::shared_ptr<const RowMetricsCache::Metrics>& emptyMetrics() {
    static const auto empty = std::make_shared<const RowMetricsCache::Metrics>();
    return empty;
}

// Edges ahead whose source the in-pass fetches early (enough to cover a memory round trip).
constexpr std::size_t kPrefetchDistance = 16;

}  // namespace

RowMetricsCache::RowMetricsCache(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : PerWindowCache(std::move(timer), parent), metrics_(emptyMetrics()) {
    workers_.setMaxThreadCount(1);
}

// Waits in the destructor body, while the members are still alive.
RowMetricsCache::~RowMetricsCache() { workers_.waitForDone(); }

void RowMetricsCache::reset() {
    const bool hadMetrics = metrics_ != emptyMetrics();
    metrics_ = emptyMetrics();
    resetLoadState();
    if (hadMetrics) emit metricsChanged();
}

void RowMetricsCache::ensureLoaded(std::shared_ptr<const LinkGraph> graph, std::shared_ptr<const URLStore> store,
                                   std::stop_token stop, std::function<void()> done) {
    // Without edges there is nothing to count; done is called and the arrays stay as they are.
    if (!graph || !store || graph->edgeCount() == 0) {
        finished(done);
        return;
    }
    load(
        stop,
        [this, graph = std::move(graph), store = std::move(store)](std::uint64_t generation, Done done) {
            // The view is taken here, on the GUI thread: it shows the column as it is now,
            // whatever the store does while the worker reads it.
            startBuild(generation, graph, store->flags(), std::move(done));
        },
        std::move(done));
}

void RowMetricsCache::startBuild(std::uint64_t generation, std::shared_ptr<const LinkGraph> graph,
                                 Column<URLFlags> flags, std::function<void()> done) {
    // The work closure owns graph and flag column and uses no member, so counting does not touch
    // the cache's state; `this` is needed only for the publishing step.
    buildOnWorker<std::shared_ptr<const Metrics>>(
        workers_, generation,
        [graph = std::move(graph), flags = std::move(flags)] {
            return std::make_shared<const Metrics>(build(*graph, flags.span()));
        },
        [this](std::shared_ptr<const Metrics> metrics, double ms) { publish(std::move(metrics), ms); }, std::move(done));
}

void RowMetricsCache::publish(std::shared_ptr<const Metrics> metrics, double ms) {
    // Pointer first, signals last, so slots read the new arrays through the getters.
    metrics_ = std::move(metrics);
    completeLoad(ms);
    emit metricsChanged();
    emit lastBuildMSChanged(ms);
}

std::uint32_t RowMetricsCache::uniqueCount(std::vector<std::uint32_t>& list) {
    if (list.empty()) return 0;
    std::sort(list.begin(), list.end());
    // Starts at 1 for the first value, which is why an empty list returns early. {7, 3, 7, 9}
    // sorts to {3, 7, 7, 9} and adds 1, 0, 1, giving 3.
    std::uint32_t distinct = 1;
    for (std::size_t i = 1; i < list.size(); ++i) distinct += list[i] != list[i - 1] ? 1 : 0;
    return distinct;
}

RowMetricsCache::Metrics RowMetricsCache::build(const LinkGraph& graph, std::span<const URLFlags> flags) {
    // A negative count would turn into a huge size when cast, so it is taken as no rows.
    const std::size_t n = graph.rowCount() > 0 ? static_cast<std::size_t>(graph.rowCount()) : 0;
    Metrics m;
    m.uniqueInlinks.assign(n, 0);
    m.uniqueOutlinks.assign(n, 0);
    m.externalOutlinks.assign(n, 0);
    m.uniqueJSOutlinks.assign(n, 0);
    m.uniqueExternalJSOutlinks.assign(n, 0);

    const std::span<const std::uint32_t> sources = graph.edgeSource();
    const std::span<const std::uint32_t> targets = graph.edgeTarget();
    const std::span<const std::uint8_t> kinds = graph.edgeKind();
    const auto script = static_cast<std::uint8_t>(LinkGraph::Kind::script);
    const auto isExternal = [&flags](std::uint32_t row) {
        // The bound is tested first, so the span is not read past its end.
        return row < flags.size() && flags[row].contains(URLFlags::external);
    };

    // Both lists keep their storage from row to row, so the pass allocates only while they grow.
    std::vector<std::uint32_t> scratch;
    scratch.reserve(64);
    std::vector<std::uint32_t> externalScripts;
    for (std::size_t r = 0; r < n; ++r) {
        const URLID row{static_cast<std::uint32_t>(r)};

        // A row's incoming edges lie scattered over the edge columns: fetch their sources a few
        // edges ahead, or the pass waits on memory for nearly every edge.
        scratch.clear();
        const std::span<const EdgeID> incoming = graph.inlinks(row);
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            // With 20 incoming edges the first four steps prefetch the sources of edges 16 to 19;
            // a row with 16 or fewer prefetches none.
            if (i + kPrefetchDistance < incoming.size()) {
                __builtin_prefetch(&sources[incoming[i + kPrefetchDistance].rawValue]);
            }
            scratch.push_back(sources[incoming[i].rawValue]);
        }
        m.uniqueInlinks[r] = uniqueCount(scratch);

        const std::span<const EdgeID> outgoing = graph.outlinks(row);
        scratch.clear();
        std::uint32_t external = 0;
        for (const EdgeID e : outgoing) {
            const std::uint32_t t = targets[e.rawValue];
            scratch.push_back(t);
            // Counts edges, not rows: three links to external row 5 and one to internal row 2 give
            // externalOutlinks 3 but uniqueOutlinks 2.
            external += isExternal(t) ? 1 : 0;
        }
        m.uniqueOutlinks[r] = uniqueCount(scratch);
        m.externalOutlinks[r] = external;

        // uniqueCount has sorted scratch, so its order no longer matches the edges and the kinds
        // need a second walk. Script edges to rows 5, 5 and 8, with only 5 external, give 2
        // distinct scripts and 1 external one.
        scratch.clear();
        externalScripts.clear();
        for (const EdgeID e : outgoing) {
            if (kinds[e.rawValue] != script) continue;
            const std::uint32_t t = targets[e.rawValue];
            scratch.push_back(t);
            if (isExternal(t)) externalScripts.push_back(t);
        }
        m.uniqueJSOutlinks[r] = uniqueCount(scratch);
        m.uniqueExternalJSOutlinks[r] = uniqueCount(externalScripts);
    }
    return m;
}

}  // namespace pelmora
