// The chrome bound to a real window model: the sidebar's selection and settings button, the
// toolbar following the model's states and calling the window's operations, and the recovery
// sheet over real journals (written by the engine's journal writer) in a private data folder.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <Window/MainWindowChrome.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include <Sidebar/SidebarView.h>
#include <Structure/StructureController.h>
#include "SettingsTestSupport.h"
#include "WindowTestSupport.h"
#include "ConfirmationTestSupport.h"

namespace pelmora {
namespace {

// The default argument is evaluated on each call, so every model gets its own timer. A test that
// has to let time pass hands in a timer it keeps a pointer to.
std::unique_ptr<MainWindowModel> makeModel(std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>()) {
    MainWindowModel::Environment environment;
    environment.timer = std::move(timer);
    return std::make_unique<MainWindowModel>(environment);
}

class MainWindowChromeTest : public ::testing::Test {
protected:
    // Preferences outlive a single test, so they are cleared before each one. Otherwise settings
    // or profiles stored by one test could show up in the next.
    void SetUp() override { testing::clearPreferences(); }

    // GoogleTest builds a new fixture for each test, so this folder is set up anew every time and
    // is already in place when SetUp and the test body run.
    testing::PrivateDataHome data;
};

// The window's own operations over the model, as the window makes them.
struct RealOperations {
    // The operations are built on the host, and members are initialised in the order of their
    // declaration, so `host` has to stay above `operations`. Both work on the model passed in,
    // which therefore has to outlive this object.
    explicit RealOperations(MainWindowModel& model)
        : host(model.crawlSettingsStore(), model.profileStore(), model.problemRuleStore()), operations(model, host) {}
    CrawlSettingsStoresHost host;
    ModelWindowOperations operations;
};

TEST_F(MainWindowChromeTest, RecoverySheetListsJournalsNewestFirstWithoutALockedOneAndDiscards) {
    const std::string older = testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 7);
    const std::string newer = testing::PrivateDataHome::writeJournal("beispiel.de-20250102-080000", 12345);
    // The journal that will be locked has the latest date. If the lock were ignored, it would show
    // up as the first entry and not slip by at the end of the list.
    const std::string running = testing::PrivateDataHome::writeJournal("beispiel.de-20250103-080000", 1);
    // Holding the lock makes the folder look like that of a crawl still running. The holder lives
    // until the end of the test, so the journal stays locked through both discards.
    testing::LockHolder holder(running);
    ASSERT_TRUE(holder.locked());

    const auto model = makeModel();
    RealOperations real(*model);
    RecoveryView sheet;
    // The sheet is bound before it is shown because its rescan happens on appearing. The model's
    // own list has not been filled by this test.
    bindRecoverySheet(sheet, *model, real.operations);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    // The sheet rescanned when it appeared.
    ASSERT_EQ(sheet.journals().size(), 2u);
    // The older journal was written first, so this order shows that the sheet sorts by date,
    // newest first, and not by the time of writing.
    EXPECT_EQ(sheet.journals()[0].directory, newer);
    EXPECT_EQ(sheet.journals()[1].directory, older);
    EXPECT_EQ(sheet.rowFor(running), nullptr);
    EXPECT_EQ(model->abandonedJournals().size(), 2u);
    // 12345 rows are shown as 12.345, and a count of zero open addresses is still spelled out.
    EXPECT_EQ(sheet.rowFor(newer)->findChild<QLabel*>(QStringLiteral("counts"))->text(),
              QStringLiteral("12.345 Zeilen gesichert, 0 URLs offen"));
    // With 0 open addresses there is nothing to save, so the button for it is disabled while the
    // row itself stays usable.
    EXPECT_FALSE(sheet.buttonFor(newer, QStringLiteral("Offene URLs sichern…"))->isEnabled());

