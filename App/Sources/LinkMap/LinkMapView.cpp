/*
 * Draws the link map as circles, connections and captions, and turns mouse and pinch input into
 * zoom, offset and a highlighted node. What depends on the map alone is derived once in setMap;
 * painting, tooltips and clicks compute points and radii anew from layout, widget size, zoom and
 * offset, so hit-testing matches the picture. Zoom and offset each have a settled part and a
 * running part, which a gesture changes and its end folds in or drops. The connections are kept in
 * a layer that is reused while its recorded state still fits.
 */
#include <LinkMap/LinkMapView.h>

#include <QGestureEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <Common/DisplayFormat.h>
#include <Common/NumberFormat.h>
#include <Common/RoundedPlate.h>
#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <MapView/Kartenausschnitt.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// Also the answer of the radius rules when the view is too small or the measures give no usable
// scale.
constexpr double kleinsterRadius = 2.5;
// Stops the circles from growing further once zooming in has made them this big.
constexpr double groessterRadiusGrenze = 26;
// The biggest circle's share of the typical gap between neighbours.
constexpr double radiusAnteil = 0.4;
// An estimated width per visible character, so that captions can be placed without font metrics.
// Ten characters reserve 10 * 5.6 + 8 = 64 points.
constexpr double zeichenBreite = 5.6;
constexpr double beschriftungsZugabe = 8;
constexpr double beschriftungsHoehe = 14;
constexpr double beschriftungsAbstand = 2;
constexpr double bedienungsAbstand = 6;
// Threads the connections are drawn on at once, the GUI thread one of them.
constexpr int kantenThreads = 4;
// The edge layer's margin around the view while it is dragged: a drag redraws the connections
// once per this many points instead of on every move.
constexpr double ziehRand = 120;

// The parent owns the button. Tab focus alone means that a click does not take the keyboard focus.
QToolButton* knopf(std::string_view symbol, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol, parent->style()));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Characters as the user sees them: a combining mark never ends up alone.
std::vector<qsizetype> graphemeGrenzen(const QString& text) {
    // Holds the end of each visible character as a UTF-16 offset, without the start at 0. An e
    // followed by a combining accent gives the single entry 2, so the size of the list is the
    // number of characters.
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) bounds.push_back(at);
    return bounds;
}

qsizetype zeichenzahl(const QString& text) { return static_cast<qsizetype>(graphemeGrenzen(text).size()); }

