// The tabs "Auswertung", "Eigene Regeln" and "Rendering und Aufzeichnung", through real widgets
// offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <TesselSpell/SpellChecker.h>

#include <Common/ToneColor.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include "CrawlSettingsSheetSupport.h"

namespace pelmora {
namespace {

using Sheet = testing::CrawlSettingsSheetTest;
using RenderingMode = CrawlSettings::RenderingModeSetting;
using tessel::spell::SpellChecker;

// The visible widgets of type W under `root` with the object name, in creation order.
template <class W>
QList<W*> shown(QWidget* root, const QString& name = QString()) {
    // isVisibleTo asks whether a widget would show if `root` did, so this also works for a tab
    // that is not in front. The default name is a null string, for which findChildren matches
    // widgets of whatever name.
    QList<W*> out;
    for (W* w : root->findChildren<W*>(name)) {
        if (w->isVisibleTo(root)) out.push_back(w);
    }
    return out;
}

// Carries out pending deleteLater() calls at once. Until then, widgets already given up are still
// children in the tree, and a search could return them.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Auswertung ------------------------------------------------------------------------------

class EnvironmentValue {
public:
    // A null `value` means that the variable is to be unset for the lifetime of the object. The
    // old value is copied first, since changing the environment may invalidate the pointer from
    // getenv.
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back exactly the earlier state, which is why a variable that did not exist is removed
    // instead of being set to an empty text.
    ~EnvironmentValue() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set at all, which differs from being set to "".
    std::optional<std::string> old_;
};

TEST_F(Sheet, LanguagePickerListsDictionariesInIdentifierOrderWithGermanNames) {
    // The list depends on the dictionaries of the machine, so the expected entries are derived
    // from it and the test is skipped without the German one.
    const auto installed = SpellChecker::installedLanguages();
    if (std::find(installed.begin(), installed.end(), "de_DE") == installed.end()) {
        GTEST_SKIP() << "the German dictionary (hunspell-de-de) is not installed";
    }
    // The interface is German: so are the languages' names, whatever the process locale.
    QComboBox* picker = nullptr;
    for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to be unset for the
        // locale of this pass to count. The three objects live until the end of the loop body and
        // thus cover opening the view and all checks of the pass.
        const EnvironmentValue all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", locale);
        CrawlSettingsView& v = open();
        v.tabs()->setCurrentWidget(tab("Auswertung"));
        picker = named<QComboBox>(tab("Auswertung"), "Sprache");
        ASSERT_GE(picker->count(), 2) << locale;
        EXPECT_EQ(picker->itemText(0), "Nicht prüfen") << locale;
        EXPECT_EQ(picker->itemData(0).toString(), "") << locale;

        // The installed identifiers in their order, plus "de" (the default, resolved to de_DE) as
        // an entry of its own where it sorts.
        std::vector<std::string> ids;
        // Entry 0 is "Nicht prüfen" with an empty identifier and no language, so the comparison
        // starts at 1. This is also why the name check below pairs item i with ids[i - 1].
        for (int i = 1; i < picker->count(); ++i) ids.push_back(picker->itemData(i).toString().toStdString());
        std::vector<std::string> expected = installed;
        // lower_bound finds the sorted position, which requires the installed list to be sorted
        // already. A prefix sorts before its longer forms, so "de" lands in front of "de_DE".
        expected.insert(std::lower_bound(expected.begin(), expected.end(), std::string("de")), "de");
        EXPECT_EQ(ids, expected) << locale;
        for (int i = 1; i < picker->count(); ++i) {
            EXPECT_EQ(picker->itemText(i).toStdString(), SpellChecker::displayName(ids[i - 1], "de_DE")) << locale;
        }
        EXPECT_EQ(picker->itemText(picker->findData("de_DE")), "Deutsch (Deutschland)") << locale;
        EXPECT_EQ(picker->currentData().toString(), "de") << locale;
        EXPECT_EQ(picker->currentText(), "Deutsch") << locale;
    }
    QWidget* info = named<QWidget>(tab("Auswertung"), "spellInfo");
    EXPECT_FALSE(info->isHidden());

    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user. The
    // test emits it itself to stand in for that choice.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(settings().spellCheckLanguage, "");
    EXPECT_TRUE(info->isHidden());
    const int german = picker->findData("de_DE");
    picker->setCurrentIndex(german);
    emit picker->activated(german);
    EXPECT_EQ(settings().spellCheckLanguage, "de_DE");
    EXPECT_FALSE(info->isHidden());

