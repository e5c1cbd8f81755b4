// The main toolbar: which entries a window state enables, the settings menu's
// pickers, the export menu's conditions, Return in the address field, the panel
// toggles' help texts, and the exact help texts of every button.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <utility>
#include <vector>

#include <Toolbar/CrawlProgressOverlay.h>
#include <Toolbar/Lastwert.h>
#include <Toolbar/LoadIndicator.h>
#include <Toolbar/MainToolbar.h>

namespace pelmora {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with a fresh toolbar, the
// inspector shown and the crawl log hidden.
class MainToolbarTest : public ::testing::Test {
protected:
    // The bindings refer to the two bools of this fixture instead of holding settings of their
    // own, which is why a test can trigger a toggle and then read the result straight from the
    // member.
    MainToolbarTest() : toolbar(Binding<bool>::over(inspectorVisible), Binding<bool>::over(crawlLogVisible)) {
        toolbar.resize(1800, 40);
    }

    // The settings menu as text: "|<section>" for dividers, titles for entries.
    QStringList settingsMenuOutline() {
        QStringList out;
        for (QAction* action : toolbar.settingsMenu()->actions()) {
            // A titled section is a separator action with text and a plain divider is one without,
            // so the outline shows "|Quelle" for the first and a bare "|" for the second.
            out << (action->isSeparator() ? QStringLiteral("|") + action->text() : action->text());
        }
        return out;
    }
    // Matches the action text exactly, including a doubled ampersand, and returns the first hit.
    // An unknown title gives nullptr, which most callers dereference directly, so a renamed entry
    // crashes the test there. Tests look entries up anew after setState instead of keeping
    // pointers across it.
    QAction* settingsEntry(const QString& title) {
        for (QAction* action : toolbar.settingsMenu()->actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    }

    // Both bools must stay declared before the toolbar: members are initialised in declaration
    // order and destroyed in reverse, so the bindings refer to live values for the toolbar's whole
    // lifetime.
    bool inspectorVisible = true;
    bool crawlLogVisible = false;
    MainToolbar toolbar;
};

// All rows go through the same toolbar, so each one also tests the transition from the row before
// it. The last row repeats the live idle state to show that a finished crawl leaves nothing
// disabled.
TEST_F(MainToolbarTest, StateTableEnablesTheCrawlEntries) {
    struct Case {
        const char* name;
        bool synthetic;
        bool canStart;
        bool crawling;
        bool canPause;
        // expected
        bool address, crawl, pause, cancel, crawlSettings;
        const char* placeholder;
    };
    // The rows follow a pattern. The address is editable only when the source is not synthetic and
    // no crawl runs. Starting needs canStart and no running crawl, cancelling needs a running
    // crawl, and the crawl settings are locked during one. Pausing follows canPause, so a
    // synthetic crawl can be cancelled but not paused.
    const Case cases[] = {
        {"synthetic idle", true, true, false, false, false, true, false, false, true, "Testbestand"},
        {"live idle, valid address", false, true, false, false, true, true, false, false, true, "www.beispiel.de"},
        {"live idle, invalid address", false, false, false, false, true, false, false, false, true,
         "www.beispiel.de"},
        {"crawling with a live session", false, true, true, true, false, false, true, true, false, "www.beispiel.de"},
        {"crawling without a live session", true, true, true, false, false, false, false, true, false,
         "Testbestand"},
        {"live idle again after a crawl", false, true, false, false, true, true, false, false, true,
         "www.beispiel.de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarState state;
        state.synthetic = c.synthetic;
        state.canStartCrawl = c.canStart;
        state.canPause = c.canPause;
        // A present crawlProgress is what marks a crawl as running; the test sets no separate flag
        // for it.
        if (c.crawling) state.crawlProgress = CrawlProgress{"Erfasse URLs", 1234, 5000};
        toolbar.setState(state);
        EXPECT_EQ(toolbar.addressField()->isEnabled(), c.address);
        EXPECT_EQ(toolbar.addressField()->placeholderText(), QString::fromUtf8(c.placeholder));
        // The three crawl controls are always there; what does not apply is disabled.
        for (QAction* control : {toolbar.crawlAction(), toolbar.pauseAction(), toolbar.cancelAction()}) {
            EXPECT_TRUE(control->isVisible()) << control->text().toStdString();
        }
        EXPECT_EQ(toolbar.crawlAction()->isEnabled(), c.crawl);
        EXPECT_EQ(toolbar.pauseAction()->isEnabled(), c.pause);
        EXPECT_EQ(toolbar.cancelAction()->isEnabled(), c.cancel);
        EXPECT_EQ(toolbar.crawlSettingsAction()->isEnabled(), c.crawlSettings);
        // Scheduling and list crawls stay available in every row, even while a crawl is running.
        EXPECT_TRUE(toolbar.scheduleAction()->isEnabled());
        EXPECT_TRUE(toolbar.listCrawlAction()->isEnabled());
        // An idle row must clear the text left by a crawling row, so the empty string is checked
        // as well.
        EXPECT_EQ(toolbar.progressText()->text(), c.crawling ? QStringLiteral("Erfasse URLs \u00B7 1.234") : QString());
        // With 1234 of 5000 rows a target exists as soon as setState returns. Only its presence is
        // checked, so the animation does not matter here.
        EXPECT_EQ(toolbar.progressOverlay()->targetFraction().has_value(), c.crawling);
    }
}

// The label names the action the next click performs, not the current state: "Anhalten" while
// running, "Fortsetzen" while paused.
TEST_F(MainToolbarTest, PauseButtonNamesWhatItDoes) {
    ToolbarState state;
    state.crawlProgress = CrawlProgress{"Erfasse URLs", 1, std::nullopt};
    state.canPause = true;
    toolbar.setState(state);
    EXPECT_EQ(toolbar.pauseAction()->text(), QStringLiteral("Anhalten"));
    // Only the pause flag changes and the same state is passed again, as setState takes a complete
    // state and not a difference.
    state.isCrawlPaused = true;
    toolbar.setState(state);
    EXPECT_EQ(toolbar.pauseAction()->text(), QStringLiteral("Fortsetzen"));
    QSignalSpy toggled(&toolbar, &MainToolbar::togglePauseRequested);
    QSignalSpy cancelled(&toolbar, &MainToolbar::cancelCrawlRequested);
    // A disabled action ignores trigger(), so this count also depends on the canPause and
    // crawlProgress set above. The toolbar only emits the request; the label does not change until
    // a new state arrives.
    toolbar.pauseAction()->trigger();
    toolbar.cancelAction()->trigger();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);
    // No bar without an expected count; the text is there.
    EXPECT_FALSE(toolbar.progressOverlay()->targetFraction().has_value());
    EXPECT_EQ(toolbar.progressText()->text(), QStringLiteral("Erfasse URLs \u00B7 1"));
}

// Typing and Return are tested with real key events, so the window is shown and exposed first.
TEST_F(MainToolbarTest, ReturnStartsACrawlOnlyWhenOneCanStart) {
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    QSignalSpy started(&toolbar, &MainToolbar::startCrawlRequested);
    QSignalSpy edited(&toolbar, &MainToolbar::startURLEdited);
    ToolbarState state;
    state.canStartCrawl = false;
    toolbar.setState(state);
    QTest::keyClicks(toolbar.addressField(), QStringLiteral("kein url"));
    // One signal per keystroke: "kein url" has eight characters including the space, and the last
    // signal carries the complete text.
    EXPECT_EQ(edited.count(), 8);
    EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("kein url"));
    // Return is ignored because canStartCrawl is false, although the field contains text. Whether
    // an address is valid is decided by whoever fills the state, not by the toolbar.
    QTest::keyClick(toolbar.addressField(), Qt::Key_Return);
    EXPECT_EQ(started.count(), 0);

