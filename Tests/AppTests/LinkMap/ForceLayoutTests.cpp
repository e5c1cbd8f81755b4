// The force layout: its guards, bit-for-bit reproducibility, skipped links, the fit into the
// rectangle, the start spiral, and the shape it gives two loosely joined cliques.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <LinkMap/ForceLayout.h>

using pelmora::ForceLayout;

namespace {

using Links = std::vector<ForceLayout::Link>;

// The two cliques 0–4 and 5–9, every inner pair linked with weight 1, joined by 0–5.
Links twoCliques() {
    Links links;
    // Starting j at i + 1 lists each pair once: 10 links per clique, 21 with the joining one. For
    // base 5 the first is {5, 6, 1}.
    for (int base : {0, 5})
        for (int i = 0; i < 5; ++i)
            for (int j = i + 1; j < 5; ++j) links.push_back({base + i, base + j, 1});
    links.push_back({0, 5, 1});
    return links;
}

double distance(const QPointF& p, const QPointF& q) { return std::hypot(p.x() - q.x(), p.y() - q.y()); }

// Stricter than comparing points with ==, which tolerates tiny differences in QPointF. The sizes
// are compared first, so memcmp never reads past the shorter vector.
bool sameBytes(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(QPointF)) == 0;
}

// 300 iterations and a padding of 24 on each side; tests that need other values spell out all
// three options.
const ForceLayout::Options standard{300, 0.12, 24};

TEST(ForceLayout, GuardsGiveNothingOrTheCentre) {
    const Links links{{0, 1, 1}, {1, 2, 3}};
    struct Case {
        const char* name;
        std::int64_t n;
        QRectF rect;
    };
    // NaN makes every ordered comparison false, so a guard written as height <= 0 would let the
    // last case through.
    const std::vector<Case> empty{
        {"no nodes", 0, QRectF(0, 0, 640, 400)},
        {"negative count", -3, QRectF(0, 0, 640, 400)},
        {"zero width", 5, QRectF(10, 10, 0, 400)},
        {"zero height", 5, QRectF(10, 10, 640, 0)},
        {"negative width", 5, QRectF(10, 10, -640, 400)},
        {"NaN height", 5, QRectF(0, 0, 640, std::nan(""))},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ForceLayout::compute(c.n, links, c.rect, standard).empty());
    }
    // The centre is 10 + 640 / 2 = 330 and 20 + 400 / 2 = 220. With one node, both links name
    // nodes that do not exist and must be ignored.
    const std::vector<QPointF> centre{QPointF(330, 220)};
    EXPECT_EQ(ForceLayout::compute(1, links, QRectF(10, 20, 640, 400), standard), centre);
}

TEST(ForceLayout, TwoRunsGiveTheSameBytes) {
    const Links links = twoCliques();
    const auto first = ForceLayout::compute(10, links, QRectF(0, 0, 640, 400), standard);
    const auto second = ForceLayout::compute(10, links, QRectF(0, 0, 640, 400), standard);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_TRUE(sameBytes(first, second));
}

TEST(ForceLayout, InvalidAndSelfLinksChangeNothing) {
    const Links links = twoCliques();
    Links withJunk = links;
    // Covers a negative index, an index one past the last node (10 of 10), a self link and a link
    // with both ends out of range.
    for (const ForceLayout::Link& junk : std::vector<ForceLayout::Link>{{-1, 3, 5}, {2, 10, 5}, {4, 4, 9}, {99, -7, 1}})
        withJunk.insert(withJunk.begin() + 3, junk);
    const auto plain = ForceLayout::compute(10, links, QRectF(0, 0, 640, 400), standard);
    const auto junk = ForceLayout::compute(10, withJunk, QRectF(0, 0, 640, 400), standard);
    EXPECT_TRUE(sameBytes(plain, junk));
}

