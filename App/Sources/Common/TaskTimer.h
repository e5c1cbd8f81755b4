// TaskTimer: the one seam through which the window's GUI-thread tasks pause (the caches' 50 ms
// pause, the search debounce, the load sampler's second, the scheduler's minute).
//
// Contract: `sleep` never blocks. It calls `wake` later on the GUI thread, exactly once:
// `wake(true)` when the duration has passed, `wake(false)` as soon as `stop` is requested
// before that. When `context` is destroyed first, `wake` is never called. Tests inject a
// ManualTaskTimer and move its clock by hand; the window uses SystemTaskTimer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QObject;

namespace pelmora {

class TaskTimer {
public:
    using Duration = std::chrono::nanoseconds;
    using Wake = std::function<void(bool completed)>;

    virtual ~TaskTimer() = default;
    virtual void sleep(Duration duration, std::stop_token stop, QObject* context, Wake wake) = 0;
};

// Precise QTimer single shots (no coarse-timer slack) on the GUI thread's event loop.
class SystemTaskTimer final : public TaskTimer {
public:
    void sleep(Duration duration, std::stop_token stop, QObject* context, Wake wake) override;
    static std::shared_ptr<SystemTaskTimer> shared();
};

}  // namespace pelmora
