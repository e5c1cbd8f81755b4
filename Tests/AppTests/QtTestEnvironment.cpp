// One QApplication for the whole test binary, on the offscreen platform, created before the
// first test and destroyed after the last. Tests that need the event loop spin it with
// QTest::qWait / QSignalSpy::wait; nothing here depends on a display. A question before lost
// work (Confirmation) that no test scripted fails the test instead of waiting on a dialog.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <Common/Confirmation.h>

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings written by tests go to a private folder, never to the user's own.
        qputenv("XDG_CONFIG_HOME", QByteArray(tempConfig.data()));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
        QApplication::setApplicationName(QStringLiteral("PelmoraTests"));
        pelmora::Confirmation::setAnswerer([](const pelmora::Confirmation::Question& question) {
            ADD_FAILURE() << "question nobody answers: " << question.text.toStdString();
            return pelmora::Confirmation::Answer::cancel;
        });
    }

    void TearDown() override {
        pelmora::Confirmation::setAnswerer({});
        application.reset();
    }

private:
    static inline int argc = 1;
    static inline char programName[] = "AppTests";
    static inline char* argv[] = {programName, nullptr};
    std::unique_ptr<QApplication> application;
    std::string tempConfig = [] {
        char pattern[] = "/tmp/pelmora-app-tests-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

} // namespace
