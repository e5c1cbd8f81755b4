// The file dialogs every sheet opens (save, open one file, choose a folder), behind one seam so
// that tests answer them headless. `FileDialogs::system()` shows the real, modal QFileDialog.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen path, or nothing when the user cancelled. `nameFilters` as QFileDialog takes
    // them, for example "JSON (*.json)".
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                            const QStringList& nameFilters) = 0;
    virtual std::optional<QString> openFile(const QString& title, const QStringList& nameFilters) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;

    // The dialogs of the desktop.
    static FileDialogs& system();

    // The filter that allows JSON files only.
    static QStringList jsonOnly() { return {QStringLiteral("JSON (*.json)")}; }
};

}  // namespace pelmora
