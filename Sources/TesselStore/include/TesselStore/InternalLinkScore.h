// InternalLinkScore: how much internal link weight flows to each crawled row, by a damped
// random-surfer iteration (PageRank-style) over the edges of a LinkGraph. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel::store {

class LinkGraph;

struct InternalLinkScore {
    struct Options {
        double damping = 0.85;            // share of a row's score passed along its links
        std::int64_t maxIterations = 50;  // upper bound of iterations
        double epsilon = 0.000001;        // convergence threshold on the summed absolute change
        bool followsNofollow = false;     // whether nofollow links carry weight
        friend bool operator==(const Options&, const Options&) = default;
    };

    struct Result {
        std::vector<double> scores;  // one per row 0 ..< the graph's rowCount
        std::int64_t iterations = 0;
        bool converged = false;

        // Every score divided by the largest; all zeros (same length) when the largest is not
        // above 0, empty for no scores.
        std::vector<double> normalized() const;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Reads rowCount and the source, target and rel columns (the index is not needed). Edges
    // with an endpoint at or beyond rowCount carry nothing. Never fails.
    static Result compute(const LinkGraph& graph, const Options& options);
};

}  // namespace tessel::store
