// The crawl's progress as a translucent green bar over the address field, and
// as the toolbar's text line "<phase> · <rows>".
//
// The bar is a child of the field that covers it, passes every mouse event
// through and is clipped to the field's rounded corners. It draws only when the
// crawl says how many rows it expects (more than 0) and has written some: rows
// / expected, at most 1, from the leading edge. Changes glide with a 0.15 s
// ease-out, so many small steps do not flicker.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include <CrawlSources/CrawlSource.h>

class QVariantAnimation;

namespace pelmora {

// The progress green: sRGB 85/230/165, opaque (the bar draws it at 40 %).
QColor fortschrittGruen();

// "Erfasse URLs · 1.234": phase, U+00B7, rows written, grouped; the expected
// count is not part of it. Empty without a crawl.
QString crawlProgressText(const std::optional<CrawlProgress>& progress);

class CrawlProgressOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double opacity = 0.4;
    static constexpr int animationMs = 150;
    static constexpr double cornerRadius = 6;

    // Covers `field` and follows its size.
    explicit CrawlProgressOverlay(QWidget* field);

    // The bar's share of the width, or nothing when no bar is drawn.
    static std::optional<double> fraction(const std::optional<CrawlProgress>& progress);

    void setProgress(const std::optional<CrawlProgress>& progress);
    // The fraction the bar is heading for (none: no bar), and the one drawn right
    // now.
    std::optional<double> targetFraction() const noexcept { return target_; }
    double shownFraction() const noexcept { return shown_; }
    // Where the bar is drawn now, in the overlay's coordinates; empty without a
    // bar.
    QRectF barRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> target_;
    double shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace pelmora