double abstand(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

// Builds the overlay by hand as a child above the drawing and then takes over the map. The
// overlay's widgets must exist before bedienungAktualisieren runs, because it uses them unchecked.
LinkMapView::LinkMapView(LinkMap map, std::vector<QPointF> relative, OnSelect onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("linkMapView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Makes Qt deliver pinches as gesture events; native gesture events come on their own, and
    // pinch handles both.
    grabGesture(Qt::PinchGesture);

    // ---- the overlay in the top trailing corner ----
    bedienung_ = new RoundedPlate(
        [](const QPalette& palette) {
            QColor fill = palette.color(QPalette::Window);
            fill.setAlphaF(0.65F);
            return fill;
        },
        6, this);
    bedienung_->setObjectName(QStringLiteral("linkMapBedienung"));
    auto* row = new QHBoxLayout(bedienung_);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(2);
    zoomAnzeige_ = chrome::plainLabel(QString(), Tone::secondary, bedienung_, "linkMapZoom");
    zoomAnzeige_->setFont(chrome::monospacedFont(chrome::TextStyle::caption2, font()));
    zoomAnzeige_->setContentsMargins(0, 0, 4, 0);
    ganzeKarte_ = knopf("arrow.up.left.and.arrow.down.right", "linkMapGanzeKarte", bedienung_);
    ganzeKarte_->setToolTip(QStringLiteral("Wieder die ganze Karte zeigen"));
    verkleinern_ = knopf("minus.magnifyingglass", "linkMapVerkleinern", bedienung_);
    vergroessern_ = knopf("plus.magnifyingglass", "linkMapVergroessern", bedienung_);
    for (QWidget* part : std::initializer_list<QWidget*>{zoomAnzeige_, ganzeKarte_, verkleinern_, vergroessern_})
        row->addWidget(part);
    // Clears the offset directly. Going through setzeZoom(1) would only limit it, and the map
    // could stay shifted.
    connect(ganzeKarte_, &QToolButton::clicked, this, [this] {
        zoom_ = 1;
        versatz_ = {};
        emit zoomChanged(zoom_);
        bedienungAktualisieren();
        update();
    });
    // Steps multiply, so one step in and one step out cancel out, apart from the limits that
    // setzeZoom applies.
    connect(verkleinern_, &QToolButton::clicked, this, [this] { setzeZoom(zoom_ / zoomSchritt); });
    connect(vergroessern_, &QToolButton::clicked, this, [this] { setzeZoom(zoom_ * zoomSchritt); });

    setMap(std::move(map), std::move(relative));
    bedienungAktualisieren();
}

// Takes over a map with its layout and derives what the paint code reads often. The median
// compares every pair of nodes, which is why it is computed here and not on each paint.
void LinkMapView::setMap(LinkMap map, std::vector<QPointF> relative) {
    map_ = std::move(map);
    relative_ = std::move(relative);
    // Ascending by summed weight: the heaviest connection is drawn last, on top.
    linien_ = map_.undirected();
    masse_.clear();
    for (const LinkMap::Node& node : map_.nodes) masse_.push_back(mass(node, map_.grouping));
    // An empty range has no maximum to dereference; 1 keeps the divisor in knotenRadius valid.
    groesstesGewicht_ = masse_.empty() ? 1 : *std::max_element(masse_.begin(), masse_.end());
    nachbarabstand_ = medianNachbarabstand(relative_);
    // Part of the state recorded for the edge layer: the next paint redraws the connections even
    // if zoom, highlight and colour are unchanged.
    ++kartenStand_;
    update();
}

void LinkMapView::setzeZoom(double zoom) {
    // Written so that NaN lands on the smallest zoom.
    zoom_ = zoom >= kleinsterZoom ? std::min(zoom, groessterZoom) : kleinsterZoom;
    // A smaller zoom allows less offset, so the old one is limited again, and only after zoom_ has
    // its new value.
    versatz_ = begrenzt(versatz_, zoom_, QRectF(rect()));
    emit zoomChanged(zoom_);
    bedienungAktualisieren();
    update();
}

// The settled zoom times the factor of a running pinch, which is 1 when none runs. The product is
// limited, so a pinch cannot show a zoom that its end would not accept.
double LinkMapView::wirksamerZoom() const noexcept {
    return std::clamp(zoom_ * laufenderZoom_, kleinsterZoom, groessterZoom);
}

std::vector<QPointF> LinkMapView::bildpunkte() const {
    return punkte(relative_, QRectF(rect()), wirksamerZoom(), sichtbarerVersatz());
}

// In node order. Painting, captions and knotenBei share these values, so a click counts exactly
// where a circle is drawn.
std::vector<double> LinkMapView::radien() const {
    const double groesster = groessterRadius(QSizeF(size()), nachbarabstand_, wirksamerZoom());
    std::vector<double> radii;
    radii.reserve(masse_.size());
    for (const double measure : masse_) radii.push_back(knotenRadius(groesster, measure, groesstesGewicht_));
    return radii;
}

std::vector<LinkMapView::Beschriftung> LinkMapView::beschriftungen() const {
    const std::vector<QPointF> points = bildpunkte();
    // Points and nodes are matched by index; with differing counts there are no captions rather
    // than reads past the end.
    if (points.size() != map_.nodes.size()) return {};
    std::vector<QString> texts;
    texts.reserve(map_.nodes.size());
    for (const LinkMap::Node& node : map_.nodes) texts.push_back(kurz(node.label, map_.grouping));
    std::optional<std::size_t> highlighted;
    // The highlight is a signed id, so a negative one is left out before the cast.
    if (hervorgehoben_ && *hervorgehoben_ >= 0) highlighted = static_cast<std::size_t>(*hervorgehoben_);
    return beschriftete(texts, masse_, points, radien(), highlighted);
}

// Searches from the last node to the first. Nodes are painted in ascending order, so where circles
// overlap the one on top is found.
std::optional<std::size_t> LinkMapView::knotenBei(const QPointF& point) const {
    const std::vector<QPointF> points = bildpunkte();
    if (points.size() != map_.nodes.size()) return std::nullopt;
    const std::vector<double> radii = radien();
    for (std::size_t i = points.size(); i-- > 0;) {
        if (abstand(points[i], point) <= radii[i]) return i;
    }
    return std::nullopt;
}

// ---- pure rules ----

std::vector<QPointF> LinkMapView::punkte(std::span<const QPointF> relative, const QRectF& bounds, double zoom,
                                         QPointF offset) {
    std::vector<QPointF> points = Kartenausschnitt::eingepasst(relative, bounds, rand);
    const QPointF centre = bounds.center();
    // Zooms about the centre of the view and shifts afterwards, so the offset is in screen points
    // and does not grow with the zoom. A point 100 right of the centre lands 210 right of it with
    // zoom 2 and an offset of 10.
    for (QPointF& p : points) p = centre + (p - centre) * zoom + offset;
    return points;
}

// Limits how far the map can be shifted: half of what sticks out of the view, plus the margin. A
// side of 1000 in a view of 600 by 400 allows 200 + rand horizontally and 300 + rand vertically; a
// map that fits allows just rand.
QPointF LinkMapView::begrenzt(QPointF offset, double zoom, const QRectF& bounds) {
    const QRectF inner = bounds.adjusted(rand, rand, -rand, -rand);
    // With no room inside the margins, the offset is dropped.
    if (!(inner.width() > 1 && inner.height() > 1)) return {};
    const double side = zoom * std::min(inner.width(), inner.height());
    const double limitX = std::max(0.0, (side - bounds.width()) / 2) + rand;
    const double limitY = std::max(0.0, (side - bounds.height()) / 2) + rand;
    // An offset that is no number becomes none.
    const auto limit = [](double v, double l) { return std::isnan(v) ? 0.0 : std::clamp(v, -l, l); };
    return {limit(offset.x(), limitX), limit(offset.y(), limitY)};
}

// The typical distance from a node to its nearest neighbour, in the unit of the points passed in.
// A median is hardly moved by a few outlying nodes, unlike a mean.
double LinkMapView::medianNachbarabstand(std::span<const QPointF> points) {
    // A lone node has no neighbour; 1 is the full side of the unit square and so leaves room for a
    // big circle.
    if (points.size() < 2) return 1;
    std::vector<double> nearest(points.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each pair is measured once and counts for both of its nodes.
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const double d = abstand(points[i], points[j]);
            nearest[i] = std::min(nearest[i], d);
            nearest[j] = std::min(nearest[j], d);
        }
    }
    // For an even count this is the upper of the two middle values: of 0.1, 0.2, 0.3 and 0.4 it
    // picks 0.3. Partial sorting is enough to put it in place.
    const auto middle = nearest.begin() + static_cast<std::ptrdiff_t>(nearest.size() / 2);
    std::nth_element(nearest.begin(), middle, nearest.end());
    return *middle;
}

// Scales the relative neighbour distance to the view. A span of 500 and a distance of 0.1 give 500
// * 0.1 * 0.4 = 20 at zoom 1; at zoom 2 the result of 40 is capped at 26.
double LinkMapView::groessterRadius(const QSizeF& size, double nachbarabstand, double zoom) {
    const double span = std::min(size.width(), size.height()) - 2 * rand;
    if (!(span > 0)) return kleinsterRadius;
    return std::clamp(span * nachbarabstand * zoom * radiusAnteil, kleinsterRadius, groessterRadiusGrenze);
}

// The root makes the area, not the radius, follow the measure. With a biggest radius of 20, a node
// with a quarter of the greatest measure gets 2.5 + 17.5 * 0.5 = 11.25.
double LinkMapView::knotenRadius(double groessterRadius, double measure, double groesstesGewicht) {
    // Also true for NaN, and it keeps the division below away from zero.
    if (!(groesstesGewicht >= 1)) return kleinsterRadius;
    return kleinsterRadius +
           std::max(groessterRadius - kleinsterRadius, 0.0) * std::sqrt(std::max(measure, 0.0) / groesstesGewicht);
}

// The measure behind radius and caption order: incoming links for single pages, the number of URLs
// for sections. A page without incoming links counts as 1.
double LinkMapView::mass(const LinkMap::Node& node, const LinkMap::Grouping& grouping) {
    if (grouping.isPages()) return static_cast<double>(std::max<std::int64_t>(node.incoming, 1));
    return static_cast<double>(node.urlCount);
}

double LinkMapView::kantenStaerke(std::int64_t weight, std::int64_t heaviest) {
    // The floor of 2 keeps thin maps thin: if every connection has weight 1, each gets 1 /
    // log2(3), about 0.63, and not full strength. With a heaviest weight of 7, a weight of 1 gives
    // 1/3 and a weight of 3 gives 2/3.
    const double scale = std::log2(static_cast<double>(std::max<std::int64_t>(2, heaviest)) + 1);
    return std::log2(static_cast<double>(weight) + 1) / scale;
}

QString LinkMapView::kurz(const std::string& label, const LinkMap::Grouping& grouping) {
    QString text = chrome::fromUTF8(label);
    if (grouping.isPages()) {
        // Empty parts are skipped, so a trailing slash does no harm: "blog/post/" becomes "post".
        // A label made of slashes alone has no parts and is kept whole.
        const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty()) text = parts.last();
    }
    const std::vector<qsizetype> bounds = graphemeGrenzen(text);
    if (static_cast<int>(bounds.size()) <= laengsterText) return text;
    // The entry at index i ends character i + 1, so laengsterText - 1 characters stay and the
    // ellipsis fills the last place. Cutting at such a bound keeps combined characters intact.
    return text.left(bounds[laengsterText - 2]) + QStringLiteral("…");
}

