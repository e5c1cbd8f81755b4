// The tab "Zugang" with its robots.txt tester, and the tab "URL-Rewriting" with its dry run,
// through real widgets offscreen.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <string>
#include <utility>
#include <vector>

#include <CrawlSettings/CrawlSettingsRobotsTestView.h>
#include <Common/ToneColor.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include "AppTestSupport.h"
#include "CrawlSettingsSheetSupport.h"

namespace pelmora {
namespace {

using Sheet = testing::CrawlSettingsSheetTest;

// ---- Robots tester ---------------------------------------------------------------------------

struct Tester {
    // The two bindings and the lambda refer to these strings, so they stand before the view, which
    // is initialised after them in declaration order. The lambda also captures this, so a Tester
    // must not be copied or moved.
    std::string text, path = "/", token = "Pelmora";
    CrawlSettingsRobotsTestView view{Binding<std::string>::over(text), Binding<std::string>::over(path),
                                     [this] { return token; }};
    // The tests assign text, path and token directly, past the widgets, so the view has to be
    // refreshed before its result is read.
    QString result() {
        view.refresh();
        return view.resultText();
    }
};

// Feeds each row of the table to a fresh view and compares both the sentence and the symbol. The
// symbol is empty when the text holds nothing but white space, because then there is no verdict at
// all.
TEST(RobotsTester, VerdictsDecidingRulesAndDelays) {
    // In the tie, both rules match the two characters of /x, and Allow decides. The token
    // PelmoraBot/2 finds the group pelmora, so neither letter case nor the tail of the token keeps
    // them apart. A path typed as x matches no rule that starts with a slash. A delay of 2.5 is
    // shown with a decimal comma, 10 without decimals.
    const struct {
        const char* name;
        const char* text;
        const char* path;
        const char* token;
        const char* symbol;
        const char* result;
    } cases[] = {
        {"disallowed", "User-agent: *\nDisallow: /", "/x", "Pelmora", "xmark.circle",
         "Verboten für „Pelmora“ — entschieden durch „Disallow: /“"},
        {"equal length: allow wins", "User-agent: *\nDisallow: /x\nAllow: /x", "/x", "Pelmora", "checkmark.circle",
         "Erlaubt für „Pelmora“ — entschieden durch „Allow: /x“"},
        {"no rule matches", "User-agent: *\nDisallow: /privat/", "/x", "Pelmora", "checkmark.circle",
         "Erlaubt für „Pelmora“ — keine Regel trifft zu"},
        {"no robots.txt at all", "<html>", "/", "Pelmora", "checkmark.circle",
         "Erlaubt für „Pelmora“ — keine Regel trifft zu"},
        {"path as typed, no slash added", "User-agent: *\nDisallow: /x", "x", "Pelmora", "checkmark.circle",
         "Erlaubt für „Pelmora“ — keine Regel trifft zu"},
        {"own group of the token", "User-agent: pelmora\nDisallow: /\n\nUser-agent: *\nAllow: /", "/a", "PelmoraBot/2",
         "xmark.circle", "Verboten für „PelmoraBot/2“ — entschieden durch „Disallow: /“"},
        {"empty token", "User-agent: *\nDisallow: /", "/", "", "xmark.circle",
         "Verboten für „“ — entschieden durch „Disallow: /“"},
        {"fractional delay in German", "User-agent: *\nCrawl-delay: 2.5", "/", "Pelmora", "checkmark.circle",
         "Erlaubt für „Pelmora“ — keine Regel trifft zu\nCrawl-delay dieser Gruppe: 2,5 s — überschreibt den eingestellten "
         "Mindestabstand, wenn er kleiner ist."},
        {"whole seconds", "User-agent: *\nCrawl-delay: 10\nDisallow: /a", "/a", "Pelmora", "xmark.circle",
         "Verboten für „Pelmora“ — entschieden durch „Disallow: /a“\nCrawl-delay dieser Gruppe: 10 s — überschreibt den "
         "eingestellten Mindestabstand, wenn er kleiner ist."},
        {"only blanks", " \n\t\r\n ", "/", "Pelmora", "", "Noch keine Datei eingetippt."},
        {"nothing", "", "/", "Pelmora", "", "Noch keine Datei eingetippt."},
        {"no-break spaces", "\u00A0\u00A0", "/", "Pelmora", "", "Noch keine Datei eingetippt."},
        {"line separator", "\u2028", "/", "Pelmora", "", "Noch keine Datei eingetippt."},
        {"ideographic space and a tab", "\u3000\t\u3000", "/", "Pelmora", "", "Noch keine Datei eingetippt."},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since every row shares the same two expectations.
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no text, path or token carries over from the row before.
        Tester t;
        t.text = c.text;
        t.path = c.path;
        t.token = c.token;
        EXPECT_EQ(t.result(), QString::fromUtf8(c.result));
        EXPECT_EQ(t.view.verdictSymbol(), c.symbol);
    }
}

TEST(RobotsTester, EditorAndPathWriteTheirBindings) {
    Tester t;
    EXPECT_EQ(t.view.pathField()->placeholderText(), "/pfad?param=1");
    EXPECT_EQ(t.view.textEditor()->height(), 120);
    // Setting the text in code must reach the binding just as typing does; the next line reads the
    // bound string without any refresh.
    t.view.textEditor()->setPlainText("User-agent: *\nDisallow: /geheim");
    EXPECT_EQ(t.text, "User-agent: *\nDisallow: /geheim");
    // The field starts out holding the slash from Tester. Selecting it lets the typed text replace
    // it instead of being added to it.
    t.view.pathField()->selectAll();
    QTest::keyClicks(t.view.pathField(), "/geheim?x=1");
    EXPECT_EQ(t.path, "/geheim?x=1");
    // The rule /geheim is a prefix of /geheim?x=1, so the query does not get the path past it.
    EXPECT_EQ(t.result(), "Verboten für „Pelmora“ — entschieden durch „Disallow: /geheim“");
}

// ---- Tab Zugang ------------------------------------------------------------------------------

TEST_F(Sheet, RobotsWarningShowsWithTheDefaultsAndTheTesterUsesTheLiveToken) {
    // Covers two links inside the tab: the check box drives the warning, and the token field
    // drives the verdict of the tester below it.
    CrawlSettingsView& v = open();
    QWidget* access = tab("Zugang");
    QWidget* warning = named<QWidget>(access, "robotsWarning");
    // isHidden looks at the widget's own flag, not at whether its window or parents are on screen,
    // so it works without the sheet being visible.
    EXPECT_FALSE(warning->isHidden());
    // The default is off, which is why the warning shows at first. This click turns the setting
    // on, and the second one returns to the start.
    withText<QCheckBox>(access, "robots.txt beachten")->click();
    EXPECT_TRUE(settings().robotsEnabled);
    EXPECT_TRUE(warning->isHidden());
    withText<QCheckBox>(access, "robots.txt beachten")->click();
    EXPECT_FALSE(warning->isHidden());

    auto* tester = access->findChild<CrawlSettingsRobotsTestView*>();
    ASSERT_NE(tester, nullptr);
    EXPECT_EQ(tester->resultText(), "Noch keine Datei eingetippt.");
    // The only group is for bot and there is no group for *, so the token Pelmora falls under no
    // rule and is allowed.
    tester->textEditor()->setPlainText("User-agent: bot\nDisallow: /");
    EXPECT_EQ(settings().robotsTestText, "User-agent: bot\nDisallow: /");
    EXPECT_EQ(tester->resultText(), "Erlaubt für „Pelmora“ — keine Regel trifft zu");
    QLineEdit* token = named<QLineEdit>(access, "Robots-User-Agent");
    EXPECT_EQ(token->placeholderText(), "Pelmora");
    // Only the token changes from here on. BotX matches the group bot, so the verdict flips to
    // forbidden although the robots text was not touched and the test calls no refresh.
    token->selectAll();
    QTest::keyClicks(token, "BotX");
    EXPECT_EQ(settings().robotsProductToken, "BotX");
    EXPECT_EQ(tester->resultText(), "Verboten für „BotX“ — entschieden durch „Disallow: /“");
    (void)v;
}

// Steps are 50 ms and results are clamped to 0 through 5000. The button that can go no further is
// disabled once a limit is reached.
TEST_F(Sheet, PolitenessStepperStepsByFiftyWithinItsRange) {
    CrawlSettingsView& v = open();
    auto* stepper = named<SettingsStepper>(tab("Zugang"), "Mindestabstand je Host");
    EXPECT_EQ(stepper->valueLabel()->text(), "100 ms");
    stepper->upButton()->click();
    EXPECT_EQ(settings().politenessDelayMS, 150);
    EXPECT_EQ(stepper->valueLabel()->text(), "150 ms");
    // Changes the setting behind the stepper, which must step from the stored value and not from
    // the 150 it showed last. 4990 + 50 would be 5040 and ends at 5000.
    setSettings([](CrawlSettings& s) { s.politenessDelayMS = 4990; });
    stepper->upButton()->click();
    EXPECT_EQ(settings().politenessDelayMS, 5000);
    EXPECT_EQ(stepper->valueLabel()->text(), "5000 ms");  // plain digits
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    // 30 - 50 would be -20, so the step stops at 0.
    setSettings([](CrawlSettings& s) { s.politenessDelayMS = 30; });
    stepper->downButton()->click();
    EXPECT_EQ(settings().politenessDelayMS, 0);
    EXPECT_FALSE(stepper->downButton()->isEnabled());
    (void)v;
}

TEST_F(Sheet, CertificateChooserStoresTheFullPathAndCancelChangesNothing) {
    CrawlSettingsView& v = open();
    QWidget* access = tab("Zugang");
    withText<QCheckBox>(access, "Server-Anmeldung beantworten")->click();
    // The answer is queued before the click, because the click itself runs the chooser and takes
    // it. The path holds a space, which must come through unchanged.
    dialogs.answers.push_back(QStringLiteral("/home/nutzer/Zertifikate/staging client.p12"));
    withText<QPushButton>(access, "Wählen…")->click();
    EXPECT_EQ(settings().httpAuth.clientCertificatePath, "/home/nutzer/Zertifikate/staging client.p12");
    // Stops the test here if no dialog or more than one was asked for, since the next lines read
    // entry 0.
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].kind, "open");
    EXPECT_EQ(dialogs.asked[0].title, "Client-Zertifikat wählen");
    EXPECT_TRUE(dialogs.asked[0].filters.isEmpty());
    EXPECT_EQ(named<QLineEdit>(access, "Client-Zertifikat")->text(), "/home/nutzer/Zertifikate/staging client.p12");

