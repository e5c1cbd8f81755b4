#include "TesselStore/InternalLinkScore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "TesselStore/Column.h"
#include "TesselStore/LinkGraph.h"

namespace tessel::store {

namespace {

struct Pair {
    std::uint32_t source;
    std::uint32_t target;
};

// A vector of n elements, all `value`. Large arrays ask for huge pages before their first
// touch: a 10-million-edge graph otherwise spends much of the setup in page faults.
template <class T>
std::vector<T> largeArray(std::size_t n, T value) {
    std::vector<T> v;
    v.reserve(n);
    detail::adviseLargeBuffer(v.data(), n * sizeof(T));
    v.assign(n, value);
    return v;
}

}  // namespace

InternalLinkScore::Result InternalLinkScore::compute(const LinkGraph& graph, const Options& options) {
    const std::int64_t rowCount = graph.rowCount();
    if (rowCount <= 0) return Result{{}, 0, true};
    const auto n = static_cast<std::size_t>(rowCount);
    const double N = static_cast<double>(rowCount);
    const double d = options.damping;

    // One pass over the edge columns: the usable (source, target) pairs in edge order and the
    // out-degree of every row. Columns of unequal length (a damaged graph) are read only as far
    // as all three reach.
    const auto src = graph.edgeSource();
    const auto tgt = graph.edgeTarget();
    const auto rel = graph.edgeRel();
    const std::size_t edges = std::min({src.size(), tgt.size(), rel.size()});
    const std::uint8_t nofollow = LinkGraph::RelFlags::nofollow.rawValue;
    std::vector<double> outDegree = largeArray(n, 0.0);
    std::vector<Pair> pairs;
    pairs.reserve(edges);
    detail::adviseLargeBuffer(pairs.data(), edges * sizeof(Pair));
    for (std::size_t i = 0; i < edges; ++i) {
        if (!options.followsNofollow && (rel[i] & nofollow) != 0) continue;
        const std::uint32_t s = src[i];
        const std::uint32_t t = tgt[i];
        if (s >= n || t >= n) continue;
        outDegree[s] += 1.0;
        pairs.push_back(Pair{s, t});
    }

    std::vector<double> current = largeArray(n, 1.0 / N);
    if (options.maxIterations <= 0) return Result{std::move(current), 0, false};

    std::vector<double> next = largeArray(n, 0.0);
    // Per row, what it passes along each link this iteration: score x d / out-degree, the same
    // product the per-pair formula gives, computed once per row instead of once per link.
    std::vector<double> share = largeArray(n, 0.0);
    const double teleport = (1.0 - d) / N;
    std::int64_t iteration = 0;
    bool converged = false;
    while (true) {
        ++iteration;
        double dangling = 0.0;
        for (std::size_t r = 0; r < n; ++r) {
            if (outDegree[r] == 0.0) {
                dangling += current[r];
                share[r] = 0.0;
            } else {
                share[r] = current[r] * d / outDegree[r];
            }
        }
        const double base = dangling * d / N + teleport;
        std::fill(next.begin(), next.end(), base);
        double* out = next.data();
        const double* in = share.data();
        for (const Pair& p : pairs) out[p.target] += in[p.source];
        double delta = 0.0;
        for (std::size_t r = 0; r < n; ++r) delta += std::fabs(next[r] - current[r]);
        current.swap(next);
        if (options.epsilon > delta) {
            converged = true;
            break;
        }
        if (iteration == options.maxIterations) break;
    }
    return Result{std::move(current), iteration, converged};
}

std::vector<double> InternalLinkScore::Result::normalized() const {
    if (scores.empty()) return {};
    const double largest = *std::max_element(scores.begin(), scores.end());
    std::vector<double> out(scores.size(), 0.0);
    // Not above 0 (all zero): zeros, without dividing.
    if (largest > 0.0) {
        for (std::size_t i = 0; i < scores.size(); ++i) out[i] = scores[i] / largest;
    }
    return out;
}

}  // namespace tessel::store
