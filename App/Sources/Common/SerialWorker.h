// SerialWorker: one worker thread that runs the blocking jobs of its owner strictly one after
// the other, in the order they were posted. For work whose calls must never overlap (the
// embedding requests of a pass and of a search go out one at a time) while the GUI thread goes
// on. A job gets the worker's stop token, which is requested when the worker is destroyed; jobs
// still queued then are dropped without running.
//
// A job must not touch its owner: it gets copies of what it needs and posts its results back
// with a queued call. The destructor stops and joins the thread, so the owner destroys its
// worker first; a job blocked in a call ends when that call returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pelmora {

class SerialWorker {
public:
    using Job = std::function<void(std::stop_token)>;

    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `job` behind every job posted before it.
    void post(Job job);

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_;  // last: started once the queue exists, stopped and joined first
};

}  // namespace pelmora
