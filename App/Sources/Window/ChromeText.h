// Small text helpers the main window's chrome (sidebar, toolbar, indicators,
// recovery sheet) shares: counts grouped the German way whatever the process
// locale, plain-text labels in a tone, and tooltips that carry crawled text.
#pragma once

#include <QFont>
#include <QFrame>
#include <QPushButton>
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

// The line between a pane's header and its content.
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

inline QString fromUTF8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pelmora::chrome
