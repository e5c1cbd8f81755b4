#include <MapView/Linienebene.h>

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmora {

namespace {

// The painter every line is drawn with: antialiased, each line's pixels taking its colour.
void beginne(QPainter& ebene) {
    ebene.setRenderHint(QPainter::Antialiasing);
    ebene.setCompositionMode(QPainter::CompositionMode_Source);
}

}  // namespace

bool Linienebene::vorbereiten(QPainter& painter, QSizeF groesse) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (groesse * ratio).toSize();
    if (pixels.isEmpty()) return false;
    if (bild_.size() != pixels || bild_.devicePixelRatioF() != ratio) {
        bild_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        bild_.setDevicePixelRatio(ratio);
        gueltig_ = false;
    }
    return true;
}

void Linienebene::auflegen(QPainter& painter, double deckkraft, QPointF lage) const {
    painter.save();
    painter.setOpacity(painter.opacity() * deckkraft);
    painter.drawImage(lage, bild_);
    painter.restore();
}

bool Linienebene::ausserhalb(const QRectF& band, const QLineF& linie, double breite) {
    // Square caps and antialiasing reach less than a pen width and a pixel past the ends.
    const double rand = breite + 2;
    const double oben = std::min(linie.y1(), linie.y2());
    const double unten = std::max(linie.y1(), linie.y2());
    return unten + rand < band.top() || oben - rand > band.bottom();
}

void Linienebene::zeichneGestrichelt(QPainter& ebene, const QRectF& band, const QLineF& linie, double breite, double an,
                                     double aus) {
    const double laenge = linie.length();
    if (laenge <= 0 || an <= 0 || aus < 0) {
        ebene.drawLine(linie);
        return;
    }
    const QPointF richtung = (linie.p2() - linie.p1()) / laenge;
    std::vector<QLineF> striche;
    striche.reserve(static_cast<std::size_t>(std::min(laenge / (an + aus) + 1, 4096.0)));
    for (double von = 0; von < laenge; von += an + aus) {
        const QLineF strich(linie.p1() + richtung * von, linie.p1() + richtung * std::min(von + an, laenge));
        if (!ausserhalb(band, strich, breite)) striche.push_back(strich);
    }
    if (!striche.empty()) ebene.drawLines(striche.data(), static_cast<int>(striche.size()));
}

void Linienebene::zeichne(QPainter& painter, QSizeF groesse, double deckkraft,
                          const std::function<void(QPainter&)>& linien) {
    if (!vorbereiten(painter, groesse)) return;
    if (!gueltig_) {
        bild_.fill(Qt::transparent);
        QPainter ebene(&bild_);
        beginne(ebene);
        linien(ebene);
        gueltig_ = true;
    }
    auflegen(painter, deckkraft);
}

void Linienebene::zeichneGeteilt(QPainter& painter, QSizeF groesse, double deckkraft,
                                 const std::function<Zeichnung()>& entwurf, int baender, QPointF lage) {
    if (!vorbereiten(painter, groesse)) return;
    if (!gueltig_) {
        bild_.fill(Qt::transparent);
        const Zeichnung linien = entwurf();
        const double ratio = bild_.devicePixelRatioF();
        const int hoehe = static_cast<int>(std::ceil(groesse.height()));
        // Band edges must fall on whole device pixels.
        if (std::floor(ratio) != ratio || hoehe < 2 * baender) baender = 1;
        const int schritt = (hoehe + baender - 1) / std::max(baender, 1);
        if (baender == 1) {
            QPainter ebene(&bild_);
            beginne(ebene);
            linien(ebene, QRectF(QPointF(0, 0), groesse));
            gueltig_ = true;
            auflegen(painter, deckkraft, lage);
            return;
        }
        // Each band is painted on an image of the layer's full size, with the lines and dashes
        // that reach the band, and only the band's rows are kept: Qt's antialiasing of a line
        // depends on where the device cuts it, so a smaller device would change the pixels.
        // The calling thread paints the first band straight into the layer, the others are
        // copied over it once every thread is done.
        const auto male = [&](QImage& ziel, int index) {
            QPainter ebene(&ziel);
            beginne(ebene);
            linien(ebene, QRectF(0, index * schritt, groesse.width(), schritt));
        };
        std::vector<QImage> eigene(static_cast<std::size_t>(baender));
        std::vector<int> selbst;
        {
            std::vector<std::jthread> helfer;
            for (int index = 1; index < baender; ++index) {
                QImage& ziel = eigene[static_cast<std::size_t>(index)];
                ziel = QImage(bild_.size(), bild_.format());
                ziel.setDevicePixelRatio(ratio);
                ziel.fill(Qt::transparent);
                try {
                    helfer.emplace_back(male, std::ref(ziel), index);
                } catch (const std::system_error&) {
                    selbst.push_back(index);  // no thread to be had: this one paints that band too
                }
            }
            male(bild_, 0);
            for (const int index : selbst) male(eigene[static_cast<std::size_t>(index)], index);
        }
        for (int index = 1; index < baender; ++index) {
            const QImage& quelle = eigene[static_cast<std::size_t>(index)];
            const int ersteZeile = static_cast<int>(index * schritt * ratio);
            const int letzteZeile = std::min(bild_.height(), static_cast<int>((index + 1) * schritt * ratio));
            for (int zeile = ersteZeile; zeile < letzteZeile; ++zeile) {
                std::memcpy(bild_.scanLine(zeile), quelle.constScanLine(zeile), static_cast<std::size_t>(bild_.bytesPerLine()));
            }
        }
        gueltig_ = true;
    }
    auflegen(painter, deckkraft, lage);
}

}  // namespace pelmora