// Builds the tooltip as lines of plain text. The last line announces what klick does next with
// this node, so the two must change together.
QString LinkMapView::hilfe(const LinkMap::Node& node, const LinkMap::Grouping& grouping, bool istHervorgehoben) {
    QStringList lines{chrome::fromUTF8(node.label)};
    if (grouping.isPages()) {
        lines << displayCount(node.incoming) + QStringLiteral(" eingehende, ") + displayCount(node.outgoing) +
                     QStringLiteral(" ausgehende Links");
    } else {
        // Truncated towards zero; a share that is no number reads 0.
        const double percent = std::trunc(node.indexableRatio() * 100);
        // Checked before the cast, since converting NaN or infinity to an integer is undefined. A
        // ratio of 0.999 reads 99, so 100 is shown only for a full share.
        const auto share = std::isfinite(percent) ? static_cast<std::int64_t>(percent) : 0;
        lines << displayURLCount(node.urlCount) + QStringLiteral(", ") + QString::number(share) +
                     QStringLiteral(" % indexierbar");
        lines << displayCount(node.incoming) + QStringLiteral(" Links von aussen, ") + displayCount(node.outgoing) +
                     QStringLiteral(" nach aussen, ") + displayCount(node.internalLinks) + QStringLiteral(" im Bereich");
    }
    lines << (istHervorgehoben ? QStringLiteral("Nochmal klicken: im Grid zeigen")
                               : QStringLiteral("Klicken: Verbindungen hervorheben"));
    return lines.join(QLatin1Char('\n'));
}

