// The GUI-thread task kit of a main window: what every window operation that waits or works in
// the background uses (the debounced search, the deferred rebuild, the live refresh, the load
// tracking, the scheduling loop).
//
// A task is a stop source plus a weak pointer to its window model. It never keeps the model
// alive: once the window has released its model, a task's next step finds no model and ends
// without effect. Pauses go through the model's TaskTimer (a ManualTaskTimer in tests), so no
// test sleeps in real time. Work on a worker thread hands its result back with
// QMetaObject::invokeMethod(…, Qt::QueuedConnection); the result lands only when the task was
// not cancelled, the model still exists and its stores are still the ones the work started
// from (storeGeneration unchanged) — a result never lands on another data set.
#pragma once

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace pelmora {

class MainWindowModel;

class WindowTask {
public:
    // The pauses of the window's tasks.
    static constexpr std::chrono::milliseconds shortPause{50};     // before a deferred rebuild
    static constexpr std::chrono::milliseconds liveRefresh{250};   // live statistics during a crawl
    static constexpr std::chrono::milliseconds loadSample{1000};   // toolbar load figures
    static constexpr std::chrono::milliseconds schedulerTick{60'000};

    explicit WindowTask(MainWindowModel* model);

    void cancel() noexcept { stop_.request_stop(); }
    bool isCancelled() const noexcept { return stop_.stop_requested(); }
    std::stop_token token() const noexcept { return stop_.get_token(); }
    // The window model, or null once it is gone.
    MainWindowModel* model() const noexcept { return model_.data(); }
    // Not cancelled and the model still exists.
    bool isLive() const noexcept { return !isCancelled() && !model_.isNull(); }

private:
    std::stop_source stop_;
    QPointer<MainWindowModel> model_;
};

using WindowTaskHandle = std::shared_ptr<WindowTask>;

}  // namespace pelmora
