// DokumentEmpfang: the process-wide reception of project documents opened from the file
// manager. Documents can arrive before any main window exists; they wait here until a window
// model is the scripting target (ScriptingBridge), and then only the newest one is opened, in
// that model. `hatEmpfangen` tells the main window that a document arrived in this process (it
// then starts no crawl of its own).
//
// GUI thread only.
#pragma once

#include <QString>

#include <vector>

namespace pelmora {

class MainWindowModel;

class DokumentEmpfang {
public:
    static DokumentEmpfang& shared();

    std::vector<QString> ausstehend;  // paths waiting for a window model, in arrival order
    bool hatEmpfangen = false;        // set by the first document, never reset

    // Queues the opened documents and hands the newest over when a model is there.
    void empfangen(const std::vector<QString>& paths);
    // Opens the newest waiting document in the scripting target's model and drops the others;
    // without a document or without a model nothing changes.
    void nachreichen();

private:
    DokumentEmpfang() = default;
};

}  // namespace pelmora
