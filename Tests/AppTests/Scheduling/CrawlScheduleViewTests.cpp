// The plans sheet on the offscreen platform, over a real window model and the process's plan
// store on a fixed clock; the agent's units go to a temporary folder and systemctl is a fake.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include "ConfirmationTestSupport.h"
#include <CrawlSettings/CrawlProfileStore.h>
#include <Scheduling/CrawlScheduleView.h>
#include <System/CrawlNotifier.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// A notifier whose probe answers at once with a fixed reason.
class ProbedNotifier final : public CrawlNotifier {
public:
    // A connection object built from a name that was never connected reaches no bus, so the base
    // class gets a valid argument while the tests stay independent of any session bus.
    ProbedNotifier() : CrawlNotifier(QDBusConnection(QStringLiteral("none"))) {}
    // Answers synchronously. The availability is set before `done` runs, so a callback that reads
    // it sees the new reason and not the old state. An empty `done` is accepted.
    void requestAuthorizationIfNeeded(std::function<void()> done) override {
        ++probes;
        setAvailability(Availability::unavailable, QStringLiteral("kein Mitteilungsdienst in dieser Sitzung"));
        if (done) done();
    }
    // Counts the calls, so a test can tell one probe per opened sheet from none or several.
    int probes = 0;
};

// The agent message while systemctl runs.
const QString asking = QStringLiteral("systemd wird gefragt…");

// Each test gets an empty plan store, a model and a fake agent environment from SetUp, but no
// sheet. A test first adds its plans or swaps the systemctl script and then calls open(), because
// what the sheet shows at first depends on both. After that the helpers find the controls of a
// plan's row by plan id and object name.
class CrawlScheduleViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearPreferences();
        ASSERT_TRUE(folder.isValid());
        // The store belongs to the whole process, so plans and messages of an earlier test would
        // still be there. It is emptied here and again in TearDown.
        CrawlScheduleStore& plans = CrawlScheduleStore::shared();
        plans.setSchedules({});
        plans.setLastMessage(std::nullopt);
        // The lambda reads `now` through the fixture pointer. It must be replaced before the
        // fixture goes, which TearDown does.
        plans.setClock([this] { return now; });
        MainWindowModel::Environment environment;
        environment.timer = std::make_shared<ManualTaskTimer>();
        environment.notifier = notifier;
        model = std::make_unique<MainWindowModel>(environment);
        // The address a newly added plan is expected to take over from the window.
        model->setStartURL(QStringLiteral("https://shop.test/"));

        // Every path the agent writes to lies below the temporary folder, so no test touches the
        // units of the user who runs it.
        const fs::path root = folder.path().toStdString();
        agent.home = root;
        agent.unitFolder = root / ".config" / "systemd" / "user";
        agent.systemctl = (root / "systemctl").string();
        agent.executable = "/usr/bin/pelmora";
        // The stream is a temporary and closes at the end of the statement. That matters because
        // Linux refuses to execute a file that is still open for writing. By default the script
        // accepts every command and prints nothing.
        std::ofstream(agent.systemctl) << "#!/bin/sh\nexit 0\n";
        ::chmod(agent.systemctl.c_str(), 0755);
    }
    // The order counts: the sheet holds a reference to the model and goes first, then the store is
    // emptied and loses the clock that points into this fixture, and then the model goes.
    // Preferences are cleared last, so that nothing written during the steps before survives into
    // the next test.
    void TearDown() override {
        sheet.reset();
        CrawlScheduleStore& plans = CrawlScheduleStore::shared();
        plans.setSchedules({});
        plans.setLastMessage(std::nullopt);
        plans.setClock({});
        model.reset();
        testing::clearPreferences();
    }

    // Builds and shows the sheet, then lets pending events run, so that tests look at a settled
    // window. The sheet stays owned by the fixture; the reference is good until TearDown or
    // another open().
    CrawlScheduleView& open() {
        sheet = std::make_unique<CrawlScheduleView>(*model, agent);
        sheet->show();
        testing::pumpEvents(5);
        return *sheet;
    }
    // Goes through the model, so tests change plans through the same store object the window model
    // hands out.
    CrawlScheduleStore& store() { return model->scheduleStore(); }
    template <class Widget>
    Widget* inRow(const std::string& id, const char* name) {
        // Null when the plan has no row, and also when the row has no child of that type and name.
        // Callers that dereference the result at once rely on the row being there. open() must
        // have run, since the sheet itself is not checked.
        QWidget* row = sheet->rowFor(id);
        return row != nullptr ? row->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    QLabel* status(const std::string& id) { return inRow<QLabel>(id, "status"); }
    // Puts a timer file in place without going through the agent. The content is only a section
    // header, because the test that uses it is about the file being there.
    void writeTimerFile() {
        fs::create_directories(agent.unitFolder);
        std::ofstream(agent.unitFolder / ScheduleAgent::timerFile) << "[Timer]\n";
    }

    // 14:00 local time on a summer day.
    PlanTime now = planTime(QDateTime(QDate(2026, 7, 14), QTime(14, 0)));
    QTemporaryDir folder;
    ScheduleAgent::Environment agent;
    // Shared with the model's environment, so a test can read the count on the same object the
    // window uses.
    std::shared_ptr<ProbedNotifier> notifier = std::make_shared<ProbedNotifier>();
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<CrawlScheduleView> sheet;
};

