/*
 * Holds one data set's sitemap lists and compares them with a store on request, after a short
 * pause. adopt and reset swap the lists through replaceData, which also drops the old result.
 * evaluateIfNeeded starts the timer, and its callback checks two counters before it may compare,
 * since either call can arrive during the pause.
 */
#include <Reports/SitemapController.h>

#include <utility>

namespace pelmora {

SitemapController::SitemapController(std::shared_ptr<TaskTimer> timer, Comparison compare, QObject* parent)
    : QObject(parent), timer_(std::move(timer)), compare_(std::move(compare)) {
    if (!compare_) compare_ = &tessel::engine::SitemapReconciliation::evaluate;
}

void SitemapController::adopt(std::vector<tessel::core::NormalizedURL> sitemapURLs,
                              std::vector<InvalidEntry> failures) {
    replaceData(std::move(sitemapURLs), std::move(failures));
}

void SitemapController::reset() {
    // Runs count from 1, so 0 matches no waiting callback: it then only calls its `done` and
    // leaves isLoading_ alone.
    pendingRun_ = 0;
    setLoading(false);
    replaceData({}, {});
}

void SitemapController::replaceData(std::vector<tessel::core::NormalizedURL> sitemapURLs,
                                    std::vector<InvalidEntry> failures) {
    // The generation and both lists change before the first signal, so a slot that calls back in
    // finds the new lists.
    ++generation_;
    sitemapURLs_ = std::move(sitemapURLs);
    failures_ = std::move(failures);
    if (result_) {
        result_.reset();
        emit resultChanged();
    }
    if (lastBuildMS_ != 0) {
        lastBuildMS_ = 0;
        emit lastBuildMSChanged(0);
    }
    emit listsChanged();
}

void SitemapController::evaluateIfNeeded(std::shared_ptr<const tessel::store::URLStore> store, std::stop_token stop,
                                         std::function<void()> done) {
    const auto finished = [](const std::function<void()>& callback) {
        if (callback) callback();
    };
    // While a comparison is pending, a second caller's `done` runs at once and does not wait for
    // that result.
    if (result_ || isLoading_ || sitemapURLs_.empty() || !store) return finished(done);
    setLoading(true);
    // Example: adopt during run 1 leaves pendingRun_ at 1 but raises the generation, so the
    // callback clears isLoading_ and skips the comparison.
    const std::uint64_t run = ++runCounter_;
    const std::uint64_t generation = generation_;
    pendingRun_ = run;
    // A stop ends the pause early; the comparison still runs.
    timer_->sleep(pause, std::move(stop), this,
                  [this, run, generation, store = std::move(store), done = std::move(done), finished](bool) {
                      // A reset took isLoading away: another comparison may own it by now.
                      if (pendingRun_ != run) return finished(done);
                      // Cleared before any signal: a slot of isLoadingChanged may start a new run,
                      // whose number a later clearing would wipe.
                      pendingRun_ = 0;
                      if (generation != generation_) {
                          // adopt() replaced the addresses: `store` is the old data set's.
                          setLoading(false);
                          return finished(done);
                      }
                      const auto start = std::chrono::steady_clock::now();
                      result_ = compare_(sitemapURLs_, *store);
                      const double ms =
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                      emit resultChanged();
                      lastBuildMS_ = ms;
                      emit lastBuildMSChanged(ms);
                      setLoading(false);
                      finished(done);
                  });
}

void SitemapController::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

}  // namespace pelmora
