#include <Toolbar/StabileBreite.h>

#include <QFontMetrics>

#include <TesselCore/Text.h>

namespace pelmora {

namespace {

std::size_t characters(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return tessel::core::text::graphemeCount(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

StabileBreite::StabileBreite(const QString& wert, const QString& platzhalter, QWidget* parent)
    : QLabel(parent), wert_(wert), breitester_(platzhalter) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(wert_);
}

void StabileBreite::setWert(const QString& wert) {
    if (wert == wert_) return;
    wert_ = wert;
    // Characters, not pixels: "1200 %" must win over "888 %" in any font, and a
    // value as long as the widest must not nudge the width by a narrower or wider
    // glyph.
    if (characters(breitester_) < characters(wert_)) breitester_ = wert_;
    setText(wert_);
    updateGeometry();
}

QSize StabileBreite::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = std::max(metrics.horizontalAdvance(breitester_), metrics.horizontalAdvance(wert_)) +
                      margins.left() + margins.right() + 2 * margin();
    return {width, QLabel::sizeHint().height()};
}

QSize StabileBreite::minimumSizeHint() const { return sizeHint(); }

}  // namespace pelmora
