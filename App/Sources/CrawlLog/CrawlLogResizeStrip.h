// The 12-pixel strip along the top edge of the crawl log panel: a small grip in its centre,
// the up-down resize cursor over all of it, and a vertical drag reported as the translation
// from where the button went down.
//
// The translation is measured in global coordinates: the strip moves while the panel above
// it grows or shrinks, so its own coordinates would feed the resize back into the drag.
#pragma once

#include <QWidget>

#include <optional>

namespace pelmora {

class CrawlLogResizeStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 12;
    static constexpr int gripWidth = 44;
    static constexpr int gripHeight = 4;
    static constexpr double gripOpacity = 0.45;

    explicit CrawlLogResizeStrip(QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    // Downward movement since the press, in pixels (negative: upwards). Reported once the
    // pointer has moved at least one pixel, then on every move until release.
    void dragged(double translationY);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> pressGlobalY_;
    bool dragging_ = false;
};

}  // namespace pelmora
