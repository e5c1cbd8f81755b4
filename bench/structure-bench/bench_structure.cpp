// The structure pane's figures over a synthetic crawl (1,000,000 rows unless given), each beside
// its goal:
// - the controller's lastTreeBuildMS at depth 2 and at full depth, beside the 1.4 s that the
//   "Volle Tiefe" help text quotes for a million URLs;
// - the near-duplicate cluster build (hamming threshold 3, buckets up to 512), as the controller
//   runs it on its worker, in wall time;
// - setting up the path list (model, view, first laid-out and painted screen) over the depth-2
//   and the full tree, beside one 16.7 ms frame, and over a tree of a thousand rows beside it:
//   the lazy model must not cost more for more rows.
// The bare store calls are measured by bench_structure_analyses. Run by hand from a release
// build: build/app/bin/bench_structure [records]
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <Structure/PathTreeModel.h>
#include <Structure/PathTreeRowDelegate.h>
#include <Structure/StructureController.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"

using namespace pelmora;
using tessel::store::RowIndex;
using tessel::store::URLStore;

namespace {

constexpr double helpTextMs = 1400;
constexpr double frameMs = 16.7;

std::shared_ptr<URLStore> syntheticStore(std::int64_t records) {
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    return std::make_shared<URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
}

// Runs the event loop until `done` holds, moving the manual time past the controller's pause.
void settle(ManualTaskTimer& timer, const std::function<bool()>& done) {
    while (!done()) {
        timer.advance(StructureController::pause);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The list as the pane builds it, shown and painted once; the best wall time of a few runs.
double listSetUpMs(const std::shared_ptr<const tessel::store::PathTree>& tree) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer elapsed;
        elapsed.start();
        QTreeView view;
        view.setHeaderHidden(true);
        view.setUniformRowHeights(true);
        auto* model = new PathTreeModel(&view);
        model->setTree(tree);
        view.setModel(model);
        view.setItemDelegate(new PathTreeRowDelegate(&view));
        view.resize(900, 700);
        (void)view.grab();  // lays out and paints the visible lines
        best = std::min(best, static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;

    const auto store = syntheticStore(records);
    const StructureController::Rows rows{store, RowIndex::identityUpTo(store->count()), false};
    std::printf("structure pane over a synthetic crawl of %lld rows\n\n", static_cast<long long>(store->count()));

    auto timer = std::make_shared<ManualTaskTimer>();
    StructureController controller(timer);

    // The controller's own figure (wall time on its worker, so a busy machine shows in it), the
    // best of three builds, and scaled to 1,000,000 rows as the help text quotes it.
    const double perMillion = 1e6 / static_cast<double>(store->count());
    const auto treeBuild = [&](std::int64_t depth, const char* name) {
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            controller.buildTree(rows, depth);
            settle(*timer, [&] { return !controller.isLoadingTree(); });
            best = std::min(best, controller.lastTreeBuildMS());
        }
        std::printf("tree build, %-13s %8.1f ms, %8.1f ms per 1,000,000 rows   goal %6.0f ms  %-6s  (%lld nodes)\n",
                    name, best, best * perMillion, helpTextMs, tessel::bench::verdict(best * perMillion, helpTextMs),
                    static_cast<long long>(controller.tree()->nodeCount()));
        return controller.tree();
    };
    const auto depthTwo = treeBuild(StructureController::depthStep, "depth 2");
    const auto full = treeBuild(StructureController::fullDepth, "full depth");

    // Wall time from the end of the pause to the published clusters, best of three data sets.
    double clusterMs = 1e300;
    for (int run = 0; run < 3; ++run) {
        controller.reset();
        controller.ensureDuplicatesLoaded(rows);
        QElapsedTimer clusters;
        timer->advance(StructureController::pause);
        clusters.start();
        settle(*timer, [&] { return !controller.isLoadingDuplicates(); });
        clusterMs = std::min(clusterMs, static_cast<double>(clusters.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "cluster build (3/512)     %8.1f ms, %8.1f ms per 1,000,000 rows   goal %6.0f ms  %-6s  (%zu clusters, "
        "%lld truncated buckets)\n",
        clusterMs, clusterMs * perMillion, helpTextMs, tessel::bench::verdict(clusterMs * perMillion, helpTextMs),
        controller.duplicateClusters().size(), static_cast<long long>(controller.duplicatesTruncatedBuckets()));

    std::printf("\n");
    const auto small = std::make_shared<const tessel::store::PathTree>(tessel::store::PathTree::build(
        *syntheticStore(1'000), RowIndex::identityUpTo(1'000), StructureController::treeOptions(64)));
    struct Case {
        const char* name;
        std::shared_ptr<const tessel::store::PathTree> tree;
    };
    for (const Case& c : {Case{"1,000-row tree", small}, Case{"depth-2 tree", depthTwo}, Case{"full tree", full}}) {
        const double ms = listSetUpMs(c.tree);
        std::printf("list set-up, %-15s %6.2f ms   goal %6.1f ms  %-6s  (%lld nodes)\n", c.name, ms, frameMs,
                    tessel::bench::verdict(ms, frameMs), static_cast<long long>(c.tree->nodeCount()));
    }
    std::printf("\npeak resident memory: %.0f MiB\n", tessel::bench::peakRSSMiB());
    return 0;
}
