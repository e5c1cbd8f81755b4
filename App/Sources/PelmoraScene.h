// PelmoraScene: the application's one window group. Every launch opens one window, in every
// mode: a main window with its menus, or, under "--table-benchmark", a transparent 1 × 1
// placeholder without a window model (the benchmark shows its own table window). "Neues
// Fenster" opens further main windows, each with its own model.
//
// While it lives, the scene chooses the window for documents opened from outside
// (DokumentEmpfang): the active window or else the newest one that holds no crawl, a new
// window when every window holds one, raised and activated either way. Scripted and planned
// crawls that must not replace the user's unsaved crawl are given a window the same way.
//
// GUI thread only. Windows delete themselves when closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

#include <PelmoraApp.h>

namespace pelmora {

class MainWindowModel;

class PelmoraScene : public QObject {
    Q_OBJECT

public:
    explicit PelmoraScene(CommandLine commandLine, QObject* parent = nullptr);
    // Closes the windows still open.
    ~PelmoraScene() override;

    // Opens and shows the next window and returns it.
    QWidget* openWindow();

    // The windows still open, oldest first.
    std::vector<QWidget*> windows() const;

    // The model of the window a document goes to (see above); nothing without a main window.
    // Crawls nobody watches that must not replace the user's unsaved crawl go to the same
    // window (ScriptingBridge::spareWindow).
    MainWindowModel* windowForDocument();

private:
    QWidget* makePlaceholder();
    QWidget* makeMainWindow();

    CommandLine commandLine_;
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace pelmora
