// Where the file dialogs open: the home folder first, then the folder last chosen; never the
// working folder the program was started in.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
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
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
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
    const ScopedEnv homeEnv("HOME", home.toLocal8Bit());

    DialogStartFolder start;
    EXPECT_EQ(start.current(), QDir::homePath());
    EXPECT_EQ(QDir(start.current()), QDir(home));

    struct Step {
        QString chosen;
        bool isFolder;
        QString expected;
    };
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
    EXPECT_EQ(QDir(start.current()), QDir(home));
}

// Answers the next modal file dialog: notes the folder it opened in, then chooses `answer`.
std::optional<QString> openedIn(const QString& answer) {
    auto opened = std::make_shared<std::optional<QString>>();
    QTimer::singleShot(0, [opened, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        *opened = dialog->directory().absolutePath();
        dialog->selectFile(answer);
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
    QDir::setCurrent(before);

    ASSERT_TRUE(first.has_value());
    EXPECT_NE(QDir(*first), QDir(checkout));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(QDir(*second), QDir(exports));
}

}  // namespace
}  // namespace pelmora
