/*
 * Builds and paints the dashboard's cards, clickable rows, bars and tiles from values that their
 * owner passes in. Labels are created once in the constructors, and the setters only change their
 * text, tone and visibility, so a refresh keeps the same widgets. Fills are computed from the
 * palette at each paint. A tile with a target stores it in the action it inherits from
 * ClickableRow; mouse and keyboard both reach that action through trigger(), which defers it to
 * the event loop.
 */
#include <Overview/OverviewWidgets.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Common/ChromeText.h>

namespace pelmora::overview {

namespace {

// The opacity scales the tone's own alpha instead of replacing it: a tone with alpha 0.5 at
// opacity 0.22 ends at 0.11.
QColor faded(Tone tone, const QPalette& palette, double opacity) {
    QColor color = toneColor(tone, palette);
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace

// The content layout starts empty; the owner fills it through content(). The summary label exists
// from the start but stays hidden until setSummary() gets a value.
Card::Card(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("overviewCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = chrome::plainLabel(title, Tone::primary, this, "cardTitle");
    title_->setFont(chrome::styledFont(chrome::TextStyle::subheadline, font(), QFont::DemiBold));
    summary_ = chrome::plainLabel(QString(), Tone::secondary, this, "cardSummary");
    summary_->setFont(chrome::monospacedFont(chrome::TextStyle::caption, font()));
    summary_->hide();
    header->addWidget(title_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(summary_, 0, Qt::AlignBaseline);
    column->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    content_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(content_);
}

// Only a missing value hides the label; a present but empty string leaves it visible with no text.
void Card::setSummary(const std::optional<QString>& summary) {
    summary_->setText(summary.value_or(QString()));
    summary_->setVisible(summary.has_value());
}

QString Card::title() const { return title_->text(); }
// isVisibleTo(this) asks whether the label would show if the card did. isVisible() would be false
// for every card whose window is not on screen, and the summary would read as empty.
QString Card::summary() const { return summary_->isVisibleTo(this) ? summary_->text() : QString(); }

void Card::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Child widgets paint after their parent, so the labels end up on top of this fill.
    painter.setBrush(faded(Tone::quaternary, palette(), 0.22));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

ClickableRow::ClickableRow(QWidget* parent) : QFrame(parent) {}

void ClickableRow::setAction(std::function<void()> action, const QString& toolTip) {
    action_ = std::move(action);
    // Test the member here: the parameter has just been moved from, and its state is unspecified.
    const bool on = static_cast<bool>(action_);
    setToolTip(on ? toolTip : QString());
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Key presses arrive only with focus, so the focus policy has to change together with the
    // action.
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleDescription(on ? toolTip : QString());
}

void ClickableRow::trigger() {
    // The action selects another sidebar item, and the window then deletes this whole view at
    // once: so it runs after this event has been delivered, and not at all once the row is gone.
    QMetaObject::invokeMethod(
        qApp, [self = QPointer<ClickableRow>(this)] {
            // The action is looked up when the call is delivered, so a setAction() between click
            // and delivery wins, and a cleared action does nothing.
            if (self && self->action_) {
                // Run a copy: the action may delete the row, and action_ with it, while it is
                // still executing.
                const auto action = self->action_;
                action();
            }
        },
        Qt::QueuedConnection);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the rectangle cancels the click, so the user can still drag off the row.
    // Other buttons go to the base class.
    if (action_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        trigger();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key, Key_Enter the one on the keypad.
    if (action_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        trigger();
        return;
    }
    QFrame::keyPressEvent(event);
}

Bars::Bars(int height, double gap, double radius, bool clipToRounded, QWidget* parent)
    : QWidget(parent), gap_(gap), radius_(radius), clip_(clipToRounded) {
    setFixedHeight(height);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Bars::setLayout(Layout layout) {
    // The function is kept and called again at each paint and by pieces(), so whatever it captures
    // must stay valid until it is replaced or the bar is gone.
    layout_ = std::move(layout);
    update();
}

// The function gets the full widget width. Gaps are added later in painting, so it has to leave
// room for them: three pieces with gap 1 in a width of 100 have 98 to share.
std::vector<Bars::Piece> Bars::pieces() const { return layout_ ? layout_(width()) : std::vector<Piece>{}; }

void Bars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF area(rect());
    // With clipping, one rounded outline cuts the whole bar and the inner joints stay square;
    // otherwise each piece gets its own rounded corners.
    if (clip_) {
        QPainterPath clip;
        clip.addRoundedRect(area, radius_, radius_);
        painter.setClipPath(clip);
    }
    double x = 0;
    for (const Piece& piece : pieces()) {
        painter.setBrush(piece.color);
        const QRectF box(x, 0, piece.width, area.height());
        if (clip_) {
            painter.drawRect(box);
        } else {
            painter.drawRoundedRect(box, radius_, radius_);
        }
        // With gap 1, widths 30 and 20 start at 0 and 31, and a third piece at 52. A piece of
        // width 0 still moves the next one on by the gap.
        x += piece.width + gap_;
    }
}

Tile::Tile(QWidget* parent) : ClickableRow(parent) {
    setObjectName(QStringLiteral("overviewTile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(3);
    label_ = chrome::plainLabel(QString(), Tone::secondary, this, "tileLabel");
    label_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    chevron_ = new QLabel(this);
    chevron_->setObjectName(QStringLiteral("tileChevron"));
    chevron_->setPixmap(symbolIcon("chevron.right", style()).pixmap(8, 8));
    top->addWidget(label_);
    top->addWidget(chevron_);
    top->addStretch(1);
    column->addLayout(top);
    value_ = chrome::plainLabel(QString(), Tone::primary, this, "tileValue");
    QFont valueFont = chrome::monospacedFont(chrome::TextStyle::body, font());
    // Scales the body size in proportion: 13 points become 17.
    valueFont.setPointSizeF(valueFont.pointSizeF() * 17 / 13);
    value_->setFont(valueFont);
    column->addWidget(value_);
    detail_ = chrome::plainLabel(QString(), Tone::tertiary, this, "tileDetail");
    detail_->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
    column->addWidget(detail_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Can be called again at any time; each call replaces the previous texts and action completely.
// `select` must be callable when the tile has a target.
void Tile::setTile(const TileSpec& tile, const std::function<void(const SidebarItem&)>& select) {
    label_->setText(tile.label);
    value_->setText(tile.value);
    // The tone is read from the tile's palette: the label's own still holds the last tone.
    value_->setPalette(palette());
    chrome::setTextTone(value_, tile.good() ? Tone::green : Tone::primary);
    detail_->setText(tile.detail);
    chevron_->setVisible(tile.target.has_value());
    if (tile.target) {
        // Both captures are copies, so the action does not depend on the caller's spec or function
        // after this call returns.
        setAction([select, target = *tile.target] { select(target); },
                  QStringLiteral("Zeigt die betroffenen Zeilen im Grid."));
    } else {
        // Clearing matters when a tile loses its target: otherwise the old action, hand cursor and
        // focus would remain.
        setAction({}, QString());
    }
}

QString Tile::label() const { return label_->text(); }
QString Tile::value() const { return value_->text(); }
QString Tile::detail() const { return detail_->text(); }
bool Tile::hasChevron() const { return chevron_->isVisibleTo(this); }

void Tile::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The fill comes before the base class call, so a frame drawn there stays on top of it.
    painter.fillRect(rect(), faded(Tone::quaternary, palette(), 0.35));
    ClickableRow::paintEvent(event);
}

}  // namespace pelmora::overview
