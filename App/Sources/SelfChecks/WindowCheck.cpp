/*
 * Runs the check as a chain of single-shot timers, so the event loop keeps turning and the window
 * can appear and change between steps. start() sets the deadline and schedules look(), which
 * schedules itself again until a window is visible or time is up, then hands over to measure().
 * The text grows in report_ across these calls, and each way out ends in one call of finish_.
 */
#include <SelfChecks/WindowCheck.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <vector>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/ProcessMetrics.h>

#include <ModeRegistry.h>

namespace pelmora {

namespace {

constexpr int firstLookMS = 500;
constexpr int lookAgainMS = 250;
constexpr int settleMS = 1000;
constexpr auto patience = std::chrono::seconds(30);

// The application's windows: top-level widgets that are windows or dialogs (menus, tool tips
// and other popups are not windows a user arranges).
std::vector<QWidget*> applicationWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog) windows.push_back(widget);
    }
    return windows;
}

}  // namespace

WindowCheck::WindowCheck(std::function<void(const std::string&, int)> finish, QObject* parent)
    : QObject(parent), finish_(std::move(finish)) {}

void WindowCheck::start() {
    deadline_ = std::chrono::steady_clock::now() + patience;
    // Passing this as context drops the pending call if the check is destroyed first; the later
    // timers do the same.
    QTimer::singleShot(firstLookMS, this, &WindowCheck::look);
}

void WindowCheck::look() {
    const std::vector<QWidget*> all = applicationWindows();
    std::vector<QWidget*> visible;
    for (QWidget* window : all) {
        if (window->isVisible()) visible.push_back(window);
    }
    // The deadline counts only while nothing is visible, and it is tested after looking, so a
    // window found late is still measured.
    if (visible.empty() && std::chrono::steady_clock::now() < deadline_) {
        QTimer::singleShot(lookAgainMS, this, &WindowCheck::look);
        return;
    }

    report_ = "Fenster gesamt: " + std::to_string(all.size()) + ", sichtbar: " + std::to_string(visible.size()) + "\n";
    for (QWidget* window : visible) {
        const QRect frame = window->frameGeometry();
        report_ += "  „" + window->windowTitle().toStdString() + "\"  " +
                   tessel::core::printfFormat("%.0f×%.0f", {double(frame.width()), double(frame.height())}) + "\n";
    }
    report_ += "Speicher: " + tessel::core::formatBytes(tessel::core::ProcessMetrics::residentBytes()) + "\n";

    if (visible.empty()) {
        report_ += "FEHLGESCHLAGEN: kein sichtbares Fenster\n";
        finish_(report_, 1);
        return;
    }

    // The window may be destroyed before measure() runs; the QPointer then reads as null, which
    // measure() tests first.
    window_ = visible.front();
    // geometry() leaves out the window frame, as setGeometry() expects; the frameGeometry() listed
    // above includes it.
    frame_ = window_->geometry();
    // A resize is clamped to the smallest size the window allows; that is what gets measured.
    window_->resize(200, 200);
    QTimer::singleShot(settleMS, this, &WindowCheck::measure);
}

void WindowCheck::measure() {
    if (!window_) {
        report_ += "FEHLGESCHLAGEN: kein sichtbares Fenster\n";
        finish_(report_, 1);
        return;
    }
    const QSize size = window_->size();
    report_ += tessel::core::printfFormat("Kleinstmöglich: %.0f×%.0f\n", {double(size.width()), double(size.height())});
    // The measured size is already copied, so restoring the old geometry does not affect the
    // verdict.
    window_->setGeometry(frame_);

    int status = 0;
    // One side too small is enough: 1080×640 passes, 1080×639 fails.
    if (size.width() < minimumWidth || size.height() < minimumHeight) {
        report_ += "FEHLGESCHLAGEN: Fenster ging auf " + std::to_string(size.width()) + "×" +
                   std::to_string(size.height()) + ", Mindestgrösse ist " + std::to_string(minimumWidth) + "×" +
                   std::to_string(minimumHeight) + "\n";
        status = 1;
    } else {
        report_ += "OK\n";
    }
    finish_(report_, status);
}

void WindowCheck::run() {
    // The check must outlive this call because its timers fire later, so qApp owns it and has to
    // exist by now.
    auto* check = new WindowCheck([](const std::string& report, int status) {
        std::fwrite(report.data(), 1, report.size(), stderr);
        ModeExit::immediately(status);
    }, qApp);
    check->start();
}

}  // namespace pelmora
