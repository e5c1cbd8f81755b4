/*
 * Builds the parts of a result row and the helpers behind them. A score takes two separate paths:
 * scoreAnteil clamps it to a fraction that ScoreBar keeps for painting, while prozent formats it
 * as text without an upper limit, so 1.3 fills the bar and still reads as 130 percent.
 * ErgebnisZeile reads the match once, in its constructor; apart from the id, its getters read back
 * from the child widgets.
 */
#include <Semantic/SemanticRows.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <Common/ElidedLabel.h>
#include <Common/NumberFormat.h>
#include <Common/ToneColor.h>

namespace pelmora::semantic {

QHBoxLayout* rowLayout(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout* columnLayout(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QString prozent(double score) {
    // NaN fails every comparison, so `score < 0` alone would let it through to the formatter.
    const double shown = std::isnan(score) || score < 0 ? 0.0 : score;
    // The fallback covers a locale formatter that yields nothing: 0.476 gives round(47.6), so
    // "48", then U+00A0 and "%".
    return icuNumber(shown, NumberStyle::percent, 0, currentICULocale())
        .value_or(QString::number(std::round(shown * 100), 'f', 0) + QStringLiteral("\u00A0%"));
}

// Both comparisons inside std::clamp fail for NaN and would hand it back unchanged, so it is
// caught first.
double scoreAnteil(double score) { return std::isnan(score) ? 0.0 : std::clamp(score, 0.0, 1.0); }

ScoreBar::ScoreBar(double score, QSize size, QWidget* parent) : QWidget(parent), fraction_(scoreAnteil(score)) {
    setObjectName(QStringLiteral("scoreBalken"));
    setFixedSize(size);
}

void ScoreBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double height = this->height();
    const auto capsule = [&](double width, const QColor& color) {
        if (width <= 0) return;
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0, 0, width, height), height / 2, height / 2);
    };
    capsule(width(), toneColor(Tone::quaternary, palette()));
    // Painted second so that it lies on the track: with a bar of 120 by 8 and a fraction of 0.25
    // it is 30 wide with a radius of 4.
    capsule(width() * fraction_, toneColor(Tone::accent, palette()));
}

ErgebnisZeile::ErgebnisZeile(const SemanticController::Match& match, const ZeilenMass& mass, QWidget* parent)
    : RowButton(parent), id_(match.id) {
    setObjectName(QStringLiteral("ergebnisZeile"));
    setToolTip(QString::fromLatin1(toolTipText));
    QHBoxLayout* row = rowLayout(this, 12);
    row->setContentsMargins(0, mass.padding, 0, mass.padding);

    const QString url = chrome::fromUTF8(match.url);
    // A page without a title shows its URL here as well as in the address column.
    title_ = new ElidedLabel(match.title.empty() ? url : chrome::fromUTF8(match.title), Qt::ElideRight, this);
    title_->setObjectName(QStringLiteral("titel"));
    chrome::setTextStyle(title_, mass.title, Tone::primary);
    // The title alone stretches; the other columns have fixed widths and so line up from row to
    // row.
    row->addWidget(title_, 1);

    address_ = new ElidedLabel(url, Qt::ElideRight, this);
    address_->setObjectName(QStringLiteral("adresse"));
    address_->setFont(chrome::monospacedFont(mass.small, font()));
    chrome::setTextTone(address_, Tone::tertiary);
    address_->setFixedWidth(mass.addressWidth);
    row->addWidget(address_);

    bar_ = new ScoreBar(match.score, mass.bar, this);
    row->addWidget(bar_, 0, Qt::AlignVCenter);

    percent_ = chrome::plainLabel(prozent(match.score), Tone::secondary, this, "prozent");
    percent_->setFont(chrome::styledFont(mass.small, font()));
    percent_->setFixedWidth(mass.percentWidth);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);

    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(address_),
                           static_cast<QWidget*>(bar_), static_cast<QWidget*>(percent_)}) {
        passMouseThrough(child);
    }
}

QString ErgebnisZeile::titleText() const { return title_->fullText(); }
QString ErgebnisZeile::addressText() const { return address_->fullText(); }
QString ErgebnisZeile::percentText() const { return percent_->text(); }

}  // namespace pelmora::semantic
