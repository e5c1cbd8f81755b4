// What the Secret Service tests share: whether this run may touch a keyring at all, the
// output of a command such as `secret-tool lookup`, which shows what other tools see, and the
// fixture of tests whose code also reads preferences.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace pelmora::testing {

// Only in the D-Bus session with an unlocked gnome-keyring that Scripts/test starts
// (PELMORA_KEYCHAIN_TESTS=1), so a developer's own keyring is never touched by accident.
inline bool keychainTestsEnabled() {
    const char* enabled = std::getenv("PELMORA_KEYCHAIN_TESTS");
    return enabled != nullptr && std::string(enabled) == "1";
}

inline const char* const keychainSkipReason =
    "needs the D-Bus session with an unlocked keyring that Scripts/test starts";

// Standard output of `command` run by the shell; empty when it cannot start.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

// Skips unless keychain tests are enabled; otherwise gives the test an application object and a
// private preference folder, and removes the test's items (cleanUp) before and after it.
class KeychainTestWithPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keychainTestsEnabled()) {
            GTEST_SKIP() << keychainSkipReason;
        }
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        if (QCoreApplication::instance() == nullptr) {
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        QCoreApplication::setOrganizationName(QStringLiteral("org.pelmora"));
        QCoreApplication::setApplicationName(QStringLiteral("PelmoraKeychainTests"));
        cleanUp();
    }
    void TearDown() override {
        if (!IsSkipped()) cleanUp();
    }
    // Removes every item the test may leave behind.
    virtual void cleanUp() = 0;

    QTemporaryDir config;
    std::unique_ptr<QCoreApplication> application;
    static inline int argc = 1;
    static inline char name[] = "AppKeychainTests";
    static inline char* argv[] = {name, nullptr};
};

}  // namespace pelmora::testing
