// PerWindowCache: the load state every per-window cache shares (RowMetricsCache,
// PaginationCache, LinkScoreCache, LinkMapCache): `isLoading`, `lastBuildMS`, a private `loaded` flag, the
// 50 ms pause before a build, cancellation through a stop token, the generation guard, and a
// build on a worker whose result is delivered back under that guard.
//
// Generations: `resetLoadState()` starts a new generation. A load that finds another
// generation after its pause, or when its worker's result arrives (`isCurrent`), publishes
// nothing and leaves `isLoading` to whoever owns it now, so a load over replaced data never
// lands beside the rows of a new crawl.
//
// Threads: a QObject of the GUI thread; every member is read and written there.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include <Common/TaskTimer.h>

namespace pelmora {

class PerWindowCache : public QObject {
    Q_OBJECT

public:
    // Lets the window finish drawing before a build starts.
    static constexpr std::chrono::milliseconds pause{50};

    bool isLoading() const noexcept { return isLoading_; }
    double lastBuildMS() const noexcept { return lastBuildMS_; }

signals:
    void isLoadingChanged(bool isLoading);
    void lastBuildMSChanged(double lastBuildMS);

protected:
    using Done = std::function<void()>;
    // Runs on the GUI thread after the pause; ends by calling `done` (at once or later).
    using Build = std::function<void(std::uint64_t generation, Done done)>;

    PerWindowCache(std::shared_ptr<TaskTimer> timer, QObject* parent);

    // Clears isLoading, lastBuildMS and loaded, and abandons a pending load.
    void resetLoadState();

    // Calls `done` at once when loaded or loading. Otherwise sets isLoading, pauses and then,
    // unless a reset came (nothing more happens) or `stop` was requested (isLoading is cleared),
    // runs `build`. `done` runs on the GUI thread when the load has ended either way, never
    // after the cache is destroyed.
    void load(std::stop_token stop, Build build, Done done);

    // The held result no longer answers the next request (a cache whose result depends on the
    // request, not only on the data set): the next load builds again. The held data stays.
    void markUnloaded() noexcept { loaded_ = false; }

    // Whether a result of `generation` may still be published.
    bool isCurrent(std::uint64_t generation) const noexcept { return generation == generation_; }

    // A build of the current generation completed in `ms`: loaded, and no longer loading.
    // The caller publishes its data and then announces lastBuildMSChanged.
    void completeLoad(double ms);

    static void finished(const Done& done) {
        if (done) done();
    }

    // Runs `work` on `pool` and hands its result and its duration in milliseconds to `publish`
    // on the GUI thread, only while `generation` is still current; `done` runs there either
    // way. The owner's destructor waits for `pool`, so a delivery never finds the cache gone.
    template <class Result>
    void buildOnWorker(QThreadPool& pool, std::uint64_t generation, std::function<Result()> work,
                       std::function<void(Result, double)> publish, Done done) {
        (void)QtConcurrent::run(&pool, [this, generation, work = std::move(work), publish = std::move(publish),
                                        done = std::move(done)]() mutable {
            const auto start = std::chrono::steady_clock::now();
            auto result = std::make_shared<Result>(work());
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            QMetaObject::invokeMethod(
                this,
                [this, generation, result = std::move(result), ms, publish = std::move(publish),
                 done = std::move(done)]() mutable {
                    if (isCurrent(generation)) publish(std::move(*result), ms);
                    finished(done);
                },
                Qt::QueuedConnection);
        });
    }

private:
    void setLoading(bool loading);

    std::shared_ptr<TaskTimer> timer_;
    bool isLoading_ = false;
    double lastBuildMS_ = 0;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace pelmora