    // An empty optional plays the part of a cancelled dialog; the path chosen before must survive
    // it.
    dialogs.answers.push_back(std::nullopt);
    withText<QPushButton>(access, "Wählen…")->click();
    EXPECT_EQ(settings().httpAuth.clientCertificatePath, "/home/nutzer/Zertifikate/staging client.p12");
    (void)v;
}

// Hiding a section must not clear it: what was typed has to be in the settings while the section
// is off and in the same fields when it comes back.
TEST_F(Sheet, SwitchedOffSectionsHideTheirRowsAndKeepTheirValues) {
    CrawlSettingsView& v = open();
    QWidget* access = tab("Zugang");
    QWidget* login = named<QWidget>(access, "Anmeldung.Details");
    QWidget* http = named<QWidget>(access, "HTTP.Details");
    EXPECT_TRUE(login->isHidden());
    EXPECT_TRUE(http->isHidden());
    QCheckBox* loginSwitch = withText<QCheckBox>(access, "Vor dem Crawl anmelden");
    loginSwitch->click();
    EXPECT_FALSE(login->isHidden());
    // Collected once and used to the end of the test, so the rows have to be hidden and shown
    // again, not destroyed and rebuilt.
    QList<QLineEdit*> fields;
    for (QLineEdit* e : login->findChildren<QLineEdit*>()) fields.push_back(e);
    // Finds the nth field, counted from 0, among those with the same placeholder. The decrement
    // runs only on a placeholder match: with nth = 1 the first match compares 1 with 0 and leaves
    // 0, and the second match is returned.
    auto byPlaceholder = [&](const QString& p, int nth = 0) -> QLineEdit* {
        for (QLineEdit* e : fields) {
            if (e->placeholderText() == p && nth-- == 0) return e;
        }
        return nullptr;
    };
    ASSERT_NE(byPlaceholder("Benutzername"), nullptr);
    EXPECT_EQ(byPlaceholder("Feldname")->text(), "username");
    EXPECT_EQ(byPlaceholder("Feldname", 1)->text(), "password");
    EXPECT_EQ(byPlaceholder("Feldname")->width(), 120);
    QTest::keyClicks(byPlaceholder("Benutzername"), "alice");
    // Two fields share this placeholder. Index 1 takes the second, which the next line ties to the
    // action URL.
    QTest::keyClicks(byPlaceholder("https://staging.example.org/login", 1), "https://example.org/login");
    EXPECT_EQ(settings().formLogin.actionURL, "https://example.org/login");
    loginSwitch->click();
    EXPECT_TRUE(login->isHidden());
    EXPECT_EQ(settings().formLogin.username, "alice");
    loginSwitch->click();
    EXPECT_EQ(byPlaceholder("Benutzername")->text(), "alice");
    EXPECT_EQ(byPlaceholder("https://staging.example.org/login", 1)->text(), "https://example.org/login");

    // The caption names the Linux transport.
    withText<QCheckBox>(access, "Server-Anmeldung beantworten")->click();
    // From here to the end of the test this local hides the helper template of the same name, so
    // look up further widgets above this line.
    bool named = false;
    // Compares only the beginning, because the caption goes on after the dash. One matching text
    // among those shown is enough.
    for (const QString& text : shownTexts(http)) named |= text.startsWith("Beantwortet Basic, Digest und NTLM. Das Rechnen übernimmt libcurl — ");
    EXPECT_TRUE(named);
    (void)v;
}

