// Icons by the symbol names the interface is described with ("magnifyingglass",
// "xmark.circle.fill", ...). One table maps each name to freedesktop icon names; where the icon
// theme lacks them (no desktop session names a theme, the offscreen platform has none) a
// stand-in with the same meaning is drawn: a QStyle standard icon where one shows the same
// thing, otherwise a simple line drawing of the symbol itself. Never an unrelated picture.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string_view>

class QStyle;

namespace pelmora {

// The icon of a symbol name; an unknown name gives the null icon.
QIcon symbolIcon(std::string_view symbolName, const QStyle* style = nullptr);

// The symbol drawn `side` pixels square in one colour (a theme or standard icon as its
// silhouette): icons whose colour carries a meaning (severity, status). Null for an unknown name.
QPixmap symbolPixmap(std::string_view symbolName, int side, const QColor& tint, const QStyle* style = nullptr);

// The stand-in alone, as drawn without an icon theme; the null icon for an unknown name.
QIcon symbolFallback(std::string_view symbolName, const QStyle* style = nullptr);

// Adds the desktop's icon folders ($XDG_DATA_HOME/icons, $XDG_DATA_DIRS/icons)
// to Qt's search path and, when no desktop names a theme, uses an installed freedesktop theme
// (Adwaita, which Scripts/setup installs), else hicolor. Does the work again only when the data
// folders changed.
void ensureDesktopIconTheme();

}  // namespace pelmora