    state.startURL = "beispiel.de";
    state.canStartCrawl = true;
    toolbar.setState(state);
    // setState overwrites what was typed before, so the state and not the field holds the address
    // that counts.
    EXPECT_EQ(toolbar.addressField()->text(), QStringLiteral("beispiel.de"));
    QTest::keyClick(toolbar.addressField(), Qt::Key_Return);
    EXPECT_EQ(started.count(), 1);
    toolbar.crawlAction()->trigger();
    // Return and the crawl action end in the same signal, so the spy's total goes from 1 to 2.
    EXPECT_EQ(started.count(), 2);
    // Only starting has a shortcut; pausing and cancelling have none, so no key combination of
    // theirs can stop a crawl by accident. Qt maps Qt::CTRL to the Command key on macOS.
    EXPECT_EQ(toolbar.crawlAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(toolbar.pauseAction()->shortcut().isEmpty());
    EXPECT_TRUE(toolbar.cancelAction()->shortcut().isEmpty());
}

TEST_F(MainToolbarTest, SettingsMenuPickersAndTheProfilePickerOnlyWithProfiles) {
    const QStringList withoutProfiles{"|Quelle",      "Website crawlen", "Testbestand", "|Obergrenze", "50.000 URLs",
                                      "200.000 URLs", "1.000.000 URLs",  "|",           "Anbindungen…"};
    // Checked before any setState call, so this is the menu as the constructor leaves it: website
    // as source, a limit of 200.000 and no profile section.
    EXPECT_EQ(settingsMenuOutline(), withoutProfiles);
    EXPECT_TRUE(settingsEntry(QStringLiteral("Website crawlen"))->isChecked());
    EXPECT_TRUE(settingsEntry(QStringLiteral("200.000 URLs"))->isChecked());
    EXPECT_EQ(toolbar.settingsButton()->toolTip(), QStringLiteral("Quelle und Obergrenze für den Crawl"));
    EXPECT_EQ(toolbar.settingsButton()->popupMode(), QToolButton::InstantPopup);

    ToolbarState state;
    state.synthetic = true;
    state.plannedRecords = 1000000;
    // One profile is enough for the whole section to appear, with "Kein Profil" as its first
    // entry. The ampersand in the name is doubled in the menu text, since Qt would otherwise take
    // a single one as the marker of a keyboard mnemonic and not display it.
    state.profiles = {{"A1", "Shop & Blog"}};
    state.activeProfileID = "A1";
    toolbar.setState(state);
    EXPECT_EQ(settingsMenuOutline(),
              (QStringList{"|Quelle", "Website crawlen", "Testbestand", "|Profil", "Kein Profil", "Shop && Blog",
                           "|Obergrenze", "50.000 URLs", "200.000 URLs", "1.000.000 URLs", "|", "Anbindungen…"}));
    EXPECT_TRUE(settingsEntry(QStringLiteral("Testbestand"))->isChecked());
    EXPECT_TRUE(settingsEntry(QStringLiteral("Shop && Blog"))->isChecked());
    EXPECT_FALSE(settingsEntry(QStringLiteral("Kein Profil"))->isChecked());
    EXPECT_TRUE(settingsEntry(QStringLiteral("1.000.000 URLs"))->isChecked());
    // The help text depends on the source: the limit caps a website crawl, but sets the size of
    // the synthetic data set.
    EXPECT_EQ(toolbar.settingsButton()->toolTip(), QStringLiteral("Quelle und Grösse des Testbestands"));

    // The spies are created after setState, so they record only what the following menu clicks
    // emit.
    QSignalSpy profiles(&toolbar, &MainToolbar::profileChosen);
    QSignalSpy modes(&toolbar, &MainToolbar::modeChosen);
    QSignalSpy caps(&toolbar, &MainToolbar::plannedRecordsChosen);
    QSignalSpy integrations(&toolbar, &MainToolbar::integrationsRequested);
    settingsEntry(QStringLiteral("Kein Profil"))->trigger();
    settingsEntry(QStringLiteral("Shop && Blog"))->trigger();
    settingsEntry(QStringLiteral("Website crawlen"))->trigger();
    settingsEntry(QStringLiteral("50.000 URLs"))->trigger();
    settingsEntry(QStringLiteral("Anbindungen…"))->trigger();
    // ASSERT rather than EXPECT, because the at() calls below need these entries to exist.
    ASSERT_EQ(profiles.count(), 2);
    // QVariant::value returns a default-constructed object when the stored type does not match,
    // and for an optional that is nullopt too. The "A1" check on the next line is what proves that
    // the signal carries the expected type.
    EXPECT_EQ(profiles.at(0).at(0).value<std::optional<std::string>>(), std::nullopt);
    EXPECT_EQ(profiles.at(1).at(0).value<std::optional<std::string>>(), std::optional<std::string>("A1"));
    ASSERT_EQ(modes.count(), 1);
    // The argument has the same meaning as state.synthetic, so choosing the website reports false.
    EXPECT_FALSE(modes.at(0).at(0).toBool());
    ASSERT_EQ(caps.count(), 1);
    EXPECT_EQ(caps.at(0).at(0).value<std::int64_t>(), 50000);
    EXPECT_EQ(integrations.count(), 1);
}

// The menu always offers three fixed limits. Any other value from the state is inserted in
// numerical order and checked, so the current limit is visible even if it was not picked here.
TEST_F(MainToolbarTest, ALimitSetElsewhereIsShownAsChosenAmongTheFixedOnes) {
    struct Case {
        const char* name;
        std::int64_t plannedRecords;
        QStringList entries;
        QString checked;
    };
    // 75000 lies between 50000 and 200000 and becomes the second entry, while 50000 equals a fixed
    // limit and must not be listed twice. Since the toolbar is reused, the extra entry of one row
    // must also be gone in the next: "100 URLs" may not survive into the 75000 case.
    const std::vector<Case> cases = {
        {"below all", 100, {"100 URLs", "50.000 URLs", "200.000 URLs", "1.000.000 URLs"}, "100 URLs"},
        {"between", 75000, {"50.000 URLs", "75.000 URLs", "200.000 URLs", "1.000.000 URLs"}, "75.000 URLs"},
        {"above all", 2000000, {"50.000 URLs", "200.000 URLs", "1.000.000 URLs", "2.000.000 URLs"}, "2.000.000 URLs"},
        {"a fixed one", 50000, {"50.000 URLs", "200.000 URLs", "1.000.000 URLs"}, "50.000 URLs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarState state;
        state.plannedRecords = c.plannedRecords;
        toolbar.setState(state);
        const QStringList outline = settingsMenuOutline();
        // The entries start right after the section heading. If the heading were missing, indexOf
        // would return -1 and the slice would begin at the top of the menu, failing the comparison
        // below.
        const qsizetype first = outline.indexOf(QStringLiteral("|Obergrenze")) + 1;
        EXPECT_EQ(outline.mid(first, c.entries.size()), c.entries);
        // The plain divider must follow directly, which rules out a surplus limit at the end.
        // QStringList::value returns an empty string for an index out of range, so a short menu
        // fails the check instead of crashing.
        EXPECT_EQ(outline.value(first + c.entries.size()), QStringLiteral("|"));
        for (const QString& entry : c.entries) {
            const QAction* action = settingsEntry(entry);
            // Stops the test before a missing entry is dereferenced on the next line.
            ASSERT_NE(action, nullptr) << entry.toStdString();
            // Checks every entry and not only the chosen one, so two limits marked at the same
            // time would be noticed.
            EXPECT_EQ(action->isChecked(), entry == c.checked) << entry.toStdString();
        }
    }
    // A fixed limit chosen from the menu replaces the other one.
    QSignalSpy caps(&toolbar, &MainToolbar::plannedRecordsChosen);
    // The last row left 50.000 as the chosen limit, so this click is a real change.
    settingsEntry(QStringLiteral("200.000 URLs"))->trigger();
    ASSERT_EQ(caps.count(), 1);
    EXPECT_EQ(caps.at(0).at(0).value<std::int64_t>(), 200000);
}

// The state grows step by step: first empty, then with rows, then with edges and drafts. Each step
// shows which entries depend on which field.
TEST_F(MainToolbarTest, ExportEntriesFollowRowsEdgesAndDrafts) {
    const QStringList needRows{"Exportieren…", "Für Looker Studio…", "XML-Sitemap…", "Crawl sichern…"};
    ToolbarState state;  // an empty window
    toolbar.setState(state);
    for (const QString& title : needRows) EXPECT_FALSE(toolbar.exportEntry(title)->isEnabled()) << title.toStdString();
    EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Linkgraph…"))->isEnabled());
    EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("SERP-Vorschläge…"))->isEnabled());
    // Interrupted crawls can be recovered without any rows loaded, so this entry is enabled even
    // in an empty window.
    EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("Unterbrochene Crawls…"))->isEnabled());

    state.total = 10;  // rows, but no stored edges
    toolbar.setState(state);
    for (const QString& title : needRows) EXPECT_TRUE(toolbar.exportEntry(title)->isEnabled()) << title.toStdString();
    // The link graph depends on edgeCount and not on total, so ten rows alone do not enable it.
    EXPECT_FALSE(toolbar.exportEntry(QStringLiteral("Linkgraph…"))->isEnabled());

    state.edgeCount = 1;
    state.hasSerpDrafts = true;
    toolbar.setState(state);
    EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("Linkgraph…"))->isEnabled());
    EXPECT_TRUE(toolbar.exportEntry(QStringLiteral("SERP-Vorschläge…"))->isEnabled());

    QSignalSpy graphs(&toolbar, &MainToolbar::graphExportRequested);
    QSignalSpy recovery(&toolbar, &MainToolbar::recoveryRequested);
    // The link graph entry is a submenu, and its two formats are the actions of the menu attached
    // to it.
    const QList<QAction*> graphEntries = toolbar.exportEntry(QStringLiteral("Linkgraph…"))->menu()->actions();
    ASSERT_EQ(graphEntries.size(), 2);
    EXPECT_EQ(graphEntries[0]->text(), QStringLiteral("GraphML (Gephi, Cytoscape, yEd)…"));
    EXPECT_EQ(graphEntries[1]->text(), QStringLiteral("DOT (Graphviz)…"));
    // The second format is triggered because a default-constructed enum, as QVariant::value
    // returns on a type mismatch, has the value zero, which is usually that of the first
    // enumerator.
    graphEntries[1]->trigger();
    ASSERT_EQ(graphs.count(), 1);
    EXPECT_EQ(graphs.at(0).at(0).value<MainToolbar::GraphFormat>(), MainToolbar::GraphFormat::dot);
    toolbar.exportEntry(QStringLiteral("Unterbrochene Crawls…"))->trigger();
    EXPECT_EQ(recovery.count(), 1);

    QStringList outline;
    // Unlike the settings menu outline, a divider is written as a bare "|" here and any text on it
    // is dropped.
    for (QAction* action : toolbar.exportMenu()->actions()) outline << (action->isSeparator() ? "|" : action->text());
    EXPECT_EQ(outline, (QStringList{"Exportieren…", "Für Looker Studio…", "XML-Sitemap…", "Linkgraph…", "|",
                                    "SERP-Vorschläge…", "|", "Crawl sichern…", "|", "Unterbrochene Crawls…"}));
}