    // A language that resolves to nothing matches no entry and stays stored.
    setSettings([](CrawlSettings& s) { s.spellCheckLanguage = "xx_YY"; });
    // An index of -1 means that nothing is selected. The picker must not write this empty
    // selection back, or merely showing the record would lose the stored language.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(settings().spellCheckLanguage, "xx_YY");
}

TEST_F(Sheet, RenderingWarningNeedsAxeOrImageSizesWithRenderingOff) {
    CrawlSettingsView& v = open();
    QWidget* analysis = tab("Auswertung");
    QWidget* warning = named<QWidget>(analysis, "renderingWarning");
    QCheckBox* axe = withText<QCheckBox>(analysis, "axe-core auf gerenderten Seiten ausführen");
    QCheckBox* images = withText<QCheckBox>(analysis, "Bildgrössen der gerenderten Seite messen");
    QCheckBox* markup = withText<QCheckBox>(analysis, "Barrieren im Markup suchen");
    // Nothing is chosen yet that needs a rendered page, so there is no reason to warn although
    // rendering is off.
    EXPECT_TRUE(warning->isHidden());
    axe->click();
    EXPECT_TRUE(settings().checksAccessibilityAxe);
    EXPECT_FALSE(warning->isHidden());
    // The markup check works without rendering and has no influence: the warning stays because of
    // axe here, and goes below once axe is off, even though markup is still on.
    markup->click();
    EXPECT_FALSE(warning->isHidden());
    axe->click();
    EXPECT_TRUE(warning->isHidden());
    markup->click();
    EXPECT_TRUE(warning->isHidden());
    images->click();
    EXPECT_FALSE(warning->isHidden());
    // Rendering only sparse pages is enough to silence the warning, and it stays hidden when axe
    // joins the image sizes.
    setSettings([](CrawlSettings& s) { s.renderingMode = RenderingMode::whenSparse; });
    EXPECT_TRUE(warning->isHidden());
    axe->click();
    EXPECT_TRUE(warning->isHidden());
    // This check is on by default, so a single click has to switch it off.
    withText<QCheckBox>(analysis, "JSON-LD-Auszeichnungen prüfen")->click();
    EXPECT_FALSE(settings().validatesStructuredData);
    (void)v;
}

TEST_F(Sheet, SegmentRowsEditTheirOwnRuleAndKeepTextsUntrimmed) {
    CrawlSettingsView& v = open();
    QWidget* analysis = tab("Auswertung");
    QPushButton* add = withText<QPushButton>(analysis, "Segment hinzufügen");
    add->click();
    add->click();
    ASSERT_EQ(settings().segments.size(), 2U);
    QList<QLineEdit*> fields = shown<QLineEdit>(named<QWidget>(analysis, "Segmente"));
    // Two rows with a name and a prefix field each give four fields, so fields[2] is the name in
    // the second row.
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0]->placeholderText(), "Name");
    EXPECT_EQ(fields[0]->width(), 160);
    EXPECT_EQ(fields[1]->placeholderText(), "/shop/");
    QTest::keyClicks(fields[2], " Magazin ");
    EXPECT_EQ(settings().segments[0].name, "");
    EXPECT_EQ(settings().segments[1].name, " Magazin ");

    // A duplicate id: edits go to the first rule, "Entfernen" removes both.
    setSettings([](CrawlSettings& s) {
        // The first two rules share the id "D", so looking up a rule by id cannot tell them apart.
        s.segments = {{"D", "A", "/a/"}, {"D", "B", "/b/"}, {"E", "C", "/c/"}};
    });
    // The rows for the old segments may still be waiting for deletion. They have to be gone before
    // the fields are collected again, or the indices below would count them too.
    settle();
    fields = shown<QLineEdit>(named<QWidget>(analysis, "Segmente"));
    ASSERT_EQ(fields.size(), 6);
    // fields[2] sits in the second row, yet typing "x" gives "Ax" and not "Bx": the row both shows
    // and edits the first rule that has its id.
    QTest::keyClicks(fields[2], "x");
    EXPECT_EQ(settings().segments[0].name, "Ax");
    EXPECT_EQ(settings().segments[1].name, "B");
    // Removal goes by id as well, so one click on the first row takes both "D" rules and leaves
    // "E".
    shown<QToolButton>(named<QWidget>(analysis, "Segmente"))[0]->click();
    ASSERT_EQ(settings().segments.size(), 1U);
    EXPECT_EQ(settings().segments[0].id, "E");
    (void)v;
}

