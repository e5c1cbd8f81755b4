// ForceLayout: places the nodes of a small weighted, undirected graph in a rectangle so that
// linked nodes lie close together and unlinked ones keep their distance. A fixed number of
// iterations of a force simulation in the unit square (repulsion between every pair, attraction
// along every link, an optional pull towards the centre, a step limit that cools linearly), then
// one uniform stretch into the rectangle.
//
// Pure and bit-reproducible: no random source, every sum in a fixed order, and the source file
// is compiled without contraction into fused multiply-adds and without fast-math, so the same
// input gives the same bytes on every run and every thread. Safe to call from any thread; the
// link map lays out on a worker, the semantic map and the user-interface check call it too.
// Nothing is allocated inside the iterations: the four working arrays live for one call.
#pragma once

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pelmora {

class ForceLayout {
public:
    ForceLayout() = delete;

    // One undirected, weighted link; a weight below 0.05 (or not a number) pulls like 0.05.
    struct Link {
        std::int64_t a = 0;
        std::int64_t b = 0;
        double weight = 1;
        friend bool operator==(const Link&, const Link&) = default;
    };

    struct Options {
        int iterations = 300;     // 0 gives the start spiral, fitted
        double temperature = 0.12;  // the largest step of the first iteration, in unit-square lengths
        double padding = 0;        // kept free on every side of the rectangle, in its units
        // A pull of every node towards the square's centre, growing with the square of its
        // distance like a link's (0: none). Nodes without links then stay near the others
        // instead of drifting to the corners, where they would stretch the fitted map.
        double gravity = 0;
        friend bool operator==(const Options&, const Options&) = default;
    };

    // One point per node in the rectangle's coordinates. Empty when `nodeCount` ≤ 0 or the
    // rectangle is not wider and taller than 0; one node sits at the centre. Links naming no
    // node, or one node twice, are skipped.
    static std::vector<QPointF> compute(std::int64_t nodeCount, std::span<const Link> links, const QRectF& rect,
                                        const Options& options);

private:
    // Unit-square positions into the rectangle less `padding`: one uniform scale, bounding box
    // centred; every point on the rectangle's centre when that area is 1 or less wide or high.
    static std::vector<QPointF> strecke(const std::vector<double>& x, const std::vector<double>& y,
                                        const QRectF& rect, double padding);
};

}  // namespace pelmora

template <>
struct std::hash<pelmora::ForceLayout::Link> {
    std::size_t operator()(const pelmora::ForceLayout::Link& link) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(link.a);
        const auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9E37'79B9'7F4A'7C15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::int64_t>{}(link.b));
        mix(std::hash<double>{}(link.weight));
        return seed;
    }
};
