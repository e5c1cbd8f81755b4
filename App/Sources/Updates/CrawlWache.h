// CrawlWache: the update guard's process-wide weak registry of the shown windows' models. While
// any registered window has a crawl running (crawlProgress set), no update check runs and no
// relaunch happens. The update subsystem adds the refusal and the waiting; the main window
// registers and removes its model here.
//
// GUI thread only. Released models drop out by themselves.
#pragma once

#include <QPointer>

#include <vector>

namespace pelmora {

class MainWindowModel;

class CrawlWache {
public:
    CrawlWache() = delete;

    // Registers a model; a model already registered is not added twice.
    static void melde(MainWindowModel* model);
    static void abmelden(MainWindowModel* model);
    // The registered models that still exist.
    static std::vector<MainWindowModel*> fenster();
    // Whether a registered window runs a crawl.
    static bool crawlLaeuft();

private:
    static std::vector<QPointer<MainWindowModel>>& registry();
    static void dropReleased();
};

}  // namespace pelmora
