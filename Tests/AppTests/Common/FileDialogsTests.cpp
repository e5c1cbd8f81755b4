// Where the file dialogs open: the home folder first, then the folder last chosen; never the
// working folder the program was started in.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <Common/FileDialogs.h>

namespace pelmora {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // Whether the variable was set is taken in the initialiser list, before the body overwrites
    // it.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        // An unset variable and one set to an empty value both read back as an empty QByteArray,
        // so had_ decides between putting the old value back and removing the variable.
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Kept as a pointer, not copied: the string must outlive this object, which the literal passed
    // by each test does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(DialogStartFolder, HomeFirstThenTheFolderOfTheLastChoiceWhileItExists) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString exports = root.filePath(QStringLiteral("exporte"));
    const QString gone = root.filePath(QStringLiteral("weg"));
    for (const QString& folder : {home, exports, gone}) ASSERT_TRUE(QDir().mkpath(folder));
    // Declared after `root`, so it is destroyed first: HOME has its old value again before the
    // temporary folder is deleted.
    const ScopedEnv homeEnv("HOME", home.toLocal8Bit());

    DialogStartFolder start;
    EXPECT_EQ(start.current(), QDir::homePath());
    // Compared as QDir and not as text, so that two spellings of the same folder count as equal.
    EXPECT_EQ(QDir(start.current()), QDir(home));

    struct Step {
        QString chosen;
        bool isFolder;
        QString expected;
    };
    // The steps share one `start` and build on each other: the third expects the folder that the
    // second one left behind.
    const Step steps[] = {
        {exports + QStringLiteral("/bericht.csv"), false, exports},  // a file: its folder
        {gone, true, gone},                                          // a folder: itself
        {QString(), false, gone},                                    // nothing chosen: unchanged
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chosen.toStdString());
        start.remember(step.chosen, step.isFolder);
        EXPECT_EQ(QDir(start.current()), QDir(step.expected));
    }
    // A remembered folder that was removed since: back home.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // No remember() comes between the removal and this call, so the folder's existence has to be
    // checked when current() is asked, not when the choice is stored.
    EXPECT_EQ(QDir(start.current()), QDir(home));
}

// Answers the next modal file dialog: notes the folder it opened in, then chooses `answer`.
std::optional<QString> openedIn(const QString& answer) {
    // Shared with the timer's lambda, so the slot stays valid even if the timer fires after this
    // function has returned.
    auto opened = std::make_shared<std::optional<QString>>();
    // Queued before saveFile() because that call blocks until the dialog closes; the shot fires
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [opened, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Without a dialog `opened` stays empty, and the caller's has_value() check fails.
        if (dialog == nullptr) return;
        *opened = dialog->directory().absolutePath();
        dialog->selectFile(answer);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object;
        // the direct connection runs it before the lambda goes on.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const auto chosen = FileDialogs::system().saveFile(QStringLiteral("Sichern"), QStringLiteral("bericht.csv"),
                                                       {QStringLiteral("CSV (*.csv)")});
    EXPECT_EQ(chosen, answer);
    return *opened;
}

TEST(FileDialogs, SystemDialogsOpenOutsideTheWorkingFolderAndFollowTheLastChoice) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString checkout = root.filePath(QStringLiteral("checkout"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString exports = root.filePath(QStringLiteral("exporte"));
    for (const QString& folder : {checkout, home, exports}) ASSERT_TRUE(QDir().mkpath(folder));
    const ScopedEnv homeEnv("HOME", home.toLocal8Bit());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(checkout));

    const std::optional<QString> first = openedIn(exports + QStringLiteral("/eins.csv"));
    const std::optional<QString> second = openedIn(exports + QStringLiteral("/zwei.csv"));
    // Restored before the first assertion on the results: an ASSERT that fails returns at once and
    // would leave the process in a folder that is about to be deleted.
    QDir::setCurrent(before);

    ASSERT_TRUE(first.has_value());
    // The first dialog is only required to avoid the working folder. The second has one right
    // answer, as eins.csv was just chosen in `exports`.
    EXPECT_NE(QDir(*first), QDir(checkout));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(QDir(*second), QDir(exports));
}

// The open and save dialogs show a message above their file view, as plain text; without one
// the dialog has no such label.
TEST(FileDialogs, MessageStandsAboveTheFileViewAsPlainText) {
    struct Case {
        const char* name;
        QString message;
        bool save;
    };
    // The first message contains markup on purpose: shown as rich text, its <b> would vanish from
    // the screen. label->text() returns the raw string either way, so the format is checked as
    // well.
    const Case cases[] = {
        {"open with a message", QStringLiteral("Ein fr\u00FCherer Crawl als <b>vorher</b>."), false},
        {"save with a message", QStringLiteral("Vollst\u00E4ndiger Bestand."), true},
        {"open without a message", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = std::make_shared<std::optional<QString>>();
        // Starts as AutoText, which differs from the expected PlainText, so a label that was not
        // found cannot pass the format check.
        auto format = std::make_shared<Qt::TextFormat>(Qt::AutoText);
        auto above = std::make_shared<bool>(false);
        QTimer::singleShot(0, [shown, format, above] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))) {
                *shown = label->text();
                *format = label->textFormat();
                auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
                // The row stays -1 when the layout is no grid or does not hold the label directly;
                // `above` is then false.
                int row = -1, column = 0, rowSpan = 0, columnSpan = 0;
                if (grid != nullptr) {
                    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
                }
                *above = row == 0;
            }
            // Ends the blocking call below in each case; a rejected dialog yields no choice, hence
            // the nullopt expected there.
            dialog->reject();
        });
        const std::optional<QString> chosen =
            c.save ? FileDialogs::system().saveFile(QStringLiteral("Crawl sichern"), QStringLiteral("a.tessel"),
                                                    {QStringLiteral("Pelmora-Bestand (*.tessel)")}, c.message)
                   : FileDialogs::system().openFile(QStringLiteral("Vergleichsstand \u00F6ffnen"),
                                                    {QStringLiteral("Pelmora-Bestand (*.tessel)")}, c.message);
        EXPECT_EQ(chosen, std::nullopt);
        if (c.message.isEmpty()) {
            EXPECT_EQ(*shown, std::nullopt);
        } else {
            EXPECT_EQ(*shown, c.message);
            EXPECT_EQ(*format, Qt::PlainText);
            EXPECT_TRUE(*above);
        }
    }
}

}  // namespace
}  // namespace pelmora
