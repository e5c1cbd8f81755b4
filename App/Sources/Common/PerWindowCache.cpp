/*
 * Runs one load at a time: load() marks the cache as loading, waits on the timer and hands over to
 * build together with the generation it started in. A reset in between raises generation_, which
 * is how the waiting load learns that it is over.
 */
#include <Common/PerWindowCache.h>

#include <utility>

namespace pelmora {

PerWindowCache::PerWindowCache(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : QObject(parent), timer_(std::move(timer)) {}

void PerWindowCache::resetLoadState() {
    // Raised before the signals below, so their slots already find the old load abandoned.
    ++generation_;
    loaded_ = false;
    setLoading(false);
    if (lastBuildMS_ != 0) {
        lastBuildMS_ = 0;
        emit lastBuildMSChanged(0);
    }
}

void PerWindowCache::load(std::stop_token stop, Build build, Done done) {
    // A second caller's done runs at once, even while the first load is still under way.
    if (loaded_ || isLoading_) {
        finished(done);
        return;
    }
    setLoading(true);
    const std::uint64_t generation = generation_;
    timer_->sleep(pause, stop, this,
                  [this, generation, stop, build = std::move(build), done = std::move(done)](bool) mutable {
                      // A reset during the pause owns isLoading now; this load is over.
                      if (!isCurrent(generation)) return finished(done);
                      if (stop.stop_requested()) {
                          setLoading(false);
                          return finished(done);
                      }
                      build(generation, std::move(done));
                  });
}

void PerWindowCache::completeLoad(double ms) {
    lastBuildMS_ = ms;
    loaded_ = true;
    // Comes last, so slots of isLoadingChanged already see the new duration.
    setLoading(false);
}

void PerWindowCache::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

}  // namespace pelmora
