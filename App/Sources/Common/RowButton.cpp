/*
 * Sizes a chromeless button by its layout and paints only its focus frame, leaving everything else
 * visible to the child widgets.
 */
#include <Common/RowButton.h>

#include <QLayout>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace pelmora {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// QSize() is invalid, so a button without a layout states no preferred size.
QSize RowButton::sizeHint() const { return layout() != nullptr ? layout()->sizeHint() : QSize(); }

void RowButton::passMouseThrough(QWidget* child) { child->setAttribute(Qt::WA_TransparentForMouseEvents); }

void RowButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace pelmora
