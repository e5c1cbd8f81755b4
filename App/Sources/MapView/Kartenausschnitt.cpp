#include <MapView/Kartenausschnitt.h>

#include <algorithm>

namespace pelmora {

std::vector<QPointF> Kartenausschnitt::eingepasst(std::span<const QPointF> points, const QRectF& rect, double rand) {
    const QRectF outer = rect.normalized();
    const double left = outer.x() + rand;
    const double top = outer.y() + rand;
    // A margin that eats the rectangle leaves a size of 0, not a negative one.
    const double width = std::max(outer.width() - 2 * rand, 0.0);
    const double height = std::max(outer.height() - 2 * rand, 0.0);
    // Written so that a NaN size fails too.
    if (!(width > 1)) return {};
    if (!(height > 1)) return {};
    if (points.empty()) return {};

    const double side = std::min(height, width);
    const double originX = left + (width - side) * 0.5;
    const double originY = top + (height - side) * 0.5;
    std::vector<QPointF> fitted;
    fitted.reserve(points.size());
    for (const QPointF& p : points) fitted.emplace_back(originX + p.x() * side, originY + p.y() * side);
    return fitted;
}

}  // namespace pelmora
