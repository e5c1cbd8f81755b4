// Tab "Rendering und Aufzeichnung": when pages are rendered, where screenshots and the WARC
// archive go, and whether the link graph keeps every link. Hidden rows keep their values; the
// steppers show stored values outside their ranges as stored; the path fields are free text,
// not trimmed, and the dialogs only choose paths (no file is created or checked here).
#include <QComboBox>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include <Common/FileDialogs.h>

namespace pelmora {

namespace {

using RenderingMode = CrawlSettings::RenderingModeSetting;

// Each entry carries its enum value as item data, and both directions go through that data. The
// entries can therefore be reordered or relabelled without changing what is stored.
QComboBox* modePicker(CrawlSettingsEditor& editor) {
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("Modus"));
    const std::pair<const char*, RenderingMode> modes[] = {
        {"Aus", RenderingMode::off}, {"Immer", RenderingMode::always}, {"Nur bei dünnen Seiten", RenderingMode::whenSparse}};
    for (const auto& [label, value] : modes) picker->addItem(QString::fromUtf8(label), static_cast<int>(value));
    const auto mode = editor.binding(&CrawlSettings::renderingMode);
    // Qt emits activated only when the user picks an entry, not when the index is set from code,
    // so a refresh cannot write the setting back. The binding is captured by value because the
    // lambda outlives this function.
    QObject::connect(picker, &QComboBox::activated, picker,
                     [picker, mode](int index) { mode.set(static_cast<RenderingMode>(picker->itemData(index).toInt())); });
    editor.onRefresh(picker, [picker, mode] {
        const QSignalBlocker blocker(picker);
        // findData() gives -1 for a value that has no entry, and the picker then shows no
        // selection instead of a wrong one.
        picker->setCurrentIndex(picker->findData(static_cast<int>(mode.get())));
    });
    return picker;
}

// The row offers two ways into the same settings field: typing goes through the text field's
// binding, the button through editor.write(). The member pointer lets the screenshot folder and
// the archive path share this code.
QWidget* pathRow(CrawlSettingsEditor& editor, std::string CrawlSettings::*field, const QString& placeholder,
                 const std::function<std::optional<QString>()>& choose, const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(editor.textField(editor.binding(field), placeholder), 1);
    auto* button = new QPushButton(QStringLiteral("Wählen…"));
    // Inside a dialog, a push button is otherwise auto-default, and Return in a text field could
    // open the file dialog.
    button->setAutoDefault(false);
    // The editor is held by reference and must outlive the button. `choose` is copied, because the
    // caller's function object is a temporary that is gone by the time of the click.
    QObject::connect(button, &QPushButton::clicked, button, [&editor, field, choose] {
        const auto chosen = choose();
        // A cancelled dialog or an empty choice leaves the stored path alone. Clearing the path is
        // done in the text field.
        if (!chosen || chosen->isEmpty()) return;
        const std::string path = chosen->toStdString();
        editor.write([&](CrawlSettings& s) { s.*field = path; });
    });
    line->addWidget(button);
    return row;
}

}  // namespace

