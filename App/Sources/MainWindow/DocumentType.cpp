/*
 * Finds the document's MIME type through a chain of fallbacks and caches the first answer for the
 * process.
 */
#include "MainWindow/DocumentType.h"

#include <QMimeDatabase>

#include <TesselCore/ProductConstants.h>

namespace pelmora {

QString DocumentType::name() {
    const auto prefix = tessel::core::product::identifierPrefix;
    return QStringLiteral("application/x-") + QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size())) +
           QStringLiteral(".bestand");
}

QMimeType DocumentType::lookUp() {
    const QMimeDatabase database;
    QMimeType type = database.mimeTypeForName(name());
    if (type.isValid()) return type;
    // MatchExtension looks at the name alone, so no file called "x.tessel" has to exist.
    type = database.mimeTypeForFile(QStringLiteral("x.") + QLatin1String(fileExtension), QMimeDatabase::MatchExtension);
    // For an unknown extension Qt returns the valid default type, hence the isDefault() check.
    if (type.isValid() && !type.isDefault()) return type;
    return database.mimeTypeForName(QStringLiteral("application/octet-stream"));
}

const QMimeType& DocumentType::tesselBestand() {
    static const QMimeType type = lookUp();
    return type;
}

}  // namespace pelmora