// ---- Eigene Regeln ---------------------------------------------------------------------------

TEST_F(Sheet, SearchBlocksInvertAaAndReportPatterns) {
    CrawlSettingsView& v = open();
    QWidget* rules = tab("Eigene Regeln");
    withText<QPushButton>(rules, "Suche hinzufügen")->click();
    ASSERT_EQ(settings().searchRules.size(), 1U);
    EXPECT_FALSE(settings().searchRules[0].caseInsensitive);
    EXPECT_EQ(settings().searchRules[0].maxMatches, 5);
    QCheckBox* aa = withText<QCheckBox>(rules, "Aa");
    // The box shows the opposite of what is stored: checked means that case matters, so
    // caseInsensitive is false. Each click has to pass through this inversion.
    EXPECT_TRUE(aa->isChecked());
    EXPECT_EQ(aa->toolTip(), "Gross-/Kleinschreibung beachten");
    aa->click();
    EXPECT_TRUE(settings().searchRules[0].caseInsensitive);
    aa->click();
    EXPECT_FALSE(settings().searchRules[0].caseInsensitive);

    QLineEdit* pattern = rules->findChild<QLineEdit*>("pattern");
    EXPECT_EQ(pattern->placeholderText(), "Muster, etwa AB-[0-9]{4}");
    QLabel* message = rules->findChild<QLabel*>("message");
    // A row without a tone expects no message. The red texts are only the beginning, because the
    // reason for the error follows the colon; the orange text is complete.
    const struct {
        const char* pattern;
        std::optional<Tone> tone;
        const char* text;
    } cases[] = {
        {"AB-[0-9]{4}", std::nullopt, ""},
        {"(", Tone::red, "„(“ ist kein gültiger regulärer Ausdruck: "},
        {"(a+)+", Tone::orange,
         "Dieses Muster gilt als katastrophal rückverfolgend und läuft deshalb nicht. Verschachtelte unbegrenzte "
         "Quantifizierer (etwa (a+)+) sind der häufigste Grund."},
        {"((a+)+", Tone::red, "„((a+)+“ ist kein gültiger regulärer Ausdruck: "},  // invalid wins
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Selecting everything makes the first typed key replace the previous pattern, so the rows
        // do not add up.
        pattern->selectAll();
        // Typing an empty string sends no key and would leave the old pattern selected, so the
        // empty row deletes the selection instead.
        if (*c.pattern) {
            QTest::keyClicks(pattern, c.pattern);
        } else {
            QTest::keyClick(pattern, Qt::Key_Delete);
        }
        // The pattern is stored even if it is invalid or will not run; the message only informs
        // and does not block the edit.
        EXPECT_EQ(settings().searchRules[0].pattern, c.pattern);
        EXPECT_EQ(message->isHidden(), !c.tone);
        if (!c.tone) continue;
        EXPECT_TRUE(message->text().startsWith(QString::fromUtf8(c.text))) << message->text().toStdString();
        if (*c.tone == Tone::orange) {
            EXPECT_EQ(message->text(), QString::fromUtf8(c.text));
        }
        // The expected colour is worked out from the label's own palette, so the check does not
        // depend on a light or dark theme.
        EXPECT_EQ(message->palette().color(QPalette::WindowText), toneColor(*c.tone, message->palette()));
    }
    (void)v;
}