// The handlers set up here keep references to the editor and the dialogs, so both must live as
// long as the page. formPage() supplies `form`, which is null until then, so it has to run before
// the first section is added.
QWidget* buildRecordingTab(CrawlSettingsEditor& editor, FileDialogs& dialogs) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);

    // ---- JavaScript-Rendering ----
    addSection(form, QStringLiteral("JavaScript-Rendering"));
    form->addRow(QStringLiteral("Modus"), modePicker(editor));
    // One container for both steppers and their caption, so that a single setHidden() switches the
    // whole group. It starts without a parent and gets one when addRow() puts it into the form.
    auto* sparse = new QWidget;
    sparse->setObjectName(QStringLiteral("Schwellwerte"));
    auto* sparseColumn = new QVBoxLayout(sparse);
    sparseColumn->setContentsMargins(0, 0, 0, 0);
    // Runs from 0 to 200 in steps of 1, while the word limit below goes to 2000 in steps of 10.
    SettingsStepper* links = editor.stepper(QStringLiteral("Weniger Links als"),
                                            editor.binding(&CrawlSettings::renderingSparseMaxLinks), 0, 200, 1);
    links->setObjectName(QStringLiteral("Weniger Links als"));
    sparseColumn->addWidget(links);
    SettingsStepper* words = editor.stepper(QStringLiteral("und weniger Wörter als"),
                                            editor.binding(&CrawlSettings::renderingSparseMaxWords), 0, 2000, 10);
    words->setObjectName(QStringLiteral("und weniger Wörter als"));
    sparseColumn->addWidget(words);
    sparseColumn->addWidget(captionLabel(QStringLiteral(
        "Beide Bedingungen müssen zutreffen — eine wortarme, aber gut verlinkte Bildergalerie ist kein Fall fürs Rendern. "
        "Die Schwellwerte sind ungemessene Platzhalter (siehe RenderingSparseThreshold.standard).")));
    form->addRow(sparse);
    QWidget* cost = symbolLabel("info.circle",
                                QStringLiteral("Rendering kostet je Seite einen Chromium-Slot statt eines HTTP-Requests. Bei "
                                               "grossen Läufen dauert der Crawl deutlich länger."),
                                Tone::secondary);
    cost->setObjectName(QStringLiteral("renderingCost"));
    form->addRow(cost);
    // One callback sets both rows from the mode: "off" hides both, "always" shows only the cost
    // note, and "whenSparse" shows the cost note and the thresholds. A new mode would show the
    // cost note and hide the thresholds unless it is handled here.
    editor.onRefresh(sparse, [&editor, sparse, cost] {
        const RenderingMode mode = editor.settings().renderingMode;
        sparse->setHidden(mode != RenderingMode::whenSparse);
        cost->setHidden(mode == RenderingMode::off);
    });

    // ---- Screenshots ----
    addSection(form, QStringLiteral("Screenshots"));
    // The dialog is opened by the lambda at each click, not while the tab is built; pathRow() only
    // stores it.
    form->addRow(pathRow(editor, &CrawlSettings::screenshotDirectory, QStringLiteral("Kein Ordner — keine Screenshots"),
                         [&dialogs] { return dialogs.chooseFolder(QStringLiteral("Ordner für Screenshots")); },
                         QStringLiteral("Screenshots")));
    form->addRow(captionLabel(QStringLiteral(
        "Ein PNG je gerenderter Seite, 1280 Punkte breit, Höhe nach Dokument (bis 8000). Braucht einen eingeschalteten "
        "Rendering-Modus — ohne gerenderte Seite gibt es kein Bild. Der Dateiname wird aus der URL abgeleitet und "
        "deshalb nicht mitgespeichert.")));
    QWidget* warning = warningLabel(QStringLiteral("Rendering ist aus — es entstehen keine Screenshots."));
    warning->setObjectName(QStringLiteral("screenshotWarning"));
    form->addRow(warning);
    // Shown only if a folder is set while rendering is off. With no folder there is nothing to
    // warn about, and with "always" or "whenSparse" pages can be rendered. It depends on two
    // settings, so it is worked out again at each refresh and not tied to one of the fields.
    editor.onRefresh(warning, [&editor, warning] {
        const CrawlSettings& s = editor.settings();
        // Any text counts, blanks included.
        warning->setHidden(s.screenshotDirectory.empty() || s.renderingMode != RenderingMode::off);
    });

    // ---- Archiv (WARC) ----
    addSection(form, QStringLiteral("Archiv (WARC)"));
    // Same row as for the screenshots but with a save dialog, since the target is a single file;
    // "crawl.warc" is just the suggested name.
    form->addRow(pathRow(editor, &CrawlSettings::warcPath, QStringLiteral("Kein Pfad — kein Archiv"),
                         [&dialogs] {
                             return dialogs.saveFile(QStringLiteral("WARC-Archiv sichern unter"), QStringLiteral("crawl.warc"),
                                                     {QStringLiteral("WARC (*.warc)")});
                         },
                         QStringLiteral("WARC")));
    form->addRow(captionLabel(QStringLiteral(
        "Jede Antwort mit Statuszeile, Headern und Body, so wie sie kam — lesbar von warcio, ReplayWeb.page und dem "
        "Wayback-Stack. Für eine Auseinandersetzung nach einem Go-Live der Unterschied zwischen Behauptung und Beleg. Die "
        "Datei wird so gross wie alles Abgerufene zusammen, und alle Worker schreiben durch eine Datei — bei grossen "
        "Crawls ist das der Engpass.")));

    // ---- Kantenliste ----
    addSection(form, QStringLiteral("Kantenliste"));
    // Bound directly to its setting: no other row on this tab is shown or hidden by it.
    form->addRow(editor.toggle(QStringLiteral("Einzelne Links speichern, nicht nur zählen"),
                               editor.binding(&CrawlSettings::linkGraphEnabled)));
    form->addRow(captionLabel(QStringLiteral(
        "Nötig für Reports, die tatsächliche Kanten brauchen („Inlinks auf Fehlerseiten“, „Bilder ohne Alt-Text“). "
        "Kostet rund 14 Byte je Kante — bei 50 Mio. Kanten 700 MB, deshalb nicht voreingestellt.")));
    return page;
}

}  // namespace pelmora
