// Tab "Eigene Regeln": the user's regex searches over response bodies, CSS-selector extractions
// and JavaScript snippets. Each search pattern is checked at every change: first whether it
// compiles (red), then whether it risks catastrophic backtracking (orange); the check only
// reports, the rule stays stored. No control edits `maxMatches`.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include <TesselParse/CustomSearch.h>

#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>

namespace pelmora {

namespace {

using Mode = CrawlSettings::ExtractionRule::Mode;

// Text for a pattern that compiles but is judged catastrophic; searchPatternMessage pairs it with
// the orange tone.
const QString catastrophicMessage = QStringLiteral(
    "Dieses Muster gilt als katastrophal rückverfolgend und läuft deshalb nicht. Verschachtelte unbegrenzte "
    "Quantifizierer (etwa (a+)+) sind der häufigste Grund.");

// Creates the layout directly on the row, which then owns it, with the margins and spacing shared
// by the rows of this tab. The alignment applies to the layout as a whole, so snippetRow also
// passes it for its name field and its button.
QHBoxLayout* rowLayout(QWidget* row, Qt::Alignment align = Qt::AlignVCenter) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->setAlignment(align);
    return line;
}

// The compiler deduces Rule from the member pointer, so one function serves the search, extraction
// and snippet lists. A list and an id of different kinds would still compile, so callers have to
// pass the two that belong together.
template <class Rule>
QToolButton* removeButton(CrawlSettingsEditor& editor, std::vector<Rule> CrawlSettings::*list, const std::string& id,
                          QWidget* row) {
    QToolButton* remove = symbolButton("minus.circle", QStringLiteral("Entfernen"));
    // List pointer and id are copied, since the click comes long after this function has returned.
    // The row is the context object, so the connection does not outlive it.
    QObject::connect(remove, &QToolButton::clicked, row, [&editor, list, id] { editor.removeRule(list, id); });
    return remove;
}

// ---- Search blocks ---------------------------------------------------------------------------

QWidget* searchBlock(CrawlSettingsEditor& editor, const std::string& id) {
    // A block has two parts stacked in a column: the line with the controls and, below it, the
    // message about the pattern. The message is kept current by a refresh callback, not by a
    // signal of the pattern field.
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* first = new QWidget(block);
    QHBoxLayout* line = rowLayout(first);
    QLineEdit* name = editor.textField(editor.searchBinding(id, &CrawlSettings::SearchRule::name), QStringLiteral("Name"));
    name->setFixedWidth(140);
    line->addWidget(name);
    QLineEdit* pattern =
        editor.textField(editor.searchBinding(id, &CrawlSettings::SearchRule::pattern), QStringLiteral("Muster, etwa AB-[0-9]{4}"));
    // Every search block uses this name, and the one of the message, so a lookup by name has to
    // start from a single block.
    pattern->setObjectName(QStringLiteral("pattern"));
    pattern->setFont(monospacedBodyFont());
    line->addWidget(pattern, 1);
    // Checked means: respect case, the opposite of `caseInsensitive`; a missing rule reads checked.
    const auto insensitive = editor.searchBinding(id, &CrawlSettings::SearchRule::caseInsensitive);
    // A binding made of two lambdas turns the value round in both directions. With caseInsensitive
    // = true the box reads unchecked; ticking it calls the setter with true, which stores false.
    // Reversing just one direction would make the box jump back after a click. The inner binding
    // is captured by value because the checkbox outlives this function.
    QCheckBox* matchCase = editor.toggle(QStringLiteral("Aa"), Binding<bool>{[insensitive] { return !insensitive.get(); },
                                                                           [insensitive](bool on) { insensitive.set(!on); }});
    matchCase->setToolTip(QStringLiteral("Gross-/Kleinschreibung beachten"));
    line->addWidget(matchCase);
    line->addWidget(removeButton(editor, &CrawlSettings::searchRules, id, block));
    column->addWidget(first);

    QLabel* message = captionLabel(QString(), block);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
    // A second binding to the same pattern the text field edits. The check thus reads the stored
    // text and also notices changes that did not come from typing.
    const auto stored = editor.searchBinding(id, &CrawlSettings::SearchRule::pattern);
    // Remembers the pattern checked last between refreshes. It lives on the heap because the
    // callback outlives this function, and copies of the callback share it. The optional starts
    // empty, which differs even from an empty pattern, so the first refresh always runs the check.
    auto checked = std::make_shared<std::optional<std::string>>();
    editor.onRefresh(message, [message, stored, checked] {
        // Only a changed pattern is checked again.
        const std::string pattern = stored.get();
        // Refreshes caused by other settings end here, without compiling the pattern again.
        if (*checked == pattern) return;
        *checked = pattern;
        const auto check = searchPatternMessage(pattern);
        // A pattern that has become valid clears the old text, and the label is hidden below so
        // that it takes up no space. The tone is set just when there is a message to colour.
        message->setText(check ? check->first : QString());
        if (check) setTextTone(message, check->second);
        message->setHidden(!check);
    });
    return block;
}

// ---- Extraction rows -------------------------------------------------------------------------

QWidget* extractionRow(CrawlSettingsEditor& editor, const std::string& id) {
    // One line per rule: name, selector, mode, attribute and the remove button. The selector has
    // stretch 1 and grows; the other fields have fixed widths.
    auto* row = new QWidget;
    QHBoxLayout* line = rowLayout(row);
    QLineEdit* name =
        editor.textField(editor.extractionBinding(id, &CrawlSettings::ExtractionRule::name), QStringLiteral("Name"));
    name->setFixedWidth(120);
    line->addWidget(name);
    QLineEdit* selector = editor.textField(editor.extractionBinding(id, &CrawlSettings::ExtractionRule::selector),
                                           QStringLiteral(".preis"));
    selector->setFont(monospacedBodyFont());
    line->addWidget(selector, 1);

    auto* mode = new QComboBox(row);
    mode->setObjectName(QStringLiteral("mode"));
    mode->setFixedWidth(110);
    const std::pair<const char*, Mode> modes[] = {
        {"Text", Mode::innerText}, {"Attribut", Mode::attribute}, {"HTML", Mode::outerHTML}, {"Nur zählen", Mode::matchCount}};
    // The enum value travels as item data, and both directions go through it, not through the
    // position. The entries can be reordered without changing what a stored mode means.
    for (const auto& [label, value] : modes) mode->addItem(QString::fromUtf8(label), static_cast<int>(value));
    const auto modeBinding = editor.extractionBinding(id, &CrawlSettings::ExtractionRule::mode);
    // Reacts to a choice by the user alone. The refresh below sets the index in code, which does
    // not emit activated and so does not write the mode again.
    QObject::connect(mode, &QComboBox::activated, mode, [mode, modeBinding](int index) {
        modeBinding.set(static_cast<Mode>(mode->itemData(index).toInt()));
    });
    line->addWidget(mode);

    // Hidden in the other modes; the stored attribute text survives a mode change.
    QLineEdit* attribute = editor.textField(editor.extractionBinding(id, &CrawlSettings::ExtractionRule::attribute),
                                            QStringLiteral("href"));
    attribute->setObjectName(QStringLiteral("attribute"));
    attribute->setFixedWidth(90);
    line->addWidget(attribute);
    line->addWidget(removeButton(editor, &CrawlSettings::extractionRules, id, row));
    // One callback handles the mode box and the attribute field, since both follow the same stored
    // mode. Picking "Attribut" stores Mode::attribute, and the refresh then shows the field; any
    // other mode hides it.
    editor.onRefresh(mode, [mode, attribute, modeBinding] {
        const Mode current = modeBinding.get();
        {
            // Limited to the inner scope, so the box's signals are blocked just while the index is
            // set.
            const QSignalBlocker blocker(mode);
            mode->setCurrentIndex(mode->findData(static_cast<int>(current)));
        }
        attribute->setHidden(current != Mode::attribute);
    });
    return row;
}

// ---- Snippet rows ----------------------------------------------------------------------------

QWidget* snippetRow(CrawlSettingsEditor& editor, const std::string& id) {
    // The source editor is taller than the other controls, so name and button are aligned to the
    // top and stay beside its first line.
    auto* row = new QWidget;
    QHBoxLayout* line = rowLayout(row, Qt::AlignTop);
    QLineEdit* name = editor.textField(editor.snippetBinding(id, &CrawlSettings::SnippetRule::name), QStringLiteral("Name"));
    name->setFixedWidth(120);
    line->addWidget(name, 0, Qt::AlignTop);
    SettingsLinesEdit* source = editor.textEditor(editor.snippetBinding(id, &CrawlSettings::SnippetRule::source), 54);
    source->setObjectName(QStringLiteral("source"));
    // Tab moves on to the next control instead of inserting a tab character, so the keyboard does
    // not get stuck in the editor.
    source->setTabChangesFocus(true);
    line->addWidget(source, 1);
    line->addWidget(removeButton(editor, &CrawlSettings::snippetRules, id, row), 0, Qt::AlignTop);
    return row;
}

// Counterpart to removeButton: Rule is deduced from the member pointer, which also decides what
// kind of rule is created.
template <class Rule>
QPushButton* appendButton(CrawlSettingsEditor& editor, const QString& title, std::vector<Rule> CrawlSettings::*list) {
    QPushButton* add = addButton(title);
    // The new rule goes to the end of the list. The outer lambda copies the member pointer because
    // it runs at a later click; the inner one refers to that copy and is meant to run within
    // write.
    QObject::connect(add, &QPushButton::clicked, add, [&editor, list] {
        // The starting values of the rule's kind, with a fresh id.
        editor.write([&](CrawlSettings& s) { (s.*list).push_back(Rule{}); });
    });
    return add;
}

}  // namespace

