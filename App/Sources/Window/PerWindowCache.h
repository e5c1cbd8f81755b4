// PerWindowCache: the load state every per-window cache shares (RowMetricsCache,
// PaginationCache): `isLoading`, `lastBuildMS`, a private `loaded` flag, the 50 ms pause before
// a build, cancellation through a stop token, and the generation guard.
//
// Generations: `resetLoadState()` starts a new generation. A load that finds another
// generation after its pause, or when its worker's result arrives (`isCurrent`), publishes
// nothing and leaves `isLoading` to whoever owns it now, so a load over replaced data never
// lands beside the rows of a new crawl.
//
// Threads: a QObject of the GUI thread; every member is read and written there.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include <Window/TaskTimer.h>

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

    // Whether a result of `generation` may still be published.
    bool isCurrent(std::uint64_t generation) const noexcept { return generation == generation_; }

    // A build of the current generation completed in `ms`: loaded, and no longer loading.
    // The caller publishes its data and then announces lastBuildMSChanged.
    void completeLoad(double ms);

    static void finished(const Done& done) {
        if (done) done();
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
