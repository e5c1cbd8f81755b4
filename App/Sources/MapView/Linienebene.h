// Linienebene: the lines of a map view drawn into an image kept between paints and laid over
// the map in one step. Qt's raster engine blends a translucent antialiased line pixel by pixel at
// several times the cost of an opaque one, and a map has hundreds to thousands of lines; in the
// layer each line is written with its colour as it is (no blending with what lies below), and
// the layer is blended over the map once. Where lines cross, the later one covers the earlier
// instead of darkening it. The view says when what its lines look like has changed
// (`verwerfen`); a new size or pixel ratio of the target redraws the layer by itself.
//
// Thousands of antialiased dashed lines take a single thread longer than a frame; `zeichneGeteilt`
// draws the layer in horizontal bands on several threads at once and waits for them; the pixels
// are those one thread would draw.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;

namespace pelmora {

class Linienebene {
public:
    // The next paint draws the lines anew.
    void verwerfen() noexcept { gueltig_ = false; }
    bool gueltig() const noexcept { return gueltig_; }

    // Lays the layer over `painter` at (0, 0), at `deckkraft`. When stale, or when `groesse`
    // (logical) or the painter's pixel ratio differ from the layer's, the layer is cleared first
    // and `linien` draws into it with antialiasing and the source composition: each line's
    // pixels take its colour, alpha included.
    void zeichne(QPainter& painter, QSizeF groesse, double deckkraft, const std::function<void(QPainter&)>& linien);

    // As zeichne, when the layer is redrawn: `entwurf` runs first on the calling thread (it reads
    // the view) and returns the drawing, which then runs once per band, on `baender` threads at
    // once (the calling thread one of them), with the band's rect; it must draw every line that
    // reaches the band (it may skip the others) and only read what it captured.
    // The layer lies at `lage` (logical): a layer larger than the view, drawn with a margin
    // around it, can be laid at another place while the view is dragged, without drawing anew.
    using Zeichnung = std::function<void(QPainter&, const QRectF& band)>;
    void zeichneGeteilt(QPainter& painter, QSizeF groesse, double deckkraft, const std::function<Zeichnung()>& entwurf,
                        int baender, QPointF lage = {});

    // True when a line of pen width `breite` cannot touch `band`: the drawing may skip it.
    static bool ausserhalb(const QRectF& band, const QLineF& linie, double breite);
    // `linie` dashed, `an` on and `aus` off from its start (in logical units), drawn with the
    // painter's solid pen; only the dashes that can touch `band`.
    static void zeichneGestrichelt(QPainter& ebene, const QRectF& band, const QLineF& linie, double breite, double an,
                                   double aus);

private:
    // Makes the image fit the target; true when the layer must be drawn.
    bool vorbereiten(QPainter& painter, QSizeF groesse);
    void auflegen(QPainter& painter, double deckkraft, QPointF lage = {}) const;

    QImage bild_;
    bool gueltig_ = false;
};

}  // namespace pelmora
