// Small text helpers the main window's chrome (sidebar, toolbar, indicators,
// recovery sheet) shares: counts grouped the German way whatever the process
// locale, plain-text labels in a tone, and tooltips that carry crawled text.
#pragma once

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

#include <Common/DisplayFormat.h>
#include <Common/Tone.h>
#include <Common/ToneColor.h>

namespace pelmora::chrome {

// 12345 → "12.345". The interface is German, so the grouping is too, also under
// LANG=C.
inline QString groupedCount(std::int64_t count) { return displayCount(count); }

inline void setTextTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, palette));
    palette.setColor(QPalette::Text, toneColor(tone, palette));
    widget->setPalette(palette);
}

// Labels never interpret their text: some carry host names and folder names
// from a crawl.
inline QLabel* plainLabel(const QString& text, Tone tone, QWidget* parent, const char* objectName = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (objectName != nullptr) label->setObjectName(QString::fromLatin1(objectName));
    setTextTone(label, tone);
    return label;
}

// A tooltip Qt must not read as markup: Qt renders tooltips that look like rich
// text, and a crawled name may well look like that.
inline QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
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

// The thin horizontal line between a pane's or a sheet's blocks.
inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

inline QString fromUTF8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pelmora::chrome
