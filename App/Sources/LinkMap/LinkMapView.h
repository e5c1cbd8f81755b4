// LinkMapView: a link map drawn as an interactive map. Every node is a filled circle whose
// area grows with its measure (incoming links of a page, URLs of a section) and whose colour
// tells its indexable share; every connection a line whose width and strength grow with its
// links, dashed where they run one way only; labels for as many nodes as fit without
// overlapping. Zoom 1× to 8× (pinch or the overlay's buttons), pan by dragging, a click on a
// node highlights its connections, a second click selects it (onSelect).
//
// The layout comes in the unit square (LinkMapCache::relative) and is fitted into the view less
// a 46-pt margin by Kartenausschnitt, then zoomed about the view's centre and moved by the
// offset. Nothing is drawn while the fitted points do not match the nodes (a view too small,
// a layout of another length). The pure helpers are public: the user-interface check and the
// tests compute what the view shows from them.
//
// GUI thread only. Highlight, zoom and offset stay when the view gets a new map.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <TesselStore/LinkMap.h>

#include <Common/Tone.h>
#include <MapView/Linienebene.h>

class QLabel;
class QPainter;
class QToolButton;

namespace pelmora {

class LinkMapView : public QWidget {
    Q_OBJECT

public:
    using LinkMap = tessel::store::LinkMap;
    using OnSelect = std::function<void(const LinkMap::Node&)>;

    // Margin kept free on every side of the view; the zoom range and the buttons' factor.
    static constexpr double rand = 46;
    static constexpr double kleinsterZoom = 1;
    static constexpr double groessterZoom = 8;
    static constexpr double zoomSchritt = 1.5;
    // A drag starts after this distance; a pinch after this change of scale.
    static constexpr double ziehSchwelle = 3;
    static constexpr double pinchSchwelle = 0.01;
    // The short text of a label.
    static constexpr int laengsterText = 28;

    // One placed label: the node, its short text and the rectangle its width was estimated for.
    struct Beschriftung {
        std::size_t knoten = 0;
        QString text;
        QRectF rahmen;
        friend bool operator==(const Beschriftung&, const Beschriftung&) = default;
    };

    explicit LinkMapView(LinkMap map = {}, std::vector<QPointF> relative = {}, OnSelect onSelect = {},
                         QWidget* parent = nullptr);

    // A new map and layout; highlight, zoom and offset stay.
    void setMap(LinkMap map, std::vector<QPointF> relative);
    void setOnSelect(OnSelect onSelect) { onSelect_ = std::move(onSelect); }
    const LinkMap& map() const noexcept { return map_; }

    // View state.
    std::optional<std::int64_t> hervorgehoben() const noexcept { return hervorgehoben_; }
    double zoom() const noexcept { return zoom_; }
    QPointF versatz() const noexcept { return versatz_; }
    // How often the edge layer has been drawn; painting again for an unchanged look, or while a
    // drag stays within the layer's margin, draws nothing anew.
    std::int64_t kantenZeichnungen() const noexcept { return kantenZeichnungen_; }
    // Zoom limited to [1, 8], then the offset kept in bounds for it.
    void setzeZoom(double zoom);

    // What the view shows for its current size and state.
    std::vector<QPointF> bildpunkte() const;
    std::vector<double> radien() const;
    std::vector<Beschriftung> beschriftungen() const;
    // The node under `point` (the topmost, that is the last drawn), if any.
    std::optional<std::size_t> knotenBei(const QPointF& point) const;

    // The overlay's controls, for tests.
    QWidget* bedienung() const noexcept { return bedienung_; }
    QLabel* zoomAnzeige() const noexcept { return zoomAnzeige_; }
    QToolButton* ganzeKarteKnopf() const noexcept { return ganzeKarte_; }
    QToolButton* verkleinernKnopf() const noexcept { return verkleinern_; }
    QToolButton* vergroessernKnopf() const noexcept { return vergroessern_; }

    // ---- the pure rules of the drawing ----

