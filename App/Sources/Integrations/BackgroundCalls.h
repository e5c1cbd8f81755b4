// BackgroundCalls: the blocking calls of one GUI-thread object, each on a worker thread owned
// here. A call's work runs on its thread and returns the step that continues on the GUI thread;
// that step is posted to the receiver with a queued invokeMethod, so it runs only while the
// receiver exists and always on the receiver's thread. The work itself must not touch the
// receiver: it gets copies of what it needs.
//
// Threads are joined when they have ended (on the next call) and in the destructor, which first
// asks every one of them to stop through its stop token. Whatever a call is blocked in must end
// on that stop or on its own time-out (the owner stops listeners and the like before).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;

namespace pelmora {

// What a blocking call gave: its value, or the error it threw.
template <class Value>
struct Attempt {
    std::optional<Value> value;
    std::exception_ptr error;
};

class BackgroundCalls {
public:
    using Continuation = std::function<void()>;
    using Work = std::function<Continuation(std::stop_token)>;

    explicit BackgroundCalls(QObject* receiver) : receiver_(receiver) {}
    ~BackgroundCalls();
    BackgroundCalls(const BackgroundCalls&) = delete;
    BackgroundCalls& operator=(const BackgroundCalls&) = delete;

    // Starts `work` on a new thread; the continuation it returns (if any) runs on the GUI thread.
    void run(Work work);
    // Runs `call(stop)` on a new thread and hands its Attempt to `arrived` on the GUI thread.
    template <class Call, class Arrived>
    void attempt(Call call, Arrived arrived) {
        using Value = std::invoke_result_t<Call&, std::stop_token>;
        run([call = std::move(call), arrived = std::move(arrived)](std::stop_token stop) mutable -> Continuation {
            Attempt<Value> outcome;
            try {
                outcome.value.emplace(call(std::move(stop)));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return
                [arrived = std::move(arrived), outcome = std::move(outcome)]() mutable { arrived(std::move(outcome)); };
        });
    }

    // Calls started and not yet joined (some may have ended already).
    std::size_t count() const noexcept { return calls_.size(); }

private:
    struct Call {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void reap();

    QObject* receiver_;
    std::vector<Call> calls_;
};

}  // namespace pelmora
