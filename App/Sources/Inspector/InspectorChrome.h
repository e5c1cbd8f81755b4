// Small controls the inspector and its sheet share: the link-styled caption button and the
// small busy indicator.
//
// GUI thread only.
#pragma once

#include <QProgressBar>
#include <QPushButton>

#include <Common/Tone.h>
#include <Common/ChromeText.h>

namespace pelmora::inspector {

inline QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(chrome::captionFont(parent->font()));
    chrome::setTextTone(button, Tone::accent);
    return button;
}

inline QProgressBar* busyIndicator(QWidget* parent, const char* objectName = nullptr) {
    auto* busy = new QProgressBar(parent);
    if (objectName) busy->setObjectName(QString::fromLatin1(objectName));
    busy->setRange(0, 0);
    busy->setMaximumWidth(40);
    busy->setTextVisible(false);
    return busy;
}

}  // namespace pelmora::inspector
