// ManualTaskTimer: a TaskTimer whose clock moves only through `advance`, for tests of the
// window's tasks (and for self-checks that must not wait in real time). GUI thread only.
#pragma once

#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <TesselNet/Clock.h>

#include <Common/TaskTimer.h>

namespace pelmora {

class ManualTaskTimer final : public TaskTimer {
public:
    void sleep(Duration duration, std::stop_token stop, QObject* context, Wake wake) override;

    // Moves the clock by `by` and wakes, in deadline order (then call order): every sleeper
    // whose stop was requested, with false, and every sleeper whose deadline has come, with
    // true. A sleep started by a woken task during this call counts from the new time.
    void advance(Duration by);

    // A clock that `advance` moves along before it wakes anyone, so woken tasks that read the
    // time (through tessel::net::Clock) see the new time.
    void setClock(std::shared_ptr<tessel::net::ManualClock> clock) { clock_ = std::move(clock); }

    Duration now() const { return now_; }
    // Sleepers not yet woken (their context may be gone).
    std::size_t pendingCount() const { return pending_.size(); }
    // Every requested duration, in call order.
    const std::vector<Duration>& requested() const { return requested_; }

private:
    struct Sleeper {
        Duration deadline;
        std::uint64_t order;
        std::stop_token stop;
        QPointer<QObject> context;
        bool hadContext;
        Wake wake;
    };

    Duration now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<Sleeper> pending_;
    std::vector<Duration> requested_;
    std::shared_ptr<tessel::net::ManualClock> clock_;
};

}  // namespace pelmora
