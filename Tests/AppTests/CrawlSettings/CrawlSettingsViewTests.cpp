// The crawl settings sheet: its frame, the profile bar, the editing helpers (bindings, editors,
// limit rows, password fields) and the tab "Umfang", driven through real widgets offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <Common/ToneColor.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include "CrawlSettingsSheetSupport.h"

namespace pelmora {
namespace {

using testing::CrawlSettingsSheetTest;
using Sheet = CrawlSettingsSheetTest;

// The service name is turned into a string because the fake store's items are looked up by service
// and account together.
const std::string formLoginService(FormLoginSecretStore::service);

// ---- Frame -----------------------------------------------------------------------------------

TEST_F(Sheet, FixedSizeSixTextTabsAndEveryPresentationOpensOnUmfang) {
    CrawlSettingsView& v = open();
    // Equal minimum and maximum sizes are what make the sheet fixed, so both have to be checked.
    EXPECT_EQ(v.minimumSize(), QSize(720, 660));
    EXPECT_EQ(v.maximumSize(), QSize(720, 660));
    EXPECT_EQ(v.windowModality(), Qt::WindowModal);
    const QStringList expected{"Umfang", "Zugang", "URL-Rewriting", "Auswertung", "Eigene Regeln",
                               "Rendering und Aufzeichnung"};
    QStringList titles;
    for (int i = 0; i < v.tabs()->count(); ++i) {
        titles.push_back(v.tabs()->tabText(i));
        EXPECT_TRUE(v.tabs()->tabIcon(i).isNull());
    }
    EXPECT_EQ(titles, expected);

    v.show();
    EXPECT_EQ(v.tabs()->currentIndex(), 0);
    // Leaving the first tab before closing is what gives the next check its meaning: showing the
    // sheet again has to select the first tab anew and not keep the last one.
    v.tabs()->setCurrentIndex(4);
    v.accept();
    v.show();  // the same sheet presented again
    EXPECT_EQ(v.tabs()->currentIndex(), 0);
    v.accept();

    CrawlSettingsView& fresh = open();  // or a new one
    fresh.show();
    EXPECT_EQ(fresh.tabs()->currentIndex(), 0);
}

TEST_F(Sheet, HeaderAndFooterTexts) {
    CrawlSettingsView& v = open();
    const QStringList texts = shownTexts(&v);
    EXPECT_TRUE(texts.contains("Crawl-Einstellungen"));
    EXPECT_TRUE(texts.contains("Gelten für den nächsten Lauf über „Crawlen“. Die Vorgaben entsprechen dem bisherigen "
                               "Verhalten — wer nichts ändert, crawlt wie zuvor."));
    for (const char* button : {"Auf Vorgaben zurücksetzen", "Datei laden…", "Datei speichern…", "Fertig",
                               "Sichern als…"}) {
        EXPECT_NE(withText<QPushButton>(&v, QString::fromUtf8(button)), nullptr);
    }
    // In a dialog the default button is the one that Enter triggers, so this also fixes what the
    // key does.
    EXPECT_TRUE(withText<QPushButton>(&v, "Fertig")->isDefault());
    EXPECT_TRUE(v.statusLabel()->isHidden());  // no message yet
}

// ---- Editing helpers -------------------------------------------------------------------------

TEST_F(Sheet, LineEditorStoresTheNormalisedListAndShowsItJoined) {
    CrawlSettingsView& v = open();
    auto* editor = named<QWidget>(&v, "Pfad-Präfixe")->findChild<SettingsLinesEdit*>();
    ASSERT_NE(editor, nullptr);
    // Setting the text counts as an edit. It is stored through the same splitting and trimming as
    // any list: " /a " loses its blanks, the empty line goes, and the tab before "/b" is cut.
    editor->setPlainText(" /a \n\n\t/b");
    EXPECT_EQ(settings().pathPrefixes, (std::vector<std::string>{"/a", "/b"}));
    // The stored list is already clean while the display may still hold the raw text. Refreshing
    // replaces that text only when the editor lacks the focus, so a user's typing is not rewritten
    // under the cursor.
    editor->refresh();  // without the focus the display follows the stored list
    EXPECT_EQ(editor->toPlainText(), "/a\n/b");
    editor->clear();
    EXPECT_TRUE(settings().pathPrefixes.empty());

    // Changes made elsewhere reach the editor.
    setSettings([](CrawlSettings& s) { s.explicitSitemapURLs = {"https://example.org/s.xml"}; });
    // The sheet was built before the settings changed, so the text can only have arrived through
    // an update of the living widget.
    auto* sitemaps = named<QWidget>(&v, "Zusätzliche Sitemap-URLs")->findChild<SettingsLinesEdit*>();
    EXPECT_EQ(sitemaps->toPlainText(), "https://example.org/s.xml");
}

TEST_F(Sheet, PatternEditorShowsOneRedRowPerPatternThatDoesNotCompile) {
    CrawlSettingsView& v = open();
    QWidget* box = named<QWidget>(&v, "Nur URLs, die passen");
    auto* editor = box->findChild<SettingsLinesEdit*>();
    // Two lines make two patterns, of which only the unclosed bracket fails to compile. The stored
    // list keeps both, because the check reports a problem and does not filter.
    editor->setPlainText("(\na+");
    EXPECT_EQ(settings().includePatterns, (std::vector<std::string>{"(", "a+"}));  // stored nevertheless
    QWidget* messages = box->findChild<QWidget*>("messages");
    const QStringList rows = shownTexts(messages);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("„(“ ist kein gültiger regulärer Ausdruck: ")) << rows[0].toStdString();
    // The text after the colon comes from the regex engine and is not fixed here. It only has to
    // be there, hence the comparison of lengths.
    EXPECT_GT(rows[0].size(), QString("„(“ ist kein gültiger regulärer Ausdruck: ").size());
    auto* label = messages->findChild<QLabel*>();
    // A label guesses its format by default and would render a pattern that looks like markup.
    // Plain text shows the pattern as it was typed.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The expected colour is derived from the label's own palette, so the check does not depend on
    // the colours of the test machine.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), toneColor(Tone::red, label->palette()));