QString LinkMapView::zoomText(double zoom) { return displayDecimal(zoom, 1) + QStringLiteral("×"); }

// Places captions greedily: the highlighted node first, then by falling measure, and a caption
// that would cover one already placed is left out. The frames are estimates used for this choice.
std::vector<LinkMapView::Beschriftung> LinkMapView::beschriftete(const std::vector<QString>& texte,
                                                                 std::span<const double> masse,
                                                                 std::span<const QPointF> punkte,
                                                                 std::span<const double> radien,
                                                                 std::optional<std::size_t> hervorgehoben) {
    // The shortest input sets the count, so no index below can run past one of the others.
    const std::size_t n = std::min({texte.size(), masse.size(), punkte.size(), radien.size()});
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so nodes of equal measure keep their map order and the same captions win on each
    // paint.
    std::stable_sort(order.begin(), order.end(), [&masse](std::size_t a, std::size_t b) { return masse[a] > masse[b]; });
    if (hervorgehoben && *hervorgehoben < n) {
        const auto at = std::find(order.begin(), order.end(), *hervorgehoben);
        // Moves the highlighted node to the front and shifts those before it back by one: 4, 1, 3
        // with 3 highlighted becomes 3, 4, 1. The first in order meets no placed caption and is
        // sure to get its own.
        std::rotate(order.begin(), at, at + 1);
    }
    std::vector<Beschriftung> placed;
    for (const std::size_t i : order) {
        const double width = static_cast<double>(zeichenzahl(texte[i])) * zeichenBreite + beschriftungsZugabe;
        const QRectF frame(punkte[i].x() - width / 2, punkte[i].y() + radien[i] + beschriftungsAbstand, width,
                           beschriftungsHoehe);
        const bool overlaps = std::any_of(placed.begin(), placed.end(),
                                          [&frame](const Beschriftung& label) { return label.rahmen.intersects(frame); });
        if (!overlaps) placed.push_back({i, texte[i], frame});
    }
    return placed;
}

