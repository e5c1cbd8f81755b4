/*
 * Holds sleepers in a list and wakes them only from inside advance(), on its caller's stack. A
 * sleep started by a woken task joins pending_ and waits for a later advance(), even with a
 * duration of zero.
 */
#include <Common/ManualTaskTimer.h>

#include <algorithm>
#include <utility>

namespace pelmora {

void ManualTaskTimer::sleep(Duration duration, std::stop_token stop, QObject* context, Wake wake) {
    requested_.push_back(duration);
    pending_.push_back(Sleeper{now_ + std::max(duration, Duration{0}), nextOrder_++, std::move(stop),
                               QPointer<QObject>(context), context != nullptr, std::move(wake)});
}

void ManualTaskTimer::advance(Duration by) {
    now_ += std::max(by, Duration{0});
    if (clock_) clock_->advance(std::max(by, Duration{0}));
    // Take the due sleepers out first: a woken task may start another sleep.
    std::vector<Sleeper> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->deadline <= now_ || it->stop.stop_requested()) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [](const Sleeper& a, const Sleeper& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    for (Sleeper& sleeper : due) {
        // A QPointer is null both for no context and for a destroyed one; hadContext tells them
        // apart, and only a destroyed context drops the wake.
        if (sleeper.hadContext && !sleeper.context) continue;
        // Asked at the moment of waking, because an earlier wake in this loop may have requested
        // the stop.
        sleeper.wake(!sleeper.stop.stop_requested());
    }
}

}  // namespace pelmora
