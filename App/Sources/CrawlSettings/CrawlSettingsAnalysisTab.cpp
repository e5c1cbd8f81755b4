// Tab "Auswertung": report segments, the spell-check language, the accessibility checks and the
// structured-data check. The language entries come from the installed Hunspell dictionaries,
// asked anew whenever the tab is shown; the rendering warning follows the rendering mode set in
// the tab "Rendering und Aufzeichnung".
#include <QComboBox>
#include <QEvent>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <TesselSpell/SpellChecker.h>

#include <Common/DisplayFormat.h>
#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>

namespace pelmora {

namespace {

using tessel::spell::SpellChecker;

// Builds the row for one segment rule. The rule is addressed by its id, not by its position, so
// the bindings still mean the same rule after others were added or removed before it.
QWidget* segmentRow(CrawlSettingsEditor& editor, const std::string& id) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QLineEdit* name = editor.textField(editor.segmentBinding(id, &CrawlSettings::SegmentRule::name), QStringLiteral("Name"));
    name->setFixedWidth(160);
    line->addWidget(name);
    // The prefix field has stretch 1 and takes the width that the fixed name field and the button
    // leave over.
    line->addWidget(
        editor.textField(editor.segmentBinding(id, &CrawlSettings::SegmentRule::pathPrefix), QStringLiteral("/shop/")), 1);
    QToolButton* remove = symbolButton("minus.circle", QStringLiteral("Entfernen"));
    // id is copied into the lambda because the parameter is a reference that may be gone by the
    // time of a click. With the row as context object, the connection ends when the row is
    // destroyed.
    QObject::connect(remove, &QToolButton::clicked, row,
                     [&editor, id] { editor.removeRule(&CrawlSettings::segments, id); });
    line->addWidget(remove);
    return row;
}

// The picker's entries: "Nicht prüfen", then the installed languages in identifier order. A
// stored language that is no entry but resolves to a dictionary ("de" → de_DE) gets an entry
// of its own, so the default never leaves the picker empty.
struct LanguageEntry {
    // The value written to spellCheckLanguage and kept as item data in the picker; the empty
    // string stands for no checking.
    std::string identifier;
    QString label;
    // Compares identifier and label. The picker uses it to compare whole lists, so a changed label
    // alone also leads to a rebuild.
    friend bool operator==(const LanguageEntry&, const LanguageEntry&) = default;
};

// The interface is German, so a language is named in German ("Deutsch"), also under LANG=C or
// en_US.
QString languageName(const std::string& identifier) {
    return qs(SpellChecker::displayName(identifier, displayLocale().name().toStdString()));
}

// Builds the list from scratch at each call and does not touch the picker. The result depends on
// the stored language as well as on the installed ones, so a change of either calls for a new
// list.
std::vector<LanguageEntry> languageEntries(const std::string& stored) {
    // The entry with the empty identifier is first and stays there: the insertion below starts its
    // search one element later. It also makes an empty stored language count as listed, so no
    // dictionary is looked up for it.
    std::vector<LanguageEntry> entries{{"", QStringLiteral("Nicht prüfen")}};
    const auto installed = SpellChecker::installedLanguages();
    for (const std::string& id : installed) entries.push_back({id, languageName(id)});
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const LanguageEntry& e) { return e.identifier == stored; });
    // The checker is created just for a stored language that is not listed. If it resolves to no
    // dictionary, no entry is added, and the picker later shows no selection.
    if (!listed && SpellChecker().resolveLanguage(stored)) {
        // In identifier order among the installed ones.
        const auto at = std::find_if(entries.begin() + 1, entries.end(),
                                     [&](const LanguageEntry& e) { return e.identifier > stored; });
        // Goes before the first identifier that sorts after it. With de_DE and en_US installed and
        // "de" stored, "de_DE" > "de" holds at once, giving "", de, de_DE, en_US. If nothing sorts
        // after it, the entry lands at the end. This counts on the installed languages arriving
        // sorted.
        entries.insert(at, {stored, languageName(stored)});
    }
    return entries;
}

