// What the user-interface check's files share: locale-free number formats and how a view is
// hosted offscreen: in a parentless host widget that is never
// shown, with a fixed light palette and the DejaVu fonts, so what it measures and draws does not
// depend on the desktop's theme or the machine's fonts.
//
// GUI thread only.
#pragma once

#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <QString>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string_view>

#include <TesselCore/PrintfFormat.h>

namespace pelmora::uicheck {

// A printf-style format as a QString, "." as the decimal point whatever the locale.
inline QString formatted(std::string_view format, std::initializer_list<tessel::core::FormatArgument> arguments) {
    return QString::fromStdString(tessel::core::printfFormat(format, arguments));
}

// Inside as a rectangle holds a point: the left and top edges belong to it, the right and bottom
// ones do not.
inline bool enthaelt(const QRectF& rahmen, QPointF p) {
    return p.x() >= rahmen.left() && p.x() < rahmen.right() && p.y() >= rahmen.top() && p.y() < rahmen.bottom();
}

inline double abstand(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The light palette of every hosted view: white window and base, black text.
QPalette hellePalette();

// A new host with that palette and DejaVu Sans at the application's point size. A view built
// as its child takes both on when it is built.
std::unique_ptr<QWidget> gastgeber();

}  // namespace pelmora::uicheck
