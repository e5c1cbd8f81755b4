// The structure controller on a manual timer: the depth steps of the tree, the once-per-data-set
// clusters, cancellation in the pause, and a reset during a pending build, which must publish
// nothing of the replaced data set and leave a newer build's flag alone. Builds run on the
// controller's worker unless the store is still growing; both roads are driven here.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "Structure/StructureTestSupport.h"
#include <Structure/StructureController.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

std::shared_ptr<URLStore> nestedStore() {
    // Six levels deep: /a/b/c/d/e/f and a few siblings.
    return testing::storeOf({"/a/b/c/d/e/f", "/a/b/c/d/e/g", "/a/x", "/y", "/y/z/1"});
}

StructureController::Rows rowsOf(const std::shared_ptr<URLStore>& store, bool growing = false) {
    return {store, RowIndex::identityUpTo(store->count()), growing};
}

class StructureControllerTest : public ::testing::Test {
protected:
    // Moves the manual time past the pause and waits for the build's result to land.
    void finishPause() { timer->advance(StructureController::pause); }
    void awaitTree() {
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingTree(); }));
    }
    void awaitClusters() {
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingDuplicates(); }));
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    StructureController controller{timer};
};

TEST_F(StructureControllerTest, DepthStepsFullDepthAndReset) {
    const auto store = nestedStore();
    EXPECT_EQ(controller.loadedDepth(), 0);
    EXPECT_TRUE(controller.treeMayGoDeeper());

    struct Step {
        const char* name;
        std::function<void()> request;
        bool builds;
        std::int64_t depth;
        bool mayGoDeeper;
    };
    const Step steps[] = {
        {"ensure", [&] { controller.ensureTreeLoaded(rowsOf(store)); }, true, 2, true},
        {"ensure again: a tree is there", [&] { controller.ensureTreeLoaded(rowsOf(store)); }, false, 2, true},
        {"deeper", [&] { controller.loadDeeper(rowsOf(store)); }, true, 4, true},
        {"full", [&] { controller.buildTree(rowsOf(store), StructureController::fullDepth); }, true, 255, false},
        {"deeper after full", [&] { controller.loadDeeper(rowsOf(store)); }, false, 255, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.request();
        if (step.builds) {
            EXPECT_TRUE(controller.isLoadingTree());
            EXPECT_EQ(timer->requested().back(), StructureController::pause);
            finishPause();
            awaitTree();
        }
        EXPECT_FALSE(controller.isLoadingTree());
        EXPECT_EQ(controller.loadedDepth(), step.depth);
        EXPECT_EQ(controller.treeMayGoDeeper(), step.mayGoDeeper);
        ASSERT_NE(controller.tree(), nullptr);
    }
    // The full tree reaches the sixth level: root, a, b, c, d, e, f, g, x, y, z, 1.
    EXPECT_EQ(controller.tree()->nodeCount(), 12);

    controller.reset();
    EXPECT_EQ(controller.tree(), nullptr);
    EXPECT_EQ(controller.loadedDepth(), 0);
    EXPECT_TRUE(controller.treeMayGoDeeper());
    EXPECT_EQ(controller.lastTreeBuildMS(), 0);
}

TEST_F(StructureControllerTest, DeeperWithoutATreeBuildsDepthTwoAndDepthTwoCutsTheTree) {
    const auto store = nestedStore();
    controller.loadDeeper(rowsOf(store));
    finishPause();
    awaitTree();
    EXPECT_EQ(controller.loadedDepth(), 2);
    // root, a, b, x, y, z
    EXPECT_EQ(controller.tree()->nodeCount(), 6);
}

TEST_F(StructureControllerTest, NegativeDepthIsBuiltAsZeroButReportedAsRequested) {
    const auto store = nestedStore();
    controller.buildTree(rowsOf(store), -3);
    finishPause();
    awaitTree();
    EXPECT_EQ(controller.tree()->nodeCount(), 1);
    EXPECT_EQ(controller.loadedDepth(), -3);
    EXPECT_TRUE(controller.treeMayGoDeeper());
}

TEST_F(StructureControllerTest, PublishOrderAndNotifications) {
    const auto store = nestedStore();
    std::vector<std::string> order;
    QObject::connect(&controller, &StructureController::lastTreeBuildMSChanged, [&] { order.push_back("ms"); });
    QObject::connect(&controller, &StructureController::treeChanged, [&] { order.push_back("tree"); });
    QObject::connect(&controller, &StructureController::loadedDepthChanged, [&] { order.push_back("depth"); });
    QObject::connect(&controller, &StructureController::treeMayGoDeeperChanged, [&] { order.push_back("deeper"); });
    QObject::connect(&controller, &StructureController::isLoadingTreeChanged,
                     [&](bool loading) { order.push_back(loading ? "loading" : "idle"); });
    controller.buildTree(rowsOf(store), StructureController::fullDepth);
    finishPause();
    awaitTree();
    // The build time may be 0 on a fast machine, which is no change.
    std::erase(order, "ms");
    EXPECT_EQ(order, (std::vector<std::string>{"loading", "tree", "depth", "deeper", "idle"}));

    // The same values again notify only for the tree, which always does.
    order.clear();
    controller.buildTree(rowsOf(store), StructureController::fullDepth);
    finishPause();
    awaitTree();
    std::erase(order, "ms");
    EXPECT_EQ(order, (std::vector<std::string>{"loading", "tree", "idle"}));
}

TEST_F(StructureControllerTest, ACancelInThePauseChangesNothingButTheFlag) {
    const auto store = nestedStore();
    controller.ensureTreeLoaded(rowsOf(store));
    finishPause();
    awaitTree();
    const auto tree = controller.tree();

    std::stop_source stop;
    QSignalSpy treeChanged(&controller, &StructureController::treeChanged);
    controller.loadDeeper(rowsOf(store), stop.get_token());
    EXPECT_TRUE(controller.isLoadingTree());
    stop.request_stop();
    timer->advance(1ms);  // the cancelled pause wakes at once
    testing::pumpEvents(20);
    EXPECT_FALSE(controller.isLoadingTree());
    EXPECT_EQ(controller.tree(), tree);
    EXPECT_EQ(controller.loadedDepth(), 2);
    EXPECT_EQ(treeChanged.count(), 0);

    // The clusters alike: not loaded, so the next request builds them.
    controller.ensureDuplicatesLoaded(rowsOf(store), stop.get_token());
    timer->advance(1ms);
    testing::pumpEvents(20);
    EXPECT_FALSE(controller.isLoadingDuplicates());
    EXPECT_FALSE(controller.duplicatesLoaded());
}

TEST_F(StructureControllerTest, ResetDuringAPendingBuildPublishesNothingOldAndLeavesTheNewerFlag) {
    for (const bool growing : {false, true}) {
        SCOPED_TRACE(growing ? "on the GUI thread" : "on the worker");
        controller.reset();
        const auto oldStore = nestedStore();
        const auto newStore = testing::storeOf({"/neu"});
        controller.ensureTreeLoaded(rowsOf(oldStore, growing));
        controller.ensureDuplicatesLoaded(rowsOf(oldStore, growing));
        controller.reset();
        EXPECT_FALSE(controller.isLoadingTree());
        EXPECT_FALSE(controller.isLoadingDuplicates());
        // The newer data set's builds start while the old ones still wait.
        controller.ensureTreeLoaded(rowsOf(newStore, growing));
        controller.ensureDuplicatesLoaded(rowsOf(newStore, growing));
        ASSERT_EQ(timer->pendingCount(), 4u);

        // Both pauses end together: the old builds run first and must change nothing.
        QSignalSpy treeChanged(&controller, &StructureController::treeChanged);
        finishPause();
        awaitTree();
        awaitClusters();
        ASSERT_NE(controller.tree(), nullptr);
        EXPECT_EQ(controller.tree()->nodeCount(), 2) << "the new store's tree: root and /neu";
        EXPECT_EQ(treeChanged.count(), 1);
        EXPECT_TRUE(controller.duplicatesLoaded());
    }
}

TEST_F(StructureControllerTest, AResultArrivingAfterAResetFromTheWorkerIsDropped) {
    // The reset comes while the worker computes: the pause is over, the result not yet landed.
    const auto store = nestedStore();
    controller.ensureTreeLoaded(rowsOf(store));
    finishPause();
    controller.reset();
    controller.ensureTreeLoaded(rowsOf(testing::storeOf({"/neu"})));
    testing::pumpEvents(50);
    EXPECT_EQ(controller.tree(), nullptr);
    EXPECT_TRUE(controller.isLoadingTree()) << "the newer build's flag stays";
    finishPause();
    awaitTree();
    EXPECT_EQ(controller.tree()->nodeCount(), 2);
}

TEST_F(StructureControllerTest, ClustersAreBuiltOncePerDataSet) {
    auto store = std::make_shared<URLStore>();
    store->append(testing::fingerprinted("/a", 0xF0F0'0000'0000'0001ULL));
    store->append(testing::fingerprinted("/b", 0xF0F0'0000'0000'0003ULL));  // one bit apart
    store->append(testing::fingerprinted("/c", 0x0F0F'FFFF'1234'0000ULL));
    QSignalSpy builds(&controller, &StructureController::isLoadingDuplicatesChanged);
    for (int visit = 0; visit < 3; ++visit) {
        controller.ensureDuplicatesLoaded(rowsOf(store));
        finishPause();
        awaitClusters();
    }
    EXPECT_EQ(builds.count(), 2) << "one build: loading, then idle";
    ASSERT_EQ(controller.duplicateClusters().size(), 1u);
    EXPECT_EQ(controller.duplicateClusters()[0].members, (std::vector<URLID>{URLID{0}, URLID{1}}));
    EXPECT_EQ(controller.duplicateClusters()[0].simhash, 0xF0F0'0000'0000'0001ULL);
    EXPECT_EQ(controller.duplicatesTruncatedBuckets(), 0);
    EXPECT_TRUE(controller.duplicatesLoaded());

    // The tree and the clusters do not wait for each other.
    controller.ensureTreeLoaded(rowsOf(store));
    EXPECT_TRUE(controller.isLoadingTree());
    EXPECT_FALSE(controller.isLoadingDuplicates());

    controller.reset();
    EXPECT_FALSE(controller.duplicatesLoaded());
    EXPECT_TRUE(controller.duplicateClusters().empty());
}

TEST_F(StructureControllerTest, StoreWithoutNearDuplicatesLoadsAnEmptyListOnce) {
    const auto store = nestedStore();
    controller.ensureDuplicatesLoaded(rowsOf(store));
    finishPause();
    awaitClusters();
    EXPECT_TRUE(controller.duplicatesLoaded());
    EXPECT_TRUE(controller.duplicateClusters().empty());
    controller.ensureDuplicatesLoaded(rowsOf(store));
    EXPECT_FALSE(controller.isLoadingDuplicates());
}

TEST(StructureControllerTiming, BuildTimeIsTheClocksDifferenceInMilliseconds) {
    auto timer = std::make_shared<ManualTaskTimer>();
    StructureController controller(timer, std::make_shared<testing::SteppingClock>(std::chrono::microseconds(85'250)));
    const auto store = nestedStore();
    controller.ensureTreeLoaded(rowsOf(store));
    timer->advance(StructureController::pause);
    ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingTree(); }));
    EXPECT_DOUBLE_EQ(controller.lastTreeBuildMS(), 85.25);
}

}  // namespace
}  // namespace pelmora