    // One answer is scripted for each of the two discards below. The count at the end shows that
    // each click asked exactly once.
    testing::ScriptedConfirmations questions{Confirmation::Answer::discard, Confirmation::Answer::discard};
    sheet.buttonFor(newer, QStringLiteral("Verwerfen"))->click();
    EXPECT_FALSE(std::filesystem::exists(newer));
    EXPECT_EQ(sheet.rowFor(newer), nullptr);
    EXPECT_EQ(sheet.lastOperationLabel()->text(), QStringLiteral("Verworfen: beispiel.de-20250102-080000"));
    // Discarding the last offered journal brings up the empty state, though the locked folder
    // still exists, and the sheet itself stays open.
    sheet.buttonFor(older, QStringLiteral("Verwerfen"))->click();
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_TRUE(sheet.showsEmptyState());
    EXPECT_EQ(sheet.lastOperationLabel()->text(), QStringLiteral("Verworfen: beispiel.de-20250101-080000"));
    // The running crawl's journal was never offered and is still there.
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(questions.asked.size(), 2u);
}

TEST_F(MainWindowChromeTest, DiscardLeavesAFolderAloneWhoseLockWasTakenSinceTheListing) {
    const std::string claimed = testing::PrivateDataHome::writeJournal("beispiel.de-20250104-080000", 3);
    const auto model = makeModel();
    RealOperations real(*model);
    // The listing is taken while the folder is still unlocked, so the journal is offered. The lock
    // follows only afterwards, as when another process picks up the journal while the list is on
    // screen.
    model->setAbandonedJournals(JournalStore::abandoned());
    ASSERT_EQ(model->abandonedJournals().size(), 1u);

    testing::LockHolder holder(claimed);
    ASSERT_TRUE(holder.locked());
    // The entry passed in is out of date by now. Discarding has to look at the lock again and
    // cannot rely on the listing.
    real.operations.discardJournal(model->abandonedJournals().front());
    EXPECT_TRUE(std::filesystem::exists(claimed));
    // The list is empty because it was scanned again and leaves out locked journals, not because
    // the folder was removed.
    EXPECT_TRUE(model->abandonedJournals().empty());
}

TEST_F(MainWindowChromeTest, RecoveryRowsCallTheWindowsOperationsAndOpenClosesTheSheet) {
    const std::string journal = testing::PrivateDataHome::writeJournal("beispiel.de-20250105-080000", 2);
    const auto model = makeModel();
    // The recording operations only note the calls. The folder stays on disk, so the row is still
    // there for the second click after the discard.
    testing::RecordingOperations operations;
    RecoveryView sheet;
    bindRecoverySheet(sheet, *model, operations);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    testing::ScriptedConfirmations questions{Confirmation::Answer::discard};
    sheet.buttonFor(journal, QStringLiteral("Verwerfen"))->click();
    // The recorded value is the journal's directory, which shows that the row passes on its own
    // entry.
    EXPECT_EQ(operations.discarded, std::vector<std::string>{journal});
    sheet.buttonFor(journal, QStringLiteral("Öffnen"))->click();
    EXPECT_EQ(operations.count("recoverJournal"), 1);
    // Opening a journal closes the sheet, while discarding leaves it open: the button for opening
    // could still be clicked after the discard.
    EXPECT_FALSE(sheet.isVisible());
}

// One row of the toolbar's state table: a model state and what it enables.
struct ToolbarCase {
    // The name goes into the failure trace, so a failing row of the table can be told from the
    // others.
    const char* name;
    MainWindowModel::Mode mode;
    const char* startURL;
    bool crawling;
    // These are expected results, not inputs: whether each control is enabled once the mode, the
    // address and the crawl state above have been applied.
    bool address, crawl, pause, cancel, crawlSettings;
};

TEST_F(MainWindowChromeTest, ToolbarStateTableFollowsTheModel) {
    // While idle, the mode decides about the address field and a live crawl also needs a valid
    // address. While crawling, cancel is the only one of the five controls left enabled, whatever
    // the mode. Pause is off in the crawling rows as well, since none of them has a live session.
    const ToolbarCase cases[] = {
        {"synthetic idle", MainWindowModel::Mode::synthetic, "", false, false, true, false, false, true},
        {"live idle, valid address", MainWindowModel::Mode::live, "https://beispiel.de", false, true, true, false,
         false, true},
        {"live idle, invalid address", MainWindowModel::Mode::live, "kein url", false, true, false, false, false, true},
        {"crawling without live session", MainWindowModel::Mode::live, "https://beispiel.de", true, false, false, false,
         true, false},
        {"synthetic crawling", MainWindowModel::Mode::synthetic, "", true, false, false, false, true, false},
    };
    for (const ToolbarCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh model, recorder and toolbar, so neither state nor recorded calls
        // carry over from the row before.
        const auto model = makeModel();
        testing::RecordingOperations operations;
        // The toolbar's bindings refer to these two locals, so they are declared before it and
        // outlive it.
        bool inspector = true;
        bool log = true;
        MainToolbar toolbar(Binding<bool>::over(inspector), Binding<bool>::over(log));
        // Binding comes before the state is set. The checks below therefore cover the toolbar
        // following changes, not just reading the model once.
        bindToolbar(toolbar, *model, operations);
        model->setMode(row.mode);
        model->setStartURL(QString::fromUtf8(row.startURL));
        // Setting a progress is what makes the model count as crawling here. No real crawl is
        // started.
        if (row.crawling) model->setCrawlProgress(CrawlProgress{"Erfasse URLs", 1234, std::nullopt});

        EXPECT_EQ(toolbar.addressField()->isEnabled(), row.address);
        EXPECT_EQ(toolbar.crawlAction()->isEnabled(), row.crawl);
        EXPECT_EQ(toolbar.pauseAction()->isEnabled(), row.pause);
        EXPECT_EQ(toolbar.cancelAction()->isEnabled(), row.cancel);
        EXPECT_EQ(toolbar.crawlSettingsAction()->isEnabled(), row.crawlSettings);
        // An empty window: no exports, but interrupted crawls always.
        EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Exportieren…"))->isEnabled());
        EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Crawl sichern…"))->isEnabled());
        EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Linkgraph…"))->isEnabled());
        EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("Unterbrochene Crawls…"))->isEnabled());