TEST_F(Sheet, LoadedMaxMatchesSurvivesEveryEdit) {
    setSettings([](CrawlSettings& s) {
        // 50 and 70 differ from the 5 and 20 that new rules get, so an edit that rebuilt a rule
        // from defaults would show up.
        s.searchRules = {{"S", "Preis", "p", false, 50}};
        s.extractionRules = {{"X", "Feld", ".a", CrawlSettings::ExtractionRule::Mode::innerText, "", 70}};
    });
    CrawlSettingsView& v = open();
    QWidget* rules = tab("Eigene Regeln");
    // The typed text is appended to the loaded "p", which gives "preis".
    QTest::keyClicks(rules->findChild<QLineEdit*>("pattern"), "reis");
    withText<QCheckBox>(rules, "Aa")->click();
    QComboBox* mode = rules->findChild<QComboBox*>("mode");
    // Index 2 is the entry "HTML", stored as outerHTML.
    mode->setCurrentIndex(2);
    emit mode->activated(2);
    EXPECT_EQ(settings().searchRules[0].pattern, "preis");
    EXPECT_EQ(settings().searchRules[0].maxMatches, 50);
    EXPECT_EQ(settings().extractionRules[0].mode, CrawlSettings::ExtractionRule::Mode::outerHTML);
    EXPECT_EQ(settings().extractionRules[0].maxMatches, 70);
    (void)v;
}

TEST_F(Sheet, ExtractionRowShowsTheAttributeFieldOnlyInModeAttribute) {
    CrawlSettingsView& v = open();
    QWidget* rules = tab("Eigene Regeln");
    withText<QPushButton>(rules, "Selektor hinzufügen")->click();
    ASSERT_EQ(settings().extractionRules.size(), 1U);
    EXPECT_EQ(settings().extractionRules[0].mode, CrawlSettings::ExtractionRule::Mode::innerText);
    EXPECT_EQ(settings().extractionRules[0].maxMatches, 20);
    QComboBox* mode = rules->findChild<QComboBox*>("mode");
    // findChild also returns hidden widgets, which is needed because the field is hidden in the
    // initial mode.
    QLineEdit* attribute = rules->findChild<QLineEdit*>("attribute");
    EXPECT_EQ(mode->currentText(), "Text");
    EXPECT_EQ(mode->width(), 110);
    QStringList labels;
    for (int i = 0; i < mode->count(); ++i) labels.push_back(mode->itemText(i));
    EXPECT_EQ(labels, (QStringList{"Text", "Attribut", "HTML", "Nur zählen"}));
    EXPECT_TRUE(attribute->isHidden());

    // Stands in for a choice by the user: setting the index alone does not emit activated.
    const auto choose = [&](int index) {
        mode->setCurrentIndex(index);
        emit mode->activated(index);
    };
    choose(1);
    EXPECT_FALSE(attribute->isHidden());
    EXPECT_EQ(attribute->placeholderText(), "href");
    QTest::keyClicks(attribute, "data-sku");
    // Leaving the attribute mode hides the field but keeps its text in the record, so that
    // switching back brings "data-sku" up again.
    choose(2);
    EXPECT_TRUE(attribute->isHidden());
    EXPECT_EQ(settings().extractionRules[0].attribute, "data-sku");
    choose(1);
    EXPECT_FALSE(attribute->isHidden());
    EXPECT_EQ(attribute->text(), "data-sku");
    (void)v;
}