// Returns the text and its tone, or nothing when there is no objection. "AB-[" has an unclosed
// bracket and is reported in red; "(a+)+" compiles but nests unbounded quantifiers, the case the
// orange message describes; "AB-[0-9]{4}" gives no message. It stands outside the anonymous
// namespace and can be called without the tab.
std::optional<std::pair<QString, Tone>> searchPatternMessage(std::string_view pattern) {
    // An invalid pattern is reported as invalid even if it also looks catastrophic.
    if (auto invalid = invalidPatternMessage(pattern)) return std::make_pair(std::move(*invalid), Tone::red);
    // Reached just for patterns that compile, so a result is either red or orange, never both.
    if (tessel::parse::CatastrophicPatternDetector::looksCatastrophic(pattern)) {
        return std::make_pair(catastrophicMessage, Tone::orange);
    }
    return std::nullopt;
}

// The three sections share one pattern: caption, the rows the editor builds through the given
// function, and a button that appends to the same list. Rows and button must name the same member
// of CrawlSettings, or the button would add to a list shown elsewhere.
QWidget* buildCustomRulesTab(CrawlSettingsEditor& editor) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);

    // ---- Suchen im Text ----
    addSection(form, QStringLiteral("Suchen im Text (Regex über den Body)"));
    form->addRow(captionLabel(QStringLiteral(
        "Läuft auf jeder Antwort mit Inhalt — auch auf JSON, XML oder robots.txt, nicht nur auf HTML. Treffer stehen "
        "danach je Zeile im Inspector unter „Benannte Regeln“.")));
    QWidget* searches = editor.ruleRows(&CrawlSettings::searchRules,
                                        [&editor](const std::string& id) { return searchBlock(editor, id); });
    searches->setObjectName(QStringLiteral("Suchen"));
    form->addRow(searches);
    form->addRow(appendButton(editor, QStringLiteral("Suche hinzufügen"), &CrawlSettings::searchRules));

    // ---- Felder aus dem HTML ----
    addSection(form, QStringLiteral("Felder aus dem HTML holen (CSS-Selektoren)"));
    form->addRow(captionLabel(QStringLiteral(
        "Kostet spürbar: Für Selektoren muss jede HTML-Seite zusätzlich als DOM aufgebaut werden, was der schnelle Weg "
        "sonst vermeidet. Ohne Regeln hier passiert das nicht. XPath gibt es bewusst nicht — lexbor bietet es nicht.")));
    QWidget* extractions = editor.ruleRows(&CrawlSettings::extractionRules,
                                           [&editor](const std::string& id) { return extractionRow(editor, id); });
    extractions->setObjectName(QStringLiteral("Selektoren"));
    form->addRow(extractions);
    form->addRow(appendButton(editor, QStringLiteral("Selektor hinzufügen"), &CrawlSettings::extractionRules));

    // ---- JavaScript-Schnipsel ----
    addSection(form, QStringLiteral("JavaScript-Schnipsel"));
    form->addRow(captionLabel(QStringLiteral(
        "Laufen im Browser, nachdem die Seite gerendert wurde — und deshalb nur, wenn oben ein Rendering-Modus "
        "eingeschaltet ist. Der Wert des Ausdrucks wird zum Ergebnis; für mehrere Anweisungen ein (function () { … })().")));
    QWidget* warning = warningLabel(QStringLiteral("Rendering ist aus — diese Schnipsel laufen nicht."));
    warning->setObjectName(QStringLiteral("snippetWarning"));
    form->addRow(warning);
    // Needs both a snippet and switched-off rendering. An empty list hides the warning whatever
    // the mode; one snippet with the mode off shows it; turning rendering on hides it again.
    editor.onRefresh(warning, [&editor, warning] {
        const CrawlSettings& s = editor.settings();
        // Empty snippets count too.
        warning->setHidden(s.snippetRules.empty() || s.renderingMode != CrawlSettings::RenderingModeSetting::off);
    });
    QWidget* snippets = editor.ruleRows(&CrawlSettings::snippetRules,
                                        [&editor](const std::string& id) { return snippetRow(editor, id); });
    snippets->setObjectName(QStringLiteral("Schnipsel"));
    form->addRow(snippets);
    form->addRow(appendButton(editor, QStringLiteral("Schnipsel hinzufügen"), &CrawlSettings::snippetRules));
    return page;
}

}  // namespace pelmora
