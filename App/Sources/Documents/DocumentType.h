// DocumentType: the MIME type of the project document (a saved crawl, "*.tessel"), declared by
// the shared-mime-info package installed with the application (type
// application/x-org.pelmora.bestand, icon application-x-org.pelmora.bestand of the hicolor
// theme); the document icon also lies in the application's data folder as
// pelmora/TesselDokument.svg.
#pragma once

#include <QIcon>
#include <QMimeType>
#include <QString>

namespace pelmora {

struct DocumentType {
    // "application/x-" + the identifier prefix + ".bestand".
    static QString name();
    static constexpr const char* fileExtension = "tessel";
    static constexpr const char* iconResource = "pelmora/TesselDokument.svg";

    // Looked up once: the declared type when the MIME database knows it; else whatever type
    // the database gives a file with the extension; else application/octet-stream.
    static const QMimeType& tesselBestand();
    // The same lookup, made afresh.
    static QMimeType lookUp();
    // The declared type; invalid when the MIME database does not know it.
    static QMimeType declared();
    // The type the extension leads to; invalid when the database binds the extension to none.
    static QMimeType forExtension();
    // The icon the desktop shows for a type: the theme's, else Qt's generic file icon.
    static QIcon icon(const QMimeType& type);
    // The document icon's path in the installation; empty when it is missing.
    static QString iconResourcePath();
};

}  // namespace pelmora
