// ScriptingBridge: the process-wide entry of scripting commands (the D-Bus service) and shortcut
// actions. Its `model` names the window model of the main window shown last; the main window
// view is its only writer, and the reference lapses when that model is released.
//
// GUI thread only.
#pragma once

#include <QPointer>

namespace pelmora {

class MainWindowModel;

class ScriptingBridge {
public:
    static ScriptingBridge& shared();

    QPointer<MainWindowModel> model;

private:
    ScriptingBridge() = default;
};

}  // namespace pelmora
