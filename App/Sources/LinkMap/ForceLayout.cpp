/*
 * Turns a node count and a list of weighted links into points by simulating forces on arrays that
 * live for one call. The start spiral fills the positions; each round then clears the
 * displacements, lets repulsion, attraction and gravity add to them in that order, and moves the
 * nodes by the sum. The force functions read positions and write displacements only, so within a
 * round they all see the same picture. The final positions are fitted into the rectangle.
 */
#include <LinkMap/ForceLayout.h>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// π(3 − √5): consecutive start positions never line up, so no two nodes start together.
constexpr double goldenAngle = 2.399963229728653;
// Below this distance two nodes count as one place, and a force direction is meaningless.
constexpr double coincident = 1e-6;
// Floor for two divisors: the length of a displacement in move and the extent of the bounding box
// in strecke.
constexpr double smallestStep = 1e-9;
// Keeps the force of a link with weight zero or below an attraction; a negative factor would push
// its ends apart.
constexpr double weakestPull = 0.05;

// Indexed by node: x and y are positions in the unit square, dx and dy the displacement summed up
// in the current round.
struct Working {
    std::vector<double> x, y, dx, dy;
};

// Golden-angle spiral around the unit square's centre: node 0 in the centre, the last node on
// the circle of radius 0.5. n ≥ 2.
void spiral(Working& w, std::size_t n) {
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = static_cast<double>(i) * goldenAngle;
        // The root spreads the nodes evenly over the disc's area. With n = 5, node 1 lies at
        // radius sqrt(1/4) * 0.5 = 0.25 and node 4 at 0.5.
        const double radius = std::sqrt(static_cast<double>(i) / last) * 0.5;
        w.x[i] = 0.5 + radius * std::cos(angle);
        w.y[i] = 0.5 + radius * std::sin(angle);
    }
}

// Every pair i < j in ascending order: the order of the sums is part of the result.
void repel(Working& w, std::size_t n, double k2) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            double ddx = w.x[i] - w.x[j];
            double ddy = w.y[i] - w.y[j];
            double delta = std::sqrt(ddx * ddx + ddy * ddy);
            if (delta < coincident) {
                // Coinciding nodes part in a direction given by their index distance.
                const double apart = static_cast<double>(j - i) * 1e-4;
                // For i = 0 and j = 3 the direction is (-3e-4, 1e-4), and delta becomes its
                // length, about 3.16e-4, so the division below yields a unit vector.
                ddx = -apart;
                ddy = 1e-4;
                delta = std::sqrt(apart * apart + 1e-8);
            }
            // The push is k2 / delta and the pull of a link of weight 1 is delta * delta / k, so
            // the two balance at distance k. With k = 0.1 both are 0.1 there.
            const double fx = (ddx / delta) * (k2 / delta);
            const double fy = (ddy / delta) * (k2 / delta);
            w.dx[i] += fx;
            w.dy[i] += fy;
            w.dx[j] -= fx;
            w.dy[j] -= fy;
        }
    }
}

void attract(Working& w, std::size_t n, std::span<const ForceLayout::Link> links, double k) {
    const auto count = static_cast<std::int64_t>(n);
    for (const ForceLayout::Link& link : links) {
        // The ends are signed, so they are checked before the casts below; a negative one would
        // turn into a huge index.
        if (link.a < 0 || link.b < 0 || link.a >= count || link.b >= count || link.a == link.b) continue;
        const auto a = static_cast<std::size_t>(link.a);
        const auto b = static_cast<std::size_t>(link.b);
        const double ddx = w.x[a] - w.x[b];
        const double ddy = w.y[a] - w.y[b];
        // The floor avoids dividing by zero when both ends share one place; the differences are
        // then 0 and so is the force.
        const double delta = std::max(coincident, std::sqrt(ddx * ddx + ddy * ddy));
        // std::max keeps its first argument for a NaN weight: it pulls like the weakest link.
        const double force = (delta * delta / k) * std::max(weakestPull, link.weight);
        const double fx = (ddx / delta) * force;
        const double fy = (ddy / delta) * force;
        w.dx[a] -= fx;
        w.dy[a] -= fy;
        w.dx[b] += fx;
        w.dy[b] += fy;
    }
}

