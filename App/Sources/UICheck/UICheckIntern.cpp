/*
 * Builds the widget that checks draw their views in: gastgeber lays the fixed palette from
 * hellePalette and one font family on a new widget.
 */
#include <UICheck/UICheckIntern.h>

#include <QFont>

namespace pelmora::uicheck {

QPalette hellePalette() {
    // The constructor takes window text, button, light, dark, mid, text, bright text, base and
    // window, in this order.
    QPalette palette(QColor(Qt::black), QColor(0xF0, 0xF0, 0xF0), QColor(Qt::white), QColor(0xA0, 0xA0, 0xA0),
                     QColor(0xC0, 0xC0, 0xC0), QColor(Qt::black), QColor(Qt::white), QColor(Qt::white),
                     QColor(Qt::white));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x63, 0xE1));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
    palette.setColor(QPalette::ToolTipText, QColor(Qt::black));
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    return palette;
}

std::unique_ptr<QWidget> gastgeber() {
    auto host = std::make_unique<QWidget>();
    host->setAttribute(Qt::WA_DontShowOnScreen);
    host->setPalette(hellePalette());
    host->setAutoFillBackground(true);
    // Starts from the widget's own font so that the family alone changes.
    QFont font = host->font();
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    host->setFont(font);
    return host;
}

}  // namespace pelmora::uicheck