        // Return starts a crawl only when one can start.
        QTest::keyClick(toolbar.addressField(), Qt::Key_Return);
        const bool started = operations.count("startCrawl(notify)") == 1;
        // Both conditions are needed. For "kein url" the field is enabled but the crawl action is
        // not; in the idle synthetic row the action is enabled but the field is not. Return must
        // start nothing in either case.
        EXPECT_EQ(started, row.address && row.crawl);
    }
}

TEST_F(MainWindowChromeTest, ExportsFollowRowsAndStoredEdges) {
    const auto model = makeModel();
    testing::RecordingOperations operations;
    bool inspector = true;
    bool log = true;
    MainToolbar toolbar(Binding<bool>::over(inspector), Binding<bool>::over(log));
    bindToolbar(toolbar, *model, operations);

    // The counts alone are set, with no rows in a store, so it is the total of 3 that switches the
    // exports on.
    SidebarCounts counts;
    counts.total = 3;
    model->setCounts(counts);
    EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("Exportieren…"))->isEnabled());
    EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("Crawl sichern…"))->isEnabled());
    // Rows without stored edges: no link graph to write.
    model->setLinkGraph(std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full));
    EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Linkgraph…"))->isEnabled());

    // The two entries take different ways: exporting raises a flag on the model that opens a
    // sheet, while saving the crawl calls the window's operations directly.
    toolbar.exportEntry(QStringLiteral("Exportieren…"))->trigger();
    EXPECT_TRUE(model->showExportSheet());
    toolbar.exportEntry(QStringLiteral("Crawl sichern…"))->trigger();
    EXPECT_EQ(operations.count("saveCrawlSnapshot"), 1);
}

TEST_F(MainWindowChromeTest, ToolbarRescansBeforeRaisingTheRecoveryFlagAndRaisesSheetFlags) {
    const auto model = makeModel();
    testing::RecordingOperations operations;
    bool inspector = true;
    bool log = true;
    MainToolbar toolbar(Binding<bool>::over(inspector), Binding<bool>::over(log));
    bindToolbar(toolbar, *model, operations);

    // The journal is written only after the toolbar was bound, so the model can list it only if
    // triggering the entry scans the folder again.
    testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 3);
    std::size_t listedWhenRaised = 0;
    // The handler runs inside the signal and notes how many journals are listed at that very
    // moment. Were the flag raised before the rescan, it would note 0, even though the list would
    // be right by the time the trigger returns.
    QObject::connect(model.get(), &MainWindowModel::showRecoverySheetChanged,
                     [&](bool show) { listedWhenRaised = show ? model->abandonedJournals().size() : 0; });
    toolbar.exportEntry(QStringLiteral("Unterbrochene Crawls…"))->trigger();
    EXPECT_TRUE(model->showRecoverySheet());
    EXPECT_EQ(listedWhenRaised, 1u);

    // These entries need no operation of the window: each one raises its own flag on the model.
    toolbar.scheduleAction()->trigger();
    EXPECT_TRUE(model->showScheduleSheet());
    toolbar.listCrawlAction()->trigger();
    EXPECT_TRUE(model->showListCrawlSheet());
    toolbar.crawlSettingsAction()->trigger();
    EXPECT_TRUE(model->showCrawlSettingsSheet());

    // Cancel is disabled while idle, so a progress has to be set before the action can be
    // triggered.
    model->setCrawlProgress(CrawlProgress{"Erfasse URLs", 1234, std::nullopt});
    toolbar.cancelAction()->trigger();
    EXPECT_EQ(operations.count("cancelCrawl"), 1);
    // The progress text joins the phase and the count with a middle dot, with 1234 grouped as
    // 1.234.
    EXPECT_EQ(toolbar.progressText()->text(), QStringLiteral("Erfasse URLs \u00B7 1.234"));
}