TEST_F(Sheet, SnippetWarningAndMultiLineSourcesSurviveReopening) {
    CrawlSettingsView& v = open();
    QWidget* rules = tab("Eigene Regeln");
    QWidget* warning = named<QWidget>(rules, "snippetWarning");
    EXPECT_TRUE(warning->isHidden());
    withText<QPushButton>(rules, "Schnipsel hinzufügen")->click();
    EXPECT_FALSE(warning->isHidden());  // empty snippets count
    auto* source = rules->findChild<SettingsLinesEdit*>("source");
    EXPECT_EQ(source->height(), 54);
    source->setPlainText("(function () {\n  return 1;\n})()");
    // Snippets need a rendered page, so the warning depends on two things: at least one snippet,
    // and rendering switched off.
    setSettings([](CrawlSettings& s) { s.renderingMode = RenderingMode::always; });
    EXPECT_TRUE(warning->isHidden());
    setSettings([](CrawlSettings& s) { s.renderingMode = RenderingMode::off; });
    EXPECT_FALSE(warning->isHidden());

    // From here on the widgets are looked up again through the newly opened view; `source` and
    // `warning` belong to the first one.
    v.accept();
    CrawlSettingsView& again = open();
    auto* reopened = tab("Eigene Regeln")->findChild<SettingsLinesEdit*>("source");
    EXPECT_EQ(reopened->toPlainText(), "(function () {\n  return 1;\n})()");
    EXPECT_EQ(settings().snippetRules[0].source, "(function () {\n  return 1;\n})()");
    // Rendering is still off at this point, so the warning can only go away because the last
    // snippet is removed.
    shown<QToolButton>(named<QWidget>(tab("Eigene Regeln"), "Schnipsel"))[0]->click();
    EXPECT_TRUE(named<QWidget>(tab("Eigene Regeln"), "snippetWarning")->isHidden());
    (void)again;
}

// ---- Rendering und Aufzeichnung --------------------------------------------------------------

TEST_F(Sheet, SparseThresholdsShowOnlyInWhenSparseAndKeepTheirValues) {
    CrawlSettingsView& v = open();
    QWidget* recording = tab("Rendering und Aufzeichnung");
    QComboBox* mode = named<QComboBox>(recording, "Modus");
    QWidget* thresholds = named<QWidget>(recording, "Schwellwerte");
    QWidget* cost = named<QWidget>(recording, "renderingCost");
    QStringList labels;
    for (int i = 0; i < mode->count(); ++i) labels.push_back(mode->itemText(i));
    EXPECT_EQ(labels, (QStringList{"Aus", "Immer", "Nur bei dünnen Seiten"}));
    EXPECT_TRUE(thresholds->isHidden());
    EXPECT_TRUE(cost->isHidden());
    EXPECT_TRUE(cost->findChild<QLabel*>("text")->text().contains("einen Chromium-Slot statt eines HTTP-Requests"));

    const auto choose = [&](int index) {
        mode->setCurrentIndex(index);
        emit mode->activated(index);
    };
    choose(2);
    EXPECT_EQ(settings().renderingMode, RenderingMode::whenSparse);
    EXPECT_FALSE(thresholds->isHidden());
    EXPECT_FALSE(cost->isHidden());
    auto* links = named<SettingsStepper>(recording, "Weniger Links als");
    auto* words = named<SettingsStepper>(recording, "und weniger Wörter als");
    // One step up from the default has to end at 4 links and, below, at 60 words.
    links->upButton()->click();
    words->upButton()->click();
    EXPECT_EQ(settings().renderingSparseMaxLinks, 4);
    EXPECT_EQ(settings().renderingSparseMaxWords, 60);
    // The thresholds matter only for sparse pages, but the note on cost applies to each mode that
    // renders, so it stays for "Immer".
    choose(1);
    EXPECT_TRUE(thresholds->isHidden());
    EXPECT_FALSE(cost->isHidden());
    choose(2);
    // Hiding the thresholds must not reset them: after a detour through "Immer" the stepped values
    // are still there.
    EXPECT_EQ(links->valueLabel()->text(), "4");
    EXPECT_EQ(words->valueLabel()->text(), "60");

    // These are the ends of the two ranges. A further step up from 2000 or down from 0 must change
    // nothing.
    setSettings([](CrawlSettings& s) {
        s.renderingSparseMaxWords = 2000;
        s.renderingSparseMaxLinks = 0;
    });
    words->upButton()->click();
    links->downButton()->click();
    EXPECT_EQ(settings().renderingSparseMaxWords, 2000);
    EXPECT_EQ(settings().renderingSparseMaxLinks, 0);
    // A loaded value beyond the range is shown and kept as it is; the limit of 2000 binds the
    // stepping and not the record.
    setSettings([](CrawlSettings& s) { s.renderingSparseMaxWords = 5000; });  // as a file may hold
    EXPECT_EQ(words->valueLabel()->text(), "5000");
    EXPECT_EQ(settings().renderingSparseMaxWords, 5000);
    (void)v;
}

