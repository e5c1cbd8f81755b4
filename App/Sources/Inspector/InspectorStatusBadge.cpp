/*
 * Shows a status as a painted dot beside its text. The constructor asks InspectorStatus for colour
 * and text with the same status and failure, so the two match, and both are fixed from then on.
 */
#include <Inspector/InspectorStatusBadge.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <Inspector/InspectorStatus.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// Keeps its colour so that the badge can report it without storing it twice.
class StatusDot final : public QWidget {
public:
    StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(7, 7); }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

}  // namespace

InspectorStatusBadge::InspectorStatusBadge(std::int16_t status, tessel::store::FetchFailure failure, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    dot_ = new StatusDot(InspectorStatus::color(status, failure, palette()), this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = chrome::plainLabel(InspectorStatus::text(status, failure), Tone::primary, this, "statusText");
    text_->setFont(chrome::styledFont(chrome::TextStyle::callout, font(), QFont::Medium));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Puts the text on the badge itself, since the dot alone tells a screen reader nothing.
    setAccessibleName(text_->text());
}

// The cast holds because the constructor makes dot_ a StatusDot and nothing replaces it; a change
// there must be matched here.
QColor InspectorStatusBadge::dotColor() const { return static_cast<StatusDot*>(dot_)->color(); }

}  // namespace pelmora
