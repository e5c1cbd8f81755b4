// LinkScoreCache: the internal link score of every row of the window's link graph, normalised
// so the best-linked row has 1.0, and every row's rank in the site (1 for the best-linked row,
// 1 … n without gaps, equal scores in row order). Built once per data set; read by the grid's
// link-score column (through the window model, on every publication) and by the inspector.
//
// Threads: a QObject of the GUI thread; every member is read and written there. The score
// iteration and the ranking run on a worker of the cache's own pool, over a graph the load
// keeps alive: the window never edits a graph it handed to a load (it replaces whole graphs,
// and a running crawl appends to the session's graph, never to the window's). Scores and ranks
// are published together by swapping one pointer, so readers see the old pair or the new one.
//
// Generations (PerWindowCache): `reset()` starts a new generation; a load that finds another
// one after its pause, or when its worker's result arrives, publishes nothing and leaves
// isLoading to the new generation, so the ranks of a replaced graph never show beside the rows
// of a new crawl. The destructor waits for a running build.
#pragma once

#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <TesselStore/LinkGraph.h>

#include <Common/PerWindowCache.h>
#include <Common/TaskTimer.h>

namespace pelmora {

class LinkScoreCache : public PerWindowCache {
    Q_OBJECT

public:
    struct Scores {
        // One per row of the graph: the score divided by the largest (all 0 when the largest
        // is not positive).
        std::vector<double> normalized;
        // One per row: its 1-based place by descending score, ties in row order.
        std::vector<std::uint32_t> rank;
    };

    explicit LinkScoreCache(std::shared_ptr<TaskTimer> timer, QObject* parent = nullptr);
    ~LinkScoreCache() override;

    // Valid until the next reset or publication (read them within one GUI-thread step).
    const std::vector<double>& normalized() const noexcept { return scores_->normalized; }
    // A row has a rank when its number is below rank().size().
    const std::vector<std::uint32_t>& rank() const noexcept { return scores_->rank; }

    // Empties scores and ranks, clears isLoading, lastBuildMS and loaded, and abandons a
    // pending load.
    void reset();

    // Returns at once (calling `done` before it returns) when loaded, when loading, or when the
    // graph holds no edge. Otherwise sets isLoading, pauses 50 ms through the timer and, unless
    // `stop` was requested by then (isLoading is cleared, nothing else changes), scores the
    // graph (damping 0.85, at most 50 rounds, threshold 1e-6, nofollow links carry nothing) and
    // publishes. `done` runs on the GUI thread when the load has ended either way (never when
    // the cache is destroyed first).
    void ensureLoaded(std::shared_ptr<const tessel::store::LinkGraph> graph, std::stop_token stop,
                      std::function<void()> done = {});

    // Scores and ranks of the graph, computed in the calling thread.
    static Scores build(const tessel::store::LinkGraph& graph);
    // Ranks for raw scores: a stable order by descending score, place p has rank p + 1.
    static std::vector<std::uint32_t> ranks(const std::vector<double>& scores);

signals:
    // Scores and ranks were replaced together (by a build or a reset).
    void scoresChanged();

private:
    void startBuild(std::uint64_t generation, std::shared_ptr<const tessel::store::LinkGraph> graph,
                    std::function<void()> done);
    // Only for a build of the current generation (buildOnWorker's guard).
    void publish(std::shared_ptr<const Scores> scores, double ms);

    std::shared_ptr<const Scores> scores_;
    // Builds run here, one at a time; the destructor waits for them.
    QThreadPool workers_;
};

}  // namespace pelmora
