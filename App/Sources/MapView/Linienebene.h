// Linienebene: the lines of a map view drawn into an image kept between paints and laid over
// the map in one step. Qt's raster engine blends a translucent antialiased line pixel by pixel at
// several times the cost of an opaque one, and a map has hundreds to thousands of lines; in the
// layer each line is written with its colour as it is (no blending with what lies below), and
// the layer is blended over the map once. Where lines cross, the later one covers the earlier
// instead of darkening it. The view says when what its lines look like has changed
// (`verwerfen`); a new size or pixel ratio of the target redraws the layer by itself.
//
// GUI thread only.
#pragma once

#include <QImage>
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

private:
    QImage bild_;
    bool gueltig_ = false;
};

}  // namespace pelmora