// ---- drawing ----

void LinkMapView::paintEvent(QPaintEvent*) {
    const std::vector<QPointF> points = bildpunkte();
    // The node painting reads map and points by one index, so nothing is drawn while their counts
    // differ.
    if (points.empty() || points.size() != map_.nodes.size()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const std::vector<double> radii = radien();
    const double zoom = wirksamerZoom();
    if (!linien_.empty()) {
        // Painting again for another reason (a tooltip, the overlay, an exposed window) reuses
        // the connections as they were drawn; so does a drag while the layer's margin covers the
        // view.
        const QPointF versatz = sichtbarerVersatz();
        // Everything besides offset and size that changes the look of the connections. The offset
        // is compared on its own below, because the layer can be shifted.
        const KantenStand stand{kartenStand_, zoom, hervorgehoben_, toneColor(Tone::secondary, palette()).rgba()};
        // How far the view has moved since the layer was drawn. Only a shift by whole points
        // within the margin reuses it: with a margin of 120, (30, -12) does, while (121, 0) and
        // (0.5, 0) cause a new drawing.
        const QPointF verschoben = versatz - kantenVersatz_;
        const bool deckt = kantenStand_ == stand && std::abs(verschoben.x()) <= kantenRand_ &&
                           std::abs(verschoben.y()) <= kantenRand_ && verschoben.x() == std::round(verschoben.x()) &&
                           verschoben.y() == std::round(verschoben.y());
        if (!deckt) {
            // The old layer is discarded together with its record. The state, offset and margin
            // set here describe the one drawn next and are what later paints compare with.
            kanten_.verwerfen();
            kantenStand_ = stand;
            kantenVersatz_ = versatz;
            // Without a drag the layer needs no spare area, so it is just as big as the view.
            kantenRand_ = ziehend_ ? ziehRand : 0;
        }
        const double rand = kantenRand_;
        kanten_.zeichneStriche(
            painter, QSizeF(size()) + QSizeF(2 * rand, 2 * rand), 1.0,
            [&] {
                ++kantenZeichnungen_;
                // The layer begins rand points left of and above the view. The points are shifted
                // in by that much here, and the position passed at the end of the call takes it
                // off again.
                std::vector<QPointF> imRand(points);
                for (QPointF& point : imRand) point += QPointF(rand, rand);
                return kantenStriche(imRand, zoom);
            },
            kantenThreads, versatz - kantenVersatz_ - QPointF(rand, rand));
    }
    // Nodes cover the ends of the connections, and captions come last so that no circle hides
    // them.
    zeichneKnoten(painter, points, radii);
    zeichneBeschriftungen(painter, beschriftungen(), points, radii);
}

// Turns the connections into strokes in drawing order. With a highlight, the faded ones come first
// and those at the highlighted node on top; without one, every connection counts as active and a
// single pass is enough.
std::vector<Linienebene::Strich> LinkMapView::kantenStriche(std::span<const QPointF> points, double zoom) const {
    std::vector<Linienebene::Strich> striche;
    if (linien_.empty()) return striche;
    striche.reserve(linien_.size());
    // Relies on the ascending order of linien_; the emptiness check above makes back() valid.
    const std::int64_t heaviest = linien_.back().weight;
    const QColor secondary = toneColor(Tone::secondary, palette());
    const auto count = static_cast<std::int64_t>(points.size());
    const auto draw = [&](bool activePass) {
        for (const LinkMap::UndirectedEdge& edge : linien_) {
            // Checked as signed numbers before the casts to an index; a connection that names no
            // point is skipped.
            if (edge.a < 0 || edge.b < 0 || edge.a >= count || edge.b >= count) continue;
            const bool active = !hervorgehoben_ || *hervorgehoben_ == edge.a || *hervorgehoben_ == edge.b;
            if (active != activePass) continue;
            const double strength = kantenStaerke(edge.weight, heaviest);
            QColor colour = secondary;
            // Opacity relative to the tone's own: the heaviest connection gets 0.5 + 0.18 = 0.68,
            // one of strength 1/3 about 0.35, and one away from the highlight 0.06.
            colour.setAlphaF(static_cast<float>(secondary.alphaF() * (active ? strength * 0.5 + 0.18 : 0.06)));
            Linienebene::Strich strich;
            strich.linie = QLineF(points[static_cast<std::size_t>(edge.a)], points[static_cast<std::size_t>(edge.b)]);
            // From 0.6 up to 4 points at zoom 1. The root lets lines grow more slowly than
            // distances: at zoom 4 they are twice as wide.
            strich.breite = (strength * 3.4 + 0.6) * std::sqrt(zoom);
            strich.farbe = qPremultiply(colour.rgba());
            // A one-way connection is dashed, 5 pt on and 3 pt off.
            if (!edge.mutual) {
                strich.an = 5;
                strich.aus = 3;
            }
            striche.push_back(strich);
        }
    };
    if (hervorgehoben_) draw(false);
    draw(true);
    return striche;
}

// Paints each node as a filled circle and a border in the window colour, which keeps overlapping
// circles apart. Nodes other than a highlighted one are dimmed, but the border stays opaque.
void LinkMapView::zeichneKnoten(QPainter& painter, std::span<const QPointF> points,
                                std::span<const double> radii) const {
    const QColor background = palette().color(QPalette::Window);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool bright = !hervorgehoben_ || *hervorgehoben_ == static_cast<std::int64_t>(i);
        painter.setOpacity(bright ? 0.85 : 0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneColor(knotenTon(map_.nodes[i]), palette()));
        painter.drawEllipse(points[i], radii[i], radii[i]);
        // The 1-pt border lies inside the circle.
        painter.setOpacity(1);
        painter.setPen(QPen(background, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 reaches half a point to each side of its path, so a path at radius -
        // 0.5 ends at the radius. The floor stops a tiny circle from getting a negative radius.
        const double inner = std::max(radii[i] - 0.5, 0.0);
        painter.drawEllipse(points[i], inner, inner);
    }
}

// Draws the captions chosen by beschriftete. The plate is sized with real font metrics, so it can
// differ in width from the estimated frame.
void LinkMapView::zeichneBeschriftungen(QPainter& painter, const std::vector<Beschriftung>& labels,
                                        std::span<const QPointF> points, std::span<const double> radii) const {
    const QFont small = chrome::styledFont(chrome::TextStyle::caption2, font());
    const QFontMetricsF metrics(small);
    painter.setFont(small);
    QColor plate = palette().color(QPalette::Window);
    plate.setAlphaF(0.7F);
    const QColor ink = toneColor(Tone::primary, palette());
    for (const Beschriftung& label : labels) {
        // The 9 is the gap of 2 plus half the caption height of 14, so the plate is centred on the
        // frame used for placement.
        const QPointF centre(points[label.knoten].x(), points[label.knoten].y() + radii[label.knoten] + 9);
        const QSizeF size(metrics.horizontalAdvance(label.text) + 6, metrics.height());
        const QRectF bubble(centre - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(bubble, 2, 2);
        painter.setPen(ink);
        painter.drawText(bubble, Qt::AlignCenter | Qt::TextSingleLine, label.text);
    }
}

// ---- interaction ----

void LinkMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is placed by hand and not by a layout, so it has to be moved back to its corner
    // after each change of size.
    bedienungAktualisieren();
}

void LinkMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Remembering the start also marks the press as ours: moves and releases without it go to the
    // base class. Whether it becomes a click or a drag is decided later.
    druckPunkt_ = event->position();
    ziehend_ = false;
}

void LinkMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!druckPunkt_) return QWidget::mouseMoveEvent(event);
    const QPointF translation = event->position() - *druckPunkt_;
    // Small jitter stays a click. Once the threshold is reached the drag holds, even if the
    // pointer returns to its start, so the release does not count as a click.
    if (!ziehend_ && std::hypot(translation.x(), translation.y()) >= ziehSchwelle) ziehend_ = true;
    if (ziehend_) {
        // Measured from the press and not from the last move, so nothing adds up and no distance
        // is lost at the threshold.
        laufenderVersatz_ = translation;
        update();
    }
}

void LinkMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (!druckPunkt_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPointF translation = event->position() - *druckPunkt_;
    druckPunkt_.reset();
    if (ziehend_) {
        ziehend_ = false;
        // The running offset is cleared before the same distance goes into the settled one;
        // otherwise it would count twice.
        laufenderVersatz_ = {};
        versatz_ = begrenzt(versatz_ + translation, zoom_, QRectF(rect()));
        update();
        return;
    }
    klick(event->position());
}

// A click on empty ground clears the highlight, on another node moves it there, and on the
// highlighted node hands that node to the callback.
void LinkMapView::klick(const QPointF& point) {
    const std::optional<std::size_t> node = knotenBei(point);
    if (!node) {
        if (hervorgehoben_) {
            hervorgehoben_.reset();
            emit hervorgehobenChanged();
        }
    } else if (hervorgehoben_ == static_cast<std::int64_t>(*node)) {
        // The callback may lead to the grid and so close the pane that holds this view: it gets
        // its own copies, and nothing of this view is touched once it has run.
        const OnSelect select = onSelect_;
        const LinkMap::Node chosen = map_.nodes[*node];
        if (select) select(chosen);
        return;
    } else {
        hervorgehoben_ = static_cast<std::int64_t>(*node);
        emit hervorgehobenChanged();
    }
    update();
}

