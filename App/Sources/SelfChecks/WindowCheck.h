// WindowCheck: the "--window-check" mode. Waits for a visible window (first look after 0.5 s,
// then every 0.25 s, for at most 30 s), lists the windows and the process's memory, then really
// shrinks the first visible window to 200 × 200 and one second later reads the size it kept:
// below 1080 × 640 is a failure. The report goes to standard error in one piece and the process
// ends at once with status 0 or 1.
//
// The window's minimum is measured by resizing, never read from minimumSize(): what counts is
// what the user can drag the window to.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

namespace pelmora {

class WindowCheck : public QObject {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1080;
    static constexpr int minimumHeight = 640;

    // `finish` receives the whole report and the status; the mode writes it and exits.
    explicit WindowCheck(std::function<void(const std::string& report, int status)> finish, QObject* parent = nullptr);

    // Starts the check and returns at once.
    void start();

    // The mode: standard error, then an immediate exit.
    static void run();

private:
    void look();
    void measure();

    std::function<void(const std::string&, int)> finish_;
    std::chrono::steady_clock::time_point deadline_;
    std::string report_;
    QPointer<QWidget> window_;
    QRect frame_;
};

}  // namespace pelmora
