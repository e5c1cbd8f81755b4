// The duplicates pane: its four states in their order, the list of clusters and members under
// QAbstractItemModelTester, the header and footer numbers, and a member click that focuses the
// row. Loads run through the real controller on a manual timer.
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "Structure/StructureTestSupport.h"
#include <Common/UnavailableContent.h>
#include <Structure/DuplicateClusterModel.h>
#include <Structure/DuplicatesView.h>
#include <Structure/StructureController.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

// Fixture that joins a DuplicatesView to a real controller through recording callbacks. Showing
// the view starts a load, which waits on the manual timer until finishBuild() advances it, so a
// test can look at the pane before and after the result arrives.
class DuplicatesViewTest : public ::testing::Test {
protected:
    DuplicatesPaneActions actions() {
        DuplicatesPaneActions made;
        made.store = [this] { return std::shared_ptr<const URLStore>(store); };
        made.loadIfNeeded = [this](std::stop_token stop) {
            // The rows are counted when the load is requested, so a test appends its URLs before
            // it shows the view.
            controller.ensureDuplicatesLoaded({store, RowIndex::identityUpTo(store->count()), false}, std::move(stop));
        };
        made.focus = [this](URLID row) { focused.push_back(row); };
        return made;
    }
    std::unique_ptr<DuplicatesView> makeView() {
        auto view = std::make_unique<DuplicatesView>(controller, actions());
        view->resize(700, 500);
        // Showing the view triggers loadIfNeeded; one that is only constructed does not start a
        // load.
        view->show();
        return view;
    }
    void finishBuild() {
        // The order matters: the controller pauses before it works, so without the advance the
        // wait could not succeed. The events pumped at the end let the view take up the result.
        timer->advance(StructureController::pause);
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isLoadingDuplicates(); }));
        testing::pumpEvents(5);
    }
    // Counts only the changes to true, so one complete load, reported as true and then false, is
    // one build.
    int builds() const { return static_cast<int>(std::count(loading.begin(), loading.end(), true)); }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    // Members are initialised in declaration order: the controller needs the timer, and the
    // connection below needs both the controller and the vector it fills.
    StructureController controller{timer};
    std::shared_ptr<URLStore> store = std::make_shared<URLStore>();
    std::vector<URLID> focused;
    std::vector<bool> loading;
    QMetaObject::Connection counter = QObject::connect(&controller, &StructureController::isLoadingDuplicatesChanged,
                                                       [this](bool on) { loading.push_back(on); });
};

TEST_F(DuplicatesViewTest, AnEmptyStoreSaysSoEvenWhileLoading) {
    const auto view = makeView();
    // Makes sure a load really is under way; otherwise the test would not show that the
    // empty-store message wins over the busy one.
    ASSERT_TRUE(controller.isLoadingDuplicates());
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Duplikate"));
    EXPECT_EQ(view->placeholder()->description(), QStringLiteral("Noch kein Crawl geladen."));
    EXPECT_EQ(view->placeholder()->symbol(), "doc.on.doc");
}

