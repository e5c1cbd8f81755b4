#include "Common/SymbolIcon.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace pelmora {

namespace {

struct SymbolEntry {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array<SymbolEntry, 3> symbols{{
    {"line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogListView},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
}};

}  // namespace

QIcon symbolIcon(std::string_view symbolName, const QStyle* style) {
    for (const SymbolEntry& entry : symbols) {
        if (entry.symbol != symbolName) continue;
        const QStyle* source = style ? style : QApplication::style();
        const QIcon fallback = source ? source->standardIcon(entry.fallback) : QIcon();
        return QIcon::fromTheme(QString::fromLatin1(entry.themeName), fallback);
    }
    return {};
}

}  // namespace pelmora
