// DokumentEmpfang: the process's reception of project documents the desktop asks it to open
// (before the first window exists or later). Waiting documents go to the window that appears
// next; `hatEmpfangen` marks that a document was asked for at all and is never cleared, so a
// window opened for a document never starts a crawl of its own.
//
// GUI thread only.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace pelmora {

class MainWindowModel;

class DokumentEmpfang {
public:
    static DokumentEmpfang& shared();

    // Documents waiting for a window, oldest first.
    std::vector<QString> ausstehend;
    bool hatEmpfangen = false;

    // A document to open: queued, and the mark is set.
    void empfange(const QString& path);
    // When documents wait and the scripting bridge holds a window model: opens the last one in
    // that model and empties the queue. Otherwise nothing.
    void nachreichen();

    // Opens a project document into a window. Empty until the window's document opening lands;
    // while empty, documents keep waiting.
    std::function<void(MainWindowModel&, const QString&)> oeffneBestand;

private:
    DokumentEmpfang() = default;
};

}  // namespace pelmora
