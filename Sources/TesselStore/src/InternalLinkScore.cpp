#include "TesselStore/InternalLinkScore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "TesselStore/LinkGraph.h"

namespace tessel::store {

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
    std::vector<double> outDegree(n, 0.0);
    std::vector<std::uint32_t> pairSource;
    std::vector<std::uint32_t> pairTarget;
    pairSource.reserve(edges);
    pairTarget.reserve(edges);
    for (std::size_t i = 0; i < edges; ++i) {
        if (!options.followsNofollow && (rel[i] & nofollow) != 0) continue;
        const std::uint32_t s = src[i];
        const std::uint32_t t = tgt[i];
        if (s >= n || t >= n) continue;
        outDegree[s] += 1.0;
        pairSource.push_back(s);
        pairTarget.push_back(t);
    }

    std::vector<double> current(n, 1.0 / N);
    if (options.maxIterations <= 0) return Result{std::move(current), 0, false};

    std::vector<double> next(n);
    // Per row, what it passes along each link this iteration: score x d / out-degree, the same
    // product the per-pair formula gives, computed once per row instead of once per link.
    std::vector<double> share(n);
    const double teleport = (1.0 - d) / N;
    const std::size_t pairs = pairSource.size();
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
        const std::uint32_t* ps = pairSource.data();
        const std::uint32_t* pt = pairTarget.data();
        double* out = next.data();
        const double* in = share.data();
        for (std::size_t i = 0; i < pairs; ++i) out[pt[i]] += in[ps[i]];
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
