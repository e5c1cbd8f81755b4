#include <Common/FileDialogs.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace pelmora {

QString DialogStartFolder::current() const {
    if (!last_.isEmpty() && QFileInfo(last_).isDir()) return last_;
    return QDir::homePath();
}

void DialogStartFolder::remember(const QString& chosenPath, bool chosenIsFolder) {
    if (chosenPath.isEmpty()) return;
    const QFileInfo chosen(chosenPath);
    last_ = chosenIsFolder ? chosen.absoluteFilePath() : chosen.absolutePath();
}

namespace {

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                    const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title, start_.current());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        // A name typed without an extension takes the proposed one ("crawl.warc", "….json").
        const QString suffix = QFileInfo(proposedName).suffix();
        dialog.setDefaultSuffix(suffix.isEmpty() ? QStringLiteral("json") : suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog, false);
    }

    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title, start_.current());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(nameFilters);
        return chosen(dialog, false);
    }

    std::optional<QString> chooseFolder(const QString& title) override {
        QFileDialog dialog(nullptr, title, start_.current());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return chosen(dialog, true);
    }

    std::optional<QString> chooseTargetFolder(const QString& title, const QString& acceptLabel) override {
        QFileDialog dialog(nullptr, title, start_.current());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Not read-only: the dialog offers to create a new folder.
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
        return chosen(dialog, true);
    }

    std::optional<QString> saveFileToAppend(const QString& title, const QString& proposedName,
                                            const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title, start_.current());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        // The export appends to an existing file; asking whether to replace it would mislead.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QString suffix = QFileInfo(proposedName).suffix();
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog, false);
    }

private:
    std::optional<QString> chosen(QFileDialog& dialog, bool folder) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        const QString path = dialog.selectedFiles().constFirst();
        start_.remember(path, folder);
        return path;
    }

    DialogStartFolder start_;
};

}  // namespace

FileDialogs& FileDialogs::system() {
    static QtFileDialogs dialogs;
    return dialogs;
}

}  // namespace pelmora