// The fixture starts the two panels in opposite states, so both directions are covered: the
// inspector goes from shown to hidden, the crawl log from hidden to shown.
TEST_F(MainToolbarTest, PanelTogglesFlipTheirSettingsAndNameTheNextClick) {
    EXPECT_EQ(toolbar.inspectorAction()->toolTip(), QStringLiteral("Inspector ausblenden"));
    EXPECT_EQ(toolbar.crawlLogAction()->toolTip(), QStringLiteral("Crawl-Log einblenden"));
    EXPECT_EQ(toolbar.inspectorAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    EXPECT_TRUE(toolbar.crawlLogAction()->shortcut().isEmpty());

    toolbar.inspectorAction()->trigger();
    // The click writes through the binding into the fixture's bool, with no setState call
    // involved.
    EXPECT_FALSE(inspectorVisible);
    // The help text follows the new value immediately and announces the opposite action for the
    // next click.
    EXPECT_EQ(toolbar.inspectorAction()->toolTip(), QStringLiteral("Inspector einblenden"));
    toolbar.crawlLogAction()->trigger();
    EXPECT_TRUE(crawlLogVisible);
    EXPECT_EQ(toolbar.crawlLogAction()->toolTip(), QStringLiteral("Crawl-Log ausblenden"));
}

TEST_F(MainToolbarTest, HelpTextsAndTheLoadDisplay) {
    EXPECT_EQ(toolbar.crawlSettingsAction()->toolTip(), QStringLiteral("Umfang, Limits, robots.txt, URL-Rewriting, "
                                                                       "Rendering, Kantenliste und Sitemaps für den "
                                                                       "nächsten Lauf."));
    EXPECT_EQ(toolbar.scheduleAction()->toolTip(), QStringLiteral("Crawls in festen Abständen laufen lassen und über "
                                                                  "das Ergebnis benachrichtigt werden."));
    EXPECT_EQ(toolbar.listCrawlAction()->toolTip(), QStringLiteral("Feste Liste von URLs abarbeiten, ohne Links zu "
                                                                   "folgen — für die Verifikation nach einem "
                                                                   "Relaunch."));
    EXPECT_EQ(toolbar.exportButton()->toolTip(), QStringLiteral("Aktuelle Ansicht und Duplikat-Cluster, eine flache "
                                                                "Tabelle mit Crawl-Datum für Looker "
                                                                "Studio, oder die im SERP-Modus bearbeiteten Titel."));

    ToolbarState state;
    state.memoryText = QStringLiteral("1,2 GB");
    // Longer than the "888 %" the display reserves width for, and still passed on in full. Both
    // load texts arrive already formatted, so the toolbar does no number formatting for them.
    state.cpuText = QStringLiteral("1200 %");
    toolbar.setState(state);
    EXPECT_EQ(toolbar.loadIndicator()->memory()->wert(), QStringLiteral("1,2 GB"));
    EXPECT_EQ(toolbar.loadIndicator()->cpu()->wert(), QStringLiteral("1200 %"));

    // Flags are raised through requests; the toolbar itself keeps nothing.
    QSignalSpy settings(&toolbar, &MainToolbar::crawlSettingsRequested);
    QSignalSpy schedule(&toolbar, &MainToolbar::scheduleRequested);
    QSignalSpy list(&toolbar, &MainToolbar::listCrawlRequested);
    // No crawl is in progress in this state, which matters for the crawl settings: that action is
    // disabled during a crawl and would then emit nothing.
    toolbar.crawlSettingsAction()->trigger();
    toolbar.scheduleAction()->trigger();
    toolbar.listCrawlAction()->trigger();
    // Three triggers with one request each add up to 3.
    EXPECT_EQ(settings.count() + schedule.count() + list.count(), 3);
}

}  // namespace
}  // namespace pelmora
