// The derived views' entry points: each hands its controller the window's current stores and
// the identity index over every row, never the grid's filtered, searched or sorted rows, so the
// path tree, duplicates, link map, pagination, semantic views and reports always describe the
// whole data set. The controllers decide whether anything needs computing and publish their
// own loading state; the objects read here are the ones a controller keeps working on when the
// stores are replaced meanwhile.

#include <QPointer>

#include <limits>

#include <DataGrid/GridPresenter.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkScoreCache.h>
#include <Window/MainWindowModel.h>
#include <DataGrid/PaginationCache.h>
#include <Reports/ReportsController.h>
#include <DataGrid/RowMetricsCache.h>
#include <Semantic/SemanticController.h>
#include <Structure/StructureController.h>
#include <TesselStore/LinkMap.h>

namespace pelmora {

namespace {

tessel::store::RowIndex allRows(const tessel::store::URLStore& store) {
    return tessel::store::RowIndex::identityUpTo(store.count());
}

// Every crawled row; read on the GUI thread while a running crawl still appends to the store.
StructureController::Rows structureRows(const MainWindowModel& model) {
    return StructureController::Rows{model.store(), allRows(*model.store()), model.isStoreGrowing()};
}

}  // namespace

void MainWindowModel::loadStructureIfNeeded(std::function<void()> done, std::stop_token stop) {
    structureController_->ensureTreeLoaded(structureRows(*this), std::move(stop), std::move(done));
}

void MainWindowModel::loadDeeperStructure(std::function<void()> done, std::stop_token stop) {
    structureController_->loadDeeper(structureRows(*this), std::move(stop), std::move(done));
}

void MainWindowModel::loadFullDepthStructure(std::function<void()> done, std::stop_token stop) {
    if (structureController_->isLoadingTree()) {
        if (done) done();
        return;
    }
    structureController_->buildTree(structureRows(*this), StructureController::fullDepth, std::move(stop), std::move(done));
}

void MainWindowModel::loadDuplicatesIfNeeded(std::function<void()> done, std::stop_token stop) {
    structureController_->ensureDuplicatesLoaded(structureRows(*this), std::move(stop), std::move(done));
}

void MainWindowModel::loadGridMetrics(std::function<void()> done) {
    const std::shared_ptr<const LinkGraph> graph = linkGraph_;
    const std::shared_ptr<const URLStore> store = store_;
    QPointer<MainWindowModel> weak(this);
    // The scores reach the grid with their publication (see the constructor), also when this
    // request returns at once because another one's build is running.
    linkScoreCache_->ensureLoaded(graph, {}, [weak, graph, store, done = std::move(done)]() mutable {
        if (!weak) return;
        weak->rowMetricsCache_->ensureLoaded(graph, store, {}, [weak, done = std::move(done)] {
            if (!weak) return;
            MainWindowModel& model = *weak;
            model.controller_->setRowMetrics(model.rowMetricsCache_.get());
            // The same rows again, kept in place: only the link columns change.
            model.presenter_->reload(model.index_, true);
            if (done) done();
        });
    });
}

void MainWindowModel::loadLinkMapIfNeeded(const tessel::store::LinkMap::Options& options, std::function<void()> done,
                                          std::stop_token stop) {
    linkMapCache_->ensureLoaded(store_, allRows(*store_), linkGraph_, options, std::move(done), std::move(stop));
}

void MainWindowModel::loadPaginationIfNeeded(std::stop_token stop, std::function<void()> done) {
    paginationCache_->ensureLoaded(store_, allRows(*store_), std::move(stop), std::move(done));
}

void MainWindowModel::loadLinkScoresIfNeeded(std::stop_token stop, std::function<void()> done) {
    linkScoreCache_->ensureLoaded(linkGraph_, std::move(stop), std::move(done));
}

void MainWindowModel::semanticEnsureEmbedded() {
    semanticController_->ensureEmbedded(store_, allRows(*store_), storeGeneration_, {});
}

void MainWindowModel::semanticSearch() {
    semanticController_->search(store_, allRows(*store_), storeGeneration_, {});
}

void MainWindowModel::semanticCluster() {
    semanticController_->cluster(store_, allRows(*store_), storeGeneration_, {});
}

void MainWindowModel::runSelectedReport() {
    reportsController_->run(ReportsController::Request{
        .store = store_,
        .index = allRows(*store_),
        .pageFindings = pageFindings_,
        .linkGraph = linkGraph_,
        .focusURL = selectedID_,
        .greenHosts = greenHosts_,
        .greenHostsRevision = greenHostsRevision_,
    });
}

}  // namespace pelmora
