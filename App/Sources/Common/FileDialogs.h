// The file dialogs every sheet opens (save, open one file, choose a folder), behind one seam so
// that tests answer them headless. `FileDialogs::system()` shows the real, modal QFileDialog.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

// Where the next dialog opens: the folder of the last path the user chose while it still exists,
// else the home folder; never the process's working folder (a source checkout when started from
// a build).
class DialogStartFolder {
public:
    QString current() const;
    // After a dialog was accepted: a chosen folder is remembered itself, a chosen file by its folder.
    void remember(const QString& chosenPath, bool chosenIsFolder);

private:
    QString last_;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen path, or nothing when the user cancelled. `nameFilters` as QFileDialog takes
    // them, for example "JSON (*.json)". A non-empty `message` is shown above the dialog's file
    // view (what the chosen file is for).
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                            const QStringList& nameFilters, const QString& message = {}) = 0;
    virtual std::optional<QString> openFile(const QString& title, const QStringList& nameFilters,
                                            const QString& message = {}) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;
    // A folder to write into: the user may create one in the dialog, and `acceptLabel` names
    // the confirming button ("Exportieren"). Without a dialog of its own: chooseFolder.
    virtual std::optional<QString> chooseTargetFolder(const QString& title, const QString& acceptLabel) {
        (void)acceptLabel;
        return chooseFolder(title);
    }
    // A save dialog that does not ask before choosing an existing file: for a file the export
    // appends to. Without a dialog of its own: saveFile.
    virtual std::optional<QString> saveFileToAppend(const QString& title, const QString& proposedName,
                                                    const QStringList& nameFilters) {
        return saveFile(title, proposedName, nameFilters);
    }

    // The dialogs of the desktop.
    static FileDialogs& system();

    // The filter that allows JSON files only.
    static QStringList jsonOnly() { return {QStringLiteral("JSON (*.json)")}; }
};

}  // namespace pelmora