TEST_F(Sheet, ScreenshotWarningAndTheTwoPathChoosers) {
    CrawlSettingsView& v = open();
    QWidget* recording = tab("Rendering und Aufzeichnung");
    QWidget* warning = named<QWidget>(recording, "screenshotWarning");
    QLineEdit* folder = named<QWidget>(recording, "Screenshots")->findChild<QLineEdit*>();
    EXPECT_EQ(folder->placeholderText(), "Kein Ordner — keine Screenshots");
    EXPECT_TRUE(warning->isHidden());
    // Two spaces count as a folder because the text is not trimmed, and with rendering off that is
    // enough for the warning.
    QTest::keyClicks(folder, "  ");
    EXPECT_EQ(settings().screenshotDirectory, "  ");  // not trimmed
    EXPECT_FALSE(warning->isHidden());
    setSettings([](CrawlSettings& s) { s.renderingMode = RenderingMode::always; });
    EXPECT_TRUE(warning->isHidden());

    // The scripted dialogs hand out the queued answers and note each request in `asked`, so an
    // answer has to be queued before the click that opens the dialog.
    dialogs.answers.push_back(QStringLiteral("/home/nutzer/Bilder"));
    named<QWidget>(recording, "Screenshots")->findChild<QPushButton*>()->click();
    EXPECT_EQ(settings().screenshotDirectory, "/home/nutzer/Bilder");
    EXPECT_EQ(dialogs.asked.back().kind, "folder");
    EXPECT_EQ(dialogs.asked.back().title, "Ordner für Screenshots");
    // An empty answer stands for a cancelled dialog, which must leave the chosen folder alone
    // instead of clearing it.
    dialogs.answers.push_back(std::nullopt);
    named<QWidget>(recording, "Screenshots")->findChild<QPushButton*>()->click();
    EXPECT_EQ(settings().screenshotDirectory, "/home/nutzer/Bilder");

    QPushButton* warc = named<QWidget>(recording, "WARC")->findChild<QPushButton*>();
    // Cancelling comes first, while no path is set, to show that a cancelled dialog does not store
    // the proposed name.
    dialogs.answers.push_back(std::nullopt);
    warc->click();
    EXPECT_EQ(settings().warcPath, "");
    dialogs.answers.push_back(QStringLiteral("/home/nutzer/Archiv/crawl.warc"));
    warc->click();
    EXPECT_TRUE(settings().warcPath.ends_with("crawl.warc"));
    EXPECT_EQ(dialogs.asked.back().kind, "save");
    EXPECT_EQ(dialogs.asked.back().title, "WARC-Archiv sichern unter");
    EXPECT_EQ(dialogs.asked.back().proposedName, "crawl.warc");
    (void)v;
}

TEST_F(Sheet, EachToggleOfTheLinkGraphSwitchWritesAndPersists) {
    CrawlSettingsView& v = open();
    QCheckBox* links = withText<QCheckBox>(tab("Rendering und Aufzeichnung"), "Einzelne Links speichern, nicht nur zählen");
    // The switch is on by default, so the first click turns it off and the second on again.
    for (bool expected : {false, true}) {
        // With the preferences emptied before each click, the value read below can only have been
        // written by that click.
        testing::clearPreferences();
        links->click();
        EXPECT_EQ(settings().linkGraphEnabled, expected);
        const auto stored = testing::preferences().value("org.pelmora.CrawlSettings.v1").toByteArray().toStdString();
        EXPECT_EQ(CrawlSettings::decoded(stored).linkGraphEnabled, expected);
    }
    (void)v;
}

}  // namespace
}  // namespace pelmora
