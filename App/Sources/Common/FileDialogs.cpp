#include <Common/FileDialogs.h>

#include <QFileDialog>
#include <QFileInfo>

namespace pelmora {

namespace {

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                    const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        // A name typed without an extension takes the proposed one ("crawl.warc", "….json").
        const QString suffix = QFileInfo(proposedName).suffix();
        dialog.setDefaultSuffix(suffix.isEmpty() ? QStringLiteral("json") : suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog);
    }

    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(nameFilters);
        return chosen(dialog);
    }

    std::optional<QString> chooseFolder(const QString& title) override {
        QFileDialog dialog(nullptr, title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return chosen(dialog);
    }

    std::optional<QString> chooseTargetFolder(const QString& title, const QString& acceptLabel) override {
        QFileDialog dialog(nullptr, title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Not read-only: the dialog offers to create a new folder.
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
        return chosen(dialog);
    }

    std::optional<QString> saveFileToAppend(const QString& title, const QString& proposedName,
                                            const QStringList& nameFilters) override {
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        // The export appends to an existing file; asking whether to replace it would mislead.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QString suffix = QFileInfo(proposedName).suffix();
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog);
    }

private:
    static std::optional<QString> chosen(QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    }
};

}  // namespace

FileDialogs& FileDialogs::system() {
    static QtFileDialogs dialogs;
    return dialogs;
}

}  // namespace pelmora
