// BenchmarkDelegate: the application's launch. Before the first window it runs the document-open
// check when asked; once the event loop runs it starts the first mode whose switch is present,
// in ModeRegistry::dispatchOrder (the order on the command line plays no part); with none, a
// normal run that is not headless gets the process's one update controller. The application
// quits with its last window, except under "--table-benchmark". The application itself asks and
// saves nothing at quit; a window holding unsaved work asks before it closes.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <string_view>

#include <ModeRegistry.h>
#include <PelmoraApp.h>

namespace pelmora {

class PelmoraScene;

class BenchmarkDelegate : public QObject {
    Q_OBJECT

public:
    BenchmarkDelegate(CommandLine commandLine, ModeRegistry& registry, QObject* parent = nullptr);

    // Keeps the table benchmark's window alive.
    QPointer<QWidget> window;

    // The whole launch: the first step, the quit rule, the first window, and the second step
    // queued for when the event loop runs.
    void launch(PelmoraScene& scene);

    // Before any window exists: "--open-check" starts the document-open check.
    void applicationWillFinishLaunching();
    // Starts the first mode present, or makes the update controller of a normal run.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // Documents the user opened with the application (file arguments, the desktop's Open call):
    // they go to the process's document reception.
    void applicationOpen(const QList<QUrl>& urls);

    // The delegate's own modes' output on standard error: the text, "OK", status 0.
    [[noreturn]] static void report(std::string_view text);
    // "  [bench] " + the text.
    static void log(std::string_view text);

private:
    CommandLine commandLine_;
    ModeRegistry& registry_;
};

}  // namespace pelmora
