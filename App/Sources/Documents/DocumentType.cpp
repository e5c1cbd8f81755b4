/*
 * Finds the MIME type of the project document in steps, from the declared type to the extension's
 * binding to generic data, and picks an icon for a type. The steps signal failure by an invalid
 * type, which is what lets lookUp() go on to the next.
 */
#include <Documents/DocumentType.h>

#include <QMimeDatabase>
#include <QStandardPaths>

#include <TesselCore/ProductConstants.h>

#include <Common/SymbolIcon.h>

namespace pelmora {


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

// Matching by extension looks at the name alone, so the invented file "x.tessel" need not exist.
QMimeType DocumentType::forExtension() {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QLatin1String(fileExtension), QMimeDatabase::MatchExtension);
    // The database answers generic data for an extension it does not know: that is no binding.
    return type.isDefault() ? QMimeType() : type;
}

QIcon DocumentType::icon(const QMimeType& type) {
    if (!type.isValid()) return {};
    // Platforms without a desktop theme search no icon folders: a file manager looks there.
    ensureDesktopIconTheme();
    // The project document and generic data take the application's own symbols before the theme is
    // asked; for other types the symbol is just the fallback.
    if (type.name() == name()) return symbolIcon("doc.tessel");
    if (type.isDefault()) return symbolIcon("doc");
    return QIcon::fromTheme(type.iconName(), symbolIcon("doc"));
}

QString DocumentType::iconResourcePath() {
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(iconResource));
}

const QMimeType& DocumentType::tesselBestand() {
    // Initialised on the first call; a type installed later is seen by lookUp() but not here.
    static const QMimeType type = lookUp();
    return type;
}

}  // namespace pelmora
