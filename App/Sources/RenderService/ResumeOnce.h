// Completes one waiting request exactly once, whichever of several competing events comes
// first: the reply (on a connection's reader thread), a lost-connection notice, the waiting
// caller's own deadline, or a shutdown. Every event after the first finds nothing pending and
// changes nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <TesselRender/RenderError.h>

namespace pelmora::renderservice {

template <class Value>
class ResumeOnce {
public:
    // A never-failing request takes only values; fail() leaves it pending.
    explicit ResumeOnce(bool canFail = true) : canFail_(canFail) {}

    bool succeed(Value value) {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        pending_ = false;
        value_ = std::move(value);
        done_.notify_all();
        return true;
    }

    // The error is kept as a value and thrown afresh by the waiting caller: an exception object
    // shared between threads through std::exception_ptr is counted inside the C++ runtime,
    // where ThreadSanitizer cannot see the ordering.
    bool fail(tessel::render::RenderError error) {
        std::lock_guard lock(mutex_);
        if (!pending_ || !canFail_) return false;
        pending_ = false;
        error_ = std::move(error);
        done_.notify_all();
        return true;
    }

    // Waits until completed or `deadline`. Returns true once completed; then value() is set or
    // rethrow() throws the failure.
    template <class Clock, class Duration>
    bool waitUntil(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock lock(mutex_);
        return done_.wait_until(lock, deadline, [&] { return !pending_; });
    }

    // Takes the decision for the caller when still pending (the deadline's turn); true then.
    bool claim() {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        pending_ = false;
        return true;
    }

    // After a completed wait.
    Value take() {
        std::lock_guard lock(mutex_);
        if (error_) throw *error_;
        return std::move(*value_);
    }

private:
    const bool canFail_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool pending_ = true;
    std::optional<Value> value_;
    std::optional<tessel::render::RenderError> error_;
};

}  // namespace pelmora::renderservice
