/*
 * Shows modal file dialogs and remembers where the user last chose something. Each request builds
 * a fresh QFileDialog on the stack, opened at the folder DialogStartFolder gives, sets its mode
 * and options, and ends in chosen(), which runs it and records the accepted path. One object
 * serves the whole program, so a choice made in one kind of dialog sets the starting folder of the
 * next, whatever its kind.
 */
#include <Common/FileDialogs.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include <tuple>

namespace pelmora {

QString DialogStartFolder::current() const {
    // Checked at each call, since the folder can vanish between two dialogs; last_ is kept even
    // then and counts again once the folder is back.
    if (!last_.isEmpty() && QFileInfo(last_).isDir()) return last_;
    return QDir::homePath();
}

void DialogStartFolder::remember(const QString& chosenPath, bool chosenIsFolder) {
    if (chosenPath.isEmpty()) return;
    const QFileInfo chosen(chosenPath);
    // absolutePath() drops the last component: right for a file, "/data/out/crawl.json" giving
    // "/data/out", but for a folder it would give the parent.
    last_ = chosenIsFolder ? chosen.absoluteFilePath() : chosen.absolutePath();
}

namespace {

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                    const QStringList& nameFilters, const QString& message) override {
        QFileDialog dialog(nullptr, title, start_.current());
        // Comes before the other settings because it may switch off the native dialog, and Qt
        // wants that option set before other properties are changed.
        showMessage(dialog, message);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFilters);
        // A name typed without an extension takes the proposed one ("crawl.warc", "….json").
        const QString suffix = QFileInfo(proposedName).suffix();
        dialog.setDefaultSuffix(suffix.isEmpty() ? QStringLiteral("json") : suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog, false);
    }

    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters,
                                    const QString& message) override {
        QFileDialog dialog(nullptr, title, start_.current());
        showMessage(dialog, message);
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
        // Unlike saveFile, there is no fallback to "json": without a proposed extension the typed
        // name stays as it is.
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        dialog.selectFile(proposedName);
        return chosen(dialog, false);
    }

private:
    // A label above the file view. Only Qt's own dialog has a layout to put it in, so the
    // dialog is the non-native one whenever there is a message.
    static void showMessage(QFileDialog& dialog, const QString& message) {
        if (message.isEmpty()) return;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        if (grid == nullptr) return;
        auto* label = new QLabel(message, &dialog);
        label->setObjectName(QStringLiteral("dialogMessage"));
        // Plain text keeps a message containing "<" from being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Row 0 spans the whole width: every row of the dialog's grid moves one down.
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        while (grid->count() > 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            // The position must be read before takeAt() removes the item. Taking index 0 moves the
            // rest down, so index 0 is the next item until none is left.
            grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
            items.append({grid->takeAt(0), row, column, rowSpan, columnSpan});
        }
        // A column span of -1 reaches to the grid's right edge, however many columns it has.
        grid->addWidget(label, 0, 0, 1, -1);
        for (const auto& [item, row, column, rowSpan, columnSpan] : items) {
            grid->addItem(item, row + 1, column, rowSpan, columnSpan);
        }
    }

    std::optional<QString> chosen(QFileDialog& dialog, bool folder) {
        // exec() blocks until the dialog closes. A cancelled dialog returns before remember(), so
        // it leaves the starting folder unchanged.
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
    // Built on the first call and kept until the program exits, so the remembered folder lasts as
    // long as the process.
    static QtFileDialogs dialogs;
    return dialogs;
}

}  // namespace pelmora
