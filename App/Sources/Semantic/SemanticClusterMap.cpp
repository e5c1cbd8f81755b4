#include <Semantic/SemanticClusterMap.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include <Common/ToneColor.h>
#include <MapView/Kartenausschnitt.h>
#include <MapView/Linienebene.h>

namespace pelmora {

SemanticClusterMap::SemanticClusterMap(OnSelect onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("SemanticClusterMap"));
    setCursor(Qt::PointingHandCursor);
}

void SemanticClusterMap::setData(std::vector<Node> nodes, std::vector<QPointF> relative, std::vector<Link> links) {
    nodes_ = std::move(nodes);
    relative_ = std::move(relative);
    links_ = std::move(links);
    fit();
    update();
}

double SemanticClusterMap::clusterHue(std::int64_t k) {
    return std::fmod(static_cast<double>(k) * 0.618033988749895, 1.0);
}

QColor SemanticClusterMap::clusterColor(std::int64_t k) {
    double hue = clusterHue(k);
    if (hue < 0) hue += 1;  // QColor takes hues in 0…1; a negative number has no cluster anyway
    return QColor::fromHsvF(static_cast<float>(hue), 0.5F, 0.82F);
}

std::optional<std::size_t> SemanticClusterMap::nearestPoint(std::span<const QPointF> points, QPointF at) {
    double best = tapRadius;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double distance = std::hypot(points[i].x() - at.x(), points[i].y() - at.y());
        if (distance < best) {
            best = distance;
            chosen = i;
        }
    }
    return chosen;
}

void SemanticClusterMap::fit() {
    points_ = Kartenausschnitt::eingepasst(relative_, QRectF(0, 0, width(), height()), rand);
    linien_.verwerfen();
}

void SemanticClusterMap::tap(QPointF at) {
    const std::optional<std::size_t> chosen = nearestPoint(points_, at);
    if (chosen && *chosen < nodes_.size() && onSelect_) onSelect_(nodes_[*chosen].id);
}

void SemanticClusterMap::paintMap(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const auto valid = [this](std::int64_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < points_.size();
    };

    // Links first, all in one faint colour: their weight is not drawn. They are drawn opaque
    // into the map's line layer, laid over the map at the links' opacity; where links cross they
    // do not darken each other, at 0.16 barely visible. The layer is kept until the points or
    // the colour change.
    QColor opaque = toneColor(Tone::secondary, palette());
    const double alpha = opaque.alphaF();
    opaque.setAlphaF(1.0F);
    if (linienFarbe_ != opaque.rgba()) {
        linienFarbe_ = opaque.rgba();
        linien_.verwerfen();
    }
    if (!links_.empty()) {
        linien_.zeichne(painter, QSizeF(width(), height()), linkOpacity * alpha, [&](QPainter& layer) {
            std::vector<QLineF> lines;
            lines.reserve(links_.size());
            for (const Link& link : links_) {
                if (!valid(link.a) || !valid(link.b)) continue;
                lines.emplace_back(points_[static_cast<std::size_t>(link.a)], points_[static_cast<std::size_t>(link.b)]);
            }
            layer.setPen(QPen(opaque, 1));
            layer.drawLines(lines.data(), static_cast<int>(lines.size()));
        });
    }

    // Then the nodes, later over earlier. Members of a cluster follow each other, so the colour
    // is worked out once per run of one cluster.
    painter.setPen(Qt::NoPen);
    const std::size_t drawn = std::min(nodes_.size(), points_.size());
    std::optional<std::int64_t> brushCluster;
    for (std::size_t i = 0; i < drawn; ++i) {
        const Node& node = nodes_[i];
        if (brushCluster != node.cluster) {
            QColor fill = clusterColor(node.cluster);
            fill.setAlphaF(static_cast<float>(nodeOpacity));
            painter.setBrush(fill);
            brushCluster = node.cluster;
        }
        const double radius = node.isRepresentative ? representativeRadius : memberRadius;
        painter.drawEllipse(points_[i], radius, radius);
    }
}

void SemanticClusterMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMap(painter);
}

void SemanticClusterMap::resizeEvent(QResizeEvent*) { fit(); }

void SemanticClusterMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void SemanticClusterMap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    const QPointF pressed = *pressedAt_;
    pressedAt_.reset();
    // A press and release within the click threshold is a tap; anything further is a drag.
    if ((event->position() - pressed).manhattanLength() > QApplication::startDragDistance()) return;
    tap(event->position());
}

}  // namespace pelmora
