// The rule settings sheet over a real rule store (its preferences cleared per test): the rows
// of the catalogue, thresholds with German grouping, switching a rule off, resets, the export
// message, and exactly one recount per real change while the sheet is open.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include "ConfirmationTestSupport.h"
#include <Inspector/ProblemRuleSettingsView.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {
namespace {

// Drives the settings sheet through its own widgets and reads the outcome back from the store, so
// a step covers the path from key press to stored override. Every sheet gets a callback that
// raises the fixture's counter, and the tests compare the running total after their actions. The
// fixture owns the scripted file dialogs and the store built on them, while the sheet is local to
// a test and is destroyed before both. Steps within a test build on one another, so inserting a
// change shifts all later totals.
class ProblemRuleSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::clearPreferences(); }
    void TearDown() override { testing::clearPreferences(); }

    // Replaces a threshold the way a user does: focus, select the old text so that typing
    // overwrites it, then Return to commit. The row must have a threshold field; the pointer is
    // null for rules without one.
    void commit(const ProblemRuleSettingsView::Row& row, const QString& text) {
        row.threshold->setFocus();
        row.threshold->selectAll();
        QTest::keyClicks(row.threshold, text);
        QTest::keyClick(row.threshold, Qt::Key_Return);
    }

    // Declared before the store, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    testing::ScriptedDialogs dialogs;
    ProblemRuleStore store{dialogs};
    int recounts = 0;
};

TEST_F(ProblemRuleSettingsViewTest, ShowsEveryRuleWithItsDefaultsAndRecountsOncePerChange) {
    ProblemRuleSettingsView sheet(store, [this] { ++recounts; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.size(), QSize(640, 540));
    ASSERT_EQ(sheet.rows().size(), 22u);
    EXPECT_EQ(recounts, 0) << "opening recounts nothing";
    int withThreshold = 0;
    for (const auto& row : sheet.rows()) {
        SCOPED_TRACE(row.rule->id);
        EXPECT_TRUE(row.enabled->isChecked());
        // The box's index is compared with the enumerator's number, so the box must list the
        // severities in the order of the enum.
        EXPECT_EQ(row.severity->currentIndex(), static_cast<int>(row.rule->defaultSeverity));
        if (row.threshold) {
            ++withThreshold;
            EXPECT_EQ(row.threshold->text(), QLocale(QLocale::German).toString(*row.rule->defaultThreshold));
            EXPECT_TRUE(row.defaultNote->isHidden());
        }
    }
    EXPECT_EQ(withThreshold, 4);

    // This reference is read again after several commits, so the sheet has to update its rows in
    // place rather than rebuild them.
    const auto& slow = *sheet.row("slow");
    commit(slow, QStringLiteral("450"));
    EXPECT_EQ(store.threshold(*slow.rule), 450);
    EXPECT_FALSE(slow.defaultNote->isHidden());
    EXPECT_EQ(slow.defaultNote->text(), QStringLiteral("(Vorgabe: 300)"));
    EXPECT_EQ(recounts, 1);
    // Typing the default is still a change, from 450 to 300, and counts as one. It hides the note
    // but leaves an override in the map.
    commit(slow, QStringLiteral("300"));
    EXPECT_TRUE(slow.defaultNote->isHidden());
    EXPECT_TRUE(store.settings().contains("slow")) << "the entry stays";
    EXPECT_EQ(recounts, 2);
    // Leaving the field without a change and an entry that does not parse change nothing.
    commit(slow, QStringLiteral("300"));
    commit(slow, QStringLiteral("viel"));
    EXPECT_EQ(slow.threshold->text(), QStringLiteral("300"));
    EXPECT_EQ(recounts, 2);

    const auto& carbon = *sheet.row("highCarbon");
    // The dot is the German grouping sign, so this is 1500 and not one and a half.
    commit(carbon, QStringLiteral("1.500"));
    EXPECT_EQ(store.threshold(*carbon.rule), 1500);
    EXPECT_EQ(recounts, 3);
    commit(carbon, QStringLiteral("-2"));
    EXPECT_EQ(store.threshold(*carbon.rule), -2) << "negatives are stored as given";
    EXPECT_EQ(recounts, 4);

    const auto& redirects = *sheet.row("3xx");
    redirects.enabled->click();
    // A switched-off rule is dimmed and its severity locked, but the switch and the reset stay
    // usable, so the row itself offers the way back.
    EXPECT_DOUBLE_EQ(ProblemRuleSettingsView::opacity(redirects), 0.55);
    EXPECT_EQ(redirects.enabled->toolTip(), QStringLiteral("Regel aktivieren"));
    EXPECT_FALSE(redirects.severity->isEnabled());
    EXPECT_TRUE(redirects.enabled->isEnabled());
    EXPECT_TRUE(redirects.reset->isEnabled());
    EXPECT_EQ(recounts, 5);
    redirects.reset->click();
    EXPECT_DOUBLE_EQ(ProblemRuleSettingsView::opacity(redirects), 1.0);
    EXPECT_EQ(redirects.enabled->toolTip(), QStringLiteral("Regel deaktivieren"));
    EXPECT_EQ(recounts, 6);

    // Overrides go only after the question; with none there is nothing to ask about.
    testing::ScriptedConfirmations questions{Confirmation::Answer::cancel, Confirmation::Answer::discard};
    // The scripted answers are used up in order: the first click is cancelled, the second
    // confirmed. The third finds an empty map and asks nothing, hence two recorded questions for
    // three clicks.
    sheet.button(QStringLiteral("Auf Vorgaben zurücksetzen"))->click();
    EXPECT_EQ(recounts, 6) << "kept after „Abbrechen“";
    EXPECT_FALSE(store.settings().empty());
    sheet.button(QStringLiteral("Auf Vorgaben zurücksetzen"))->click();
    EXPECT_EQ(recounts, 7);
    EXPECT_TRUE(store.settings().empty());
    sheet.button(QStringLiteral("Auf Vorgaben zurücksetzen"))->click();
    EXPECT_EQ(recounts, 7) << "an equal map is no change";
    ASSERT_EQ(questions.asked.size(), 2u);
    EXPECT_EQ(questions.asked[0].text, QStringLiteral("Alle Regeln auf Vorgaben zurücksetzen?"));
    EXPECT_EQ(questions.asked[0].discardLabel, QStringLiteral("Zurücksetzen"));
    EXPECT_FALSE(questions.asked[0].offersSave);
}

TEST_F(ProblemRuleSettingsViewTest, AThousandWithGroupingCommitsOnceAndAnExportReportsItsFile) {
    QTemporaryDir folder;
    ProblemRuleSettingsView sheet(store, [this] { ++recounts; });
    sheet.show();
    commit(*sheet.row("titleTooLong"), QStringLiteral("1.000"));
    EXPECT_EQ(store.threshold(*ProblemRule::rule("titleTooLong")), 1000);
    EXPECT_EQ(recounts, 1);
    EXPECT_TRUE(sheet.statusLine()->isHidden());
    // The path is queued before the click, because the export asks for it while the click is being
    // handled.
    dialogs.answers.push_back(folder.filePath(QStringLiteral("problemregeln.json")));
    sheet.button(QStringLiteral("Datei speichern…"))->click();
    EXPECT_FALSE(sheet.statusLine()->isHidden());
    // The message names the file alone, not the temporary folder it was written to.
    EXPECT_EQ(sheet.statusLine()->text(), QStringLiteral("Konfiguration gespeichert: problemregeln.json."));
    EXPECT_EQ(recounts, 1);
}

}  // namespace
}  // namespace pelmora