TEST_F(DuplicatesViewTest, NoNearDuplicatesIsSaidOnceLoadedAndNotLoadedAgain) {
    // The two fingerprints differ in 33 of 64 bits, the upper 32 and the lowest, so they are
    // nowhere near each other.
    store->append(testing::fingerprinted("/a", 0x1));
    store->append(testing::fingerprinted("/b", 0xFFFF'FFFF'0000'0000ULL));
    {
        // Before the load starts (the view is not shown yet): already "Keine Duplikate gefunden".
        DuplicatesView hidden(controller, actions());
        EXPECT_EQ(hidden.placeholder()->title(), QStringLiteral("Keine Duplikate gefunden"));
    }
    auto view = makeView();
    // The timer has not been advanced yet, so the load is still pending and the pane is busy.
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Duplikate werden gesucht"));
    EXPECT_TRUE(view->placeholder()->isBusy());
    finishBuild();
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Duplikate gefunden"));
    EXPECT_EQ(view->placeholder()->description(), QStringLiteral("Kein Fingerprint kommt mehrfach vor."));
    EXPECT_EQ(view->placeholder()->symbol(), "checkmark.circle");
    // The first view is destroyed before the second is made. The result has to survive in the
    // controller, since the new view must show it without another build.
    view.reset();
    view = makeView();
    testing::pumpEvents(5);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Duplikate gefunden"));
}

TEST_F(DuplicatesViewTest, ClustersMembersAndAClickThatFocusesTheRow) {
    // Row ids follow the append order, so /x is 0 and the three /a pages are 1 to 3. Fingerprints
    // 1, 3 and 7 are at most two bits apart, and F0 and F1 one bit; between the two groups at
    // least four bits differ.
    store->append(testing::fingerprinted("/x", 0x0000'0000'0000'00F0ULL, 200));
    store->append(testing::fingerprinted("/a?seite=1", 0x0000'0000'0000'0001ULL, 200));
    store->append(testing::fingerprinted("/a?seite=2", 0x0000'0000'0000'0003ULL, 203));
    store->append(testing::fingerprinted("/a?seite=3", 0x0000'0000'0000'0007ULL, 200));
    store->append(testing::fingerprinted("/y", 0x0000'0000'0000'00F1ULL, 200));
    // Noise that shares fingerprints and is no duplicate of the site's pages: error answers
    // (their shared error page), a redirect, an unreachable address and another site's page.
    for (const auto& [path, status] : {std::pair{"/fehlt/1", 404}, std::pair{"/fehlt/2.png", 404},
                                       std::pair{"/kaputt", 500}, std::pair{"/alt", 301}, std::pair{"/weg", 0}}) {
        // All five share one fingerprint. If they counted, they would form a third cluster, and
        // with five members it would come first.
        store->append(testing::fingerprinted(path, 0x0000'0000'0000'7000ULL, static_cast<std::int16_t>(status)));
    }
    // Same path and fingerprint as the first row; only the host and the external flag tell it
    // apart, and it must not join the cluster of /x and /y.
    URLStore::Incoming outside = testing::fingerprinted("/x", 0x0000'0000'0000'00F0ULL, 200);
    outside.host = "anderswo.test";
    outside.flags.insert(tessel::store::URLFlags::external);
    store->append(outside);
    const auto view = makeView();
    finishBuild();
    ASSERT_FALSE(view->showsPlaceholder());
    // Attached after the load, so it checks the filled model. It is declared after the view and is
    // therefore destroyed before it.
    QAbstractItemModelTester tester(view->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(view->headerText()->text(), QStringLiteral("2 Cluster"));
    EXPECT_FALSE(view->footerText()->isVisible());

    DuplicateClusterModel& model = *view->listModel();
    ASSERT_EQ(model.rowCount(), 2);
    // Most members first; a fingerprint below 2^60 keeps its leading zeros.
    const QModelIndex first = model.index(0, 0);
    // The title is the fingerprint in hexadecimal, padded to 16 digits.
    EXPECT_EQ(first.data().toString(), QStringLiteral("Fingerprint 0000000000000001"));
    EXPECT_EQ(first.data(DuplicateClusterModel::TrailingTextRole).toString(), QStringLiteral("3 URLs"));
    ASSERT_EQ(model.rowCount(first), 3);
    struct Member {
        const char* path;
        const char* status;
    };
    const Member members[] = {{"/a?seite=1", "200"}, {"/a?seite=2", "203"}, {"/a?seite=3", "200"}};
    for (int i = 0; i < 3; ++i) {
        const QModelIndex member = model.index(i, 0, first);
        EXPECT_EQ(member.data().toString(), QString::fromLatin1(members[i].path));
        EXPECT_EQ(member.data(DuplicateClusterModel::TrailingTextRole).toString(),
                  QString::fromLatin1(members[i].status));
        // Members are leaves; only clusters have children.
        EXPECT_EQ(model.rowCount(member), 0);
    }
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Fingerprint 00000000000000f0"));

    // A click on the cluster opens it; a click on a member focuses its row.
    QTreeView* list = view->list();
    // The cluster must be opened first: a member of a collapsed cluster has no rectangle that
    // could be clicked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    ASSERT_TRUE(list->isExpanded(first));
    EXPECT_TRUE(focused.empty());
    const QModelIndex second = model.index(1, 0, first);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    testing::pumpEvents(5);
    // The second member is /a?seite=2, the third URL appended, hence id 2 and not its position 1
    // in the cluster.
    EXPECT_EQ(focused, (std::vector<URLID>{URLID{2}}));
}

TEST_F(DuplicatesViewTest, TruncatedBucketsGetAFooterWithAGermanNumber) {
    store->append(testing::fingerprinted("/a", 1));
    const auto view = makeView();
    // Sets a result directly, without a build. The last argument is the number of groups that were
    // not compared pairwise, and it alone decides whether the footer shows.
    controller.setDuplicateClusters({{0x5ULL, {URLID{0}, URLID{0}}}}, 1);
    EXPECT_TRUE(view->footerText()->isVisible());
    EXPECT_EQ(view->footerText()->text(),
              QStringLiteral("1 sehr grosse Gruppen wurden nicht paarweise verglichen — dort können einzelne "
                             "Fast-Duplikate fehlen."));
    controller.setDuplicateClusters({{0x5ULL, {URLID{0}, URLID{0}}}}, 12'345);
    EXPECT_TRUE(view->footerText()->text().startsWith(QStringLiteral("12.345 sehr grosse")));
    controller.setDuplicateClusters({{0x5ULL, {URLID{0}, URLID{0}}}}, 0);
    EXPECT_FALSE(view->footerText()->isVisible());
    // A member beyond the store reads as empty, not out of bounds.
    controller.setDuplicateClusters({{0x5ULL, {URLID{0}, URLID{7}}}}, 0);
    // The store holds one row, so id 7 does not exist. The member keeps its place in the list,
    // with an empty path and status "0".
    const QModelIndex beyond = view->listModel()->index(1, 0, view->listModel()->index(0, 0));
    EXPECT_EQ(beyond.data().toString(), QString());
    EXPECT_EQ(beyond.data(DuplicateClusterModel::TrailingTextRole).toString(), QStringLiteral("0"));
}

}  // namespace
}  // namespace pelmora
