// The application's entry: the command line, the launch's dispatch over a fake mode registry,
// the one window per launch, the quit rule, and the menu commands of a main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include <BenchmarkDelegate.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>
#include <System/ScriptingBridge.h>
#include <ModeRegistry.h>
#include <PelmoraApp.h>
#include <PelmoraCommands.h>
#include <PelmoraScene.h>
#include <Updates/UpdateController.h>

namespace pelmora {
namespace {

// Pins how a launch is decided: arguments are parsed, a delegate picks a start mode or a normal
// window, and a window's menu commands act on that window's model. Tests build their CommandLine
// through this helper, which puts the program name in front so that the lists hold only the real
// arguments. The launch tests give a scene and a delegate equal command lines and swap the
// registry's entries for recorders. The scripting bridge, UpdateController::gemeinsam and Qt's
// quit setting are process-wide, so the fixtures clear the controller and the quit setting is put
// back after launch tests.
CommandLine line(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Pelmora");
    return CommandLine(std::move(arguments));
}

// ---- command line ----

TEST(CommandLine, IntegerArgumentIsStrict) {
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t expected;
    };
    // An expected 7 means the fallback was returned, since no accepted row holds 7 as its value.
    // The whole element must be a number that fits 64 bits: 9223372036854775807 is taken, one more
    // falls back to 7 instead of wrapping or clamping. Of a repeated switch the first one counts,
    // so 5 wins over 6.
    const std::vector<Case> cases = {
        {{"--records", "+12"}, 12},
        {{"--records", "-3"}, -3},
        {{"--records", "12a"}, 7},
        {{"--records", ""}, 7},
        {{"--records", " 12"}, 7},
        {{"--records", "+"}, 7},
        {{"--records", "9223372036854775807"}, 9223372036854775807},
        {{"--records", "9223372036854775808"}, 7},
        {{"--records", "-9223372036854775809"}, 7},
        {{"--records"}, 7},
        {{"--records", "--quit"}, 7},
        {{"--records=5"}, 7},
        {{"--recordsX", "5"}, 7},
        {{"--RECORDS", "5"}, 7},
        {{"--quit", "--records", "5", "--records", "6"}, 5},
        {{}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(line(c.arguments).intArgument("--records", 7), c.expected);
    }
}

TEST(CommandLine, SwitchesAreWholeElementsWhereverTheyStand) {
    const CommandLine args = line({"--records", "--quit"});
    // The element after the switch is "--quit", which is no number, so the fallback comes back.
    // Looking at it as a value does not use it up: contains still finds it on the next line.
    EXPECT_EQ(args.intArgument("--records", 1000000), 1000000);
    EXPECT_TRUE(args.contains("--quit"));
    EXPECT_FALSE(line({"--quit=1"}).contains("--quit"));
}

TEST(CommandLine, StringArgumentTakesTheNextElementUnchanged) {
    // Unlike an integer value, a text value is not checked at all, so even another switch is taken
    // as the value. Only a switch with nothing after it, or one that is absent, gives no value.
    EXPECT_EQ(line({"--report", "--quit"}).stringArgument("--report"), "--quit");
    EXPECT_EQ(line({"--report", " a b "}).stringArgument("--report"), " a b ");
    EXPECT_FALSE(line({"--quit", "--report"}).stringArgument("--report").has_value());
    EXPECT_FALSE(line({}).stringArgument("--report").has_value());
}

TEST(CommandLine, HeadlessRunsAreThoseWithAHeadlessSwitch) {
    // The size and both ends are pinned so that adding, dropping or moving a flag at the ends
    // fails here and has to be a deliberate change.
    EXPECT_EQ(PelmoraApp::kopfloseFlags.size(), 14u);
    EXPECT_EQ(PelmoraApp::kopfloseFlags.front(), "--run-schedule");
    EXPECT_EQ(PelmoraApp::kopfloseFlags.back(), "--update-check");
    for (const std::string_view flag : PelmoraApp::kopfloseFlags) {
        // The "--x" in front shows that a flag counts at a later position too, not just as the
        // first argument.
        EXPECT_TRUE(line({"--x", std::string(flag)}).istKopfloserLauf()) << flag;
    }
    // Matching is by exact letters, so "--Ui-check" does not make the run headless, and neither
    // does an ordinary value switch.
    EXPECT_FALSE(line({"--records", "5", "--Ui-check"}).istKopfloserLauf());
    EXPECT_FALSE(line({}).istKopfloserLauf());
}

TEST(CommandLine, UnknownSwitchesAndASecondModeAreMistakes) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> names;  // the text the message must hold; none: usable
    };
    // Values are skipped before switches are judged: "-1" after --pool and "--x" after --report
    // pass, while a free-standing "-x" is unknown. A lone "-" counts as a document. Two different
    // modes clash, but the same mode twice does not, and --open-check may stand beside a mode.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"one mode with its options", {"--render-bench", "--pool", "-1", "--pages", "4", "--xpc"}, std::nullopt},
        {"a value beginning with dashes", {"--table-benchmark", "--report", "--x", "--quit"}, std::nullopt},
        {"a value switch last", {"--table-benchmark", "--records"}, std::nullopt},
        {"the open check beside a mode", {"--open-check", "--diff-check"}, std::nullopt},
        {"a scheduled run", {"--run-schedule"}, std::nullopt},
        {"the same mode twice", {"--ui-check", "--ui-check"}, std::nullopt},
        {"documents", {"/tmp/a.tessel", "b.tessel", "-"}, std::nullopt},
        {"a typo", {"--ui-chek"}, "unbekannter Schalter „--ui-chek“"},
        {"a single dash", {"-x", "--ui-check"}, "unbekannter Schalter „-x“"},
        {"a value after an equals sign", {"--table-benchmark", "--records=5"}, "„--records=5“"},
        {"letter case", {"--UI-check"}, "„--UI-check“"},
        {"two modes", {"--ui-check", "--window-check"}, "nur ein Prüfmodus je Start, angegeben sind --ui-check und --window-check"},
        {"a benchmark and a check", {"--table-benchmark", "--diff-check"}, "--table-benchmark und --diff-check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> mistake = ModeRegistry::commandLineMistake(line(c.arguments).arguments());
        // This has to be an ASSERT: the search below dereferences the mistake, which would be
        // empty if a row expected a message and got none.
        ASSERT_EQ(mistake.has_value(), c.names.has_value()) << mistake.value_or("");
        if (c.names) {
            EXPECT_NE(mistake->find(*c.names), std::string::npos) << *mistake;
        }
    }
}