void gravitate(Working& w, std::size_t n, double gravity, double k) {
    // Returns for zero, negative and NaN alike, so a switched-off gravity costs no pass over the
    // nodes.
    if (!(gravity > 0)) return;
    for (std::size_t i = 0; i < n; ++i) {
        const double ddx = w.x[i] - 0.5;
        const double ddy = w.y[i] - 0.5;
        const double delta = std::sqrt(ddx * ddx + ddy * ddy);
        // A node in the centre has no direction to be pulled in, and dividing by its distance
        // would give NaN.
        if (delta < coincident) continue;
        const double force = (delta * delta / k) * gravity;
        w.dx[i] -= (ddx / delta) * force;
        w.dy[i] -= (ddy / delta) * force;
    }
}

void move(Working& w, std::size_t n, double limit) {
    for (std::size_t i = 0; i < n; ++i) {
        double length = std::sqrt(w.dx[i] * w.dx[i] + w.dy[i] * w.dy[i]);
        double step = 0;
        if (length > smallestStep) {
            step = std::min(length, limit);
        } else {
            // A displacement of zero would otherwise be divided by its own length; with this floor
            // it leaves the node where it is.
            length = smallestStep;
            step = std::min(limit, smallestStep);
        }
        w.x[i] = std::clamp(w.x[i] + w.dx[i] / length * step, 0.0, 1.0);
        w.y[i] = std::clamp(w.y[i] + w.dy[i] / length * step, 0.0, 1.0);
    }
}

}  // namespace

std::vector<QPointF> ForceLayout::compute(std::int64_t nodeCount, std::span<const Link> links, const QRectF& rect,
                                          const Options& options) {
    // Written so that a NaN size fails too.
    if (nodeCount <= 0 || !(rect.width() > 0) || !(rect.height() > 0)) return {};
    // One node must not reach the spiral, which divides by n - 1.
    if (nodeCount == 1) return {rect.center()};

    const auto n = static_cast<std::size_t>(nodeCount);
    Working w{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    spiral(w, n);

    // The side of the square share each node has in the unit square: 100 nodes give 0.1.
    const double k = std::sqrt(1.0 / static_cast<double>(n));
    const double k2 = k * k;
    // The added 1 keeps the limit above zero in the last round and the divisor above zero for 0
    // iterations. With 300 iterations and 0.12, the last round still allows 0.12 * 2 / 301, about
    // 0.0008.
    const double cooling = options.temperature / (static_cast<double>(options.iterations) + 1);
    double limit = options.temperature;
    for (int iteration = 0; iteration < options.iterations; ++iteration) {
        // Without clearing, the forces of earlier rounds would be applied again.
        std::fill(w.dx.begin(), w.dx.end(), 0.0);
        std::fill(w.dy.begin(), w.dy.end(), 0.0);
        repel(w, n, k2);
        attract(w, n, links, k);
        gravitate(w, n, options.gravity, k);
        move(w, n, limit);
        limit -= cooling;
    }
    return strecke(w.x, w.y, rect, options.padding);
}

// Needs at least one position, because the extremes are dereferenced; compute arrives here with
// two or more.
std::vector<QPointF> ForceLayout::strecke(const std::vector<double>& x, const std::vector<double>& y,
                                          const QRectF& rect, double padding) {
    const std::size_t n = x.size();
    const double left = rect.x() + padding;
    const double top = rect.y() + padding;
    const double width = rect.width() - 2 * padding;
    const double height = rect.height() - 2 * padding;
    // Written so that a NaN padding lands here too.
    if (!(width > 1) || !(height > 1)) return std::vector<QPointF>(n, rect.center());

    const auto [minX, maxX] = std::minmax_element(x.begin(), x.end());
    const auto [minY, maxY] = std::minmax_element(y.begin(), y.end());
    const double spanX = std::max(smallestStep, *maxX - *minX);
    const double spanY = std::max(smallestStep, *maxY - *minY);
    // The tighter axis sets the scale for both, so the shape is kept. Extents of 0.8 by 0.4 in an
    // area of 100 by 100 give min(125, 250) = 125; the drawing is then 50 high, and offsetY = 25
    // centres it.
    const double scale = std::min(width / spanX, height / spanY);
    const double offsetX = (width - spanX * scale) / 2;
    const double offsetY = (height - spanY * scale) / 2;
    std::vector<QPointF> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points.emplace_back(left + offsetX + (x[i] - *minX) * scale, top + offsetY + (y[i] - *minY) * scale);
    }
    return points;
}

}  // namespace pelmora
