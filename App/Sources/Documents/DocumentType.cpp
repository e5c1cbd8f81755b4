#include <Documents/DocumentType.h>

#include <QMimeDatabase>
#include <QStandardPaths>

#include <TesselCore/ProductConstants.h>

#include <Common/SymbolIcon.h>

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

QString DocumentType::name() {
    const auto prefix = tessel::core::product::identifierPrefix;
    return QStringLiteral("application/x-") + QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size())) +
           QStringLiteral(".bestand");
}

QMimeType DocumentType::lookUp() {
    if (const QMimeType type = declared(); type.isValid()) return type;
    if (const QMimeType type = forExtension(); type.isValid()) return type;
    return QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
}

QMimeType DocumentType::declared() {
    return QMimeDatabase().mimeTypeForName(name());
}

QMimeType DocumentType::forExtension() {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QLatin1String(fileExtension), QMimeDatabase::MatchExtension);
    // The database answers generic data for an extension it does not know: that is no binding.
    return type.isDefault() ? QMimeType() : type;
}

QIcon DocumentType::icon(const QMimeType& type) {
    if (!type.isValid()) return {};
    searchDesktopIconFolders();
    if (type.name() == name()) return symbolIcon("doc.tessel");
    if (type.isDefault()) return symbolIcon("doc");
    return QIcon::fromTheme(type.iconName(), symbolIcon("doc"));
}

QString DocumentType::iconResourcePath() {
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(iconResource));
}

const QMimeType& DocumentType::tesselBestand() {
    static const QMimeType type = lookUp();
    return type;
}

}  // namespace pelmora
