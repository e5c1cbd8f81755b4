/*
 * Takes tree and cluster builds through the same stages: raise the loading flag, take a
 * generation, pause, compute, and publish if the generation is still current. compute() decides
 * whether the work runs in place or on the worker, and its result lands on the GUI thread either
 * way. Each kind has its own generation and loading flag, so neither disturbs the other. The
 * setters at the end hold the published scalars and signal their changes.
 */
#include <Structure/StructureController.h>

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace pelmora {

using tessel::store::DuplicateClusterReport;
using tessel::store::PathTree;
using tessel::store::StructureReport;

namespace {

// Callers may leave the callback out, and calling an empty std::function would throw.
void finished(const StructureController::Done& done) {
    if (done) done();
}

}  // namespace

// A negative depth counts as 0.
PathTree::Options StructureController::treeOptions(std::int64_t maxDepth) {
    return PathTree::Options(std::max<std::int64_t>(maxDepth, 0), 1, PathTree::ChildOrder::urlCountDescending);
}

StructureReport::Options StructureController::clusterOptions() { return StructureReport::Options(20, 2, 3, 512); }

// A null clock is replaced by the shared steady clock. The timer has no such default and every
// build uses it, so it must not be null.
StructureController::StructureController(std::shared_ptr<TaskTimer> timer,
                                         std::shared_ptr<const tessel::net::Clock> clock, QObject* parent)
    : QObject(parent),
      timer_(std::move(timer)),
      clock_(clock ? std::move(clock) : tessel::net::SteadyClock::shared()) {
    // With one thread, tree and cluster builds on the worker run one after the other. A build that
    // has been overtaken still runs to its end before the next one starts.
    worker_.setMaxThreadCount(1);
}

// A running tree build reads clock_ through this object, so the members must outlive it.
StructureController::~StructureController() { worker_.waitForDone(); }

// Both generations go up before the first signal, so builds already under way are outdated by the
// time a listener reacts.
void StructureController::reset() {
    ++treeGeneration_;
    ++clusterGeneration_;
    tree_.reset();
    emit treeChanged();
    setLoadingTree(false);
    setLoadedDepth(0);
    setLastTreeBuildMS(0);
    setTreeMayGoDeeper(true);
    duplicateClusters_.clear();
    emit duplicateClustersChanged();
    setTruncatedBuckets(0);
    setLoadingDuplicates(false);
    setDuplicatesLoaded(false);
}

// ---- the tree ----

void StructureController::ensureTreeLoaded(Rows rows, std::stop_token stop, Done done) {
    // A dropped request calls done at once, before this returns. With a build still running, done
    // therefore does not mean that a tree is there.
    if (tree_ || isLoadingTree_) return finished(done);
    buildTree(std::move(rows), depthStep, std::move(stop), std::move(done));
}

void StructureController::loadDeeper(Rows rows, std::stop_token stop, Done done) {
    if (isLoadingTree_ || !treeMayGoDeeper_) return finished(done);
    // From depth 2 this asks for 4; with nothing loaded, 0 + 2 gives the first depth. The 255
    // shown for an unlimited tree is never added to, because treeMayGoDeeper_ is false by then.
    buildTree(std::move(rows), loadedDepth_ + depthStep, std::move(stop), std::move(done));
}

// Overtakes a running build instead of waiting for it: the new generation makes the older result
// stale, and the flag, already true, stays up without a second signal.
void StructureController::buildTree(Rows rows, std::int64_t maxDepth, std::stop_token stop, Done done) {
    setLoadingTree(true);
    const std::uint64_t generation = ++treeGeneration_;
    timer_->sleep(pause, stop, this,
                  [this, generation, maxDepth, stop, rows = std::move(rows), done = std::move(done)](bool) mutable {
                      // A cancelled pause is no failure; what counts is whether the request is
                      // still wanted and still the current one.
                      if (generation != treeGeneration_) return finished(done);
                      // The last look at the stop token. A stop requested once computing has begun
                      // changes nothing, and the result is still published.
                      if (stop.stop_requested()) {
                          setLoadingTree(false);
                          return finished(done);
                      }
                      // Read before rows is moved into the work below; the order in which call
                      // arguments are evaluated is not fixed.
                      const bool here = rows.storeGrowing;
                      compute<TreeResult>(
                          here, [this, rows = std::move(rows), maxDepth] { return buildTreeNow(rows, maxDepth); },
                          [this, generation, maxDepth, done = std::move(done)](TreeResult result) {
                              // Checked again because a reset or a newer build may have come in
                              // while this one computed. done runs even when the result is
                              // discarded.
                              if (generation == treeGeneration_) publishTree(std::move(result), maxDepth);
                              finished(done);
                          });
                  });
}

// May run on the worker, so it uses only its arguments and clock_, never the published members.
// Without a store it returns an empty tree, not a null pointer; once published, that counts as
// loaded and ensureTreeLoaded() will not build again until a reset.
StructureController::TreeResult StructureController::buildTreeNow(const Rows& rows, std::int64_t maxDepth) const {
    TreeResult result;
    const tessel::net::Instant start = clock_->now();
    result.tree = std::make_shared<const PathTree>(
        rows.store ? PathTree::build(*rows.store, rows.index, treeOptions(maxDepth)) : PathTree());
    result.ms = std::chrono::duration<double, std::milli>(clock_->now() - start).count();
    return result;
}

// A request for depth 4 publishes 4 and allows going deeper; fullDepth publishes 255 and forbids
// it. Listeners to the loading flag find all the other values in place.
void StructureController::publishTree(TreeResult result, std::int64_t requestedDepth) {
    setLastTreeBuildMS(result.ms);
    tree_ = std::move(result.tree);
    emit treeChanged();
    setLoadedDepth(requestedDepth == fullDepth ? fullDepthShown : requestedDepth);
    setTreeMayGoDeeper(requestedDepth != fullDepth);
    setLoadingTree(false);
}

// ---- the clusters ----

void StructureController::ensureDuplicatesLoaded(Rows rows, std::stop_token stop, Done done) {
    // Asks the flag and not the list, since an empty list is also a valid result.
    if (duplicatesLoaded_ || isLoadingDuplicates_) return finished(done);
    setLoadingDuplicates(true);
    const std::uint64_t generation = ++clusterGeneration_;
    timer_->sleep(pause, stop, this,
                  [this, generation, stop, rows = std::move(rows), done = std::move(done)](bool) mutable {
                      if (generation != clusterGeneration_) return finished(done);
                      if (stop.stop_requested()) {
                          setLoadingDuplicates(false);
                          return finished(done);
                      }
                      const bool here = rows.storeGrowing;
                      compute<ClusterResult>(
                          here,
                          [rows = std::move(rows)] {
                              // No store gives no clusters, yet the result is published and marked
                              // as loaded like any other.
                              if (!rows.store) return ClusterResult{};
                              DuplicateClusterReport report =
                                  DuplicateClusterReport::build(*rows.store, rows.index, clusterOptions());
                              return ClusterResult{std::move(report.clusters), report.truncatedBuckets};
                          },
                          [this, generation, done = std::move(done)](ClusterResult result) {
                              if (generation == clusterGeneration_) publishClusters(std::move(result));
                              finished(done);
                          });
                  });
}

// Loaded is set before loading is cleared, so there is no moment with both false in which a
// listener's call to ensureDuplicatesLoaded() would start another build.
void StructureController::publishClusters(ClusterResult result) {
    duplicateClusters_ = std::move(result.clusters);
    emit duplicateClustersChanged();
    setTruncatedBuckets(result.truncatedBuckets);
    setDuplicatesLoaded(true);
    setLoadingDuplicates(false);
}

// The new generation keeps a build under way from overwriting these clusters later. Publishing
// also clears the loading flag which that build raised and will no longer touch.
void StructureController::setDuplicateClusters(std::vector<DuplicateCluster> clusters, std::int64_t truncatedBuckets) {
    ++clusterGeneration_;
    publishClusters(ClusterResult{std::move(clusters), truncatedBuckets});
}

// ---- where a build runs ----

template <class Result>
void StructureController::compute(bool here, std::function<Result()> work, std::function<void(Result)> land) {
    // Blocks the GUI thread for the whole build, and land has already run when compute() returns.
    if (here) {
        land(work());
        return;
    }
    (void)QtConcurrent::run(&worker_, [this, work = std::move(work), land = std::move(land)]() mutable {
        // Held by a shared pointer so that copying the queued call copies a pointer and not the
        // result. If that call is dropped, the done callback inside land does not run either.
        auto result = std::make_shared<Result>(work());
        // Delivered on the GUI thread; dropped there when the controller is gone by then.
        QMetaObject::invokeMethod(
            this, [land = std::move(land), result] { land(std::move(*result)); }, Qt::QueuedConnection);
    });
}

// ---- observed scalars ----

void StructureController::setLoadingTree(bool loading) {
    // As in the setters below, the member changes before the signal goes out, so a slot that reads
    // the getter sees the new value.
    if (isLoadingTree_ == loading) return;
    isLoadingTree_ = loading;
    emit isLoadingTreeChanged(loading);
}

// Rebuilding to the same depth stays silent here; treeChanged is what reports the new tree.
void StructureController::setLoadedDepth(std::int64_t depth) {
    if (loadedDepth_ == depth) return;
    loadedDepth_ = depth;
    emit loadedDepthChanged(depth);
}

void StructureController::setLastTreeBuildMS(double ms) {
    if (lastTreeBuildMS_ == ms) return;  // NaN is never equal: it always notifies
    lastTreeBuildMS_ = ms;
    emit lastTreeBuildMSChanged(ms);
}

void StructureController::setTreeMayGoDeeper(bool mayGoDeeper) {
    if (treeMayGoDeeper_ == mayGoDeeper) return;
    treeMayGoDeeper_ = mayGoDeeper;
    emit treeMayGoDeeperChanged(mayGoDeeper);
}

// A build without truncated buckets after a reset goes from 0 to 0 and sends nothing, so this
// signal does not mark the end of a build.
void StructureController::setTruncatedBuckets(std::int64_t buckets) {
    if (duplicatesTruncatedBuckets_ == buckets) return;
    duplicatesTruncatedBuckets_ = buckets;
    emit duplicatesTruncatedBucketsChanged(buckets);
}

void StructureController::setLoadingDuplicates(bool loading) {
    if (isLoadingDuplicates_ == loading) return;
    isLoadingDuplicates_ = loading;
    emit isLoadingDuplicatesChanged(loading);
}

// Clusters set while others are already loaded do not signal here, only through
// duplicateClustersChanged.
void StructureController::setDuplicatesLoaded(bool loaded) {
    if (duplicatesLoaded_ == loaded) return;
    duplicatesLoaded_ = loaded;
    emit duplicatesLoadedChanged(loaded);
}

}  // namespace pelmora
