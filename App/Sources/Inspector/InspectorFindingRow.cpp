/*
 * Lays out a clickable row from child widgets on top of a bare button class. The content is read
 * once in the constructor, and there are no setters, so a changed count or expanded state needs a
 * new row. The children pass mouse events through, the button base turns them into clicks, and the
 * row itself paints only the pressed highlight.
 */
#include <Inspector/InspectorFindingRow.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// The chevron keeps its width whether it shows or not.
class Chevron final : public QWidget {
public:
    Chevron(bool visible, bool expanded, QWidget* parent) : QWidget(parent), visible_(visible), expanded_(expanded) {
        setFixedWidth(InspectorFindingRow::chevronWidth);
        setMinimumHeight(InspectorFindingRow::chevronWidth);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!visible_) return;
        QPainter painter(this);
        const QPixmap arrow = symbolPixmap("chevron.right", 9, toneColor(Tone::tertiary, palette()));
        // The origin moves to the centre before the rotation, so the arrow turns about that point
        // and not about the top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        if (expanded_) painter.rotate(90);
        painter.drawPixmap(QPointF(-arrow.width() / 2.0, -arrow.height() / 2.0), arrow);
    }

private:
    bool visible_;
    bool expanded_;
};

}  // namespace

InspectorFindingRow::InspectorFindingRow(const Content& content, QWidget* parent)
    : QAbstractButton(parent), showsDisclosure_(content.showsDisclosure), expanded_(content.isExpanded) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The button's own text is never painted, because paintEvent() does not draw it; the visible
    // title is the label below.
    setText(content.title);
    setAccessibleName(content.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);

    chevron_ = new Chevron(content.showsDisclosure, content.isExpanded, this);
    chevron_->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron_);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedWidth(iconWidth);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolPixmap(content.icon, 11, content.iconColor));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    title_ = chrome::plainLabel(content.title, Tone::primary, this, "title");
    title_->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
    title_->setWordWrap(true);
    row->addWidget(title_, 1);

    // A count of 0 is still shown as a label; only a missing count leaves count_ null.
    if (content.count) {
        count_ = chrome::plainLabel(chrome::groupedCount(*content.count), Tone::tertiary, this, "count");
        count_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
        row->addWidget(count_, 0, Qt::AlignVCenter);
    }
    // Every child lets the click through to the row.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (showsDisclosure_ && expanded_) setAccessibleDescription(QStringLiteral("ausgewählt"));
}

QSize InspectorFindingRow::sizeHint() const { return layout()->sizeHint(); }
QSize InspectorFindingRow::minimumSizeHint() const { return layout()->minimumSize(); }
// The wrapping title makes the height depend on the width. At 200 wide without a count, the title
// gets 200 - 20 - 9 - 13 - 12 = 146.
int InspectorFindingRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void InspectorFindingRow::paintEvent(QPaintEvent*) {
    // No button chrome; a faint highlight while pressed tells the click landed.
    if (!isDown()) return;
    QPainter painter(this);
    QColor shade = toneColor(Tone::quaternary, palette());
    painter.fillRect(rect(), shade);
}

}  // namespace pelmora