// Re-reads the installed languages each time it is shown.
class LanguagePicker final : public QComboBox {
public:
    // The picker starts empty; the first refresh fills it. The editor is held by reference and has
    // to outlive the picker.
    explicit LanguagePicker(CrawlSettingsEditor& editor) : editor_(editor) {
        setObjectName(QStringLiteral("Sprache"));
        // activated is emitted when the user picks an entry, not by setCurrentIndex. Refreshing
        // the picker therefore never writes a language back into the settings.
        connect(this, &QComboBox::activated, this, [this](int index) {
            const std::string chosen = itemData(index).toString().toStdString();
            // A pick may change the list as well. If "de" was stored and the user picks de_DE, the
            // next refresh sees a new stored value, finds it among the installed ones and drops
            // the extra entry for "de".
            editor_.write([&](CrawlSettings& s) { s.spellCheckLanguage = chosen; });
        });
    }

    // Rebuilt when the entries changed; selects the stored language (no entry when it matches
    // none: the value stays stored).
    void refresh(bool askAgain) {
        const std::string& stored = editor_.settings().spellCheckLanguage;
        // The installed languages are asked for on request, at the first call, or when the stored
        // language differs from the one the list was built for. Other refreshes skip the lookup
        // and just set the selection.
        if (askAgain || !shownFor_ || *shownFor_ != stored) {
            auto entries = languageEntries(stored);
            shownFor_ = stored;
            // An unchanged list leaves the items alone. shownFor_ was already updated above, so
            // the next refresh with the same language does not build the list again.
            if (entries != entries_) {
                entries_ = std::move(entries);
                // clear and addItem move the current index along the way; listeners should not see
                // these intermediate states.
                const QSignalBlocker blocker(this);
                clear();
                for (const LanguageEntry& e : entries_) addItem(e.label, qs(e.identifier));
            }
        }
        const QSignalBlocker blocker(this);
        // Runs even without a rebuild, as the stored language may have changed to another listed
        // one. findData returns -1 for an unknown identifier, and index -1 leaves the box without
        // a selection.
        setCurrentIndex(findData(qs(stored)));
    }

protected:
    // Passing true gets round the shortcut in refresh: a dictionary installed while the tab was
    // hidden changes the list although the stored language is the same. The list is brought up to
    // date before the base class handles the event.
    void showEvent(QShowEvent* event) override {
        refresh(true);
        QComboBox::showEvent(event);
    }

private:
    CrawlSettingsEditor& editor_;
    // What the items were last built from, in the same order; compared with a fresh list to decide
    // on a rebuild.
    std::vector<LanguageEntry> entries_;
    // The stored language the list was last built for. It is optional because the empty string is
    // a real value here, no checking, and must not be mistaken for "not built yet".
    std::optional<std::string> shownFor_;
};

}  // namespace