bool LinkMapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<std::size_t> node = knotenBei(help->pos())) {
            // Decides the tooltip's last line by the same comparison that klick uses.
            const bool highlighted = hervorgehoben_ == static_cast<std::int64_t>(*node);
            QToolTip::showText(help->globalPos(),
                               chrome::plainToolTip(hilfe(map_.nodes[*node], map_.grouping, highlighted)), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    // Gestures are tried after tooltips; what pinch does not take goes to the base class.
    if (pinch(event)) return true;
    return QWidget::event(event);
}

// Handles two sources of pinches. Native events carry changes that are multiplied up, Qt's own
// gesture carries the total since its start; both feed follow with a total factor. Returns false
// for events it does not handle.
bool LinkMapView::pinch(QEvent* event) {
    const auto follow = [this](double factor) {
        pinchFaktor_ = factor;
        // Below the threshold the picture stays still. Once past it the pinch remains recognised,
        // even if the factor comes back to 1.
        if (!pinchErkannt_ && std::abs(pinchFaktor_ - 1) >= pinchSchwelle) pinchErkannt_ = true;
        if (pinchErkannt_) {
            laufenderZoom_ = pinchFaktor_;
            update();
        }
    };
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Drops what an earlier pinch without an end may have left, so the factor starts at 1.
            // Two changes of 0.1 then give 1.1 * 1.1 = 1.21.
            beendePinch(false);
            return true;
        case Qt::ZoomNativeGesture:
            // The value is the change since the last event, added to 1.
            follow(pinchFaktor_ * (1 + gesture->value()));
            return true;
        case Qt::EndNativeGesture:
            beendePinch(true);
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* pinchGesture = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
        if (pinchGesture == nullptr) return false;
        // Already a total, so it replaces the factor and is not multiplied in.
        follow(pinchGesture->totalScaleFactor());
        // The state is looked at after follow, so the last factor is part of what gets settled.
        if (pinchGesture->state() == Qt::GestureFinished) beendePinch(true);
        if (pinchGesture->state() == Qt::GestureCanceled) beendePinch(false);
        gestures->accept(pinchGesture);
        return true;
    }
    return false;
}

// Ends a pinch. The factor becomes part of the settled zoom only if it is wanted and the threshold
// was passed; otherwise the picture falls back to the zoom before it.
void LinkMapView::beendePinch(bool uebernehmen) {
    const bool commit = uebernehmen && pinchErkannt_;
    // Saved before the reset. The running values must be back at 1 when setzeZoom emits its
    // signal, or a receiver asking for the effective zoom would get the factor twice.
    const double factor = pinchFaktor_;
    laufenderZoom_ = 1;
    pinchFaktor_ = 1;
    pinchErkannt_ = false;
    if (commit) {
        setzeZoom(zoom_ * factor);
    } else {
        update();
    }
}

// Brings the overlay in line with the settled zoom, so it does not change during a pinch. It has
// to run after each change of zoom_ or of the widget's size.
void LinkMapView::bedienungAktualisieren() {
    const bool zoomed = zoom_ > 1;
    zoomAnzeige_->setText(zoomText(zoom_));
    zoomAnzeige_->setVisible(zoomed);
    ganzeKarte_->setVisible(zoomed);
    verkleinern_->setEnabled(zoomed);
    vergroessern_->setEnabled(zoom_ < groessterZoom);
    // Hiding or showing parts and a new text change the width, so the size is settled before the
    // right-aligned position is computed from it.
    bedienung_->adjustSize();
    bedienung_->move(width() - bedienung_->width() - static_cast<int>(bedienungsAbstand),
                     static_cast<int>(bedienungsAbstand));
    bedienung_->raise();
}

}  // namespace pelmora
