// Runs a CrawlSource for a window: the source's `run` blocks on a worker thread owned here,
// and every callback comes back to the GUI thread through one receiver (this object) with
// QMetaObject::invokeMethod(..., Qt::QueuedConnection). Posted events of one receiver keep
// their order, and the completion is the worker's last post, so no callback of a run ever
// arrives after its completion.
//
// Generation guard: start and cancel advance the generation; a posted callback whose
// generation is no longer current is dropped. So a cancelled run's tail never reaches the
// window, never edits the store of a newer run and never clears its progress.
//
// Lives on the GUI thread. Destruction cancels the run and joins every worker (it blocks
// until the source has noticed its stop token).
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <CrawlSources/CrawlSource.h>

namespace pelmora {

class CrawlRunner : public QObject {
    Q_OBJECT

public:
    // Called on the GUI thread.
    struct Handlers {
        std::function<void(const CrawlProgress&)> progress;
        std::function<void(const tessel::engine::CrawlLogEntry&)> log;
        std::function<void(CrawlRows&)> rows;
        // Last call of a run: no error when it completed, CrawlCancelled when it was cancelled,
        // else the source's error.
        std::function<void(std::exception_ptr)> finished;
    };

    explicit CrawlRunner(QObject* parent = nullptr);
    ~CrawlRunner() override;

    // Starts `source` on a new worker with `into` as the window's store of the run (it must
    // stay alive until the run has finished or been cancelled). A run still going is
    // cancelled first.
    void start(std::shared_ptr<CrawlSource> source, std::string startURL, tessel::store::URLStore* into,
               Handlers handlers);

    // Asks the running source to stop and ends the run for the window at once: `finished` is
    // called with CrawlCancelled before this returns, and nothing of the run arrives later.
    void cancel();

    bool isRunning() const noexcept { return running_; }

private:
    class Channel;
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void post(std::uint64_t generation, std::function<void()> deliver);
    void complete(std::uint64_t generation, std::exception_ptr error);
    void retireCurrent();
    void reapFinishedWorkers();

    std::uint64_t generation_ = 0;
    bool running_ = false;
    Handlers handlers_;
    Worker current_;
    std::vector<Worker> retired_;
};

}  // namespace pelmora
