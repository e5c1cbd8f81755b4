// Linienebene: the lines of a map view drawn into an image kept between paints and laid over
// the map in one step. Qt's raster engine blends a translucent antialiased line pixel by pixel at
// several times the cost of an opaque one, and a map has hundreds to thousands of lines; in the
// layer each line is written with its colour as it is (no blending with what lies below), and
// the layer is blended over the map once. Where lines cross, the later one covers the earlier
// instead of darkening it. The view says when what its lines look like has changed
// (`verwerfen`); a new size or pixel ratio of the target redraws the layer by itself.
//
// Thousands of wide, antialiased, dashed lines take Qt's rasterizer longer than a frame, and it
// cannot split the work: where a device cuts a line changes its antialiasing. `zeichneStriche`
// rasterises such lines itself: each pixel's coverage depends only on the pixel and the line,
// so rows can be drawn on several threads at once, each row exactly as one thread draws it.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRgb>
#include <QSizeF>

#include <functional>
#include <vector>

class QPainter;

namespace pelmora {

class Linienebene {
public:
    // A line as zeichneStriche draws it, in logical units: square caps, `an` on and `aus` off
    // from p1 when `an` is above 0 (each dash with square caps too), else solid. A pixel takes
    // the share of it the line covers, measured across and along the line.
    struct Strich {
        QLineF linie;
        double breite = 1;
        QRgb farbe = 0;  // premultiplied
        double an = 0;
        double aus = 0;
    };

    // The next paint draws the lines anew.
    void verwerfen() noexcept { gueltig_ = false; }
    bool gueltig() const noexcept { return gueltig_; }

    // Lays the layer over `painter` at (0, 0), at `deckkraft`. When stale, or when `groesse`
    // (logical) or the painter's pixel ratio differ from the layer's, the layer is cleared first
    // and `linien` draws into it with antialiasing and the source composition: each line's
    // pixels take its colour, alpha included.
    void zeichne(QPainter& painter, QSizeF groesse, double deckkraft, const std::function<void(QPainter&)>& linien);

    // As zeichne, but when the layer is redrawn `entwurf` (run on the calling thread; it reads
    // the view) returns the lines, later over earlier, which are rasterised on `threads`
    // threads at once, the calling thread one of them; each pixel's colour is the line's,
    // alpha included, at its coverage over what lies below in the layer.
    // The layer lies at `lage` (logical): a layer larger than the view, drawn with a margin
    // around it, can be laid at another place while the view is dragged, without drawing anew.
    void zeichneStriche(QPainter& painter, QSizeF groesse, double deckkraft,
                        const std::function<std::vector<Strich>()>& entwurf, int threads, QPointF lage = {});

private:
    // Makes the image fit the target; true when the layer must be drawn.
    bool vorbereiten(QPainter& painter, QSizeF groesse);
    void auflegen(QPainter& painter, double deckkraft, QPointF lage = {}) const;

    QImage bild_;
    bool gueltig_ = false;
};

}  // namespace pelmora
