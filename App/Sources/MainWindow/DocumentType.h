// DocumentType: the MIME type of the project document (a saved crawl, "*.tessel"), declared
// by the shared-mime-info package installed with the application.
#pragma once

#include <QMimeType>
#include <QString>

namespace pelmora {

struct DocumentType {
    // "application/x-" + the identifier prefix + ".bestand".
    static QString name();
    static constexpr const char* fileExtension = "tessel";

    // Looked up once: the declared type when the MIME database knows it; else whatever type
    // the database gives a file with the extension; else application/octet-stream.
    static const QMimeType& tesselBestand();
    // The same lookup, made afresh.
    static QMimeType lookUp();
};

}  // namespace pelmora