// Types three distinct passwords, finds each in the secret store, and then looks for them in the
// two places where settings are written: the exported file and the preferences.
TEST_F(Sheet, ExportedSettingsHoldNoneOfTheThreePasswords) {
    makeStores();
    host->setStartURL("example.org");
    // These values go into the keys of the secret store, so they are set before any password is
    // typed. The form password is filed under the login URL, the HTTP password under host and user
    // name, and the certificate password under host and file path.
    setSettings([](CrawlSettings& s) {
        s.formLogin.enabled = true;
        s.formLogin.actionURL = "https://example.org/login";
        s.formLogin.username = "alice";
        s.httpAuth.enabled = true;
        s.httpAuth.username = "alice";
        s.httpAuth.clientCertificatePath = "/tmp/client.p12";
    });
    CrawlSettingsView& v = open();
    QWidget* access = tab("Zugang");
    auto* form = named<QLineEdit>(access, "Anmeldung.Passwort");
    auto* httpPassword = named<QLineEdit>(access, "HTTP.Passwort");
    auto* filePassword = named<QLineEdit>(access, "Zertifikat.Passwort");
    for (QLineEdit* field : {form, httpPassword, filePassword}) EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(form, "FormGeheim1");
    QTest::keyClicks(httpPassword, "HttpGeheim2");
    QTest::keyClicks(filePassword, "DateiGeheim3");
    const std::string service(FormLoginSecretStore::service);
    EXPECT_EQ(secrets->items().at({service, "https://example.org/login"}), "FormGeheim1");
    EXPECT_EQ(secrets->items().at({service, "httpauth:example.org:alice"}), "HttpGeheim2");
    EXPECT_EQ(secrets->items().at({service, "p12:example.org:/tmp/client.p12"}), "DateiGeheim3");

    // The folder and the exported file in it are removed when this object goes out of scope.
    QTemporaryDir folder;
    const QString path = folder.filePath("crawl-einstellungen.json");
    dialogs.answers.push_back(path);
    withText<QPushButton>(&v, "Datei speichern…")->click();
    const std::string written = testing::readFile(path);
    // An empty file would contain no password either, so the search below means something only
    // once the export has written text.
    ASSERT_FALSE(written.empty());
    for (const char* secret : {"FormGeheim1", "HttpGeheim2", "DateiGeheim3"}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }
    // All three passwords contain Geheim, so one search covers them in the stored preferences.
    const QString stored = QString::fromUtf8(testing::preferences().value("org.pelmora.CrawlSettings.v1").toByteArray());
    EXPECT_FALSE(stored.contains("Geheim"));
}

