// StructureController: the window's path tree and near-duplicate clusters, built on request over
// the window's stores and kept until the data set is replaced (reset).
//
// Loading: a request returns at once while a build of its kind runs (requests are dropped, not
// queued) or when its result is already there. Otherwise it sets its loading flag, pauses 50 ms
// through the window's TaskTimer (so the views show the loading state first), gives up when its
// stop token was requested meanwhile (only the flag is cleared), computes and publishes: the
// tree with its build time, depth and whether it may go deeper, or the clusters with their
// truncated buckets; the loading flag is cleared last. Tree and cluster builds are independent.
//
// Threads: a QObject of the GUI thread; every member is read and written there. A build reads
// the store on the controller's own worker (one thread, joined by the destructor), except when
// the caller says a running crawl still appends to that store: then it reads it on the GUI
// thread, between two appends.
//
// Generations: every build request and every reset() takes a new generation of its kind. A build
// that finds another generation after its pause or when its result arrives publishes nothing and
// leaves the flags alone (they belong to the reset or the newer build), so the published values
// always describe the window's current data set.
//
// Observation: the seven scalars notify only when they change (a NaN build time always counts as
// a change); `tree` and `duplicateClusters` notify on every assignment.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <vector>

#include <TesselNet/Clock.h>
#include <TesselStore/PathTree.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/StructureReport.h>
#include <TesselStore/URLStore.h>

#include <Common/TaskTimer.h>

namespace pelmora {

class StructureController : public QObject {
    Q_OBJECT

public:
    using Store = std::shared_ptr<const tessel::store::URLStore>;
    using DuplicateCluster = tessel::store::StructureReport::DuplicateCluster;
    using Done = std::function<void()>;

    // What a build covers.
    struct Rows {
        Store store;
        tessel::store::RowIndex index;
        // A running crawl still appends to the store: the build reads it on the GUI thread.
        bool storeGrowing = false;
    };

    // Lets the views show their loading state before a build starts.
    static constexpr std::chrono::milliseconds pause{50};
    // The tree's first depth and each deeper step.
    static constexpr std::int64_t depthStep = 2;
    // The depth of a tree without limit, and what loadedDepth says for it.
    static constexpr std::int64_t fullDepth = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t fullDepthShown = 255;

    static tessel::store::PathTree::Options treeOptions(std::int64_t maxDepth);
    static tessel::store::StructureReport::Options clusterOptions();

    // `clock` times the builds (default: the steady clock); it is read on the worker.
    explicit StructureController(std::shared_ptr<TaskTimer> timer, std::shared_ptr<const tessel::net::Clock> clock = {},
                                 QObject* parent = nullptr);
    // Waits for a build still running on the worker; its result is dropped.
    ~StructureController() override;

    StructureController(const StructureController&) = delete;
    StructureController& operator=(const StructureController&) = delete;

    // ---- published state ----

    // The loaded path tree; null before the first build.
    const std::shared_ptr<const tessel::store::PathTree>& tree() const noexcept { return tree_; }
    bool isLoadingTree() const noexcept { return isLoadingTree_; }
    // The requested depth of the loaded tree, fullDepthShown for one without limit, 0 without.
    std::int64_t loadedDepth() const noexcept { return loadedDepth_; }
    double lastTreeBuildMS() const noexcept { return lastTreeBuildMS_; }
    // The loaded tree has a depth limit, so a deeper build is possible (true before the first).
    bool treeMayGoDeeper() const noexcept { return treeMayGoDeeper_; }
    // In the store's order: most members first, ties by the smaller first member.
    const std::vector<DuplicateCluster>& duplicateClusters() const noexcept { return duplicateClusters_; }
    std::int64_t duplicatesTruncatedBuckets() const noexcept { return duplicatesTruncatedBuckets_; }
    bool isLoadingDuplicates() const noexcept { return isLoadingDuplicates_; }
    // Clusters were built for the current data set (also when none were found).
    bool duplicatesLoaded() const noexcept { return duplicatesLoaded_; }

    // ---- operations ----

    // Everything back to the initial state; builds still pending publish nothing.
    void reset();
    // The tree to depth 2 when there is none and none is being built.
    void ensureTreeLoaded(Rows rows, std::stop_token stop = {}, Done done = {});
    // Two levels deeper than the loaded depth, when no build runs and the tree may go deeper.
    void loadDeeper(Rows rows, std::stop_token stop = {}, Done done = {});
    // A build to `maxDepth` (fullDepth: without limit), whatever is loaded or running.
    void buildTree(Rows rows, std::int64_t maxDepth, std::stop_token stop = {}, Done done = {});
    // The clusters when they were not built for this data set and no cluster build runs.
    void ensureDuplicatesLoaded(Rows rows, std::stop_token stop = {}, Done done = {});

    // Publishes clusters computed elsewhere, as a finished cluster build would.
    void setDuplicateClusters(std::vector<DuplicateCluster> clusters, std::int64_t truncatedBuckets = 0);

signals:
    void treeChanged();
    void isLoadingTreeChanged(bool loading);
    void loadedDepthChanged(qint64 depth);
    void lastTreeBuildMSChanged(double ms);
    void treeMayGoDeeperChanged(bool mayGoDeeper);
    void duplicateClustersChanged();
    void duplicatesTruncatedBucketsChanged(qint64 buckets);
    void isLoadingDuplicatesChanged(bool loading);
    void duplicatesLoadedChanged(bool loaded);

private:
    struct TreeResult {
        std::shared_ptr<const tessel::store::PathTree> tree;
        double ms = 0;
    };
    struct ClusterResult {
        std::vector<DuplicateCluster> clusters;
        std::int64_t truncatedBuckets = 0;
    };

    // Runs `work` on the worker (or here, for a growing store) and hands its result to `land`
    // on the GUI thread.
    template <class Result>
    void compute(bool here, std::function<Result()> work, std::function<void(Result)> land);
    TreeResult buildTreeNow(const Rows& rows, std::int64_t maxDepth) const;
    void publishTree(TreeResult result, std::int64_t requestedDepth);
    void publishClusters(ClusterResult result);

    void setLoadingTree(bool loading);
    void setLoadedDepth(std::int64_t depth);
    void setLastTreeBuildMS(double ms);
    void setTreeMayGoDeeper(bool mayGoDeeper);
    void setTruncatedBuckets(std::int64_t buckets);
    void setLoadingDuplicates(bool loading);
    void setDuplicatesLoaded(bool loaded);

    std::shared_ptr<TaskTimer> timer_;
    std::shared_ptr<const tessel::net::Clock> clock_;

    std::shared_ptr<const tessel::store::PathTree> tree_;
    bool isLoadingTree_ = false;
    std::int64_t loadedDepth_ = 0;
    double lastTreeBuildMS_ = 0;
    bool treeMayGoDeeper_ = true;
    std::vector<DuplicateCluster> duplicateClusters_;
    std::int64_t duplicatesTruncatedBuckets_ = 0;
    bool isLoadingDuplicates_ = false;
    bool duplicatesLoaded_ = false;

    std::uint64_t treeGeneration_ = 0;
    std::uint64_t clusterGeneration_ = 0;

    // last: destroyed (and joined) first, while everything a build's landing could touch exists
    QThreadPool worker_;
};

}  // namespace pelmora
