/*
 * Keeps the whole text in full_ and gives QLabel only the version that fits, so text() may return
 * a cut string. elide() recomputes that version from full_ whenever the text, the size or the font
 * changes.
 */
#include <Common/ElidedLabel.h>

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace pelmora {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignoring the horizontal hint lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), hint.height()};
}

// Measures full_, not the shown text; otherwise a label once cut would go on asking for only the
// cut width.
QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(width, 0));
    // Setting text can trigger a new layout pass, so an unchanged result is not set again.
    if (shown != text()) setText(shown);
}

}  // namespace pelmora
