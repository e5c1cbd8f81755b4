// Pelmora's entry point: the application object, the launch, the event loop.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QTimer>

#include <BenchmarkDelegate.h>
#include <Common/Confirmation.h>
#include <Documents/DocumentOpening.h>
#include <Documents/DokumentEmpfang.h>
#include <ModeRegistry.h>
#include <PelmoraApp.h>
#include <PelmoraScene.h>

namespace {

// Qt aborts when it finds no display; say plainly what is missing instead.
bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

// Under LeakSanitizer only: fontconfig keeps a cache for the life of the process that Qt never
// hands back, so every run of the program with a window would end as a leak and with status 1.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    const pelmora::CommandLine& commandLine = pelmora::PelmoraApp::commandLine();
    const bool scheduledRun = commandLine.contains("--run-schedule");
    // The timer starts scheduled runs outside any graphical session; the plan must crawl anyway.
    if (scheduledRun && !hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!hasDisplay()) {
        std::fputs("Pelmora braucht eine grafische Sitzung: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.\n"
                   "Ohne Bildschirm (etwa für die Prüfmodi) mit QT_QPA_PLATFORM=offscreen starten.\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    // The desktop-file id: names the application to the notification server and the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pelmora.Pelmora"));

    // A mistyped switch would otherwise start an ordinary (in a check job: invisible) window
    // that never ends. Judged after Qt has taken its own options out of the arguments.
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    if (const std::optional<std::string> mistake = pelmora::ModeRegistry::commandLineMistake(arguments)) {
        std::fputs((*mistake + "\n").c_str(), stderr);
        return pelmora::ModeRegistry::commandLineMistakeStatus;
    }

    // A running instance's scheduling loop starts the due plan within a minute; a second crawl
    // of it beside that loop would run the plan twice.
    if (scheduledRun && pelmora::DocumentOpening::instanceRuns(QDBusConnection::sessionBus())) {
        std::fputs("Pelmora läuft bereits — der fällige Plan startet dort.\n", stderr);
        return 0;
    }
    // Started by the desktop with documents while an instance runs: that instance opens them.
    const QList<QUrl> documents = pelmora::DocumentOpening::documentArguments(commandLine);
    if (!documents.isEmpty() &&
        pelmora::DocumentOpening::handToRunningInstance(QDBusConnection::sessionBus(), documents)) {
        return 0;
    }

    pelmora::BenchmarkDelegate delegate(commandLine, pelmora::ModeRegistry::shared());
    if (!commandLine.istKopfloserLauf()) {
        pelmora::DocumentOpening::serve(QDBusConnection::sessionBus(), &delegate,
                                        [&delegate](const QList<QUrl>& urls) { delegate.applicationOpen(urls); });
    }
    // Check modes, benchmarks and scheduled runs go on unattended: a question about unsaved work
    // would wait for nobody, so their own steps replace what they crawled, as they always did.
    if (commandLine.istKopfloserLauf()) {
        pelmora::Confirmation::setAnswerer(
            [](const pelmora::Confirmation::Question&) { return pelmora::Confirmation::Answer::discard; });
    }
    // Before the first window: they wait in the reception until a window model takes them.
    if (!documents.isEmpty()) delegate.applicationOpen(documents);
    pelmora::PelmoraScene scene(commandLine);
    delegate.launch(scene);
    // For a window that was shown before the documents were queued.
    QTimer::singleShot(0, [] { pelmora::DokumentEmpfang::shared().nachreichen(); });
    return QApplication::exec();
}
