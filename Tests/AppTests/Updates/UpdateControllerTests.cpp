// The update controller's start, its alert and its delegate answers, and the crawl guard, with
// real window models and a manual timer for the guard's ticks.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include <BenchmarkDelegate.h>
#include <ModeRegistry.h>
#include <PelmoraApp.h>
#include <PelmoraCommands.h>
#include <Updates/CrawlWache.h>
#include <Updates/UpdateController.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Checks how CrawlWache holds back update checks and relaunches while a window crawls, and what
// UpdateController reports when it cannot start. GuardTest registers real window models through
// melde, asks the controller or hands actions straight to the guard, and moves a manual timer
// forward to make the ticks happen. The guard's windows and timer are static state, so the fixture
// clears them around each test. ControllerStart builds controllers from a written Info.plist and
// runs PelmoraCommands::checkForUpdates, which reaches the controller through the static
// UpdateController::gemeinsam.
std::unique_ptr<MainWindowModel> makeModel() {
    MainWindowModel::Environment environment;
    environment.timer = std::make_shared<ManualTaskTimer>();
    return std::make_unique<MainWindowModel>(environment);
}

// A model counts as crawling while it holds a progress value, and std::nullopt ends the crawl. The
// text and the numbers 1 and 10 are filler that no test here checks.
void setCrawling(MainWindowModel& model, bool crawling) {
    model.setCrawlProgress(crawling ? std::optional<CrawlProgress>(CrawlProgress{"Crawle", 1, 10}) : std::nullopt);
}

// The guard's state is the process's: every test starts and ends with no window and no tick.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (MainWindowModel* model : CrawlWache::fenster()) CrawlWache::abmelden(model);
        CrawlWache::setTimer(timer);
    }
    void TearDown() override {
        // The order matters: with the windows gone the guard sees no crawl, so the tick below runs
        // the waiting actions instead of putting them off again. The timer is taken away last
        // because that tick still needs it.
        for (MainWindowModel* model : CrawlWache::fenster()) CrawlWache::abmelden(model);
        timer->advance(CrawlWache::abfrageTakt);  // lets waiting actions of a failed test run
        CrawlWache::setTimer(nullptr);
    }

    // Shared with the guard through setTimer and kept here as well, so that a test can advance it
    // and read its pending ticks.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    UpdateController controller{nullptr, std::nullopt};
};

