// StructureController: the window's path tree and near-duplicate clusters, built on demand over
// the window's stores. This is the part the window model needs today (creation and reset); the
// overview subsystem adds the builds.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <TesselStore/RowIndex.h>
#include <TesselStore/StructureReport.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class StructureController : public QObject {
    Q_OBJECT

public:
    explicit StructureController(QObject* parent = nullptr) : QObject(parent) {}

    bool isLoadingTree() const noexcept { return isLoadingTree_; }

    // Drops the tree and the clusters and their loaded state, so the next request rebuilds.
    void reset() {
        setLoadingTree(false);
        duplicateClusters_.clear();
    }

    // The near-duplicate clusters loaded for the window; empty until loaded.
    using DuplicateCluster = tessel::store::StructureReport::DuplicateCluster;
    const std::vector<DuplicateCluster>& duplicateClusters() const noexcept { return duplicateClusters_; }
    // Where the duplicates build publishes its result.
    void setDuplicateClusters(std::vector<DuplicateCluster> clusters) { duplicateClusters_ = std::move(clusters); }

    // The builds over the rows of `index` in `store`. Each calls `done` on the GUI thread when
    // it has ended; until the builds arrive they end at once.
    using Store = std::shared_ptr<const tessel::store::URLStore>;
    // The tree to depth 2 when none is loaded and none is being built.
    void ensureTreeLoaded(Store store, tessel::store::RowIndex index, std::function<void()> done) {
        finish(std::move(store), std::move(index), std::move(done));
    }
    // Two levels deeper than the loaded depth, when no build runs and the tree may go deeper.
    void loadDeeper(Store store, tessel::store::RowIndex index, std::function<void()> done) {
        finish(std::move(store), std::move(index), std::move(done));
    }
    void buildTree(Store store, tessel::store::RowIndex index, std::int64_t maxDepth, std::function<void()> done) {
        (void)maxDepth;
        finish(std::move(store), std::move(index), std::move(done));
    }
    // The near-duplicate clusters when not loaded.
    void ensureDuplicatesLoaded(Store store, tessel::store::RowIndex index, std::function<void()> done) {
        finish(std::move(store), std::move(index), std::move(done));
    }

signals:
    void isLoadingTreeChanged(bool loading);

private:
    static void finish(Store, tessel::store::RowIndex, std::function<void()> done) {
        if (done) done();
    }

    void setLoadingTree(bool loading) {
        if (loading == isLoadingTree_) return;
        isLoadingTree_ = loading;
        emit isLoadingTreeChanged(loading);
    }

    bool isLoadingTree_ = false;
    std::vector<DuplicateCluster> duplicateClusters_;
};

}  // namespace pelmora
