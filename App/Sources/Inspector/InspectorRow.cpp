/*
 * Places a label and its value by hand, without a layout object. isStacked makes the one decision
 * between the two arrangements, and both the reported height and the placement in place() follow
 * it, so they agree for a given width. A resize runs place() again, which sets both geometries
 * anew.
 */
#include <Inspector/InspectorRow.h>

#include <QLabel>

#include <algorithm>

#include <Common/ChromeText.h>

namespace pelmora {

InspectorRow::InspectorRow(const QString& label, const QString& value, QColor color, bool monospaced, QWidget* parent)
    : QWidget(parent) {
    label_ = chrome::plainLabel(label, Tone::secondary, this, "rowLabel");
    label_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    value_ = new QLabel(value, this);
    value_->setObjectName(QStringLiteral("rowValue"));
    value_->setTextFormat(Qt::PlainText);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapping is what the stacked layout needs; side by side the value fits on one line anyway.
    value_->setWordWrap(true);
    value_->setFont(monospaced ? chrome::monospacedFont(chrome::TextStyle::callout, font())
                               : chrome::styledFont(chrome::TextStyle::callout, font()));
    QPalette tinted = value_->palette();
    tinted.setColor(QPalette::WindowText, color);
    tinted.setColor(QPalette::Text, color);
    value_->setPalette(tinted);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Uses the text's advance on one line, because the size hint of a wrapping label may already be
// that of wrapped text. With a label 60 wide and a value 100 wide the row needs 170: at 170 it
// stays side by side, at 169 it stacks.
bool InspectorRow::isStacked(int width) const {
    const int oneLine = value_->fontMetrics().horizontalAdvance(value_->text());
    return label_->sizeHint().width() + sideBySideSpacing + oneLine > width;
}

// The value is asked for its wrapped height at no less than 1, so a zero or negative width never
// reaches it.
int InspectorRow::heightForWidth(int width) const {
    if (!isStacked(width)) return std::max(label_->sizeHint().height(), value_->fontMetrics().height());
    return label_->sizeHint().height() + stackedSpacing + value_->heightForWidth(std::max(width, 1));
}

// The width is exactly the smallest one that isStacked still accepts, so a row given its hint
// stays on one line.
QSize InspectorRow::sizeHint() const {
    const int oneLine = value_->fontMetrics().horizontalAdvance(value_->text());
    const int width = label_->sizeHint().width() + sideBySideSpacing + oneLine;
    return {width, heightForWidth(width)};
}

// Leaves the value out, so a parent may narrow the row past the point where it stacks.
QSize InspectorRow::minimumSizeHint() const { return {label_->sizeHint().width(), label_->sizeHint().height()}; }

void InspectorRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void InspectorRow::place() {
    const int w = width();
    const QSize labelSize = label_->sizeHint();
    if (!isStacked(w)) {
        value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Both on the first text baseline: the taller line sets the row, the other is lowered.
        const int valueHeight = value_->fontMetrics().height();
        // At most one of the two shifts is above 0. With ascents of 12 for the value and 9 for the
        // label, the label moves down by 3 and the value stays at 0.
        const int labelShift = std::max(0, value_->fontMetrics().ascent() - label_->fontMetrics().ascent());
        const int valueShift = std::max(0, label_->fontMetrics().ascent() - value_->fontMetrics().ascent());
        label_->setGeometry(0, labelShift, labelSize.width(), labelSize.height());
        value_->setGeometry(labelSize.width() + sideBySideSpacing, valueShift, w - labelSize.width() - sideBySideSpacing,
                            valueHeight);
        return;
    }
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setGeometry(0, 0, std::min(labelSize.width(), w), labelSize.height());
    value_->setGeometry(0, labelSize.height() + stackedSpacing, w, value_->heightForWidth(std::max(w, 1)));
}

}  // namespace pelmora
