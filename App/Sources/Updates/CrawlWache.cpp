/*
 * Keeps one process-wide state: weak pointers to window models, a queue of waiting actions and the
 * stop source of the pending tick. Handing in an action queues it and plans a tick unless one is
 * pending; that tick either plans its successor, while a crawl runs, or empties the queue and runs
 * it. The stop source doubles as the "tick pending" flag, so planning sets it and a tick clears it
 * first. There is no lock, so calls must stay on one thread.
 */
#include <Updates/CrawlWache.h>

#include <algorithm>
#include <optional>
#include <stop_token>
#include <utility>

#include <Window/MainWindowModel.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace {

struct Zustand {
    std::vector<QPointer<MainWindowModel>> modelle;
    std::vector<std::function<void()>> wartende;
    std::shared_ptr<TaskTimer> timer;
    // Set while a tick is pending; stopping it drops that tick.
    std::optional<std::stop_source> beobachter;
};

Zustand& zustand() {
    static Zustand state;
    return state;
}

void dropReleased() {
    std::erase_if(zustand().modelle, [](const QPointer<MainWindowModel>& model) { return model.isNull(); });
}

}  // namespace

void CrawlWache::melde(MainWindowModel* model) {
    // Removing the old entry first keeps a model from being listed twice.
    abmelden(model);
    if (model != nullptr) zustand().modelle.emplace_back(model);
}

void CrawlWache::abmelden(MainWindowModel* model) {
    dropReleased();
    std::erase_if(zustand().modelle, [model](const QPointer<MainWindowModel>& entry) { return entry.data() == model; });
}

std::vector<MainWindowModel*> CrawlWache::fenster() {
    dropReleased();
    std::vector<MainWindowModel*> models;
    for (const auto& model : zustand().modelle) models.push_back(model.data());
    return models;
}

bool CrawlWache::crawlLaeuft() { return erstesCrawlendesFenster() != nullptr; }

MainWindowModel* CrawlWache::erstesCrawlendesFenster() {
    // Released entries are not purged here, so each pointer is tested before use.
    for (const auto& entry : zustand().modelle) {
        if (entry && entry->crawlProgress().has_value()) return entry.data();
    }
    return nullptr;
}

void CrawlWache::wennKeinCrawlMehrLaeuft(std::function<void()> aktion) {
    zustand().wartende.push_back(std::move(aktion));
    if (!zustand().beobachter) planeTakt();
}

bool CrawlWache::beobachtet() { return zustand().beobachter.has_value(); }

std::size_t CrawlWache::wartende() { return zustand().wartende.size(); }

void CrawlWache::setTimer(std::shared_ptr<TaskTimer> timer) {
    Zustand& state = zustand();
    if (state.beobachter) {
        state.beobachter->request_stop();
        state.beobachter.reset();
    }
    state.timer = std::move(timer);
    if (!state.wartende.empty()) planeTakt();
}

void CrawlWache::planeTakt() {
    Zustand& state = zustand();
    state.beobachter.emplace();
    const std::shared_ptr<TaskTimer> timer = state.timer ? state.timer : SystemTaskTimer::shared();
    // No context object: the guard lives as long as the process.
    timer->sleep(abfrageTakt, state.beobachter->get_token(), nullptr, [](bool completed) {
        if (completed) takt();
    });
}

void CrawlWache::takt() {
    Zustand& state = zustand();
    // Cleared before the actions run, so one that hands in another finds no tick pending and plans
    // one.
    state.beobachter.reset();
    if (erstesCrawlendesFenster() != nullptr) {
        planeTakt();
        return;
    }
    // Taken first: an action may hand in another, which waits for a tick of its own.
    std::vector<std::function<void()>> taken = std::exchange(state.wartende, {});
    // With A and B taken, a C handed in by A lands in the emptied queue: B still runs now, C one
    // tick later.
    for (auto& aktion : taken) aktion();
}

}  // namespace pelmora
