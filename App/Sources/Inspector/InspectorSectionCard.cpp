/*
 * Stacks an optional heading over a painted frame that holds the items. There are two columns: the
 * outer one holds heading and frame, the inner one, inside the frame, receives what addWidget is
 * given.
 */
#include <Inspector/InspectorSectionCard.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <Common/ToneColor.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

class CardFrame final : public QWidget {
public:
    explicit CardFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = toneColor(Tone::quaternary, palette());
        // Scales the tone's own opacity instead of replacing it: a tone at 0.5 is filled at 0.2.
        fill.setAlphaF(fill.alphaF() * 0.4F);
        // The outline is centred on its path, so half a unit of inset keeps it inside the widget.
        // At a width of 100 the path runs from 0.5 to 99.5 and the line covers 0 to 100.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(shape, 7, 7);
        painter.fillPath(path, fill);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(path);
    }
};

}  // namespace

InspectorSectionCard::InspectorSectionCard(std::optional<QString> title, bool inset, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // Without a title heading_ stays null, and so does what heading() returns.
    if (title) {
        heading_ = chrome::plainLabel(title->toUpper(), Tone::tertiary, this, "cardHeading");
        QFont font = chrome::styledFont(chrome::TextStyle::caption2, this->font(), QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        heading_->setFont(font);
        heading_->setContentsMargins(2, 0, 0, 0);
        column->addWidget(heading_);
    }
    card_ = new CardFrame(this);
    card_->setObjectName(QStringLiteral("card"));
    items_ = new QVBoxLayout(card_);
    items_->setSpacing(inset ? 7 : 0);
    items_->setContentsMargins(inset ? 11 : 0, inset ? 9 : 0, inset ? 11 : 0, inset ? 9 : 0);
    column->addWidget(card_);
}

void InspectorSectionCard::addWidget(QWidget* item) {
    item->setParent(card_);
    items_->addWidget(item);
}

}  // namespace pelmora