TEST(CommandLine, ProcessArgumentsAreReadOnce) {
    const auto& first = PelmoraApp::arguments();
    ASSERT_FALSE(first.empty());
    // Comparing addresses rather than contents proves that both calls return the same stored list,
    // not two equal copies.
    EXPECT_EQ(&first, &PelmoraApp::arguments());
}

// ---- launch ----

// A registry whose every entry records its call, and an update controller that records its
// making. The real UpdateController::gemeinsam is cleared around each test.
struct FakeRegistry {
    // The lambdas registered in the constructor capture this object's address, so it must stay
    // where it is and outlive any delegate that may still run a mode from the event loop.
    ModeRegistry registry;
    std::vector<std::string> started;
    int updateControllersMade = 0;
    // Stays null unless a test wants the windows counted when the open check runs.
    PelmoraScene* scene = nullptr;
    // Starts at a number no test opens, so a later 0 can only have been written by the open check
    // itself.
    std::size_t windowsAtOpenCheck = 99;

    FakeRegistry() {
        for (const std::string_view name : ModeRegistry::dispatchOrder) {
            // The name is captured by value, as the loop variable is gone by the time the entry
            // runs. The view inside it still points at the text in the dispatch table.
            registry.registerMode(name, [this, name] { started.emplace_back(name); });
        }
        registry.registerMode(ModeRegistry::openCheckSwitch, [this] {
            started.emplace_back(ModeRegistry::openCheckSwitch);
            if (scene != nullptr) windowsAtOpenCheck = scene->windows().size();
        });
        // Built with neither an updater nor an error text, so no real update check can start. The
        // factory only counts and returns the object; it does not set UpdateController::gemeinsam
        // itself.
        registry.makeUpdateController = [this](QObject* parent) {
            ++updateControllersMade;
            return new UpdateController(nullptr, std::nullopt, parent);
        };
    }
};

class Launch : public ::testing::Test {
protected:
    void SetUp() override { resetUpdateController(); }
    void TearDown() override {
        resetUpdateController();
        // The table benchmark launch leaves this application-wide setting at false, and later
        // tests would inherit it.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    static void resetUpdateController() {
        // Deleting a null pointer does nothing, so this works before a test, after one that made a
        // controller and after one that made none.
        delete UpdateController::gemeinsam.data();
        UpdateController::gemeinsam = nullptr;
    }
};

