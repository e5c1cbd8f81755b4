// TreemapLayout: weighted items laid out as rectangles that tile one rectangle, each with an
// area proportional to its weight, by the squarified method: heaviest first, in rows along the
// shorter side of the space still free, a row growing only while its worst aspect ratio does not
// get worse.
//
// Pure and free of widgets (the treemap view and the user-interface check both call it): no
// state, nothing allocated but the result, no rounding. Rectangles are read in standardised form
// (a negative extent counts by its absolute value and moves the origin), except where one is
// passed on unchanged: a single item gets exactly the rectangle it is laid into.
#pragma once

#include <span>
#include <vector>

namespace pelmora {

class TreemapLayout {
public:
    // y grows downwards where the views use it: "top" is the smaller y.
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Item {
        int id = 0;  // the caller's, passed through
        double value = 0;
    };
    struct Placed {
        int id = 0;
        Rect rect;
    };

    TreemapLayout() = delete;

    // One tile per item whose value is greater than 0 (0, negatives and NaN get none), in the
    // order of placement; nothing when the rectangle has no area. Equal values keep their input
    // order.
    static std::vector<Placed> layout(const std::vector<Item>& items, Rect rect);

private:
    // Places the prepared items (values already turned into areas) into `rect`, one row and
    // then the rest, appending to `result`. The items stay one array, passed down as spans.
    static void platziere(std::span<const Item> items, Rect rect, std::vector<Placed>& result);
    // The worst aspect ratio of a row of areas summing to `summe` laid along a side of `breite`.
    static double schlechtestes(std::span<const Item> row, double summe, double breite);
};

}  // namespace pelmora