    // The fitted layout zoomed by `zoom` about the centre of `bounds` and moved by `offset`;
    // empty when the area inside the margin is 1 pt or less wide or high.
    static std::vector<QPointF> punkte(std::span<const QPointF> relative, const QRectF& bounds, double zoom,
                                       QPointF offset);
    // `offset` limited so that some of the map stays in view at `zoom`: each component within
    // ±(max(0, (S − side) / 2) + 46), S the zoomed side of the map's square; (0, 0) when the
    // area inside the margin is not wider and taller than 1 pt.
    static QPointF begrenzt(QPointF offset, double zoom, const QRectF& bounds);
    // The median of every point's distance to its nearest neighbour (the element at count / 2);
    // 1 below two points.
    static double medianNachbarabstand(std::span<const QPointF> points);
    // The largest node radius: 40 % of the typical neighbour gap on screen, in [2.5, 26].
    static double groessterRadius(const QSizeF& size, double nachbarabstand, double zoom);
    // A node's radius: its area above the smallest circle grows with its measure.
    static double knotenRadius(double groessterRadius, double measure, double groesstesGewicht);
    // A node's measure: incoming links of a page (at least 1), URLs of a section.
    static double mass(const LinkMap::Node& node, const LinkMap::Grouping& grouping);
    // An edge's relative strength: log₂(w + 1) over log₂(max(2, heaviest) + 1).
    static double kantenStaerke(std::int64_t weight, std::int64_t heaviest);
    static Tone knotenTon(const LinkMap::Node& node) { return indexableShareTone(node.indexableRatio()); }
    // The label's text: a page's last path component, a section's path, cut above 28
    // characters to 27 and "…".
    static QString kurz(const std::string& label, const LinkMap::Grouping& grouping);
    // The tooltip of a node.
    static QString hilfe(const LinkMap::Node& node, const LinkMap::Grouping& grouping, bool istHervorgehoben);
    // "7,6×": one decimal, German like every figure.
    static QString zoomText(double zoom);
    // Greedy label placement: by descending measure (node order among equals), the highlighted
    // node first; a label whose rectangle meets a placed one is left out.
    static std::vector<Beschriftung> beschriftete(const std::vector<QString>& texte, std::span<const double> masse,
                                                  std::span<const QPointF> punkte, std::span<const double> radien,
                                                  std::optional<std::size_t> hervorgehoben);

signals:
    void zoomChanged(double zoom);
    void hervorgehobenChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double wirksamerZoom() const noexcept;
    QPointF sichtbarerVersatz() const noexcept { return versatz_ + laufenderVersatz_; }
    void klick(const QPointF& point);
    // The connections as the edge layer draws them, in order: dimmed ones first, so that a
    // dimmed line never covers a highlighted one where they cross. Read on the GUI thread; the
    // layer draws them on several threads.
    std::vector<Linienebene::Strich> kantenStriche(std::span<const QPointF> punkte, double zoom) const;
    void zeichneKnoten(QPainter& painter, std::span<const QPointF> punkte, std::span<const double> radien) const;
    void zeichneBeschriftungen(QPainter& painter, const std::vector<Beschriftung>& beschriftungen,
                               std::span<const QPointF> punkte, std::span<const double> radien) const;
    bool pinch(QEvent* event);
    void beendePinch(bool uebernehmen);
    void bedienungAktualisieren();

    LinkMap map_;
    std::vector<QPointF> relative_;
    OnSelect onSelect_;
    // Derived from the map and layout.
    std::vector<LinkMap::UndirectedEdge> linien_;
    std::vector<double> masse_;
    double groesstesGewicht_ = 1;
    double nachbarabstand_ = 1;
    // Counts the maps set, so that the edge layer knows a new map from the one it shows.
    std::uint64_t kartenStand_ = 0;

    // Everything but the size and the offset that decides what the edge layer shows; the layer
    // is redrawn when it differs from the state it was drawn for.
    struct KantenStand {
        std::uint64_t karte = 0;
        double zoom = 1;
        std::optional<std::int64_t> hervorgehoben;
        QRgb farbe = 0;
        friend bool operator==(const KantenStand&, const KantenStand&) = default;
    };
    std::optional<KantenStand> kantenStand_;
    // The offset the layer was drawn for and the margin it was drawn with around the view (only
    // during a drag): at another offset by whole points within the margin it is laid shifted.
    QPointF kantenVersatz_;
    double kantenRand_ = 0;
    std::int64_t kantenZeichnungen_ = 0;
    Linienebene kanten_;

    std::optional<std::int64_t> hervorgehoben_;
    double zoom_ = 1;
    QPointF versatz_;
    double laufenderZoom_ = 1;
    QPointF laufenderVersatz_;
    // A press in progress and whether it has become a drag.
    std::optional<QPointF> druckPunkt_;
    bool ziehend_ = false;
    // A pinch in progress: its magnification so far, and whether it has passed the threshold.
    double pinchFaktor_ = 1;
    bool pinchErkannt_ = false;

    QWidget* bedienung_ = nullptr;
    QLabel* zoomAnzeige_ = nullptr;
    QToolButton* ganzeKarte_ = nullptr;
    QToolButton* verkleinern_ = nullptr;
    QToolButton* vergroessern_ = nullptr;
};

}  // namespace pelmora