// Each row asks both questions the controller answers, whether a check may start and whether a
// relaunch must wait. Both answers are compared with the same flag, so they have to agree in every
// row.
TEST_F(GuardTest, ChecksAreRefusedAndRelaunchesPostponedWhileAnyLiveWindowCrawls) {
    struct Case {
        const char* name;
        std::vector<bool> crawling;  // the registered windows, in order
        std::vector<bool> released;  // a released window keeps its entry until the next melde
        bool refused;
    };
    const std::vector<Case> cases = {
        {"no window", {}, {}, false},
        {"one idle window", {false}, {false}, false},
        {"window 2 of 2 crawling", {false, true}, {false, false}, true},
        {"window 1 of 2 crawling", {true, false}, {false, false}, true},
        {"only a released crawling window", {true}, {true}, false},
        {"a released crawling window before an idle one", {true, false}, {true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<MainWindowModel>> models;
        for (std::size_t i = 0; i < c.crawling.size(); ++i) {
            models.push_back(makeModel());
            setCrawling(*models.back(), c.crawling[i]);
            CrawlWache::melde(models.back().get());
        }
        // Destroys the model without calling abmelden, which leaves the guard with an entry whose
        // window is gone. In the last row window 1 was crawling and is released, window 2 is idle,
        // so nothing live crawls and the check is allowed.
        for (std::size_t i = 0; i < c.released.size(); ++i) {
            if (c.released[i]) models[i].reset();
        }

        const std::optional<UpdateError> refusal = controller.mayPerformUpdateCheck();
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(std::string(UpdateError::domain), "org.pelmora.updates");
            EXPECT_EQ(refusal->code, 1);
            EXPECT_EQ(refusal->description, QStringLiteral("Während eines laufenden Crawls wird nicht aktualisiert. "
                                                           "Bitte nach dem Crawl erneut suchen."));
        }
        int relaunches = 0;
        EXPECT_EQ(controller.shouldPostponeRelaunch(UpdateItem{}, [&] { ++relaunches; }), c.refused);
        EXPECT_EQ(CrawlWache::beobachtet(), c.refused);  // not postponed: nothing kept, no tick
        // Zero in both outcomes: a postponed relaunch waits for the tick, and one that is not
        // postponed is left to the caller and not run by the controller.
        EXPECT_EQ(relaunches, 0);

        for (auto& model : models) {
            // Released windows are null in this vector by now, hence the test before the
            // dereference.
            if (model) setCrawling(*model, false);
        }
        // One whole interval after the hand-in, so a kept relaunch runs here. It captures
        // relaunches by reference and therefore has to run before this iteration ends.
        timer->advance(CrawlWache::abfrageTakt);
        EXPECT_EQ(relaunches, c.refused ? 1 : 0);
        // The guard outlives the loop body, so the windows are taken out before the next row
        // registers its own; otherwise fenster() and the answers would carry over.
        for (auto& model : models) CrawlWache::abmelden(model.get());
    }
}

// The crawl is in the second of two registered windows, so the guard has to look past an idle
// first one for as long as the action waits.
TEST_F(GuardTest, APostponedRelaunchRunsOnceAtTheFirstTickAfterTheCrawl) {
    auto first = makeModel();
    auto second = makeModel();
    CrawlWache::melde(first.get());
    CrawlWache::melde(second.get());
    setCrawling(*second, true);

    int relaunches = 0;
    ASSERT_TRUE(controller.shouldPostponeRelaunch(UpdateItem{}, [&] { ++relaunches; }));
    timer->advance(CrawlWache::abfrageTakt * 3);  // the crawl goes on: ticks pass, nothing runs
    EXPECT_EQ(relaunches, 0);
    // After three ticks exactly one is pending: each tick that still finds a crawl asks for one
    // successor, and they do not pile up.
    EXPECT_EQ(timer->pendingCount(), 1u);

    setCrawling(*second, false);
    // The clock stands exactly on the third tick, so the next one is due a full interval later.
    // This step stops 1 ms short of it, although the crawl has already ended.
    timer->advance(CrawlWache::abfrageTakt - 1ms);
    EXPECT_EQ(relaunches, 0);  // never before the tick
    timer->advance(1ms);
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(CrawlWache::beobachtet());
    EXPECT_EQ(timer->pendingCount(), 0u);  // no tick once they have run
    // Four more intervals would expose an action that was kept after running or a tick that was
    // armed again.
    timer->advance(CrawlWache::abfrageTakt * 4);
    EXPECT_EQ(relaunches, 1);
}

// Covers the queue itself, without the controller: one tick serves all waiting actions, and an
// action handed in during a run belongs to the next round.
TEST_F(GuardTest, WaitingActionsShareOneTickAndRunInHandInOrder) {
    auto model = makeModel();
    CrawlWache::melde(model.get());
    setCrawling(*model, true);
    std::vector<std::string> ran;
    CrawlWache::wennKeinCrawlMehrLaeuft([&] { ran.push_back("erste"); });
    // The second hand-in comes 2 s into the interval. It must neither restart the running tick nor
    // ask for another, which the count of timer requests below confirms.
    timer->advance(2s);
    CrawlWache::wennKeinCrawlMehrLaeuft([&] {
        ran.push_back("zweite");
        // Handed in while the others run: waits for a tick of its own.
        CrawlWache::wennKeinCrawlMehrLaeuft([&] { ran.push_back("dritte"); });
    });
    EXPECT_EQ(timer->requested().size(), 1u);  // one pending tick for both
    EXPECT_EQ(CrawlWache::wartende(), 2u);

    setCrawling(*model, false);
    // 2 s + 3 s = 5 s after the first hand-in. The second action has waited only 3 s, yet runs now
    // because it shares that tick.
    timer->advance(3s);  // the tick of the first hand-in
    EXPECT_EQ(ran, (std::vector<std::string>{"erste", "zweite"}));
    // The third action was handed in during the last tick, so its own interval starts there and
    // ends with this step.
    timer->advance(CrawlWache::abfrageTakt);
    EXPECT_EQ(ran, (std::vector<std::string>{"erste", "zweite", "dritte"}));
}

// No window is registered here, so nothing holds the action back; it still must not run inside the
// call that hands it in. Callers can rely on it running later, from the timer.
TEST_F(GuardTest, AnActionHandedInWithoutACrawlStillWaitsForTheNextTick) {
    bool ran = false;
    CrawlWache::wennKeinCrawlMehrLaeuft([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(CrawlWache::beobachtet());
    timer->advance(CrawlWache::abfrageTakt);
    EXPECT_TRUE(ran);
}

TEST_F(GuardTest, RegisteringAgainMovesToTheEndAndUnknownModelsOnlyDropReleasedEntries) {
    auto a = makeModel();
    auto b = makeModel();
    auto gone = makeModel();
    CrawlWache::melde(a.get());
    CrawlWache::melde(gone.get());
    CrawlWache::melde(b.get());
    // The list was a, gone, b. Registering a again removes its old place and appends it, which
    // gives gone, b, a without a duplicate.
    CrawlWache::melde(a.get());
    EXPECT_EQ(CrawlWache::fenster(), (std::vector<MainWindowModel*>{gone.get(), b.get(), a.get()}));

    gone.reset();
    auto stranger = makeModel();
    // This model was never registered, so the call removes no live window. It does sweep out the
    // entry whose model was just destroyed, leaving b, a.
    CrawlWache::abmelden(stranger.get());
    EXPECT_EQ(CrawlWache::fenster(), (std::vector<MainWindowModel*>{b.get(), a.get()}));
    CrawlWache::abmelden(b.get());
    EXPECT_EQ(CrawlWache::fenster(), std::vector<MainWindowModel*>{a.get()});
}

// ---- start and alert ----

class ControllerStart : public ::testing::Test {
protected:
    void TearDown() override {
        // The static pointer outlives the fixture, so a controller left in it would reach the next
        // test. Deleting null does nothing, which is the case after the headless runs.
        delete UpdateController::gemeinsam.data();
        UpdateController::gemeinsam = nullptr;
    }

    // Writes the property list into the fixture's temporary folder and replaces the one from an
    // earlier call. The stream is a temporary that closes at the end of its statement, so the file
    // is complete when the path is returned.
    std::filesystem::path plist(const std::string& feedURL) {
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "Info.plist";
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>CFBundleVersion</key><string>0.1</string>"
                               "<key>CFBundleShortVersionString</key><string>0.1</string>"
                               "<key>UpdateFeedURL</key><string>" +
                                   feedURL +
                                   "</string>"
                                   "<key>UpdatePublicEDKey</key><string></string>"
                                   "<key>UpdateAutomaticChecks</key><true/></dict></plist>\n";
        return file;
    }

    // Gives each controller a driver whose dialogs fail the test, so a start that wrongly succeeds
    // and asks something is noticed.
    static UpdateController::Start start(std::optional<std::filesystem::path> file) {
        UpdateController::Start made;
        made.metadataFile = std::move(file);
        made.driver = std::make_unique<QtUpdateDriverStub>();
        return made;
    }

    // Any dialog here would be a fault: the updater never starts.
    struct QtUpdateDriverStub final : UpdateUserDriver {
        void requestAutomaticChecksPermission(std::function<void(bool)>) override { ADD_FAILURE(); }
        void showUserInitiatedUpdateCheck(Action) override { ADD_FAILURE(); }
        void showUpdateFound(const UpdateOffer&, std::function<void(UpdateChoice)>) override { ADD_FAILURE(); }
        // The callbacks that open a dialog with the user report a failure; those that only follow
        // a check already under way stay silent.
        void showUpdateReleaseNotes(const QString&) override {}
        void showUpdateReleaseNotesFailedToDownload(const UpdateError&) override {}
        void showUpdateNotFound(const UpdateError&, Action) override { ADD_FAILURE(); }
        void showUpdaterError(const UpdateError&, Action) override { ADD_FAILURE(); }
        void showDownloadInitiated(Action) override {}
        void showDownloadDidReceiveExpectedContentLength(std::uint64_t) override {}
        void showDownloadDidReceiveData(std::uint64_t) override {}
        void showDownloadDidStartExtractingUpdate() override {}
        void showExtractionReceivedProgress(double) override {}
        void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)>) override {}
        void showInstallingUpdate(bool, Action) override {}
        void showUpdateInstalledAndRelaunched(bool, Action) override {}
        void dismissUpdateInstallation() override {}
    };

    QTemporaryDir folder;
};

TEST_F(ControllerStart, TheDefaultBuildHasNoFeedSaysSoOnceAndTheCommandShowsTheHint) {
    // The build's own metadata is found beside the test program and names no feed.
    const auto found = UpdateMetadata::locate();
    ASSERT_TRUE(found);
    EXPECT_EQ(UpdateMetadata::read(*found).feedURL, "");

    struct Case {
        const char* name;
        std::optional<std::string> feedURL;  // none: no metadata file
        std::string error;
    };
    const std::vector<Case> cases = {
        {"default build", "", "In dieser Version ist kein Update-Feed eingerichtet."},
        {"no metadata", std::nullopt, "Die Update-Angaben (Info.plist) fehlen."},
        {"plain http feed", "http://updates.pelmora.example/appcast.xml",
         "Die Feed-Adresse ist nicht HTTPS: http://updates.pelmora.example/appcast.xml"},
        {"no key", "https://updates.pelmora.example/appcast.xml",
         "Es ist kein öffentlicher Update-Schlüssel eingerichtet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // Without a feed URL no path is passed at all. The Info.plist of the previous row may
        // still lie in the folder, so the error comes from the absent path and not from an absent
        // file.
        auto* controller = new UpdateController(start(c.feedURL ? std::optional(plist(*c.feedURL)) : std::nullopt));
        // Comparing the whole captured text proves that the message is written exactly once and
        // that nothing else goes to stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pelmora-Updater nicht gestartet: " + c.error + "\n");
        EXPECT_EQ(controller->startfehler(), QString::fromStdString(c.error));
        EXPECT_EQ(controller->updater(), nullptr);

        QStringList alerts;
        // Collects the text in place of a dialog. The lambda refers to alerts, so the controller
        // is deleted below before that list goes out of scope.
        controller->showAlert = [&](const QString& text) { alerts << text; };
        // checkForUpdates takes no argument and finds its controller through this pointer, so it
        // has to be set before the command runs.
        UpdateController::gemeinsam = controller;
        PelmoraCommands::checkForUpdates();
        EXPECT_EQ(alerts,
                  QStringList{QString::fromStdString(c.error) +
                              QStringLiteral("\n\nBitte laden Sie die neueste Fassung von https://pelmora.example.")});
        delete controller;
    }
}

TEST_F(ControllerStart, HeadlessRunsMakeNoControllerAndTheCommandDoesNothing) {
    for (const std::string_view flag : PelmoraApp::kopfloseFlags) {
        SCOPED_TRACE(std::string(flag));
        ModeRegistry registry;
        // Gives every mode an empty handler, so whichever one a flag selects has nothing to do and
        // only the delegate's own start is observed.
        for (const std::string_view name : ModeRegistry::dispatchOrder) registry.registerMode(name, [] {});
        registry.registerMode(ModeRegistry::openCheckSwitch, [] {});
        int made = 0;
        // Would hand out a real controller if it were called, so a wrong start shows twice: in the
        // counter and in gemeinsam.
        registry.makeUpdateController = [&](QObject* parent) {
            ++made;
            return new UpdateController(nullptr, std::nullopt, parent);
        };
        BenchmarkDelegate(CommandLine({"Pelmora", std::string(flag)}), registry).applicationDidFinishLaunching();
        EXPECT_EQ(made, 0);
        EXPECT_TRUE(UpdateController::gemeinsam.isNull());
        PelmoraCommands::checkForUpdates();  // nothing to act on, nothing shown
    }
}

}  // namespace
}  // namespace pelmora
