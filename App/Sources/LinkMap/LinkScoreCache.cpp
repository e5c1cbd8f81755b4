/*
 * Computes link scores and ranks for a graph on a worker thread and hands them to the GUI thread
 * as one immutable object. A request goes from ensureLoaded through the callback given to load
 * into startBuild, whose worker runs build; the result returns through publish, which swaps the
 * pointer and then signals. The pointer is never null, because construction and reset install a
 * shared empty object that the accessors can read like any other.
 */
#include <LinkMap/LinkScoreCache.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <TesselStore/InternalLinkScore.h>

namespace pelmora {

using tessel::store::InternalLinkScore;
using tessel::store::LinkGraph;

namespace {

// Every call returns the same object, so comparing pointers is enough to tell whether a build has
// been published.
const std::shared_ptr<const LinkScoreCache::Scores>& emptyScores() {
    static const auto empty = std::make_shared<const LinkScoreCache::Scores>();
    return empty;
}

}  // namespace

LinkScoreCache::LinkScoreCache(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : PerWindowCache(std::move(timer), parent), scores_(emptyScores()) {
    workers_.setMaxThreadCount(1);
}

LinkScoreCache::~LinkScoreCache() { workers_.waitForDone(); }

void LinkScoreCache::reset() {
    // Taken before the swap, so that resetting an already empty cache emits no scoresChanged.
    const bool hadScores = scores_ != emptyScores();
    scores_ = emptyScores();
    resetLoadState();
    if (hadScores) emit scoresChanged();
}

void LinkScoreCache::ensureLoaded(std::shared_ptr<const LinkGraph> graph, std::stop_token stop,
                                  std::function<void()> done) {
    if (!graph || graph->edgeCount() == 0) {
        finished(done);
        return;
    }
    load(
        stop,
        [this, graph = std::move(graph)](std::uint64_t generation, Done done) {
            startBuild(generation, graph, std::move(done));
        },
        std::move(done));
}

void LinkScoreCache::startBuild(std::uint64_t generation, std::shared_ptr<const LinkGraph> graph,
                                std::function<void()> done) {
    // The worker's lambda holds its own reference to the graph, which keeps it alive until scoring
    // ends even if the caller drops it.
    buildOnWorker<std::shared_ptr<const Scores>>(
        workers_, generation, [graph] { return std::make_shared<const Scores>(build(*graph)); },
        [this](std::shared_ptr<const Scores> scores, double ms) { publish(std::move(scores), ms); }, std::move(done));
}

void LinkScoreCache::publish(std::shared_ptr<const Scores> scores, double ms) {
    // Replaced before the signals, so a directly connected slot already reads the new scores.
    scores_ = std::move(scores);
    completeLoad(ms);
    emit scoresChanged();
    emit lastBuildMSChanged(ms);
}

LinkScoreCache::Scores LinkScoreCache::build(const LinkGraph& graph) {
    InternalLinkScore::Options options;
    options.damping = 0.85;
    options.maxIterations = 50;
    options.epsilon = 0.000001;
    options.followsNofollow = false;
    const InternalLinkScore::Result result = InternalLinkScore::compute(graph, options);
    Scores scores;
    scores.normalized = result.normalized();
    // Ranked from the raw scores, since the normalised ones are all 0 when the largest is not
    // positive and would lose the order.
    scores.rank = ranks(result.scores);
    return scores;
}

std::vector<std::uint32_t> LinkScoreCache::ranks(const std::vector<double>& scores) {
    const std::size_t n = scores.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    // A score that is not a number sorts last instead of breaking the order's strictness.
    const auto key = [&scores](std::uint32_t row) { return std::isnan(scores[row]) ? -1.0 : scores[row]; };
    // Descending score, ties by ascending row: the order a stable sort gives, at the cost of
    // an unstable one.
    std::sort(order.begin(), order.end(), [&key](std::uint32_t a, std::uint32_t b) {
        const double ka = key(a);
        const double kb = key(b);
        return ka != kb ? ka > kb : a < b;
    });
    std::vector<std::uint32_t> rank(n);
    // Inverts the order from place-to-row into row-to-rank: scores {0.2, 0.5, 0.2} sort to rows
    // {1, 0, 2}, giving ranks {2, 1, 3}.
    for (std::size_t place = 0; place < n; ++place) rank[order[place]] = static_cast<std::uint32_t>(place + 1);
    return rank;
}

}  // namespace pelmora
