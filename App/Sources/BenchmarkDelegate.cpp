/*
 * Splits start-up into a step that runs before the window opens and one queued on the event loop,
 * both driven by launch(). Each step checks the stored command line for switches, asks the shared
 * registry for the matching entry and calls it; a missing or empty entry is passed over silently.
 * The two output helpers build their whole text first and hand it to stderr in a single fwrite.
 */
#include <BenchmarkDelegate.h>

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include <Documents/DokumentEmpfang.h>
#include <PelmoraScene.h>
#include <Updates/UpdateController.h>

namespace pelmora {

BenchmarkDelegate::BenchmarkDelegate(CommandLine commandLine, ModeRegistry& registry, QObject* parent)
    : QObject(parent), commandLine_(std::move(commandLine)), registry_(registry) {}

void BenchmarkDelegate::launch(PelmoraScene& scene) {
    applicationWillFinishLaunching();
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    scene.openWindow();
    // A zero timeout fires only once control is back in the event loop, so the window has been
    // opened by then. Passing this as context drops the call if the delegate is destroyed first.
    QTimer::singleShot(0, this, &BenchmarkDelegate::applicationDidFinishLaunching);
}

void BenchmarkDelegate::applicationWillFinishLaunching() {
    if (commandLine_.contains(ModeRegistry::openCheckSwitch)) {
        const ModeRegistry::Entry* openCheck = registry_.entry(ModeRegistry::openCheckSwitch);
        if (openCheck != nullptr && *openCheck) (*openCheck)();
    }
}

void BenchmarkDelegate::applicationDidFinishLaunching() {
    for (const std::string_view name : ModeRegistry::dispatchOrder) {
        if (!commandLine_.contains(name)) continue;
        const ModeRegistry::Entry* mode = registry_.entry(name);
        if (mode != nullptr && *mode) (*mode)();
        // Reached even when the registry had nothing to call: the first switch present uses up the
        // launch, so neither a later mode nor the update controller follows.
        return;
    }
    if (UpdateController::gemeinsam.isNull() && !commandLine_.istKopfloserLauf() && registry_.makeUpdateController) {
        UpdateController::gemeinsam = registry_.makeUpdateController(QCoreApplication::instance());
    }
}

bool BenchmarkDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !commandLine_.contains("--table-benchmark");
}

void BenchmarkDelegate::applicationOpen(const QList<QUrl>& urls) {
    DokumentEmpfang::shared().empfangen(urls);
}

void BenchmarkDelegate::report(std::string_view text) {
    std::string out(text);
    out += "\nOK\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    ModeExit::end(0);
}

void BenchmarkDelegate::log(std::string_view text) {
    std::string out = "  [bench] ";
    out += text;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace pelmora