TEST_F(Launch, FirstSwitchOfTheTableWinsWhateverTheCommandLineOrder) {
    FakeRegistry fake;
    // Calling this step directly skips the window, and the chosen entry has run by the time the
    // call returns, so no waiting is needed. --window-check heads the dispatch table and therefore
    // beats --ui-check, although it comes second on the command line.
    BenchmarkDelegate(line({"--ui-check", "--window-check"}), fake.registry).applicationDidFinishLaunching();
    EXPECT_EQ(fake.started, std::vector<std::string>{"--window-check"});

    // Without clearing, the entry from the first run would still stand in the list compared below.
    fake.started.clear();
    BenchmarkDelegate(line({"--table-benchmark", "--update-check", "--diff-check"}), fake.registry)
        .applicationDidFinishLaunching();
    EXPECT_EQ(fake.started, std::vector<std::string>{"--diff-check"});
    EXPECT_EQ(fake.updateControllersMade, 0);
}

TEST_F(Launch, OpenCheckRunsBeforeTheFirstWindowAndTheModeAfterLaunch) {
    FakeRegistry fake;
    PelmoraScene scene(line({"--open-check", "--diff-check"}));
    // Must be set before the launch, because the open check counts the scene's windows from inside
    // it.
    fake.scene = &scene;
    BenchmarkDelegate delegate(line({"--open-check", "--diff-check"}), fake.registry);
    delegate.launch(scene);
    // Right after launch returns only the open check has run. The window is there already, but the
    // mode is still waiting for the event loop, which the wait below turns.
    EXPECT_EQ(fake.started, std::vector<std::string>{"--open-check"});
    EXPECT_EQ(fake.windowsAtOpenCheck, 0u);
    EXPECT_EQ(scene.windows().size(), 1u);
    // Asserted, because the next line reads the second element.
    ASSERT_TRUE(testing::waitUntil([&] { return fake.started.size() == 2; }));
    EXPECT_EQ(fake.started[1], "--diff-check");
    EXPECT_EQ(fake.updateControllersMade, 0);
    EXPECT_TRUE(UpdateController::gemeinsam.isNull());
}

TEST_F(Launch, NormalRunOpensOneWindowAndMakesOneUpdateController) {
    FakeRegistry fake;
    PelmoraScene scene(line({}));
    BenchmarkDelegate delegate(line({}), fake.registry);
    delegate.launch(scene);
    // The controller is made from the event loop after launch returns, so its making has to be
    // waited for.
    ASSERT_TRUE(testing::waitUntil([&] { return fake.updateControllersMade == 1; }));
    EXPECT_TRUE(fake.started.empty());
    ASSERT_EQ(scene.windows().size(), 1u);
    auto* view = qobject_cast<MainWindowView*>(scene.windows().front());
    ASSERT_NE(view, nullptr);
    // Scripting acts on the model of the window just opened, so the bridge must point at that very
    // object.
    EXPECT_EQ(ScriptingBridge::shared().model.data(), view->modelIfMade());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    // A second launch step finds the controller and makes none.
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(fake.updateControllersMade, 1);
}

TEST_F(Launch, ScheduledRunAloneIsANormalWindowWithoutUpdateController) {
    FakeRegistry fake;
    PelmoraScene scene(line({"--run-schedule"}));
    BenchmarkDelegate delegate(line({"--run-schedule"}), fake.registry);
    delegate.launch(scene);
    // Nothing is expected to happen, so there is no condition to wait for; the loop gets 50 ms in
    // which a wrongly started mode or controller would show up.
    testing::pumpEvents(50);
    EXPECT_TRUE(fake.started.empty());
    EXPECT_EQ(fake.updateControllersMade, 0);
    ASSERT_EQ(scene.windows().size(), 1u);
    EXPECT_NE(qobject_cast<MainWindowView*>(scene.windows().front()), nullptr);
}

TEST_F(Launch, TableBenchmarkWindowIsAPlaceholderWithoutModelAndDoesNotQuit) {
    FakeRegistry fake;
    // The bridge is shared by the whole process and may still name another window's model, which
    // would spoil the null check further down.
    ScriptingBridge::shared().model = nullptr;
    PelmoraScene scene(line({"--table-benchmark"}));
    BenchmarkDelegate delegate(line({"--table-benchmark"}), fake.registry);
    // Asked before launch, so the answer comes from the command line alone and not from any
    // window.
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    delegate.launch(scene);
    ASSERT_TRUE(testing::waitUntil([&] { return fake.started.size() == 1; }));
    EXPECT_EQ(fake.started.front(), "--table-benchmark");
    ASSERT_EQ(scene.windows().size(), 1u);
    QWidget* placeholder = scene.windows().front();
    EXPECT_EQ(qobject_cast<MainWindowView*>(placeholder), nullptr);
    EXPECT_EQ(placeholder->size(), QSize(1, 1));
    EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TranslucentBackground));
    // The benchmark is to run without a main window's model, so none may hang below the
    // placeholder, and the bridge must stay empty as well.
    EXPECT_TRUE(placeholder->findChildren<MainWindowModel*>().empty());
    EXPECT_TRUE(ScriptingBridge::shared().model.isNull());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

    placeholder->close();
    // The scene's list is checked only after the event loop has had time to deal with the closed
    // window.
    testing::pumpEvents(50);
    EXPECT_TRUE(scene.windows().empty());
    EXPECT_FALSE(QCoreApplication::closingDown());
}