QWidget* buildAnalysisTab(CrawlSettingsEditor& editor) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);

    // ---- Segmente ----
    addSection(form, QStringLiteral("Segmente"));
    form->addRow(captionLabel(QStringLiteral(
        "Nur für die Auswertung, nicht für den Crawl: „Im Shop 3 % Fehler, im Magazin 0,2 %“ sagt, wo man anfängt — eine "
        "Gesamtzahl sagt das nicht. Die erste passende Regel gewinnt; wer /shop/sale/ gesondert sehen will, stellt es "
        "nach vorn. Was keine Regel trifft, landet im „Rest“.")));
    // The editor receives the list and a function that builds the row for a given id; this tab
    // places the container and does not create rows itself.
    QWidget* segments =
        editor.ruleRows(&CrawlSettings::segments, [&editor](const std::string& id) { return segmentRow(editor, id); });
    segments->setObjectName(QStringLiteral("Segmente"));
    form->addRow(segments);
    QPushButton* add = addButton(QStringLiteral("Segment hinzufügen"));
    // The new rule has a fresh id and empty name and prefix. It goes to the end of the list, so
    // with the first matching rule winning, the existing segments keep their precedence.
    QObject::connect(add, &QPushButton::clicked, add, [&editor] {
        editor.write([](CrawlSettings& s) { s.segments.push_back(CrawlSettings::SegmentRule{newRuleID(), "", ""}); });
    });
    form->addRow(add);

    // ---- Rechtschreibung ----
    addSection(form, QStringLiteral("Rechtschreibung"));
    auto* picker = new LanguagePicker(editor);
    form->addRow(QStringLiteral("Sprache"), picker);
    // Ordinary refreshes pass false, so a change to some other setting does not ask for the
    // installed dictionaries again; showEvent does that.
    editor.onRefresh(picker, [picker] { picker->refresh(false); });
    QWidget* info = symbolLabel("info.circle",
                                QStringLiteral("Die Prüfung läuft über den Rechtschreibdienst des Systems und damit über den "
                                               "Hauptthread — bei grossen Crawls wird sie zum Engpass. Geprüft werden die "
                                               "ersten 20.000 Zeichen je Seite."),
                                Tone::secondary);
    info->setObjectName(QStringLiteral("spellInfo"));
    form->addRow(info);
    // Depends on the stored value, not on the picker's selection: the note also shows for a stored
    // language that has no entry in the picker.
    editor.onRefresh(info, [&editor, info] { info->setHidden(editor.settings().spellCheckLanguage.empty()); });

    // ---- Accessibility ----
    addSection(form, QStringLiteral("Accessibility"));
    form->addRow(editor.toggle(QStringLiteral("Barrieren im Markup suchen"), editor.binding(&CrawlSettings::checksAccessibility)));
    form->addRow(captionLabel(QStringLiteral(
        "Sechs Prüfungen, die sich am Markup entscheiden: fehlende Sprachangabe, fehlende oder mehrfache h1, Links ohne "
        "Namen, Felder ohne Beschriftungsmöglichkeit, positiver tabindex. Kein WCAG-Test — Farbkontrast und "
        "Fokusreihenfolge lassen sich statisch nicht beantworten. Ein sauberes Ergebnis heisst „diese sechs Fehler "
        "nicht“, nicht „barrierefrei“.")));
    form->addRow(editor.toggle(QStringLiteral("axe-core auf gerenderten Seiten ausführen"),
                               editor.binding(&CrawlSettings::checksAccessibilityAxe)));
    form->addRow(captionLabel(QStringLiteral(
        "Die 80+-Regel-Stufe (axe-core, die verbreitete Prüf-Engine für Barrierefreiheit) auf dem gerenderten DOM-Baum: "
        "ARIA, Landmarks, Formulare, Tabellen, Kontrast. Braucht einen eingeschalteten Rendering-Modus und kostet einen "
        "JavaScript-Lauf je gerenderter Seite.")));
    form->addRow(editor.toggle(QStringLiteral("Bildgrössen der gerenderten Seite messen"),
                               editor.binding(&CrawlSettings::checksImageSizes)));
    form->addRow(captionLabel(QStringLiteral(
        "Vergleicht die tatsächliche Pixelgrösse jedes Bildes mit der Grösse, in der es angezeigt wird — ein Bild, das "
        "deutlich kleiner angezeigt als geladen wird, verschwendet Bandbreite, eines, das grösser angezeigt wird, ist "
        "unscharf. Braucht einen eingeschalteten Rendering-Modus; lazy geladene Bilder unterhalb des Falzes werden "
        "nicht erfasst.")));
    QWidget* warning =
        warningLabel(QStringLiteral("Rendering ist aus — axe-core und die Bildgrössen-Messung laufen nicht."));
    warning->setObjectName(QStringLiteral("renderingWarning"));
    form->addRow(warning);
    // Visible when at least one of the two checks that need rendering is on and the rendering mode
    // is off. Example: axe off, image sizes on, mode off shows it; switching rendering on or the
    // image check off hides it. A new check that needs rendering has to be added to this
    // condition.
    editor.onRefresh(warning, [&editor, warning] {
        const CrawlSettings& s = editor.settings();
        // The markup checks need no rendering and never raise it.
        warning->setHidden(!((s.checksAccessibilityAxe || s.checksImageSizes) &&
                             s.renderingMode == CrawlSettings::RenderingModeSetting::off));
    });

    // ---- Structured Data ----
    addSection(form, QStringLiteral("Structured Data"));
    form->addRow(editor.toggle(QStringLiteral("JSON-LD-Auszeichnungen prüfen"),
                               editor.binding(&CrawlSettings::validatesStructuredData)));
    form->addRow(captionLabel(QStringLiteral(
        "Findet, was eine Auszeichnung wirkungslos macht: kaputtes JSON, fehlender Kontext oder Typ, fehlende oder leere "
        "Pflichtangaben. Kein vollständiger schema.org-Validator — geprüft wird, was Google für Rich Results verlangt. "
        "Braucht denselben DOM wie die Selektoren unten; sind welche gesetzt, kostet die Prüfung nichts zusätzlich.")));
    return page;
}

}  // namespace pelmora