TEST(ForceLayout, ATooSmallUsableAreaPutsEveryNodeOnTheCentre) {
    struct Case {
        const char* name;
        QRectF rect;
        double padding;
    };
    // The usable side is the length minus twice the padding: 1 - 2 = -1, 11 - 10 = 1 and 40 - 60 =
    // -20. The second case shows that exactly 1 still counts as too small.
    const std::vector<Case> cases{
        {"1 x 1, padding 1", QRectF(0, 0, 1, 1), 1},
        {"usable width exactly 1", QRectF(0, 0, 11, 300), 5},
        {"padding eats the height", QRectF(0, 0, 300, 40), 30},
        {"NaN padding", QRectF(0, 0, 300, 300), std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only nodes 0 to 3 exist here, so the clique links that reach higher indices are out of
        // range as well.
        const auto points = ForceLayout::compute(4, twoCliques(), c.rect, {300, 0.12, c.padding});
        EXPECT_EQ(points, std::vector<QPointF>(4, c.rect.center()));
    }
}

TEST(ForceLayout, NoIterationsGiveTheStartSpiralFitted) {
    // Two nodes: the centre and one golden angle round on the circle (up and to the left), so
    // the wider box touches the left and right sides and is centred vertically.
    const auto two = ForceLayout::compute(2, {}, QRectF(0, 0, 100, 100), {0, 0.12, 0});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].x(), 100);
    EXPECT_EQ(two[1].x(), 0);
    EXPECT_LT(two[0].y(), two[1].y());
    // Vertical centring puts the two points at equal distances from the middle line at 50, so
    // their y values add up to 100.
    EXPECT_NEAR(two[0].y() + two[1].y(), 100, 1e-9);

    // Five nodes on the golden-angle spiral, fitted with one scale and centred.
    const int n = 5;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        // The golden angle, about 137.5 degrees per node.
        const double angle = i * std::numbers::pi * (3 - std::sqrt(5.0));
        // The square root spreads the nodes evenly by area: node 0 sits in the centre, node 1 at
        // sqrt(1/4) * 0.5 = 0.25 and node 4 on the rim at 0.5.
        const double radius = std::sqrt(i / double(n - 1)) * 0.5;
        x[i] = 0.5 + radius * std::cos(angle);
        y[i] = 0.5 + radius * std::sin(angle);
    }
    const auto [minX, maxX] = std::minmax_element(x.begin(), x.end());
    const auto [minY, maxY] = std::minmax_element(y.begin(), y.end());
    const QRectF rect(10, 20, 640, 400);
    const double padding = 24;
    // The smaller ratio serves both axes, which keeps the proportions and fits the spiral into the
    // usable 592 by 352. Here the height decides.
    const double scale = std::min((640 - 2 * padding) / (*maxX - *minX), (400 - 2 * padding) / (*maxY - *minY));
    // Half of the width left over on each side; on the axis that set the scale this comes to zero.
    const double offsetX = (640 - 2 * padding - (*maxX - *minX) * scale) / 2;
    const double offsetY = (400 - 2 * padding - (*maxY - *minY) * scale) / 2;
    // Links are passed in, but with no iterations they must not move anything, so the expected
    // positions above ignore them.
    const auto points = ForceLayout::compute(n, twoCliques(), rect, {0, 0.12, padding});
    ASSERT_EQ(points.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x(), 10 + padding + offsetX + (x[i] - *minX) * scale, 1e-6);
        EXPECT_NEAR(points[i].y(), 20 + padding + offsetY + (y[i] - *minY) * scale, 1e-6);
    }
}

TEST(ForceLayout, TwoCliquesJoinedByOneLinkStayApartAndInside) {
    const QRectF rect(0, 0, 640, 400);
    const auto points = ForceLayout::compute(10, twoCliques(), rect, standard);
    ASSERT_EQ(points.size(), 10u);
    // Leaves 24 to 616 across and 24 to 376 down; the checks allow 1e-9 for rounding.
    const QRectF usable = rect.adjusted(24, 24, -24, -24);
    double inner = 0, outer = 0;
    int innerCount = 0, outerCount = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_GE(points[i].x(), usable.left() - 1e-9);
        EXPECT_LE(points[i].x(), usable.right() + 1e-9);
        EXPECT_GE(points[i].y(), usable.top() - 1e-9);
        EXPECT_LE(points[i].y(), usable.bottom() + 1e-9);
        for (int j = i + 1; j < 10; ++j) {
            const double d = distance(points[i], points[j]);
            EXPECT_GT(d, 1) << i << " and " << j;
            // True when both nodes are in the same clique. That gives 20 inner and 25 outer pairs,
            // so the averages are compared and not the sums.
            if ((i < 5) == (j < 5)) {
                inner += d;
                ++innerCount;
            } else {
                outer += d;
                ++outerCount;
            }
        }
    }
    EXPECT_LT(inner / innerCount, outer / outerCount);
}

TEST(ForceLayout, CoincidingNodesArePushedApart) {
    // Three nodes tied by links far heavier than their repulsion still end up distinct.
    const Links links{{0, 1, 1000}, {1, 2, 1000}, {0, 2, 1000}};
    const auto points = ForceLayout::compute(3, links, QRectF(0, 0, 300, 300), standard);
    ASSERT_EQ(points.size(), 3u);
    // NaN is unequal to everything, so the inequality checks below would pass on broken
    // coordinates without this one.
    for (double value : {points[0].x(), points[0].y(), points[1].x(), points[2].y()}) EXPECT_TRUE(std::isfinite(value));
    EXPECT_NE(points[0], points[1]);
    EXPECT_NE(points[1], points[2]);
}

TEST(ForceLayout, RepeatedLinksPullHarderThanOne) {
    // Node 0 and 1 linked once or three times, node 2 unlinked beside them.
    const auto gap = [](const Links& links) {
        const auto points = ForceLayout::compute(3, links, QRectF(0, 0, 1000, 1000), {300, 0.12, 0});
        // Each layout is scaled to fill the rectangle, so plain distances from two runs cannot be
        // compared. Dividing by the distance to the unlinked node cancels the scale.
        return distance(points[0], points[1]) / distance(points[0], points[2]);
    };
    const double once = gap({{0, 1, 1}});
    // Repeated links must add up; merging them into one would make both gaps equal.
    const double thrice = gap({{0, 1, 1}, {0, 1, 1}, {0, 1, 1}});
    EXPECT_LT(thrice, once);
    // A weight below the floor pulls like the floor.
    EXPECT_EQ(gap({{0, 1, 0.0}}), gap({{0, 1, 0.05}}));
}

}  // namespace