    editor->setPlainText("a+");
    EXPECT_TRUE(shownTexts(messages).isEmpty());
    // A pattern loaded from elsewhere is checked too.
    setSettings([](CrawlSettings& s) { s.excludePatterns = {"[z-a]"}; });
    // The range from z to a runs backwards and does not compile. Nobody typed it, so the message
    // has to come from the change of settings.
    EXPECT_EQ(shownTexts(named<QWidget>(&v, "URLs, die nicht passen dürfen")->findChild<QWidget*>("messages")).size(), 1);
}

TEST_F(Sheet, RuleBindingsAddressTheFirstRuleWithTheIdAndPersistAlways) {
    makeStores();
    // The helper works on the host alone, so the bindings can be tested without building a sheet.
    CrawlSettingsEditor editor(*host);
    // The record is changed directly and not read from JSON. The reading would refuse ids that are
    // no UUIDs and would give the second "A" a new one, so this state could not be set up that
    // way.
    setSettings([](CrawlSettings& s) {
        s.pathLimits = {{"A", "/x/", 5}, {"A", "/y/", 6}, {"B", "/z/", 7}};
    });
    auto prefix = editor.pathLimitBinding("A", &CrawlSettings::PathLimit::pathPrefix);
    EXPECT_EQ(prefix.get(), "/x/");
    prefix.set("/neu/");
    EXPECT_EQ(settings().pathLimits[0].pathPrefix, "/neu/");
    EXPECT_EQ(settings().pathLimits[1].pathPrefix, "/y/");

    // A missing id reads the new-rule default and writes nothing, but still persists.
    testing::clearPreferences();
    // The preferences were emptied just before, so finding the key below proves that the write
    // went through to storage although no rule matched.
    auto missing = editor.pathLimitBinding("gone", &CrawlSettings::PathLimit::maxURLs);
    EXPECT_EQ(missing.get(), 1000);
    const CrawlSettings before = settings();
    missing.set(5);
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(testing::preferences().contains("org.pelmora.CrawlSettings.v1"));
    // For a missing id each binding falls back to the default of its own rule type, here 5 matches
    // for a search rule and 20 for an extraction rule.
    EXPECT_EQ(editor.searchBinding("gone", &CrawlSettings::SearchRule::maxMatches).get(), 5);
    EXPECT_EQ(editor.extractionBinding("gone", &CrawlSettings::ExtractionRule::maxMatches).get(), 20);

    // Removal differs from the bindings, which write to the first match only. Of the ids A, A and
    // B only B is left.
    editor.removeRule(&CrawlSettings::pathLimits, "A");  // every element with the id
    ASSERT_EQ(settings().pathLimits.size(), 1U);
    EXPECT_EQ(settings().pathLimits[0].id, "B");
}

TEST_F(Sheet, EveryWritePersistsEvenWithoutAChange) {
    makeStores();
    CrawlSettingsEditor editor(*host);
    // Without emptying the preferences first, a key left by an earlier write would satisfy the
    // check below.
    testing::clearPreferences();
    editor.binding(&CrawlSettings::includeSubdomains).set(false);  // the value it already has
    EXPECT_TRUE(testing::preferences().contains("org.pelmora.CrawlSettings.v1"));
}

// ---- Limits, quotas and the stepper ----------------------------------------------------------

TEST_F(Sheet, LimitRowsStoreTheSuggestionWhenSwitchedOnAndNothingWhenOff) {
    CrawlSettingsView& v = open();
    // Each row names its field through a pointer to member, so one loop can cover all six limits.
    // The shown text is the suggestion with German grouping, where 10000 appears as 10.000.
    const struct {
        const char* title;
        std::optional<std::int64_t> CrawlSettings::*field;
        std::int64_t suggested;
        const char* shown;
    } rows[] = {
        {"Ordnertiefe", &CrawlSettings::maxFolderDepth, 8, "8"},
        {"Query-Parameter je URL", &CrawlSettings::maxQueryParameters, 3, "3"},
        {"URLs je Klicktiefe", &CrawlSettings::maxURLsPerClickDepth, 10000, "10.000"},
        {"URLs je Subdomain", &CrawlSettings::maxURLsPerSubdomain, 10000, "10.000"},
        {"Verfolgte Links je Seite", &CrawlSettings::maxLinksPerPage, 500, "500"},
        {"Seitengrösse in Byte", &CrawlSettings::maxPageSizeBytes, 2097152, "2.097.152"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        QWidget* box = named<QWidget>(&v, QString::fromUtf8(row.title));
        auto* toggle = box->findChild<QCheckBox*>();
        auto* number = box->findChild<SettingsNumberField*>();
        // Off: greyed, showing the suggestion.
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(number->isEnabled());
        // The number on display is only a proposal while the switch is off; the stored field is
        // still empty.
        EXPECT_EQ(number->text(), row.shown);

        toggle->click();
        // An optional equals a number only when it holds one, so this shows both that the limit is
        // present and that it has the suggested value.
        EXPECT_EQ(settings().*row.field, row.suggested);
        EXPECT_TRUE(number->isEnabled());

        // Selecting the text first makes the typed digits replace the suggestion. Otherwise 42
        // would be added to the digits already there.
        number->selectAll();
        QTest::keyClicks(number, "42");
        EXPECT_EQ(settings().*row.field, 42);

        toggle->click();
        EXPECT_FALSE((settings().*row.field).has_value());
        EXPECT_EQ(number->text(), row.shown);
        toggle->click();  // the suggestion again, not the last value
        EXPECT_EQ(settings().*row.field, row.suggested);
    }

    // Typing 0 stores 0; grouped and 64-bit input is taken unbounded; other text is ignored.
    auto* depth = named<QWidget>(&v, "Ordnertiefe")->findChild<SettingsNumberField*>();
    // The last click in the loop left this limit switched on. The field must be enabled here, as a
    // greyed field takes no keys.
    depth->selectAll();
    QTest::keyClicks(depth, "0");
    EXPECT_EQ(settings().maxFolderDepth, 0);
    depth->selectAll();
    // The dots are accepted as grouping and the result is larger than 32 bits can hold.
    QTest::keyClicks(depth, "5.000.000.000");
    EXPECT_EQ(settings().maxFolderDepth, 5000000000LL);
    depth->selectAll();
    // The letter replaces the whole selected text, so the field no longer holds a number. The last
    // valid value stays stored and is neither cleared nor set to 0.
    QTest::keyClicks(depth, "x");
    EXPECT_EQ(settings().maxFolderDepth, 5000000000LL);
}

TEST_F(Sheet, SwitchedOnLimitReachesTheExportedFile) {
    CrawlSettingsView& v = open();
    named<QWidget>(&v, "Ordnertiefe")->findChild<QCheckBox*>()->click();
    QTemporaryDir folder;
    const QString path = folder.filePath("a.json");
    // The answer for the file dialog has to be queued before the click, since the click asks for
    // the path straight away. The second save needs an answer of its own.
    dialogs.answers.push_back(path);
    withText<QPushButton>(&v, "Datei speichern…")->click();
    const auto written = nlohmann::json::parse(testing::readFile(path));
    EXPECT_EQ(written.at("maxFolderDepth"), 8);
    EXPECT_EQ(v.statusLabel()->text(), "Konfiguration gespeichert: a.json.");

    named<QWidget>(&v, "Ordnertiefe")->findChild<QCheckBox*>()->click();
    dialogs.answers.push_back(path);
    withText<QPushButton>(&v, "Datei speichern…")->click();
    // The same file is written again. The key has to vanish, which also shows that the old content
    // was replaced.
    EXPECT_FALSE(nlohmann::json::parse(testing::readFile(path)).contains("maxFolderDepth"));
}

TEST_F(Sheet, QuotaRowsEditOnlyTheirOwnEntry) {
    CrawlSettingsView& v = open();
    QWidget* quotas = named<QWidget>(&v, "Kontingente");
    EXPECT_TRUE(quotas->findChildren<QLineEdit*>().isEmpty());
    QPushButton* add = withText<QPushButton>(&v, "Kontingent hinzufügen");
    // Both new rows start with identical values. Only their ids differ, and the edits further down
    // depend on that.
    add->click();
    add->click();
    ASSERT_EQ(settings().pathLimits.size(), 2U);
    EXPECT_NE(settings().pathLimits[0].id, settings().pathLimits[1].id);

    // The fields are collected anew after rows are added or removed. The results are ordered like
    // the rows, so index 0 of both lists belongs to the first quota.
    const auto rowFields = [&] {
        QList<QLineEdit*> prefixes, numbers;
        for (QLineEdit* e : quotas->findChildren<QLineEdit*>()) {
            // Searching for children also finds widgets of hidden rows. Visibility is asked
            // relative to the box because the sheet itself is never shown in this test.
            if (e->isHidden() || !e->parentWidget()->isVisibleTo(quotas)) continue;
            (qobject_cast<SettingsNumberField*>(e) ? numbers : prefixes).push_back(e);
        }
        return std::make_pair(prefixes, numbers);
    };
    auto [prefixes, numbers] = rowFields();
    ASSERT_EQ(prefixes.size(), 2);
    EXPECT_EQ(prefixes[0]->placeholderText(), "/blog/");
    EXPECT_EQ(numbers[0]->text(), "1.000");
    EXPECT_EQ(numbers[0]->width(), 90);

    // Equal prefixes: the rows are told apart by id.
    QTest::keyClicks(prefixes[0], "/x/");
    QTest::keyClicks(prefixes[1], "/x/");
    // At this moment both rows hold "/x/". Matching by prefix would send the letter to the first
    // quota, whereas the id sends it to the second. The field pointers are reused here, so typing
    // must not rebuild the rows.
    QTest::keyClicks(prefixes[1], "y");
    EXPECT_EQ(settings().pathLimits[0].pathPrefix, "/x/");
    EXPECT_EQ(settings().pathLimits[1].pathPrefix, "/x/y");
    numbers[1]->selectAll();
    // The dot is grouping and not a decimal point, so 2.500 is stored as 2500.
    QTest::keyClicks(numbers[1], "2.500");
    EXPECT_EQ(settings().pathLimits[0].maxURLs, 1000);
    EXPECT_EQ(settings().pathLimits[1].maxURLs, 2500);

    add->click();
    // The ids are noted before the removal, because afterwards the positions shift and the third
    // quota becomes the second.
    const std::string first = settings().pathLimits[0].id, last = settings().pathLimits[2].id;
    std::tie(prefixes, numbers) = rowFields();
    ASSERT_EQ(prefixes.size(), 3);
    QList<QToolButton*> removes;
    for (QToolButton* b : quotas->findChildren<QToolButton*>()) {
        if (b->isVisibleTo(quotas)) removes.push_back(b);
    }
    ASSERT_EQ(removes.size(), 3);
    EXPECT_EQ(removes[1]->accessibleName(), "Entfernen");
    // Removing the middle row tells a removal by id from one that takes the first or the last
    // entry.
    removes[1]->click();
    ASSERT_EQ(settings().pathLimits.size(), 2U);
    EXPECT_EQ(settings().pathLimits[0].id, first);
    EXPECT_EQ(settings().pathLimits[1].id, last);
    // Widgets given to deleteLater stay alive until a deferred delete event is handled. The test
    // runs no event loop, so those events are delivered by hand before the rows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rowFields().first.size(), 2);
}

TEST_F(Sheet, DepthStepperStopsAtItsBoundsAndNeverClampsAStoredValue) {
    setSettings([](CrawlSettings& s) { s.maxDepth = 100; });  // as an imported file may hold
    CrawlSettingsView& v = open();
    v.show();
    // Leaving the tab and coming back gives the stepper every chance to write its own value back.
    // The stored 100 must survive mere display.
    v.tabs()->setCurrentIndex(1);
    v.tabs()->setCurrentIndex(0);
    auto* stepper = named<SettingsStepper>(&v, "Maximale Klicktiefe");
    EXPECT_EQ(stepper->valueLabel()->text(), "100");
    EXPECT_EQ(settings().maxDepth, 100);
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    // One step down from 100 would be 99, which is still above the range, so the click lands on
    // the upper bound 50. The next click is an ordinary step to 49.
    stepper->downButton()->click();  // back into the range
    EXPECT_EQ(settings().maxDepth, 50);
    EXPECT_FALSE(stepper->upButton()->isEnabled());

    stepper->downButton()->click();
    EXPECT_EQ(settings().maxDepth, 49);
    EXPECT_EQ(stepper->valueLabel()->text(), "49");
    setSettings([](CrawlSettings& s) { s.maxDepth = 1; });
    stepper->downButton()->click();
    EXPECT_EQ(settings().maxDepth, 0);
    EXPECT_FALSE(stepper->downButton()->isEnabled());
    // Clicking a disabled button does nothing, so the depth cannot fall below 0.
    stepper->downButton()->click();
    EXPECT_EQ(settings().maxDepth, 0);
    v.accept();
}

TEST_F(Sheet, TogglesOfTheScopeTabWriteTheirFields) {
    CrawlSettingsView& v = open();
    // Each click flips a default: subdomains are off at first, assets and sitemap seeds are on.
    // Hence one field ends up true and two false.
    withText<QCheckBox>(&v, "Subdomains einschliessen")->click();
    withText<QCheckBox>(&v, "Stylesheets, Skripte und Bilder mitabrufen")->click();
    withText<QCheckBox>(&v, "Sitemaps aus robots.txt als Startpunkte nehmen")->click();
    EXPECT_TRUE(settings().includeSubdomains);
    EXPECT_FALSE(settings().fetchesAssets);
    EXPECT_FALSE(settings().seedsFromSitemaps);
    // The other direction is checked as well: a change to the record must reach the box without a
    // click.
    setSettings([](CrawlSettings& s) { s.includeSubdomains = false; });
    EXPECT_FALSE(withText<QCheckBox>(&v, "Subdomains einschliessen")->isChecked());
}

// ---- Passwords -------------------------------------------------------------------------------

TEST_F(Sheet, PasswordTypedBeforeTheFirstCrawlIsStoredUnderTheCrawlsAccount) {
    makeStores();
    host->setStartURL("example.org");  // no scheme: a crawl start completes it to https
    setSettings([](CrawlSettings& s) {
        s.httpAuth.enabled = true;
        s.httpAuth.username = "alice";
    });
    CrawlSettingsEditor editor(*host);
    // The account is made of a prefix, the host and the user name. The host must be the one a
    // later crawl works out, or the password would be saved where the crawl does not look.
    EXPECT_EQ(editor.httpAuthAccount(), "httpauth:example.org:alice");
    editor.httpPasswordBinding().set("pw");
    EXPECT_EQ(secrets->items().at({formLoginService, "httpauth:example.org:alice"}), "pw");

    // Without an address the host part is empty but its colon stays, so the account still has
    // three parts.
    host->setStartURL("");
    EXPECT_EQ(editor.httpAuthAccount(), "httpauth::alice");
    host->setStartURL("https://www.Example.org/a");
    EXPECT_EQ(editor.certificateAccount(), "p12:www.example.org:");
}

TEST_F(Sheet, FormPasswordWithoutActionAddressIsShownButStoredNowhere) {
    makeStores();
    CrawlSettingsEditor editor(*host);
    auto password = editor.passwordBinding();
    // The action address is empty by default, so there is no account to store under. The typed
    // text is held only for the current presentation and is gone after the next one begins.
    password.set("geheim");
    EXPECT_EQ(password.get(), "geheim");
    EXPECT_TRUE(secrets->items().empty());
    editor.beginPresentation();  // reopened: nothing typed, nothing stored
    EXPECT_EQ(password.get(), "");
}

TEST_F(Sheet, ClearingAStoredHTTPPasswordRemovesTheItem) {
    makeStores();
    host->setStartURL("https://example.org/");
    setSettings([](CrawlSettings& s) { s.httpAuth.username = "alice"; });
    // The password comes first and the account second. Both are strings, so swapping them would
    // compile and store the wrong thing.
    FormLoginSecretStore::save("alt", "httpauth:example.org:alice");
    CrawlSettingsEditor editor(*host);
    auto password = editor.httpPasswordBinding();
    EXPECT_EQ(password.get(), "alt");
    // An empty password deletes the item. Saving an empty string in its place would leave an entry
    // behind, and the map would not be empty.
    password.set("");
    EXPECT_TRUE(secrets->items().empty());
}

TEST_F(Sheet, PasswordFieldFollowsItsAccountUntilTypedInto) {
    makeStores();
    host->setStartURL("https://example.org/");
    FormLoginSecretStore::save("eins", "httpauth:example.org:alice");
    FormLoginSecretStore::save("zwei", "httpauth:example.org:bob");
    setSettings([](CrawlSettings& s) { s.httpAuth.username = "alice"; });
    CrawlSettingsEditor editor(*host);
    // The account is passed as a function so that the field can work it out again after each
    // change. No parent is given, so the test owns the field, and as it is declared after the
    // editor it is destroyed first.
    std::unique_ptr<QLineEdit> field(
        editor.passwordField(editor.httpPasswordBinding(), [&] { return editor.httpAuthAccount(); }, QString()));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->text(), "eins");

    // Other edits do not ask the secret store again; a new account does.
    const int callsBefore = secrets->calls();
    editor.binding(&CrawlSettings::includeSubdomains).set(true);
    EXPECT_EQ(secrets->calls(), callsBefore);
    // The whole login record is replaced in one write. The new user name gives a new account, and
    // since nothing has been typed yet the field loads the password stored for it.
    editor.binding(&CrawlSettings::httpAuth).set({false, "bob", ""});
    EXPECT_EQ(field->text(), "zwei");

    // Typed: kept for the presentation, stored under the account of that moment.
    QTest::keyClicks(field.get(), "!");
    EXPECT_EQ(secrets->items().at({formLoginService, "httpauth:example.org:bob"}), "zwei!");
    // The account changes back, but the typed text stays on display and is not written to alice's
    // item. Otherwise a mere change of user name would overwrite a stored password.
    editor.binding(&CrawlSettings::httpAuth).set({false, "alice", ""});
    EXPECT_EQ(field->text(), "zwei!");
    EXPECT_EQ(secrets->items().at({formLoginService, "httpauth:example.org:alice"}), "eins");
    // A new presentation forgets the typed text, so the field shows the stored password of the
    // current account again.
    editor.beginPresentation();
    EXPECT_EQ(field->text(), "eins");
}

// ---- Profile bar -----------------------------------------------------------------------------

QStringList menuTexts(QMenu* menu) {
    QStringList out;
    // A separator has no text of its own, so a dash stands for it and its place in the menu can be
    // compared.
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

TEST_F(Sheet, WithoutProfilesOnlyKeinProfilAndTwoMenuEntries) {
    CrawlSettingsView& v = open();
    EXPECT_EQ(v.profilePicker()->count(), 1);
    EXPECT_EQ(v.profilePicker()->currentText(), "Kein Profil");
    EXPECT_LE(v.profilePicker()->maximumWidth(), 280);
    EXPECT_EQ(menuTexts(v.profileMenu()), (QStringList{"Profile laden…", "Profile speichern…"}));
    // The marker and the button exist from the start and are only hidden, so the lookup finds them
    // in either state.
    EXPECT_TRUE(withText<QLabel>(&v, "geändert")->isHidden());
    EXPECT_TRUE(withText<QPushButton>(&v, "Profil aktualisieren")->isHidden());
}

TEST_F(Sheet, ModifiedMarkerFollowsTheSettingsAndTheProblemRulesLive) {
    CrawlSettingsView& v = open();
    host->saveProfile("Shop");
    QLabel* marker = withText<QLabel>(&v, "geändert");
    QPushButton* update = withText<QPushButton>(&v, "Profil aktualisieren");
    EXPECT_EQ(v.profilePicker()->currentText(), "Shop");
    EXPECT_TRUE(marker->isHidden());
    EXPECT_EQ(marker->toolTip(),
              "Der aktuelle Stand weicht vom Profil ab. Gespeichert wird nur über „Profil aktualisieren“.");

    QCheckBox* subdomains = withText<QCheckBox>(&v, "Subdomains einschliessen");
    subdomains->click();
    EXPECT_FALSE(marker->isHidden());
    EXPECT_FALSE(update->isHidden());
    // The second click restores the saved value and the marker goes away. It therefore rests on a
    // comparison with the profile and not on a flag that any edit would set for good.
    subdomains->click();
    EXPECT_TRUE(marker->isHidden());
    EXPECT_TRUE(update->isHidden());

    // A rule override changed elsewhere.
    rules->setSettings({{"someRule", ProblemRuleSetting{false, ProblemRule::Severity::notice, std::nullopt}}});
    EXPECT_FALSE(marker->isHidden());
    update->click();
    EXPECT_TRUE(marker->isHidden());
    EXPECT_EQ(v.statusLabel()->text(), "Profil „Shop“ aktualisiert.");
}

TEST_F(Sheet, SaveAsPromptTrimsBlanksPrefillsAndAlwaysCreates) {
    CrawlSettingsView& v = open();
    v.openSaveProfilePrompt();
    EXPECT_TRUE(v.saveProfileNameField()->text().isEmpty());
    EXPECT_EQ(v.saveProfileNameField()->placeholderText(), "Name");
    v.saveProfileNameField()->setText("   \t ");
    v.saveProfilePrompt()->accept();
    // A name made of blanks and tabs is empty after trimming. Confirming it creates nothing and
    // still clears the field.
    EXPECT_TRUE(profiles->profiles().empty());
    EXPECT_TRUE(v.saveProfileNameField()->text().isEmpty());

    v.openSaveProfilePrompt();
    v.saveProfileNameField()->setText("\t Shop  ");
    withText<QPushButton>(v.saveProfilePrompt(), "Sichern")->click();
    ASSERT_EQ(profiles->profiles().size(), 1U);
    EXPECT_EQ(profiles->profiles()[0].name, "Shop");
    EXPECT_EQ(v.statusLabel()->text(), "Profil „Shop“ angelegt.");

    v.openSaveProfilePrompt();
    EXPECT_EQ(v.saveProfileNameField()->text(), "Shop");  // prefilled with the active name
    // Accepting the prefilled name does not overwrite the profile that has it. A second one with
    // the same name is created and becomes active, so profiles have to be told apart by id.
    v.saveProfilePrompt()->accept();
    ASSERT_EQ(profiles->profiles().size(), 2U);
    EXPECT_EQ(profiles->profiles()[1].name, "Shop");
    EXPECT_EQ(profiles->activeID(), profiles->profiles()[1].id);

    v.openSaveProfilePrompt();
    v.saveProfileNameField()->setText("Neu\n");  // line breaks are not trimmed
    withText<QPushButton>(v.saveProfilePrompt(), "Abbrechen")->click();
    EXPECT_EQ(profiles->profiles().size(), 2U);
    EXPECT_TRUE(v.saveProfileNameField()->text().isEmpty());
    v.openSaveProfilePrompt();
    v.saveProfileNameField()->setText("Neu\n");
    v.saveProfilePrompt()->accept();
    // Only blanks and tabs are cut from the ends, so the line break remains part of the name.
    EXPECT_EQ(profiles->profiles().back().name, "Neu\n");
}

TEST_F(Sheet, ChoosingProfilesAppliesThemAndDeletingKeepsTheSettings) {
    CrawlSettingsView& v = open();
    setSettings([](CrawlSettings& s) { s.maxDepth = 3; });
    host->saveProfile("Shop");
    const std::string shop = *profiles->activeID();
    // Detaching the profile and then moving the depth from 3 to 9 makes sure that the 3 found
    // later can only come from applying the profile.
    host->applyProfile(std::nullopt);
    setSettings([](CrawlSettings& s) { s.maxDepth = 9; });

    v.profilePicker()->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user. The signal is sent by hand, or the sheet would not react.
    emit v.profilePicker()->activated(1);
    EXPECT_EQ(settings().maxDepth, 3);
    EXPECT_EQ(profiles->activeID(), shop);

    setSettings([](CrawlSettings& s) { s.maxDepth = 7; });
    v.profilePicker()->setCurrentIndex(0);
    emit v.profilePicker()->activated(0);  // "Kein Profil" keeps the settings
    EXPECT_FALSE(profiles->activeID().has_value());
    EXPECT_EQ(settings().maxDepth, 7);
    // The entry for deleting appears only while a profile is active. With none chosen the menu is
    // back to its two fixed entries.
    EXPECT_EQ(menuTexts(v.profileMenu()).size(), 2);

    host->applyProfile(shop);
    EXPECT_EQ(menuTexts(v.profileMenu()), (QStringList{"Profile laden…", "Profile speichern…", "—", "„Shop“ löschen"}));
    setSettings([](CrawlSettings& s) { s.maxDepth = 11; });
    v.profileMenu()->actions().back()->trigger();
    EXPECT_TRUE(profiles->profiles().empty());
    // The profile was saved with depth 3 and the record has since moved to 11. Deleting the
    // profile must neither restore the 3 nor reset to the defaults.
    EXPECT_EQ(settings().maxDepth, 11);
    EXPECT_EQ(v.profilePicker()->count(), 1);
    EXPECT_EQ(v.profilePicker()->currentText(), "Kein Profil");
    EXPECT_EQ(v.statusLabel()->text(), "Profil „Shop“ gelöscht. Die Einstellungen bleiben unverändert.");
}

TEST_F(Sheet, ResetWritesDefaultsAndTheProfileMessageStaysInFront) {
    CrawlSettingsView& v = open();
    FormLoginSecretStore::save("pw", "https://example.org/login");
    setSettings([](CrawlSettings& s) {
        s.maxDepth = 3;
        s.pathPrefixes = {"/a"};
    });
    withText<QPushButton>(&v, "Auf Vorgaben zurücksetzen")->click();
    EXPECT_EQ(settings(), CrawlSettings::defaults());
    EXPECT_EQ(v.statusLabel()->text(), "Crawl-Einstellungen auf Vorgaben zurückgesetzt.");
    EXPECT_FALSE(v.statusLabel()->isHidden());
    // The reset touches the settings only; the saved password is still there.
    EXPECT_EQ(secrets->items().size(), 1U);
    // Reading the stored bytes shows that the defaults were persisted and not just set in memory.
    // A missing entry would give empty bytes, which the reading refuses with an exception.
    EXPECT_EQ(CrawlSettings::decoded(testing::preferences().value("org.pelmora.CrawlSettings.v1").toByteArray().toStdString()),
              CrawlSettings::defaults());

    host->saveProfile("Shop");
    setSettings([](CrawlSettings& s) { s.maxDepth = 4; });
    withText<QPushButton>(&v, "Auf Vorgaben zurücksetzen")->click();
    // The reset took place after the profile was saved, yet its message does not replace the one
    // about the profile.
    EXPECT_EQ(v.statusLabel()->text(), "Profil „Shop“ angelegt.");
    EXPECT_EQ(profiles->profiles().size(), 1U);
    // The reset leaves the chosen profile active and does not fall back to none.
    EXPECT_EQ(profiles->activeID(), profiles->profiles()[0].id);
    EXPECT_TRUE(withText<QLabel>(&v, "geändert")->isHidden());  // the defaults equal the profile
}

}  // namespace
}  // namespace pelmora
