// Fitting unit-square map points into a view rectangle: the worked example, centring in both
// directions, the degenerate rectangles that give nothing, and points outside the square.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <MapView/Kartenausschnitt.h>

using pelmora::Kartenausschnitt;

namespace {

// The four corners, the centre, and one point outside the unit square.
const std::vector<QPointF> corners{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}, {2, 0}};

TEST(Kartenausschnitt, FitsTheUnitSquareCentredIntoTheInnerRectangle) {
    // The margin leaves 328 by 208, so the square's side is 208. It starts at x = 46 + (328 - 208)
    // / 2 = 106 and y = 46. The outside point is not clamped: 106 + 2 * 208 = 522.
    const auto fitted = Kartenausschnitt::eingepasst(corners, QRectF(0, 0, 420, 300), 46);
    const std::vector<QPointF> expected{{106, 46}, {314, 46}, {106, 254}, {314, 254}, {210, 150}, {522, 46}};
    EXPECT_EQ(fitted, expected);
}

TEST(Kartenausschnitt, CentresVerticallyInATallRectangleAndStandardisesIt) {
    // Width 100, height 300, given with a negative size from its far corner.
    const auto tall = Kartenausschnitt::eingepasst(corners, QRectF(110, 310, -100, -300), 0);
    ASSERT_EQ(tall.size(), corners.size());
    EXPECT_EQ(tall[0], QPointF(10, 110));
    EXPECT_EQ(tall[3], QPointF(110, 210));

    const auto square = Kartenausschnitt::eingepasst(corners, QRectF(0, 0, 200, 200), 50);
    EXPECT_EQ(square[0], QPointF(50, 50));
    EXPECT_EQ(square[3], QPointF(150, 150));

    // A negative margin enlarges the rectangle.
    const auto larger = Kartenausschnitt::eingepasst(corners, QRectF(0, 0, 100, 100), -10);
    EXPECT_EQ(larger[0], QPointF(-10, -10));
    EXPECT_EQ(larger[3], QPointF(110, 110));
}

TEST(Kartenausschnitt, DegenerateRectanglesAndNoPointsGiveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QRectF rect;
        double margin;
    };
    // An inner side of exactly 1 still gives nothing: 11 - 2 * 5 = 1. The inner side of 2 at the
    // end of this test is enough. A NaN must end up with the refused cases too, although it
    // compares false with everything.
    const std::vector<Case> cases{
        {"width 90, margin 45", QRectF(0, 0, 90, 300), 45},
        {"inner width exactly 1", QRectF(0, 0, 11, 300), 5},
        {"inner height exactly 1", QRectF(0, 0, 300, 11), 5},
        {"margin above half the height", QRectF(0, 0, 420, 300), 151},
        {"NaN width", QRectF(0, 0, nan, 300), 0},
        {"NaN height", QRectF(0, 0, 300, nan), 0},
        {"NaN margin", QRectF(0, 0, 300, 300), nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Kartenausschnitt::eingepasst(corners, c.rect, c.margin).empty());
    }
    EXPECT_TRUE(Kartenausschnitt::eingepasst({}, QRectF(0, 0, 420, 300), 46).empty());
    EXPECT_EQ(Kartenausschnitt::eingepasst(corners, QRectF(0, 0, 12, 12), 5).size(), corners.size());
}

}  // namespace
