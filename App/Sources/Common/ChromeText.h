// Small text helpers the main window's chrome (sidebar, toolbar, indicators,
// recovery sheet, inspector) shares: counts grouped the German way whatever the process
// locale, plain-text labels in a tone, and tooltips that carry crawled text.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QPushButton>
#include <QLabel>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

#include <Common/DisplayFormat.h>
#include <Common/Tone.h>
#include <Common/ToneColor.h>

namespace pelmora::chrome {

// 12345 → "12.345". The interface is German, so the grouping is too, also under
// LANG=C.
inline QString groupedCount(std::int64_t count) { return displayCount(count); }

// Every text role: a label inside a button draws with the button's text role.
inline void setTextTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    const QColor color = toneColor(tone, palette);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Labels never interpret their text: some carry host names and folder names
// from a crawl.
inline QLabel* plainLabel(const QString& text, Tone tone, QWidget* parent, const char* objectName = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (objectName != nullptr) label->setObjectName(QString::fromLatin1(objectName));
    chrome::setTextTone(label, tone);
    return label;
}

// A tooltip Qt must not read as markup: Qt renders tooltips that look like rich
// text, and a crawled name may well look like that.
inline QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The named text styles of the interface as point sizes relative to the body font (the
// application font): headline is the body size in semibold, callout 12/13 of it, subheadline
// 11/13, caption 10/13, caption2 9/13.
enum class TextStyle : std::uint8_t { headline, body, callout, subheadline, caption, caption2 };

inline QFont styledFont(TextStyle style, const QFont& base, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    double points = body;
    switch (style) {
    case TextStyle::headline:
        weight = std::max(weight, QFont::DemiBold);
        break;
    case TextStyle::body: break;
    case TextStyle::callout: points = body * 12 / 13; break;
    case TextStyle::subheadline: points = body * 11 / 13; break;
    case TextStyle::caption: points = body * 10 / 13; break;
    case TextStyle::caption2: points = body * 9 / 13; break;
    }
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The fixed-pitch design of the desktop at the size of `style`.
inline QFont monospacedFont(TextStyle style, const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(styledFont(style, base).pointSizeF());
    return font;
}

// `widget` shows `style` in `tone`.
inline void setTextStyle(QWidget* widget, TextStyle style, Tone tone, QFont::Weight weight = QFont::Normal) {
    widget->setFont(styledFont(style, widget->font(), weight));
    chrome::setTextTone(widget, tone);
}

// The thin horizontal line between the parts of a sheet or column.
inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A button named by its title (tests find it so) that never takes Return from the dialog's own
// default button, also while it has the focus.
inline QPushButton* textButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(title);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

inline QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 9);
    return font;
}

// A plain-text label in the caption size.
inline QLabel* captionLabel(const QString& text, Tone tone, QWidget* parent, const char* objectName = nullptr) {
    QLabel* label = plainLabel(text, tone, parent, objectName);
    label->setFont(captionFont(label->font()));
    return label;
}

inline QString fromUTF8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pelmora::chrome
