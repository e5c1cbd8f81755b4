// What the user-interface check's files share: locale-free number formats and how a view is
// hosted offscreen: in a parentless host widget that is never
// shown, with a fixed light palette and the DejaVu fonts, so what it measures and draws does not
// depend on the desktop's theme or the machine's fonts.
//
// GUI thread only.
#pragma once

#include <QPalette>
#include <QWidget>

#include <QString>

#include <initializer_list>
#include <memory>
#include <string_view>

#include <TesselCore/PrintfFormat.h>

namespace pelmora::uicheck {

// A printf-style format as a QString, "." as the decimal point whatever the locale.
inline QString formatted(std::string_view format, std::initializer_list<tessel::core::FormatArgument> arguments) {
    return QString::fromStdString(tessel::core::printfFormat(format, arguments));
}

// The light palette of every hosted view: white window and base, black text.
QPalette hellePalette();

// A new host with that palette and DejaVu Sans at the application's point size. A view built
// as its child takes both on when it is built.
std::unique_ptr<QWidget> gastgeber();

}  // namespace pelmora::uicheck
