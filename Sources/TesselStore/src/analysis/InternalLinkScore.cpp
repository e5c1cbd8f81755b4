#include "TesselStore/InternalLinkScore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "TesselStore/Column.h"
#include "TesselStore/LinkGraph.h"

namespace tessel::store {

namespace {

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

    // The usable edges grouped by target (a counting sort, so each target keeps its edges in
    // edge order): every iteration then pulls a row's sum in one pass and writes each score
    // once, instead of scattering into random rows. Adding in edge order keeps the sums, and
    // so the scores, identical to the plain per-edge iteration. Columns of unequal length (a
    // damaged graph) are read only as far as all three reach.
    const auto src = graph.edgeSource();
    const auto tgt = graph.edgeTarget();
    const auto rel = graph.edgeRel();
    const std::size_t edges = std::min({src.size(), tgt.size(), rel.size()});
    const std::uint8_t nofollow = LinkGraph::RelFlags::nofollow.rawValue;
    const auto usable = [&](std::size_t i) {
        return (options.followsNofollow || (rel[i] & nofollow) == 0) && src[i] < n && tgt[i] < n;
    };
    std::vector<double> outDegree = largeArray(n, 0.0);
    // begin[t] ..< begin[t + 1] are target t's slots in `sources`; counted at t + 2 first so
    // that placing each edge at begin[t + 1]++ leaves exactly those bounds.
    std::vector<std::size_t> begin = largeArray<std::size_t>(n + 2, 0);
    for (std::size_t i = 0; i < edges; ++i) {
        if (!usable(i)) continue;
        outDegree[src[i]] += 1.0;
        ++begin[tgt[i] + 2];
    }
    for (std::size_t r = 2; r < n + 2; ++r) begin[r] += begin[r - 1];
    std::vector<std::uint32_t> sources = largeArray<std::uint32_t>(begin[n + 1], 0);
    for (std::size_t i = 0; i < edges; ++i) {
        if (usable(i)) sources[begin[tgt[i] + 1]++] = src[i];
    }

    std::vector<double> current = largeArray(n, 1.0 / N);
    if (options.maxIterations <= 0) return Result{std::move(current), 0, false};

    // Allocated once; `next` is written in full each iteration and swapped with `current`.
    std::vector<double> next = largeArray(n, 0.0);
    // Per row, what it passes along each link this iteration: score x d / out-degree, the same
    // product the per-pair formula gives, computed once per row instead of once per link.
    std::vector<double> share = largeArray(n, 0.0);
    const double teleport = (1.0 - d) / N;
    const std::size_t* bounds = begin.data();
    const std::uint32_t* from = sources.data();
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
        const double* in = share.data();
        double delta = 0.0;
        // The shares are read at random: past the caches (100,000 rows are 800 KB of them) each
        // read waits for memory. The sources a few edges on are known already, so their shares
        // are asked for ahead while the sum goes on in edge order.
        constexpr std::size_t ahead = 16;
        const std::size_t lastAhead = bounds[n] > ahead ? bounds[n] - ahead : 0;
        for (std::size_t t = 0; t < n; ++t) {
            double sum = base;
            for (std::size_t k = bounds[t], end = bounds[t + 1]; k < end; ++k) {
                if (k < lastAhead) __builtin_prefetch(in + from[k + ahead]);
                sum += in[from[k]];
            }
            next[t] = sum;
            delta += std::fabs(sum - current[t]);
        }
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
