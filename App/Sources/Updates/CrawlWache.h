// CrawlWache: the update guard's process-wide weak registry of the shown windows' models. While
// any registered window has a crawl running (crawlProgress set), no update check runs and no
// update is installed and relaunched. The main window registers and removes its model here.
//
// Waiting: actions handed to wennKeinCrawlMehrLaeuft run together, in hand-in order, at the
// first 5-second tick that finds no crawl; never at once. One tick is pending for all waiting
// actions, and none once they have run. The ticks come from a TaskTimer (the system's; tests
// give a ManualTaskTimer).
//
// GUI thread only. Released models count as absent; `melde` and `abmelden` drop them.
#pragma once

#include <QPointer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

class MainWindowModel;
class TaskTimer;

class CrawlWache {
public:
    CrawlWache() = delete;

    static constexpr std::chrono::milliseconds abfrageTakt{5000};

    // Registers a model at the end; a model already registered moves to the end.
    static void melde(MainWindowModel* model);
    static void abmelden(MainWindowModel* model);
    // The registered models that still exist, in registration order.
    static std::vector<MainWindowModel*> fenster();
    // Whether a registered window runs a crawl.
    static bool crawlLaeuft();
    // The first registered live model that crawls; null when none does.
    static MainWindowModel* erstesCrawlendesFenster();

    // Runs `aktion` at the first tick without a crawl (see above).
    static void wennKeinCrawlMehrLaeuft(std::function<void()> aktion);
    // Whether a tick is pending, and how many actions wait for it.
    static bool beobachtet();
    static std::size_t wartende();

    // The timer of the ticks (null: the system's). A tick pending on the previous timer is
    // dropped and, while actions wait, planned anew on this one.
    static void setTimer(std::shared_ptr<TaskTimer> timer);

private:
    static void planeTakt();
    static void takt();
};

}  // namespace pelmora
