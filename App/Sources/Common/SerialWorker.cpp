#include <Common/SerialWorker.h>

#include <utility>

namespace pelmora {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(Job job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialWorker::run(const std::stop_token& stop) {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job(stop);
        } catch (...) {
            // A job words its own failures into what it posts; anything escaping here has
            // nobody left to report to, and the next job must still run.
        }
    }
}

}  // namespace pelmora
