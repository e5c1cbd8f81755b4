// The cluster map offscreen: which point a click selects (strictly nearer than 24, the lowest
// index on a tie), that a map too small for its margin draws and selects nothing, that links
// and nodes without a point are left out, the cluster colours, and that the map paints itself
// without a widget per point.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

#include <Semantic/SemanticClusterMap.h>

namespace pelmora {
namespace {

using tessel::store::URLID;
using Node = SemanticClusterMap::Node;
using Link = SemanticClusterMap::Link;

struct Fixture {
    std::vector<URLID> selected;
    SemanticClusterMap map{[this](URLID id) { selected.push_back(id); }};

    Fixture(int width, int height, std::vector<Node> nodes, std::vector<QPointF> relative, std::vector<Link> links = {}) {
        map.resize(width, height);
        map.setData(std::move(nodes), std::move(relative), std::move(links));
    }
    std::optional<URLID> tapAt(QPointF at) {
        selected.clear();
        map.tap(at);
        EXPECT_LE(selected.size(), 1u);
        return selected.empty() ? std::nullopt : std::optional<URLID>(selected.front());
    }
};

Node node(std::uint32_t id, std::int64_t cluster = 0, bool representative = false) {
    return Node{URLID{id}, cluster, representative};
}

QImage picture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(SemanticClusterMap, MapOf41PointsOrLessDrawsNothingAndSelectsNothing) {
    for (const QSize size : {QSize(41, 41), QSize(41, 300), QSize(300, 41)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        Fixture f(size.width(), size.height(), {node(7, 0, true), node(8)}, {{0.5, 0.5}, {0.4, 0.5}}, {{0, 1, 1}});
        Fixture empty(size.width(), size.height(), {}, {});
        EXPECT_TRUE(f.map.points().empty());
        EXPECT_EQ(picture(f.map), picture(empty.map)) << "only the background";
        EXPECT_EQ(f.tapAt(QPointF(size.width() / 2.0, size.height() / 2.0)), std::nullopt);
    }
    // One point more leaves room for the points.
    Fixture wider(42, 42, {node(7, 0, true)}, {{0.5, 0.5}});
    ASSERT_EQ(wider.map.points().size(), 1u);
    EXPECT_EQ(wider.tapAt(QPointF(21, 21)), URLID{7});
}

TEST(SemanticClusterMap, TapSelectsOnlyStrictlyNearerThan24AndTheLowestIndexOnATie) {
    // At 400 × 380 the unit square is 340 points wide from (30, 20): 1/16 is 21.25 points, so
    // every point below lies on exact binary fractions.
    Fixture f(400, 380, {node(10, 0, true), node(11), node(12)},
              {{0.5 - 0.0625, 0.5}, {0.5 + 0.0625, 0.5}, {0.5, 0.9}});
    ASSERT_EQ(f.map.points().size(), 3u);
    const QPointF left = f.map.points()[0];
    const QPointF right = f.map.points()[1];
    const QPointF low = f.map.points()[2];
    ASSERT_EQ(left, QPointF(178.75, 190));
    ASSERT_EQ(right, QPointF(221.25, 190));

    struct Case {
        const char* name;
        QPointF at;
        std::optional<URLID> expected;
    };
    const Case cases[] = {
        {"on a point", low, URLID{12}},
        {"23.9 below a point", low + QPointF(0, 23.9), URLID{12}},
        {"24.0 below a point", low + QPointF(0, 24.0), std::nullopt},
        {"24.0 to the left", low - QPointF(24.0, 0), std::nullopt},
        {"23.9 diagonally", low + QPointF(16.9, 16.9), URLID{12}},
        {"between two equally near points", QPointF(200, 190), URLID{10}},
        {"nearer to the second", QPointF(201, 190), URLID{11}},
        {"far from all", QPointF(5, 5), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(f.tapAt(c.at), c.expected) << c.name;

    // The tie goes to the lower index, not the lower id.
    Fixture swapped(400, 380, {node(21), node(20)}, {{0.5 - 0.0625, 0.5}, {0.5 + 0.0625, 0.5}});
    EXPECT_EQ(swapped.tapAt(QPointF(200, 190)), URLID{21});

    // A real click: press and release at the same place.
    f.map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.map));
    f.selected.clear();
    QTest::mouseClick(&f.map, Qt::LeftButton, {}, low.toPoint());
    ASSERT_EQ(f.selected.size(), 1u);
    EXPECT_EQ(f.selected.front(), URLID{12});
    // A drag is no tap.
    f.selected.clear();
    QTest::mousePress(&f.map, Qt::LeftButton, {}, low.toPoint());
    QTest::mouseRelease(&f.map, Qt::LeftButton, {}, (low + QPointF(0, 40)).toPoint());
    EXPECT_TRUE(f.selected.empty());
}

TEST(SemanticClusterMap, PointWithoutNodeSelectsNothingAndNodeWithoutPointIsNotDrawn) {
    Fixture morePoints(400, 380, {node(1, 0, true)}, {{0.2, 0.2}, {0.8, 0.8}});
    EXPECT_EQ(morePoints.tapAt(morePoints.map.points()[1]), std::nullopt);
    EXPECT_EQ(morePoints.tapAt(morePoints.map.points()[0]), URLID{1});

    // A node beyond the points and a link naming an index without a point change nothing drawn.
    Fixture plain(400, 380, {node(1, 0, true), node(2, 0)}, {{0.3, 0.3}, {0.7, 0.6}}, {{0, 1, 0.5}});
    Fixture extra(400, 380, {node(1, 0, true), node(2, 0), node(3, 1, true)}, {{0.3, 0.3}, {0.7, 0.6}},
                  {{0, 1, 0.5}, {0, 2, 0.5}, {-1, 1, 0.5}, {1, 7, 0.5}});
    EXPECT_EQ(picture(extra.map), picture(plain.map));
}

TEST(SemanticClusterMap, DrawsLinksAndNodesInTheirClusterColourWithoutChildWidgets) {
    Fixture f(400, 380, {node(1, 3, true), node(2, 3)}, {{0.2, 0.5}, {0.8, 0.5}}, {{0, 1, 1}});
    Fixture bare(400, 380, {}, {});
    const QImage drawn = picture(f.map);
    const QImage ground = picture(bare.map);
    const QPoint centre = f.map.points()[0].toPoint();
    const QColor dot = drawn.pixelColor(centre);
    EXPECT_NE(dot, ground.pixelColor(centre));
    EXPECT_NEAR(dot.hsvHueF(), SemanticClusterMap::clusterColor(3).hsvHueF(), 0.02);
    // The link between the two points is drawn, faintly, halfway between them.
    const QPoint middle = ((f.map.points()[0] + f.map.points()[1]) / 2).toPoint();
    EXPECT_NE(drawn.pixelColor(middle), ground.pixelColor(middle));
    EXPECT_TRUE(f.map.findChildren<QWidget*>().isEmpty());
}

TEST(SemanticClusterMap, ClusterColourHuesFollowTheGoldenRatio) {
    const std::pair<std::int64_t, double> cases[] = {
        {0, 0.0}, {1, 0.618033988749895}, {2, 0.23606797749979}, {3, 0.854101966249685}, {-1, -0.618033988749895},
    };
    for (const auto& [k, hue] : cases) {
        EXPECT_NEAR(SemanticClusterMap::clusterHue(k), hue, 1e-12) << k;
        const QColor colour = SemanticClusterMap::clusterColor(k);
        EXPECT_NEAR(colour.hsvHueF(), hue < 0 ? hue + 1 : hue, 1e-4) << k;
        EXPECT_NEAR(colour.hsvSaturationF(), 0.5, 1e-3);
        EXPECT_NEAR(colour.valueF(), 0.82, 1e-3);
        EXPECT_EQ(colour.alphaF(), 1.0F);
    }
}

}  // namespace
}  // namespace pelmora