// ---- Tab URL-Rewriting -----------------------------------------------------------------------

struct ShownLine {
    QString symbol;
    // Kept as a number because the label's property is read as an int; the tests compare it with
    // int(Tone::...).
    int tone;
    QString text;
};

// The lines once the dry run on its worker has landed.
std::vector<ShownLine> previewLines(QWidget* rewrite) {
    std::vector<ShownLine> out;
    QWidget* preview = rewrite->findChild<QWidget*>("Vorschau");
    // While pending is set, the children may still be the lines of an earlier run, so nothing is
    // read before it clears.
    EXPECT_TRUE(testing::waitUntil([&] { return !preview->property("pending").toBool(); }));
    // Takes every direct child widget, hidden or not. A line left over from a longer run would
    // therefore make the count wrong even if it were hidden.
    for (QObject* child : preview->children()) {
        auto* line = qobject_cast<QWidget*>(child);
        // children() also returns objects that are not widgets, such as a layout; they are no
        // lines.
        if (line == nullptr) continue;
        auto* symbol = line->findChild<QLabel*>("symbol");
        auto* text = line->findChild<QLabel*>("text");
        out.push_back({symbol->property("symbol").toString(), symbol->property("tone").toInt(), text->text()});
    }
    return out;
}

TEST_F(Sheet, DryRunShowsEachSampleAsTheEngineRewritesIt) {
    CrawlSettingsView& v = open();
    QWidget* rewrite = tab("URL-Rewriting");
    withText<QPushButton>(rewrite, "Regel hinzufügen")->click();
    ASSERT_EQ(settings().rewriteRules.size(), 1U);
    QLineEdit* pattern = rewrite->findChild<QLineEdit*>("pattern");
    QLineEdit* replacement = rewrite->findChild<QLineEdit*>("replacement");
    QTest::keyClicks(pattern, "^https://staging\\.example\\.org");
    QTest::keyClicks(replacement, "https://www.example.org");
    auto* samples = named<SettingsLinesEdit>(rewrite, "Beispiel-URLs");
    EXPECT_EQ(samples->height(), 70);
    // Six input lines give four samples: the empty line and the one of three blanks drop out, and
    // the blanks around the first address are trimmed.
    samples->setPlainText("  https://staging.example.org/a?utm_source=x \nhttps://other.org/\n\n   \nexample.org\nhttps://other.org/");
    // The setting keeps the text exactly as typed; trimming and skipping happen only for the
    // preview.
    EXPECT_EQ(settings().rewriteDryRunSamples,
              "  https://staging.example.org/a?utm_source=x \nhttps://other.org/\n\n   \nexample.org\nhttps://other.org/");

    auto lines = previewLines(rewrite);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0].symbol, "arrow.right.circle");
    EXPECT_EQ(lines[0].tone, int(Tone::green));
    // The rule replaces just the scheme and host, yet utm_source is gone as well: the preview
    // shows the address after the full normalisation, not after the bare replacement.
    EXPECT_EQ(lines[0].text, "https://staging.example.org/a?utm_source=x → https://www.example.org/a");
    EXPECT_EQ(lines[1].symbol, "equal.circle");
    EXPECT_EQ(lines[1].tone, int(Tone::secondary));
    EXPECT_EQ(lines[1].text, "https://other.org/ — unverändert");
    EXPECT_EQ(lines[2].symbol, "questionmark.circle");
    EXPECT_EQ(lines[2].tone, int(Tone::orange));
    EXPECT_EQ(lines[2].text, "example.org — keine gültige http(s)-Adresse");
    EXPECT_EQ(lines[3].text, "https://other.org/ — unverändert");  // duplicates stay

    // A second rule that does not compile breaks every normalisable sample.
    withText<QPushButton>(rewrite, "Regel hinzufügen")->click();
    QList<QLineEdit*> patterns = rewrite->findChildren<QLineEdit*>("pattern");
    QLineEdit* second = nullptr;
    // The new rule is told apart by its empty pattern. isVisibleTo asks whether the field would
    // show if the tab did, so it does not depend on the window being on screen.
    for (QLineEdit* p : patterns) {
        if (p->text().isEmpty() && p->isVisibleTo(rewrite)) second = p;
    }
    ASSERT_NE(second, nullptr);
    QTest::keyClicks(second, "(");
    lines = previewLines(rewrite);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0].symbol, "xmark.circle");
    EXPECT_EQ(lines[0].tone, int(Tone::red));
    // Rules run in order, so the text right of the arrow is what the first rule had produced when
    // the second one failed.
    EXPECT_EQ(lines[0].text, "https://staging.example.org/a?utm_source=x → https://www.example.org/a — ungültig, Regel „(“; "
                             "diese URL wird ausgelassen");
    // The first rule did not touch this address, so both sides are equal, and still the line
    // counts as invalid because of the second rule.
    EXPECT_EQ(lines[1].text, "https://other.org/ → https://other.org/ — ungültig, Regel „(“; diese URL wird ausgelassen");
    // This sample is rejected as an address before any rule is applied, so the broken rule does
    // not change its line.
    EXPECT_EQ(lines[2].symbol, "questionmark.circle");
    QStringList errors;
    // Labels that are not shown are skipped, so the count tells how many rules report an error:
    // only the one with the open bracket.
    for (QLabel* l : rewrite->findChildren<QLabel*>("compileError")) {
        if (l->isVisibleTo(rewrite)) errors.push_back(l->text());
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("„(“ ist kein gültiger regulärer Ausdruck: "));

    // Removing it turns the lines back.
    QList<QToolButton*> removes;
    // The search is limited to the rule list, where each of the two rules shows one tool button;
    // index 1 belongs to the broken rule.
    for (QToolButton* b : rewrite->findChild<QWidget*>("Regeln")->findChildren<QToolButton*>()) {
        if (b->isVisibleTo(rewrite)) removes.push_back(b);
    }
    ASSERT_EQ(removes.size(), 2);
    removes[1]->click();
    // Objects released with deleteLater stay in the widget tree until this event is delivered.
    // Sending it here lets such rows disappear before the tree is searched again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lines = previewLines(rewrite);
    EXPECT_EQ(lines[0].symbol, "arrow.right.circle");
    EXPECT_EQ(lines[1].symbol, "equal.circle");
    (void)v;
}

