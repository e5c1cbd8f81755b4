/*
 * Turns crawl progress into a tinted bar over its parent field and into a line of text.
 * setProgress reduces a progress value to a target fraction, and the animation then moves the
 * drawn fraction towards it, repainting at each step. barRect derives the rectangle from the drawn
 * fraction, and paintEvent fills it.
 */
#include <Toolbar/CrawlProgressOverlay.h>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

#include <Common/ChromeText.h>

namespace pelmora {

QColor fortschrittGruen() {
    static const QColor colour = QColor::fromRgb(85, 230, 165);
    return colour;
}

QString crawlProgressText(const std::optional<CrawlProgress>& progress) {
    if (!progress) return {};
    return chrome::fromUTF8(progress->phase) + QStringLiteral(" \u00B7 ") +
           chrome::groupedCount(progress->recordsWritten);
}

CrawlProgressOverlay::CrawlProgressOverlay(QWidget* field) : QWidget(field) {
    setObjectName(QStringLiteral("crawlProgressOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(field->rect());
    // No layout resizes the overlay with its parent, so the filter copies each new size of the
    // field.
    field->installEventFilter(this);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    hide();
}

std::optional<double> CrawlProgressOverlay::fraction(const std::optional<CrawlProgress>& progress) {
    // Leaving here on a zero expectation also keeps the division below valid.
    if (!progress || !progress->recordsExpected || *progress->recordsExpected <= 0) return std::nullopt;
    // Rows can outrun the expectation: 120 of 100 gives 1.2, cut to 1.0, while 30 of 120 gives
    // 0.25.
    const double share =
        std::min(static_cast<double>(progress->recordsWritten) / static_cast<double>(*progress->recordsExpected), 1.0);
    if (!(share > 0)) return std::nullopt;
    return share;
}

void CrawlProgressOverlay::setProgress(const std::optional<CrawlProgress>& progress) {
    const std::optional<double> next = fraction(progress);
    // An unchanged target leaves a running glide alone instead of restarting its duration.
    if (next == target_) return;
    target_ = next;
    // Stopped first, so no later step of the old glide overwrites shown_ after the reset to 0.
    animation_->stop();
    if (!target_) {
        // A bar that goes away goes at once: the crawl has ended or has no measure
        // any more.
        shown_ = 0;
        hide();
        return;
    }
    show();
    raise();
    // Starting from the drawn value avoids a jump when the target changes in mid-glide.
    animation_->setStartValue(shown_);
    animation_->setEndValue(*target_);
    animation_->start();
}

QRectF CrawlProgressOverlay::barRect() const {
    if (!target_) return {};
    // In a field 300 wide, 0.25 gives a bar 75 wide, at x 0 or, right to left, at x 225.
    const double width = static_cast<double>(this->width()) * shown_;
    // Leading edge: the left in left-to-right layouts, the right otherwise.
    const double x = layoutDirection() == Qt::RightToLeft ? this->width() - width : 0;
    return {x, 0, width, static_cast<double>(height())};
}

bool CrawlProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CrawlProgressOverlay::paintEvent(QPaintEvent*) {
    const QRectF bar = barRect();
    if (bar.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The clip rounds only the field's corners; the bar's moving edge stays straight.
    painter.setClipPath(clip);
    QColor fill = fortschrittGruen();
    fill.setAlphaF(static_cast<float>(opacity));
    painter.fillRect(bar, fill);
}

}  // namespace pelmora
