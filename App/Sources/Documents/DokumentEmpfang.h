// DokumentEmpfang: the process-wide queue of project documents that arrived (file arguments,
// the desktop's Open call) before a main window's model could take them. Only the newest
// waiting document is opened; earlier ones are dropped, as a user who opened several files at
// once from the file manager expects one window to show the last.
//
// A document never replaces a crawl: the application's window choice (setZielwahl) names a
// window without one, opening a new window when every window holds a crawl, and brings it to
// the front. Without a choice only the scripting target's window takes it, and only while it
// holds no crawl.
//
// GUI thread only; no lock.
#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

namespace pelmora {

class MainWindowModel;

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
    // Opens the newest waiting document in the window the choice names and empties the queue;
    // without a document or a window nothing changes.
    void nachreichen();

    // The window a document goes to: one without a crawl, shown in front; nothing while no
    // window can take documents yet. The choice may open a window (which hands over itself
    // when it appears: that nested call does nothing).
    using Zielwahl = std::function<MainWindowModel*()>;
    void setZielwahl(Zielwahl wahl) { zielwahl_ = std::move(wahl); }

    // Forgets the waiting documents and the reception mark (tests sharing the process's queue).
    void vergessen() noexcept {
        ausstehend_.clear();
        hatEmpfangen_ = false;
    }

private:
    std::vector<QUrl> ausstehend_;
    bool hatEmpfangen_ = false;
    Zielwahl zielwahl_;
    bool waehlt_ = false;
};

}  // namespace pelmora
