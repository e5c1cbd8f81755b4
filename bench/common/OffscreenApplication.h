// The application object of the benchmarks that build widgets or a window model: the offscreen
// platform (no display needed) and settings in a private folder that goes with it, never the
// user's own.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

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

// The longest gap between two ticks of a 5 ms timer on the GUI thread until `done` holds (or
// `limitMs` has passed), the time after the last tick included: how long the window froze.
// With `counting`, only gaps that end once it holds count (the one it began in whole), so a
// measurement can start at an event inside the loop.
inline double longestGUIGapMs(const std::function<bool()>& done, int limitMs = 120'000,
                              const std::function<bool()>& counting = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (!counting || counting()) longest = std::max(longest, now - last);
        last = now;
    });
    probe.start();
    while (!done() && clock.elapsed() < limitMs) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return static_cast<double>(std::max(longest, clock.elapsed() - last));
}

}  // namespace tessel::bench
