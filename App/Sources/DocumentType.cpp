#include "DocumentType.h"

#include <QMimeDatabase>
#include <QStandardPaths>

#include "Common/SymbolIcon.h"

namespace pelmora {

namespace {

// Platforms without a desktop theme (offscreen, a bare X server) search no icon folders and name
// no theme: add the desktop's folders, $XDG_DATA_HOME/icons and $XDG_DATA_DIRS/icons, as a file manager looks there.
void searchDesktopIconFolders() {
    QStringList paths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) {
            paths.append(folder);
            added = true;
        }
    }
    if (added) QIcon::setThemeSearchPaths(paths);
    // Without a theme nothing is looked up at all; every freedesktop lookup ends in hicolor.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
}

}  // namespace

QMimeType DocumentType::declared() {
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(mimeName));
}

QMimeType DocumentType::forExtension() {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QString::fromLatin1(extension), QMimeDatabase::MatchExtension);
    // The database answers generic data for an extension it does not know: that is no binding.
    return type.isDefault() ? QMimeType() : type;
}

QMimeType DocumentType::tesselBestand() {
    if (const QMimeType type = declared(); type.isValid()) return type;
    if (const QMimeType type = forExtension(); type.isValid()) return type;
    return QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
}

QIcon DocumentType::icon(const QMimeType& type) {
    if (!type.isValid()) return {};
    searchDesktopIconFolders();
    if (type.name() == QLatin1String(mimeName)) return symbolIcon("doc.tessel");
    if (type.isDefault()) return symbolIcon("doc");
    return QIcon::fromTheme(type.iconName(), symbolIcon("doc"));
}

QString DocumentType::iconResourcePath() {
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(iconResource));
}

}  // namespace pelmora