// ---- menus ----

class Menus : public ::testing::Test {
protected:
    void TearDown() override {
        delete UpdateController::gemeinsam.data();
        UpdateController::gemeinsam = nullptr;
    }
};

TEST_F(Menus, EachWindowHasItsOwnMenusInOrder) {
    PelmoraScene scene(line({}));
    auto* view = qobject_cast<MainWindowView*>(scene.openWindow());
    ASSERT_NE(view, nullptr);
    const auto menus = view->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Datei"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Hilfe"));
    QStringList file;
    for (QAction* action : menus[0]->menu()->actions()) {
        // Separators carry no text of their own and would put empty entries into the compared
        // list.
        if (!action->isSeparator()) file << action->text();
    }
    EXPECT_EQ(file, (QStringList{QStringLiteral("Neues Fenster"), QStringLiteral("Liste crawlen…"),
                                 QStringLiteral("Exportieren…")}));
    const auto* commands = view->findChild<PelmoraCommands*>();
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->listCrawlAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    EXPECT_EQ(commands->exportAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_EQ(commands->newWindowAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_TRUE(commands->updateAction()->isEnabled());

    // "Neues Fenster" opens another window with another model.
    commands->newWindowAction()->trigger();
    ASSERT_EQ(scene.windows().size(), 2u);
    auto* second = qobject_cast<MainWindowView*>(scene.windows()[1]);
    ASSERT_NE(second, nullptr);
    // The models must differ, or the two windows would share counts and sheets. The bridge moves
    // on to the window opened last.
    EXPECT_NE(second->modelIfMade(), view->modelIfMade());
    EXPECT_EQ(ScriptingBridge::shared().model.data(), second->modelIfMade());
}

TEST_F(Menus, ExportFollowsTheCountsAndSheetFlagsNotifyOnce) {
    PelmoraScene scene(line({}));
    auto* view = qobject_cast<MainWindowView*>(scene.openWindow());
    ASSERT_NE(view, nullptr);
    const auto* commands = view->findChild<PelmoraCommands*>();
    MainWindowModel& model = view->model();
    EXPECT_TRUE(commands->listCrawlAction()->isEnabled());
    // Crawling a list needs only a model, while exporting also needs at least one counted URL. The
    // steps below take the total from nothing to 1, back to empty and to 1 again, and the action
    // follows each time without being asked to refresh.
    EXPECT_FALSE(commands->exportAction()->isEnabled());

    SidebarCounts one;
    one.total = 1;
    model.setCounts(one);
    EXPECT_TRUE(commands->exportAction()->isEnabled());
    model.setCounts(SidebarCounts{});
    EXPECT_FALSE(commands->exportAction()->isEnabled());
    model.setCounts(one);

    QSignalSpy exportSheet(&model, &MainWindowModel::showExportSheetChanged);
    view->activateWindow();
    // The shortcut and the menu item ask for the same sheet. The flag turns true once, so one
    // signal is counted however many of these requests arrive, and a further trigger adds none.
    QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier);
    commands->exportAction()->trigger();
    EXPECT_TRUE(model.showExportSheet());
    EXPECT_EQ(exportSheet.count(), 1);
    commands->exportAction()->trigger();
    EXPECT_EQ(exportSheet.count(), 1);

    QSignalSpy listSheet(&model, &MainWindowModel::showListCrawlSheetChanged);
    commands->listCrawlAction()->trigger();
    commands->listCrawlAction()->trigger();
    EXPECT_TRUE(model.showListCrawlSheet());
    EXPECT_EQ(listSheet.count(), 1);
}

TEST_F(Menus, WithoutAModelBothCrawlItemsAreDisabled) {
    QMainWindow window;
    // The empty second argument leaves the commands without a model. The update item stays enabled
    // because it does not depend on one.
    PelmoraCommands commands(window, {});
    EXPECT_FALSE(commands.listCrawlAction()->isEnabled());
    EXPECT_FALSE(commands.exportAction()->isEnabled());
    EXPECT_TRUE(commands.updateAction()->isEnabled());
    commands.exportAction()->trigger();  // nothing to act on
}

