// ScriptingBridge: the process-wide entry of scripting commands (the D-Bus service) and shortcut
// actions. Its `model` names the window model of the main window shown last; the main window
// view writes it, and a scripted crawl that had to move to another window (spareWindow) points
// it there, so the script's next command finds its crawl. The reference lapses when that model
// is released.
//
// GUI thread only.
#pragma once

#include <QPointer>

#include <functional>

namespace pelmora {

class MainWindowModel;

class ScriptingBridge {
public:
    static ScriptingBridge& shared();

    QPointer<MainWindowModel> model;

    // A window for a crawl nobody watches (a script's, a shortcut's, a plan's) when the one it
    // would run in holds the user's unsaved crawl: one without a crawl, a new one when every
    // window holds one, brought to the front. Set by the application's window group; empty
    // (no such window) without one.
    std::function<MainWindowModel*()> spareWindow;

private:
    ScriptingBridge() = default;
};

}  // namespace pelmora
