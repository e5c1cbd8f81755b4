// Kartenausschnitt: places a point cloud laid out in the unit square into a map view's drawing
// rectangle. The unit square becomes the largest square that fits into the rectangle less a
// margin on every side, centred in it, with one scale for both directions, so the layout keeps
// its proportions. Points outside the unit square land outside that square (no clamping).
// Pure; used by the map views, which then apply their own zoom and panning.
#pragma once

#include <QPointF>
#include <QRectF>

#include <span>
#include <vector>

namespace pelmora {

class Kartenausschnitt {
public:
    Kartenausschnitt() = delete;

    // One point per input point, in order; empty when the inner rectangle (the standardised
    // rectangle inset by `rand`; a negative margin enlarges it) is not wider and taller than
    // 1 (a NaN size included), or when there are no points.
    static std::vector<QPointF> eingepasst(std::span<const QPointF> points, const QRectF& rect, double rand);
};

}  // namespace pelmora