TEST_F(MainWindowChromeTest, SettingsMenuShowsTheProfilePickerOnlyWithProfilesAndKeinProfilClearsTheActiveOne) {
    const auto model = makeModel();
    RealOperations real(*model);
    bool inspector = true;
    bool log = true;
    MainToolbar toolbar(Binding<bool>::over(inspector), Binding<bool>::over(log));
    bindToolbar(toolbar, *model, real.operations);
    // The menu's headings are separators with a text, so collecting the separators gives the
    // sections in order. The empty string at the end of the expected lists is a separator without
    // a heading.
    const auto sections = [&toolbar] {
        QStringList out;
        for (QAction* action : toolbar.settingsMenu()->actions()) {
            if (action->isSeparator()) out << action->text();
        }
        return out;
    };
    // The entry is looked up anew on every call. A pointer kept across a change of profiles could
    // belong to an action the menu no longer holds.
    const auto entry = [&toolbar](const QString& title) -> QAction* {
        for (QAction* action : toolbar.settingsMenu()->actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    };
    // Without profiles there is neither the heading "Profil" nor the entry for no profile, so the
    // picker is absent as a whole and not just disabled.
    EXPECT_EQ(sections(), (QStringList{"Quelle", "Obergrenze", ""}));
    EXPECT_EQ(entry(QStringLiteral("Kein Profil")), nullptr);

    CrawlProfile profile;
    profile.name = "Shop";
    model->profileStore().setProfiles({profile});
    // The profile is added before it is made active, so the ID names a profile the store already
    // knows.
    model->profileStore().setActiveID(profile.id);
    EXPECT_EQ(sections(), (QStringList{"Quelle", "Profil", "Obergrenze", ""}));
    ASSERT_NE(entry(QStringLiteral("Kein Profil")), nullptr);
    EXPECT_TRUE(entry(QStringLiteral("Shop"))->isChecked());

    entry(QStringLiteral("Kein Profil"))->trigger();
    EXPECT_EQ(model->profileStore().activeID(), std::nullopt);
    EXPECT_TRUE(entry(QStringLiteral("Kein Profil"))->isChecked());
    // Choosing no profile only clears the active one. The profile itself stays in the store, which
    // also keeps the picker in the menu for the part below.
    EXPECT_EQ(model->profileStore().profiles().size(), 1u);

    // And through the recording fake: the picker asks for exactly applyProfile(none).
    testing::RecordingOperations operations;
    // A second toolbar on the same model finds "Shop" still in the profile store, so its menu has
    // the picker as well.
    MainToolbar second(Binding<bool>::over(inspector), Binding<bool>::over(log));
    bindToolbar(second, *model, operations);
    for (QAction* action : second.settingsMenu()->actions()) {
        if (action->text() == QStringLiteral("Kein Profil")) action->trigger();
    }
    // The size is asserted first, since front() on an empty vector is undefined. It also shows
    // that one click makes exactly one call.
    ASSERT_EQ(operations.appliedProfiles.size(), 1u);
    EXPECT_EQ(operations.appliedProfiles.front(), std::nullopt);
}

TEST_F(MainWindowChromeTest, SidebarSelectsThroughTheModelAndOpensTheRuleSheetWithoutSelecting) {
    const auto model = makeModel();
    SidebarView sidebar(model->problemRuleStore());
    // The tester is attached before the sidebar is bound, so it also watches the changes made by
    // binding. In fatal mode a breach of the item model's rules ends the run at once.
    QAbstractItemModelTester tester(&sidebar.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    bindSidebar(sidebar, *model);
    // Binding alone has to bring the model's current selection into the view, before anything has
    // changed.
    EXPECT_EQ(sidebar.shownSelection(), SidebarItem::overview());

    // The sidebar only asks for a selection through this signal, and the model holds the result.
    // The next lines check the way back, from the model to the view.
    emit sidebar.selectionRequested(SidebarItem::allURLs());
    EXPECT_EQ(model->selection(), SidebarItem::allURLs());
    model->setSelection(SidebarItem::problem("5xx"));
    EXPECT_EQ(sidebar.shownSelection(), SidebarItem::problem("5xx"));

    // The selection is set to a problem before the click, so a button that also selected something
    // would be noticed.
    sidebar.ruleSettingsButton()->click();
    EXPECT_TRUE(model->showProblemRuleSettingsSheet());
    EXPECT_EQ(model->selection(), SidebarItem::problem("5xx"));

    SidebarCounts counts;
    counts.total = 4321;
    // The two counts differ, so the first row of the areas section can show 4.321 only if it takes
    // the total and not the number of problems.
    counts.problemsTotal = 12;
    model->setCounts(counts);
    EXPECT_EQ(sidebar.sidebarModel()
                  .index(0, 0, sidebar.sidebarModel().sectionIndex(SidebarModel::areas))
                  .data(SidebarModel::CountTextRole),
              QVariant("4.321"));
}

TEST_F(MainWindowChromeTest, SidebarShowsNodeAndClusterCountsOnceLoadedAndDashesAfterAReset) {
    // The test keeps this pointer because the loads started below wait on the model's timer until
    // it is advanced.
    const auto timer = std::make_shared<ManualTaskTimer>();
    const auto model = makeModel(timer);
    SidebarView sidebar(model->problemRuleStore());
    QAbstractItemModelTester tester(&sidebar.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    bindSidebar(sidebar, *model);
    const auto countOf = [&](const SidebarItem& item) {
        return sidebar.sidebarModel().indexOf(item).data(SidebarModel::CountTextRole);
    };
    // A dash means that the number is not known yet. It has to stay distinct from 0, which is a
    // valid result once the load has finished.
    EXPECT_EQ(countOf(SidebarItem::structure()), QVariant(QStringLiteral("–")));
    EXPECT_EQ(countOf(SidebarItem::duplicates()), QVariant(QStringLiteral("–")));

    auto store = std::make_shared<tessel::store::URLStore>();
    // Three pages give five nodes: the root, a shared by the first two paths, then b, c and d. The
    // structure count therefore cannot be mistaken for the number of rows.
    for (const char* path : {"/a/b", "/a/c", "/d"}) {
        tessel::store::URLStore::Incoming row;
        row.host = "example.test";
        row.path = path;
        row.statusCode = 200;
        store->append(row);
    }
    model->setStore(store);
    // The callbacks write to these flags by reference, so the test waits for both of them before
    // it goes on.
    bool treeDone = false, clustersDone = false;
    model->loadStructureIfNeeded([&] { treeDone = true; });
    model->loadDuplicatesIfNeeded([&] { clustersDone = true; });
    // Advancing the timer ends the pause before the loads. Their completion is then awaited
    // separately through the callbacks, as the counts can be read only after that.
    timer->advance(StructureController::pause);
    ASSERT_TRUE(testing::waitUntil([&] { return treeDone && clustersDone; }));
    // root, a, b, c, d; no near duplicates, which is a count too.
    EXPECT_EQ(countOf(SidebarItem::structure()), QVariant(QStringLiteral("5")));
    EXPECT_EQ(countOf(SidebarItem::duplicates()), QVariant(QStringLiteral("0")));

    // One reset takes back both numbers, though the store with its three rows is still in place.
    model->structureController().reset();
    EXPECT_EQ(countOf(SidebarItem::structure()), QVariant(QStringLiteral("–")));
    EXPECT_EQ(countOf(SidebarItem::duplicates()), QVariant(QStringLiteral("–")));
}

}  // namespace
}  // namespace pelmora
