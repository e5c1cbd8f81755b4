// The project document's file type. It is declared by the MIME package the installation puts
// into the shared MIME database (type application/vnd.pelmora.bestand, glob "*.tessel", the
// icon application-vnd.pelmora.bestand of the hicolor theme); the document icon also lies in
// the application's data folder as pelmora/TesselDokument.svg.
#pragma once

#include <QIcon>
#include <QMimeType>
#include <QString>

namespace pelmora {

struct DocumentType {
    static constexpr const char* mimeName = "application/vnd.pelmora.bestand";
    static constexpr const char* extension = "tessel";
    static constexpr const char* iconResource = "pelmora/TesselDokument.svg";

    // The declared type; invalid when the MIME database does not know it.
    static QMimeType declared();
    // The type the extension leads to; invalid when the database binds the extension to none.
    static QMimeType forExtension();
    // The declared type, else the extension's, else generic data.
    static QMimeType tesselBestand();
    // The icon the desktop shows for a type: the theme's, else Qt's generic file icon.
    static QIcon icon(const QMimeType& type);
    // The document icon's path in the installation; empty when it is missing.
    static QString iconResourcePath();
};

}  // namespace pelmora
