// DokumentEmpfang: the process-wide queue of project documents that arrived (file arguments,
// the desktop's Open call) before a main window's model could take them. Only the newest
// waiting document is opened; earlier ones are dropped, as a user who opened several files at
// once from the file manager expects one window to show the last.
//
// GUI thread only; no lock.
#pragma once

#include <QList>
#include <QUrl>

#include <vector>

namespace pelmora {

class DokumentEmpfang {
public:
    static DokumentEmpfang& shared();
    // A queue of its own (tests); the application uses the shared one.
    DokumentEmpfang() = default;

    // Documents waiting for a window model, in arrival order.
    const std::vector<QUrl>& ausstehend() const noexcept { return ausstehend_; }
    // True once any document reached this process (also while it still waits); never reset.
    bool hatEmpfangen() const noexcept { return hatEmpfangen_; }

    // The application's receipt of documents: marks the reception, queues them in the given
    // order and hands over.
    void empfangen(const QList<QUrl>& urls);
    // Opens the newest waiting document in the scripting target's model (the window shown
    // last) and empties the queue; without a document or a model nothing changes.
    void nachreichen();

    // Forgets the waiting documents and the reception mark (tests sharing the process's queue).
    void vergessen() noexcept {
        ausstehend_.clear();
        hatEmpfangen_ = false;
    }

private:
    std::vector<QUrl> ausstehend_;
    bool hatEmpfangen_ = false;
};

}  // namespace pelmora