TEST_F(Menus, UpdateCheckHasThreeCases) {
    // No controller (a headless run): nothing happens.
    PelmoraCommands::checkForUpdates();

    struct CountingUpdater : Updater {
        // The count lives outside the updater, since the controller takes ownership of the updater
        // and destroys it, while the test still reads the number afterwards.
        int* checks;
        explicit CountingUpdater(int* c) : checks(c) {}
        void checkForUpdates() override { ++*checks; }
    };
    int checks = 0;
    QStringList alerts;
    // The error text takes precedence over the updater: although a working one is passed in, the
    // user gets the alert and the count stays 0.
    auto* failed = new UpdateController(std::make_unique<CountingUpdater>(&checks), QStringLiteral("kein Feed"));
    // Replaces the alert with a recorder, so that the test can read the text and no dialog waits
    // for a click.
    failed->showAlert = [&](const QString& error) { alerts << error; };
    UpdateController::gemeinsam = failed;
    PelmoraCommands::checkForUpdates();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("kein Feed\n\nBitte laden Sie die neueste Fassung von https://pelmora.example.")});
    EXPECT_EQ(checks, 0);
    delete failed;

    // Without an error text the request reaches the updater and the count rises from 0 to 1. This
    // controller is left for TearDown to delete.
    UpdateController::gemeinsam = new UpdateController(std::make_unique<CountingUpdater>(&checks), std::nullopt);
    PelmoraCommands::checkForUpdates();
    EXPECT_EQ(checks, 1);
}

TEST(MainWindowViewTests, ContentIsAtLeast1080By640AndViewSettingsHaveDefaults) {
    QSettings settings;
    // A stored value would hide the default, so the key is removed before loading.
    settings.remove(QLatin1String(MainWindowView::ViewSettings::inspectorVisibleKey));
    const auto loaded = MainWindowView::ViewSettings::load(settings);
    EXPECT_TRUE(loaded.inspectorVisible);
    EXPECT_TRUE(loaded.crawlLogVisible);
    EXPECT_EQ(loaded.crawlLogHeight, 220);

    MainWindowView view(loaded);
    EXPECT_EQ(view.modelIfMade(), nullptr);  // made lazily
    view.show();
    // Showing the window is what makes the model; construction alone left it null.
    ASSERT_NE(view.modelIfMade(), nullptr);
    // The window, toolbar and all, never gets smaller than 1080 × 640.
    EXPECT_EQ(view.minimumSize(), QSize(1080, 640));
    // Qt holds a resize to the minimum size, so asking for 200 × 200 ends at the minimum in both
    // directions.
    view.resize(200, 200);
    EXPECT_EQ(view.size(), QSize(1080, 640));
}

TEST(BenchmarkOutput, LogLinesArePrefixed) {
    ::testing::internal::CaptureStderr();
    BenchmarkDelegate::log("Tabelle gefüllt");
    // Reading the capture also ends it. The exact comparison covers the two leading spaces, the
    // umlaut passing through unchanged and the single line break at the end.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  [bench] Tabelle gefüllt\n");
}

TEST(ModeRegistryRows, TwelveRowsInDispatchOrderAndOnlyThoseRegister) {
    EXPECT_EQ(ModeRegistry::dispatchOrder.front(), "--window-check");
    EXPECT_EQ(ModeRegistry::dispatchOrder[8], "--ui-check");
    EXPECT_EQ(ModeRegistry::dispatchOrder.back(), "--table-benchmark");
    // A plain registry, not the fake one: its rows must already hold something callable before
    // anyone registers a mode.
    ModeRegistry registry;
    for (const std::string_view name : ModeRegistry::dispatchOrder) {
        ASSERT_NE(registry.entry(name), nullptr) << name;
        EXPECT_TRUE(static_cast<bool>(*registry.entry(name))) << name;
    }
    EXPECT_NE(registry.entry("--open-check"), nullptr);
    EXPECT_EQ(registry.entry("--nope"), nullptr);
    // A scheduled run counts as headless but has no row, which is why launching with it starts no
    // mode.
    EXPECT_EQ(registry.entry("--run-schedule"), nullptr);
    EXPECT_FALSE(registry.registerMode("--nope", [] {}));
    // Registering a known name is accepted although the row is already filled. The fake registry
    // relies on this to put its recorders in place.
    EXPECT_TRUE(registry.registerMode("--diff-check", [] {}));
}

}  // namespace
}  // namespace pelmora