TEST_F(CrawlScheduleViewTest, WithoutPlansTheListIsEmptyTheAgentButtonOffAndTheProbeRan) {
    CrawlScheduleView& view = open();
    EXPECT_EQ(view.size(), QSize(700, 540));
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_FALSE(view.agentButton()->isEnabled());
    EXPECT_EQ(view.agentButton()->text(), QStringLiteral("Im Hintergrund laufen lassen…"));
    EXPECT_EQ(view.agentButton()->toolTip(), ScheduleAgent::toolTip);
    // isVisibleTo asks whether the button would show together with the sheet. It tells a
    // deliberately hidden button from one that is merely not on the screen yet.
    EXPECT_FALSE(view.removeAgentButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.agentLine()->text().startsWith(QStringLiteral("Pläne laufen, solange Pelmora offen ist")));
    // Opening the sheet asks the notifier exactly once, and the reason it gave appears word for
    // word in the line below.
    EXPECT_EQ(notifier->probes, 1);
    EXPECT_TRUE(view.notificationLine()->isVisibleTo(&view));
    EXPECT_EQ(view.notificationLine()->text(), QStringLiteral("kein Mitteilungsdienst in dieser Sitzung"));
}

TEST_F(CrawlScheduleViewTest, APlanAddedAtTwoRunsNextAtThreeDailyWithTheWindowsAddress) {
    CrawlScheduleView& view = open();
    // The fixture clock stands at 14:00, so the new plan's first run is expected at 15:00 on the
    // same day, 14 July.
    view.addButton()->click();
    ASSERT_EQ(store().schedules().size(), 1u);
    const CrawlSchedule& added = store().schedules()[0];
    EXPECT_EQ(added.name, "Neuer Plan");
    EXPECT_EQ(added.startURL, "https://shop.test/");
    EXPECT_EQ(added.interval, CrawlSchedule::Interval::daily);
    EXPECT_EQ(added.maxURLs, 50'000);
    EXPECT_TRUE(added.enabled);
    // The three optionals are joined with "or", so this fails as soon as one of them holds a
    // value: a new plan has no profile and no past run.
    EXPECT_FALSE(added.profileID || added.lastRun || added.lastResult);

    ASSERT_NE(status(added.id), nullptr);
    // The expected text is built with an explicit German locale, so the test does not depend on
    // the locale of the machine.
    const QString expected = QStringLiteral("nächster Lauf ") +
                             QLocale(QLocale::German, QLocale::Germany)
                                 .toString(QDateTime(QDate(2026, 7, 14), QTime(15, 0)), QLocale::ShortFormat);
    EXPECT_EQ(status(added.id)->text(), expected);
    // Checks the expectation itself: if the short format left out the time, the comparison above
    // would pass without proving the hour.
    EXPECT_TRUE(expected.endsWith(QStringLiteral("15:00")));
    EXPECT_EQ(inRow<QComboBox>(added.id, "intervall")->currentText(), QStringLiteral("täglich"));
    EXPECT_EQ(inRow<QComboBox>(added.id, "obergrenze")->currentText(), QStringLiteral("50.000 URLs"));
    EXPECT_EQ(inRow<QComboBox>(added.id, "profil")->currentText(), QStringLiteral("Aktuelle Einstellungen"));
    EXPECT_TRUE(view.agentButton()->isEnabled());
}

TEST_F(CrawlScheduleViewTest, ADisabledPlanThatRanIsDimmedAndSaysWhenAndHow) {
    CrawlSchedule ran;
    ran.name = "Shop";
    ran.enabled = false;
    // A next run is set although the plan is disabled. The status must still say "ausgesetzt" and
    // leave this time out.
    ran.nextRun = now + 3600;
    ran.lastRun = now - 86400;
    // The markup is there to show that a result text is displayed literally and not rendered as
    // bold.
    ran.lastResult = "<b>R</b>";
    store().add(ran);
    CrawlScheduleView& view = open();
    const QString expected = QStringLiteral("ausgesetzt · zuletzt ") + CrawlScheduleView::formatted(now - 86400) +
                             QStringLiteral(": <b>R</b>");
    EXPECT_EQ(status(ran.id)->text(), expected);
    // text() returns the same string whichever format the label uses, so only this check proves
    // that the tags are shown as characters.
    EXPECT_EQ(status(ran.id)->textFormat(), Qt::PlainText);
    // The cast gives null when the row has no effect or one of another kind; the assertion stops
    // the test before the opacity is read.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.rowFor(ran.id)->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);
    EXPECT_EQ(inRow<QCheckBox>(ran.id, "aktiv")->toolTip(), QStringLiteral("Plan aktivieren"));

    // Never ran: no separator.
    CrawlSchedule fresh;
    // The plan keeps its default of being enabled, so the text consists of the next run alone.
    // statusText is static and needs neither a sheet nor a stored plan.
    fresh.nextRun = now;
    EXPECT_EQ(CrawlScheduleView::statusText(fresh),
              QStringLiteral("nächster Lauf ") + CrawlScheduleView::formatted(now));
}

TEST_F(CrawlScheduleViewTest, EveryControlWritesItsFieldIntoTheStore) {
    CrawlProfile night;
    night.name = "Nacht";
    // Stored before the sheet opens, so the profile picker has two entries: index 0 for the
    // current settings and index 1 for "Nacht".
    model->profileStore().setProfiles({night});
    CrawlSchedule p;
    p.name = "Alt";
    p.nextRun = now + 60;
    p.maxURLs = 50'000;
    store().add(p);
    open();
    // Returns a fresh copy on each call, so every check reads what the store holds after the
    // latest edit. at() throws if the plan has vanished instead of reading past the end.
    const auto plan = [this] { return store().schedules().at(0); };

    QLineEdit* name = inRow<QLineEdit>(p.id, "name");
    // Selects "Alt" so that the first key replaces it; without this the typed letters would be
    // added to the old name.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Shop"));
    EXPECT_EQ(plan().name, "Shop");
    // Each of the four keys changes the store. If the sheet rebuilt its rows on such a change, the
    // field would be another object and the focus would be lost while typing.
    EXPECT_EQ(inRow<QLineEdit>(p.id, "name"), name) << "the field being typed in stays";
    // Nothing is selected here, because the plan was created without a start address and the field
    // begins empty.
    QTest::keyClicks(inRow<QLineEdit>(p.id, "startURL"), QStringLiteral("https://x.test/"));
    EXPECT_EQ(plan().startURL, "https://x.test/");
    inRow<QCheckBox>(p.id, "aktiv")->click();
    EXPECT_FALSE(plan().enabled);
    // The only plan is now disabled, which leaves the agent nothing to start.
    EXPECT_FALSE(sheet->agentButton()->isEnabled());

    const auto choose = [this, &p](const char* box, int index) {
        QComboBox* picker = inRow<QComboBox>(p.id, box);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user. The signal is therefore sent by hand, after the index is set, so that a
        // handler finds both in agreement.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    choose("intervall", 0);
    EXPECT_EQ(plan().interval, CrawlSchedule::Interval::hourly);
    choose("obergrenze", 2);
    EXPECT_EQ(plan().maxURLs, 1'000'000);
    choose("profil", 1);
    EXPECT_EQ(plan().profileID, night.id);
    // Going back to index 0 must clear the profile id and not keep the one chosen before.
    choose("profil", 0);
    EXPECT_EQ(plan().profileID, std::nullopt);
    // A second store object is created just for this comparison. It can only know the edited plan
    // if the edits went beyond the memory of the first store.
    EXPECT_EQ(CrawlScheduleStore(CrawlScheduleStore::Clock{}).schedules().at(0), plan())
        << "each edit is stored at once";

    // The answers are used in order: the first click on the remove button is cancelled and the
    // plan stays, the second is confirmed and the plan goes. Each click must ask again, hence two
    // recorded questions.
    testing::ScriptedConfirmations questions{Confirmation::Answer::cancel, Confirmation::Answer::discard};
    inRow<QToolButton>(p.id, "entfernen")->click();
    ASSERT_EQ(store().schedules().size(), 1u) << "kept after „Abbrechen“";
    inRow<QToolButton>(p.id, "entfernen")->click();
    EXPECT_TRUE(store().schedules().empty());
    ASSERT_EQ(questions.asked.size(), 2u);
    // The question names the plan as it was typed a moment ago, "Shop", and not "Alt", the name it
    // had when the sheet opened.
    EXPECT_EQ(questions.asked[0].text, QStringLiteral("Den Plan \u201EShop\u201C löschen?"));
    EXPECT_EQ(questions.asked[0].discardLabel, QStringLiteral("Löschen"));
}

TEST_F(CrawlScheduleViewTest, EditingARemovedPlanChangesNothing) {
    CrawlSchedule p;
    p.name = "Weg";
    store().add(p);
    // The second plan is the bystander. Once the first is removed, this one moves to index 0, so
    // an edit written by position instead of by id would land in it.
    CrawlSchedule other;
    other.name = "Bleibt";
    store().add(other);
    open();
    QLineEdit* name = inRow<QLineEdit>(p.id, "name");
    ASSERT_NE(name, nullptr);
    // The cursor stands behind the loaded name, so typing x gives "Wegx". This shows that the
    // field is connected before the plan is taken away.
    QTest::keyClicks(name, QStringLiteral("x"));
    ASSERT_EQ(store().schedules()[0].name, "Wegx");

    store().remove(p.id);  // as from another window, while the field still has the focus
    // A copy of the whole list, so that both a changed neighbour and a removed plan coming back
    // would be noticed.
    const auto before = store().schedules();
    // The pointer from before the removal is used once more, so the field has to outlive the call
    // to remove(). The row is expected to be gone only after events have run.
    QTest::keyClicks(name, QStringLiteral("yz"));
    EXPECT_EQ(store().schedules(), before);
    testing::pumpEvents(5);
    EXPECT_EQ(sheet->rowFor(p.id), nullptr);
    EXPECT_NE(sheet->rowFor(other.id), nullptr);
}

TEST_F(CrawlScheduleViewTest, SystemctlRunsOffTheWindowAndARefusedAgentIsNotShownAsRunning) {
    // systemctl waits until the test opens its gate (at most 30 s), then refuses.
    const fs::path gate = fs::path(folder.path().toStdString()) / "gate";
    {
        // Truncating keeps the file mode set in SetUp, so the script stays executable without
        // another chmod. The block closes the stream before the script is started.
        std::ofstream script(agent.systemctl, std::ios::trunc);
        script << "#!/bin/sh\nn=0\nwhile [ ! -e '" << gate.string()
               << "' ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\necho 'Unit file is masked.'\nexit 1\n";
    }
    CrawlSchedule on;
    on.nextRun = now;
    store().add(on);
    CrawlScheduleView& view = open();
    ASSERT_TRUE(view.agentButton()->isEnabled());

    // The click must return while the script is still in its loop. If the sheet waited for
    // systemctl here, the next checks would only run after the refusal and would not find the
    // interim message.
    view.agentButton()->click();
    // Back from the click while systemctl still waits: the window goes on answering.
    EXPECT_EQ(view.agentMessageLabel()->text(), asking);
    EXPECT_FALSE(view.agentButton()->isEnabled()) << "one agent operation at a time";
    // The script only tests whether the gate exists, so an empty file is enough to let it go on to
    // its refusal.
    std::ofstream(gate) << "";
    ASSERT_TRUE(testing::waitUntil([&] { return view.agentMessageLabel()->text() != asking; }, 60000));

    // The script's own output follows the fixed sentence, so the user reads why systemd refused.
    EXPECT_EQ(view.agentMessageLabel()->text(),
              QStringLiteral("systemd hat den Hintergrundagenten abgelehnt, er läuft nicht: Unit file is masked."));
    // After the refusal the sheet has the wording, the button text and the hidden remove button of
    // a machine without an agent, and the button is enabled again for another attempt.
    EXPECT_TRUE(view.agentLine()->text().startsWith(QStringLiteral("Pläne laufen, solange Pelmora offen ist")))
        << view.agentLine()->text().toStdString();
    EXPECT_FALSE(view.removeAgentButton()->isVisibleTo(&view));
    EXPECT_EQ(view.agentButton()->text(), QStringLiteral("Im Hintergrund laufen lassen…"));
    EXPECT_TRUE(view.agentButton()->isEnabled());
}

TEST_F(CrawlScheduleViewTest, TheAgentButtonsFollowTheTimerFileAndShowTheAgentsAnswer) {
    // A disabled plan separates two conditions: the install button needs an enabled plan, while
    // the remove button only needs the timer file.
    CrawlSchedule off;
    off.enabled = false;
    store().add(off);
    CrawlScheduleView& view = open();
    EXPECT_FALSE(view.removeAgentButton()->isVisibleTo(&view));

    // Written outside the sheet: seen at the next redraw.
    writeTimerFile();
    // repaint() paints at once instead of queueing an update, so the labels can be checked on the
    // next line without running events.
    view.repaint();
    EXPECT_EQ(view.agentButton()->text(), QStringLiteral("Hintergrundagent aktualisieren"));
    EXPECT_FALSE(view.agentButton()->isEnabled()) << "only disabled plans";
    EXPECT_TRUE(view.removeAgentButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.agentLine()->text().startsWith(QStringLiteral("Ein Hintergrundagent startet Pelmora")));

    CrawlSchedule on;
    on.nextRun = now;
    // Adding an enabled plan while the sheet is open must switch the button on at once; no events
    // are run in between.
    store().add(on);
    ASSERT_TRUE(view.agentButton()->isEnabled());
    view.agentButton()->click();
    ASSERT_TRUE(testing::waitUntil([&] { return view.agentMessageLabel()->text() != asking; }));
    // One enabled plan gives one start time; the disabled one is not counted. The path begins with
    // a tilde because the agent's home is the temporary folder.
    EXPECT_EQ(view.agentMessageLabel()->text(),
              QStringLiteral("Agent installiert: 1 Startzeit(en) täglich. Datei: "
                             "~/.config/systemd/user/org.pelmora.Pelmora.schedule.timer"));
    EXPECT_TRUE(view.agentMessageLabel()->isVisibleTo(&view));

    view.removeAgentButton()->click();
    // The label still held the install answer before this click. The wait works because the click
    // replaces that text with the interim message before it returns; otherwise the older answer
    // would end the wait at once.
    ASSERT_TRUE(testing::waitUntil([&] { return view.agentMessageLabel()->text() != asking; }));
    EXPECT_EQ(view.agentMessageLabel()->text(),
              QStringLiteral("Agent entfernt. Pläne laufen wieder nur bei offener App."));
    EXPECT_EQ(view.agentButton()->text(), QStringLiteral("Im Hintergrund laufen lassen…"));
    EXPECT_FALSE(view.removeAgentButton()->isVisibleTo(&view));
}

TEST_F(CrawlScheduleViewTest, TheLastRecordedRunShowsInTheFooterAndReturnCloses) {
    CrawlSchedule p;
    p.name = "Shop";
    p.nextRun = now - 60;
    store().add(p);
    CrawlScheduleView& view = open();
    // SetUp cleared the last message, so the footer line starts out hidden.
    EXPECT_FALSE(view.lastMessageLabel()->isVisibleTo(&view));
    // Recording a run is enough to fill the footer: the line becomes plan name, colon, result, and
    // turns visible without the sheet being reopened.
    store().recordRun(p.id, "12 URLs, keine Befunde");
    EXPECT_EQ(view.lastMessageLabel()->text(), QStringLiteral("Shop: 12 URLs, keine Befunde"));
    EXPECT_TRUE(view.lastMessageLabel()->isVisibleTo(&view));

    // The key goes to the dialog itself and not to a field. It must both set the accepted result
    // and hide the window.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_FALSE(view.isVisible());
}

}  // namespace
}  // namespace pelmora