// The lines shown are kept from one dry run to the next: each keystroke's lines still say
// exactly what its samples give, however many lines there were before.
TEST_F(Sheet, DryRunLinesFollowTheSamplesAsTheyGrowAndShrink) {
    // Set before the sheet opens, so the first dry run must start from stored settings without any
    // edit.
    setSettings([](CrawlSettings& s) {
        s.rewriteRules = {{newRuleID(), "/alt/", "/neu/"}};
        s.rewriteDryRunSamples = "https://example.org/alt/a";
    });
    open();
    QWidget* rewrite = tab("URL-Rewriting");
    auto* samples = named<SettingsLinesEdit>(rewrite, "Beispiel-URLs");
    ASSERT_EQ(previewLines(rewrite).size(), 1U);
    struct Case {
        std::string samples;
        std::vector<std::pair<QString, QString>> lines;  // symbol, text
    };
    // More lines than are built in one turn of the event loop.
    Case many;
    for (int i = 0; i < 250; ++i) {
        const std::string n = std::to_string(i);
        // Every sample ends in a newline, so the text closes with an empty last line; it must not
        // add a 251st preview line.
        many.samples += "https://example.org/alt/" + n + "\n";
        many.lines.emplace_back("arrow.right.circle", QString::fromStdString("https://example.org/alt/" + n +
                                                                             " → https://example.org/neu/" + n));
    }
    // Starting from one line, the counts go 3, 1, 2, 250, 1, 0. The first line also changes
    // between arrow and equal sign on the way, so a reused line that kept its old symbol or text
    // would show up.
    std::vector<Case> cases{
        {"https://example.org/alt/a\nhttps://example.org/b\nexample.org",
         {{"arrow.right.circle", "https://example.org/alt/a → https://example.org/neu/a"},
          {"equal.circle", "https://example.org/b — unverändert"},
          {"questionmark.circle", "example.org — keine gültige http(s)-Adresse"}}},
        {"https://example.org/b", {{"equal.circle", "https://example.org/b — unverändert"}}},
        {"https://example.org/alt/c\nexample.org",
         {{"arrow.right.circle", "https://example.org/alt/c → https://example.org/neu/c"},
          {"questionmark.circle", "example.org — keine gültige http(s)-Adresse"}}},
        many,
        {"https://example.org/b", {{"equal.circle", "https://example.org/b — unverändert"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters because the text of the large case runs to thousands.
        SCOPED_TRACE(c.samples.substr(0, 80));
        samples->setPlainText(QString::fromStdString(c.samples));
        const auto lines = previewLines(rewrite);
        // Must stop on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].symbol, c.lines[i].first);
            EXPECT_EQ(lines[i].text, c.lines[i].second);
        }
    }
}

// A pattern that backtracks without practical end must come back as a failed rule, with the same
// wording as one that does not compile.
TEST_F(Sheet, RunawayPatternGivesARedLineInsteadOfAHang) {
    setSettings([](CrawlSettings& s) {
        s.rewriteRules = {{newRuleID(), "(a+)+$", "x"}};
        // The exclamation mark keeps $ from matching after the letters, so a backtracking engine
        // tries every way to split the run of 40 into groups, about 2^39 of them.
        s.rewriteDryRunSamples = "https://example.org/" + std::string(40, 'a') + "!";
    });
    open();
    const auto lines = previewLines(tab("URL-Rewriting"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].symbol, "xmark.circle");
    EXPECT_TRUE(lines[0].text.endsWith(" — ungültig, Regel „(a+)+$“; diese URL wird ausgelassen")) << lines[0].text.toStdString();
}

// The dry run runs on a worker; when the samples change while it runs, only the newest
// samples' lines ever land.
TEST_F(Sheet, DryRunShowsTheNewestSamplesOnly) {
    // 200 samples that each make the pattern backtrack over 30 letters keep the first dry run
    // busy, so the new text arrives while it is still at work.
    setSettings([](CrawlSettings& s) {
        s.rewriteRules = {{newRuleID(), "(a+)+$", "x"}};
        std::string many;
        for (int i = 0; i < 200; ++i) many += "https://example.org/" + std::string(30, 'a') + "!\n";
        s.rewriteDryRunSamples = many;
    });
    open();
    QWidget* rewrite = tab("URL-Rewriting");
    auto* samples = named<SettingsLinesEdit>(rewrite, "Beispiel-URLs");
    samples->setPlainText("https://example.org/neu");
    // The wait must not end with the outdated run: a single line is expected, not 200.
    const auto lines = previewLines(rewrite);
    ASSERT_EQ(lines.size(), 1U);
    // The pattern needs an a at the very end, and this address ends in u, so it fails to match at
    // once and nothing changes.
    EXPECT_EQ(lines[0].text, "https://example.org/neu — unverändert");
}

// A rule just added has no pattern yet. Until one is typed it must act as if it were not there,
// neither reporting an error nor marking samples as rewritten.
TEST_F(Sheet, RuleWithEmptyPatternShowsNoWarningAndChangesNoLine) {
    setSettings([](CrawlSettings& s) { s.rewriteDryRunSamples = "https://example.org/"; });
    open();
    QWidget* rewrite = tab("URL-Rewriting");
    withText<QPushButton>(rewrite, "Regel hinzufügen")->click();
    // Error labels may exist in the tree; what counts is that none of them would be shown.
    for (QLabel* l : rewrite->findChildren<QLabel*>("compileError")) EXPECT_FALSE(l->isVisibleTo(rewrite));
    const auto lines = previewLines(rewrite);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].text, "https://example.org/ — unverändert");
}

}  // namespace
}  // namespace pelmora
