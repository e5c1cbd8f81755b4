// Icons by the symbol names the interface is described with ("magnifyingglass",
// "xmark.circle.fill", ...). One table maps each name to a freedesktop icon name; where the
// icon theme lacks it (the offscreen platform has no theme) a QStyle standard icon stands in,
// so something is always drawn.
#pragma once

#include <QIcon>

#include <string_view>

class QStyle;

namespace pelmora {

// The icon of a symbol name; an unknown name gives the null icon.
QIcon symbolIcon(std::string_view symbolName, const QStyle* style = nullptr);

}  // namespace pelmora
