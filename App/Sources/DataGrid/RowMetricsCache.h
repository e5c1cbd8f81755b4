// RowMetricsCache: five link counts per row that the store keeps no column for (distinct
// inlinking rows, distinct link targets, external link edges, distinct script sources, distinct
// external script sources), built in one pass over the window's link graph once per crawl.
//
// Threads: a QObject of the GUI thread; every member is read and written there. The build runs
// on a worker of the global thread pool over a graph and a flag-column view that the load keeps
// alive; the window never edits a graph it handed to a load (it replaces whole graphs). The five
// arrays are published together by swapping one pointer on the GUI thread, so observers see the
// old arrays or all five new ones, never a mix.
//
// Generations (PerWindowCache): `reset()` starts a new generation; a load that finds another
// one after its pause, or when its worker's result arrives, publishes nothing, so a load of a
// replaced graph never lands beside the rows of a new crawl. The destructor waits for a
// running build.
#pragma once

#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include <Common/PerWindowCache.h>
#include <Common/TaskTimer.h>
#include "TesselStore/LinkGraph.h"
#include "TesselStore/URLStore.h"

namespace pelmora {

class RowMetricsCache : public PerWindowCache {
    Q_OBJECT

public:
    // Entry i of each array belongs to row i; all five have LinkGraph::rowCount() entries
    // after a build and none after a reset.
    struct Metrics {
        std::vector<std::uint32_t> uniqueInlinks;
        std::vector<std::uint32_t> uniqueOutlinks;
        std::vector<std::uint32_t> externalOutlinks;
        std::vector<std::uint32_t> uniqueJSOutlinks;
        std::vector<std::uint32_t> uniqueExternalJSOutlinks;
    };

    explicit RowMetricsCache(std::shared_ptr<TaskTimer> timer, QObject* parent = nullptr);
    ~RowMetricsCache() override;

    // Valid until the next reset or publication (read them within one GUI-thread step).
    const std::vector<std::uint32_t>& uniqueInlinks() const noexcept { return metrics_->uniqueInlinks; }
    const std::vector<std::uint32_t>& uniqueOutlinks() const noexcept { return metrics_->uniqueOutlinks; }
    const std::vector<std::uint32_t>& externalOutlinks() const noexcept { return metrics_->externalOutlinks; }
    const std::vector<std::uint32_t>& uniqueJSOutlinks() const noexcept { return metrics_->uniqueJSOutlinks; }
    const std::vector<std::uint32_t>& uniqueExternalJSOutlinks() const noexcept {
        return metrics_->uniqueExternalJSOutlinks;
    }

    // Empties the arrays, clears isLoading, lastBuildMS and loaded, and abandons a pending load.
    void reset();

    // Returns at once (calling `done` before it returns) when loaded, when loading, or when the
    // graph holds no edge. Otherwise sets isLoading, pauses 50 ms through the timer and, unless
    // `stop` was requested by then (isLoading is cleared, nothing else changes), builds from
    // this graph and store's flag column and publishes; `done` runs on the GUI thread when the
    // load has ended either way (never when the cache is destroyed first).
    void ensureLoaded(std::shared_ptr<const tessel::store::LinkGraph> graph,
                      std::shared_ptr<const tessel::store::URLStore> store, std::stop_token stop,
                      std::function<void()> done = {});

    // The one pass: every row's incoming edges read once and its outgoing edges twice; distinct
    // counts by sorting one reused scratch list, no hash sets. `flags` decides which target rows
    // are external (a target beyond it is not).
    static Metrics build(const tessel::store::LinkGraph& graph, std::span<const tessel::store::URLFlags> flags);

    // Number of distinct values; sorts the list in place.
    static std::uint32_t uniqueCount(std::vector<std::uint32_t>& list);

signals:
    // The five arrays were replaced together (by a build or a reset).
    void metricsChanged();

private:
    void startBuild(std::uint64_t generation, std::shared_ptr<const tessel::store::LinkGraph> graph,
                    tessel::store::Column<tessel::store::URLFlags> flags, std::function<void()> done);
    // Only for a build of the current generation (buildOnWorker's guard).
    void publish(std::shared_ptr<const Metrics> metrics, double ms);

    std::shared_ptr<const Metrics> metrics_;
    // Builds run here, one at a time; the destructor waits for them.
    QThreadPool workers_;
};

}  // namespace pelmora
