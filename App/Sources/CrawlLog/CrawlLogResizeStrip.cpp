/*
 * Paints the grip and turns left-button mouse events into drag signals. pressGlobalY_ holds a
 * value only between press and release, and dragging_ tells a real drag from a plain click. Both
 * are cleared before dragEnded() goes out, so its receivers find the strip idle.
 */
#include <CrawlLog/CrawlLogResizeStrip.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include <Common/ToneColor.h>

namespace pelmora {

CrawlLogResizeStrip::CrawlLogResizeStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Ziehen, um die Höhe des Crawl-Logs zu ändern"));
}

QSize CrawlLogResizeStrip::sizeHint() const { return {gripWidth, stripHeight}; }

void CrawlLogResizeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(gripOpacity);
    const QRectF grip((width() - gripWidth) / 2.0, (height() - gripHeight) / 2.0, gripWidth, gripHeight);
    QPainterPath path;
    path.addRoundedRect(grip, 2, 2);
    painter.fillPath(path, toneColor(Tone::secondary, palette()));
}

void CrawlLogResizeStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressGlobalY_ = event->globalPosition().y();
    dragging_ = false;
    event->accept();
}

void CrawlLogResizeStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressGlobalY_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // This is the whole distance since the press, not the step since the last move, so a receiver
    // must add it to the height at the drag's start.
    const double translation = event->globalPosition().y() - *pressGlobalY_;
    // A drag begins after one pixel of movement, so a click on the strip changes nothing.
    if (!dragging_ && std::abs(translation) < 1.0) return;
    // From here on the one-pixel threshold is off: a pointer that returns to its start still
    // reports 0.
    dragging_ = true;
    emit dragged(translation);
    event->accept();
}

void CrawlLogResizeStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressGlobalY_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasDragging = dragging_;
    pressGlobalY_.reset();
    dragging_ = false;
    if (wasDragging) emit dragEnded();
    event->accept();
}

}  // namespace pelmora
