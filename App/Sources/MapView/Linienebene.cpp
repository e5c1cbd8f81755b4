#include <MapView/Linienebene.h>

#include <QPaintDevice>
#include <QPainter>

namespace pelmora {

void Linienebene::zeichne(QPainter& painter, QSizeF groesse, double deckkraft,
                          const std::function<void(QPainter&)>& linien) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (groesse * ratio).toSize();
    if (pixels.isEmpty()) return;
    if (bild_.size() != pixels || bild_.devicePixelRatioF() != ratio) {
        bild_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        bild_.setDevicePixelRatio(ratio);
        gueltig_ = false;
    }
    if (!gueltig_) {
        bild_.fill(Qt::transparent);
        QPainter ebene(&bild_);
        ebene.setRenderHint(QPainter::Antialiasing);
        ebene.setCompositionMode(QPainter::CompositionMode_Source);
        linien(ebene);
        gueltig_ = true;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * deckkraft);
    painter.drawImage(QPointF(0, 0), bild_);
    painter.restore();
}

}  // namespace pelmora
