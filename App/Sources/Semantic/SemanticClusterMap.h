// SemanticClusterMap: the cluster map of the semantic pane. Every node of the clustering is a
// coloured point (its cluster's colour; a cluster's representative larger), linked by a faint
// line to its representative; a click near a point shows that page in the grid (`onSelect`).
//
// The points are the relative positions fitted into the widget (Kartenausschnitt, margin 20),
// computed once per size or data change and shared by painting and hit test. Everything is
// painted with one QPainter, without a child widget per point, so a map of a few hundred pages
// costs one paint. Nodes without a point are not drawn, links naming an index without a point
// are skipped; a map too small for the margin draws and selects nothing.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <MapView/Linienebene.h>
#include <Semantic/SemanticController.h>

namespace pelmora {

class SemanticClusterMap : public QWidget {
    Q_OBJECT

public:
    using Node = SemanticController::MapNode;
    using Link = SemanticController::MapLink;
    using OnSelect = std::function<void(tessel::store::URLID)>;

    static constexpr double rand = 20;
    // A click selects the nearest point strictly closer than this.
    static constexpr double tapRadius = 24;
    static constexpr double representativeRadius = 7;
    static constexpr double memberRadius = 4.5;
    static constexpr double nodeOpacity = 0.85;
    static constexpr double linkOpacity = 0.16;

    explicit SemanticClusterMap(OnSelect onSelect, QWidget* parent = nullptr);

    void setData(std::vector<Node> nodes, std::vector<QPointF> relative, std::vector<Link> links);

    const std::vector<Node>& nodes() const noexcept { return nodes_; }
    // The drawing points for the current size.
    const std::vector<QPointF>& points() const noexcept { return points_; }

    // The hue of cluster `k`: the fractional part of k × the golden ratio's conjugate (with the
    // sign of the product), so neighbouring numbers get far-apart hues.
    static double clusterHue(std::int64_t k);
    // Hue as above, saturation 0.5, brightness 0.82, opaque; the list's dots use it too.
    static QColor clusterColor(std::int64_t k);
    // The index of the point nearest to `at` closer than tapRadius, the lowest on a tie.
    static std::optional<std::size_t> nearestPoint(std::span<const QPointF> points, QPointF at);

    // A click at `at` (widget coordinates), as a press and release there report it.
    void tap(QPointF at);
    // Paints the map into `painter` over the rectangle (0, 0, width, height) of the widget.
    void paintMap(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fit();

    OnSelect onSelect_;
    std::vector<Node> nodes_;
    std::vector<QPointF> relative_;
    std::vector<Link> links_;
    std::vector<QPointF> points_;
    std::optional<QPointF> pressedAt_;
    // The links' layer, drawn again only when the points or the links' colour change.
    mutable Linienebene linien_;
    mutable QRgb linienFarbe_ = 0;
};

}  // namespace pelmora
