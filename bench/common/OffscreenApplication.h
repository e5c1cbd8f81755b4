// The application object of the benchmarks that build widgets or a window model: the offscreen
// platform (no display needed) and settings in a private folder that goes with it, never the
// user's own.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

namespace tessel::bench {

class OffscreenApplication {
public:
    // `argc` must outlive the object, as QApplication requires.
    OffscreenApplication(int& argc, char** argv) : application_(argc, argv) {
        QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
        QApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    }

private:
    // Before the application exists: the platform and the settings folder are read at its start.
    static bool prepare(const QTemporaryDir& config) {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }

    QTemporaryDir config_;
    bool prepared_ = prepare(config_);
    QApplication application_;
};

}  // namespace tessel::bench
