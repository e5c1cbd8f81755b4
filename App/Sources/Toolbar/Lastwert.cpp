/*
 * Builds a fixed-size pair of a small label and a value on one line. The constructor sets up both
 * parts; afterwards setWert and wert go straight to the value widget, and this class keeps no copy
 * of the text.
 */
#include <Toolbar/Lastwert.h>

#include <QHBoxLayout>
#include <QLabel>

#include <Common/ChromeText.h>
#include <Toolbar/StabileBreite.h>

namespace pelmora {

Lastwert::Lastwert(const QString& beschriftung, const QString& wert, const QString& platzhalter, QWidget* parent)
    : QWidget(parent) {
    // Fixed in both directions holds the widget at its size hint, so a layout neither stretches
    // nor squeezes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    beschriftung_ = chrome::plainLabel(beschriftung, Tone::tertiary, this, "beschriftung");
    QFont labelFont = font();
    labelFont.setPointSizeF(10 * 72.0 / 96.0);  // the sizes are screen points: 10 px at 96 dpi
    labelFont.setWeight(QFont::Medium);
    beschriftung_->setFont(labelFont);

    wert_ = new StabileBreite(wert, platzhalter, this);
    wert_->setObjectName(QStringLiteral("wert"));
    chrome::setTextTone(wert_, Tone::secondary);
    QFont valueFont = font();
    // The same conversion as for the label: 11.5 px become 8.625 points, against 7.5 for the
    // label.
    valueFont.setPointSizeF(11.5 * 72.0 / 96.0);
    wert_->setFont(valueFont);

    // On one baseline: the label is the smaller text.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(beschriftung_, 0, Qt::AlignBaseline);
    row->addWidget(wert_, 0, Qt::AlignBaseline);
}

void Lastwert::setWert(const QString& wert) { wert_->setWert(wert); }

QString Lastwert::wert() const { return wert_->wert(); }

}  // namespace pelmora
