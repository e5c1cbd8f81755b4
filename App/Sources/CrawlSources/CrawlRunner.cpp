/*
 * Moves a crawl's blocking work off the GUI thread and brings its results back in order. start()
 * launches a worker whose Channel turns each callback or store edit into a post(), and the worker
 * ends by posting complete(). Both sides share the generation number: a post carries the one its
 * run began with and is delivered only while that is still current. Cancelled workers wait in
 * retired_ until they can be joined without holding up the window.
 */
#include <CrawlSources/CrawlRunner.h>

#include <utility>

namespace pelmora {

// Forwards a run's callbacks from the worker to the runner, tagged with the run's generation.
class CrawlRunner::Channel final : public CrawlInto {
public:
    Channel(CrawlRunner* runner, std::uint64_t generation, tessel::store::URLStore* store, std::int64_t rowsAtStart)
        : runner_(runner), generation_(generation), store_(store), rowsAtStart_(rowsAtStart) {}

    CrawlCallbacks callbacks() {
        CrawlCallbacks out;
        out.progress = [this](CrawlProgress value) {
            runner_->post(generation_, [runner = runner_, value = std::move(value)] {
                if (runner->handlers_.progress) {
                    runner->handlers_.progress(value);
                }
            });
        };
        out.log = [this](tessel::engine::CrawlLogEntry entry) {
            runner_->post(generation_, [runner = runner_, entry = std::move(entry)] {
                if (runner->handlers_.log) {
                    runner->handlers_.log(entry);
                }
            });
        };
        out.rows = [this](CrawlRows rows) {
            // The lambda is mutable because the handler takes the batch by non-const reference and
            // may move the rows out of it.
            runner_->post(generation_, [runner = runner_, rows = std::move(rows)]() mutable {
                if (runner->handlers_.rows) {
                    runner->handlers_.rows(rows);
                }
            });
        };
        return out;
    }

    void edit(std::function<void(tessel::store::URLStore&)> change) override {
        runner_->post(generation_, [store = store_, change = std::move(change)] {
            if (store != nullptr) {
                change(*store);
            }
        });
    }

    std::int64_t rowsAtStart() const override { return rowsAtStart_; }

private:
    CrawlRunner* runner_;
    std::uint64_t generation_;
    tessel::store::URLStore* store_;
    std::int64_t rowsAtStart_;
};

CrawlRunner::CrawlRunner(QObject* parent) : QObject(parent) {}

CrawlRunner::~CrawlRunner() {
    // Advanced before the workers are asked to stop, so that nothing they still post counts as
    // current. The finished handler is not called on this path.
    ++generation_;
    running_ = false;
    retireCurrent();
    for (Worker& worker : retired_) {
        worker.thread.request_stop();
    }
    // jthread joins on destruction; the workers may still post, which Qt discards with this
    // object's pending events.
    retired_.clear();
}

void CrawlRunner::start(std::shared_ptr<CrawlSource> source, std::string startURL, tessel::store::URLStore* into,
                        Handlers handlers) {
    if (running_) {
        cancel();
    }
    // Workers cancelled earlier are collected here and in complete(), so retired_ does not grow
    // with every cancelled run.
    reapFinishedWorkers();
    const std::uint64_t generation = ++generation_;
    handlers_ = std::move(handlers);
    running_ = true;

    // Shared between the Worker record and the thread, because the record moves into retired_ on a
    // cancel while the thread still has to set the flag.
    auto done = std::make_shared<std::atomic<bool>>(false);
    current_.done = done;
    // Read here on the GUI thread, since the worker must not touch the store.
    const std::int64_t rowsAtStart = into != nullptr ? into->count() : 0;
    current_.thread = std::jthread([this, generation, done, source = std::move(source), startURL = std::move(startURL),
                                    into, rowsAtStart](std::stop_token stop) {
        Channel channel(this, generation, into, rowsAtStart);
        const CrawlCallbacks callbacks = channel.callbacks();
        std::exception_ptr error;
        try {
            source->run(startURL, channel, callbacks, stop);
        } catch (...) {
            // An exception leaving the thread function would terminate the process, so it travels
            // as a pointer; null means the run completed.
            error = std::current_exception();
        }
        // The completion is this run's last post.
        post(generation, [this, generation, error] { complete(generation, error); });
        done->store(true);
    });
}

void CrawlRunner::cancel() {
    if (!running_) {
        return;
    }
    // With a run started as generation 1, this makes it 2 and the next start 3, so late posts
    // tagged 1 never match again.
    ++generation_;
    running_ = false;
    retireCurrent();
    // The handler is taken out and the state reset before the call, so finished may itself call
    // start() without its new handlers being wiped afterwards.
    auto finished = std::move(handlers_.finished);
    handlers_ = {};
    if (finished) {
        finished(std::make_exception_ptr(CrawlCancelled()));
    }
}

void CrawlRunner::post(std::uint64_t generation, std::function<void()> deliver) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, deliver = std::move(deliver)] {
            // Compared at delivery and not when posting: a cancel may come while the event is
            // queued. It also keeps generation_ on the GUI thread, so it needs no lock.
            if (generation == generation_) {
                deliver();
            }
        },
        Qt::QueuedConnection);
}

void CrawlRunner::complete(std::uint64_t generation, std::exception_ptr error) {
    if (generation != generation_ || !running_) {
        return;
    }
    ++generation_;  // nothing of this run after its completion
    running_ = false;
    // The worker's completion post was its last act; joining waits only for its return.
    if (current_.thread.joinable()) {
        current_.thread.join();
    }
    current_ = {};
    reapFinishedWorkers();
    auto finished = std::move(handlers_.finished);
    handlers_ = {};
    if (finished) {
        finished(error);
    }
}

void CrawlRunner::retireCurrent() {
    if (current_.thread.joinable()) {
        // Only asks; the join is left to reaping or the destructor, so cancel() does not wait for
        // the source to return.
        current_.thread.request_stop();
        retired_.push_back(std::move(current_));
    }
    current_ = {};
}

void CrawlRunner::reapFinishedWorkers() {
    // Erasing a Worker joins its thread. The flag is set as the thread's last step, so that join
    // is short.
    std::erase_if(retired_, [](Worker& worker) { return worker.done && worker.done->load(); });
}

}  // namespace pelmora
