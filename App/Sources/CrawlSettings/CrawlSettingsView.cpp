/*
 * Builds the crawl settings sheet and keeps it in step with the stores behind it. Controls call
 * the host, the stores or the editor; the stores' change signals then lead back to
 * refreshProfileBar and refreshStatus, which re-read everything they show. The buttons therefore
 * never update labels themselves. The constructor sets the order: editor first, then the widgets,
 * then the connections, and last one refresh of each kind for the initial state. The save prompt
 * is a child dialog whose result arrives by signal.
 */
#include <CrawlSettings/CrawlSettingsView.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <Common/SymbolIcon.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

namespace {

QFrame* separatorLine(QFrame::Shape shape = QFrame::HLine) {
    // Has no parent yet; the layout it is added to gives it one.
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Spaces and tabs at both ends; line breaks stay.
QString trimmedName(const QString& text) {
    // Example: a tab, a space, "Shop A" and a space make 9 characters; begin stops at 2 and end at
    // 8, so mid(2, 6) returns "Shop A". For text of blanks only, begin reaches end, the second
    // loop does not run and the result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

CrawlSettingsView::CrawlSettingsView(CrawlSettingsHost& model, FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent), model_(model), dialogs_(dialogs) {
    // Has to exist before buildTabs, which dereferences it for every tab.
    editor_ = new CrawlSettingsEditor(model_, this);
    setWindowTitle(QStringLiteral("Crawl-Einstellungen"));
    // Blocks input only to the window the sheet belongs to, so other windows stay usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(separatorLine());
    column->addWidget(buildProfileBar());
    column->addWidget(separatorLine());
    column->addWidget(buildTabs(), 1);
    column->addWidget(separatorLine());
    column->addWidget(buildFooter());
    // Comes before the connections and refreshes below, and before any show: showEvent uses the
    // prompt and its name field without checking them.
    buildSavePrompt();

    // ---- connections: the profile bar and the status line follow all three stores ----
    auto& profiles = model_.profileStore();
    auto& settings = model_.crawlSettingsStore();
    // The view is the receiver throughout, so these connections end with it although the stores
    // live on.
    connect(&profiles, &CrawlProfileStore::profilesChanged, this, &CrawlSettingsView::refreshProfileBar);
    connect(&profiles, &CrawlProfileStore::activeIDChanged, this, &CrawlSettingsView::refreshProfileBar);
    connect(&settings, &CrawlSettingsStore::settingsChanged, this, &CrawlSettingsView::refreshProfileBar);
    // A profile is saved together with the rule settings, so a change to those can also decide
    // whether the profile counts as modified.
    connect(&model_.problemRuleStore(), &ProblemRuleStore::settingsChanged, this,
            &CrawlSettingsView::refreshProfileBar);
    connect(&profiles, &CrawlProfileStore::lastMessageChanged, this, &CrawlSettingsView::refreshStatus);
    connect(&settings, &CrawlSettingsStore::lastMessageChanged, this, &CrawlSettingsView::refreshStatus);
    // The stores signal changes only, so the present state has to be fetched once. This also fills
    // the picker and the menu, which are still empty here, and hides the modified marker if it
    // does not apply.
    refreshProfileBar();
    refreshStatus();
}

CrawlSettingsView::~CrawlSettingsView() {
    // The bound widgets go first, while the editor they read through still exists: a widget
    // losing the focus on its way out re-reads its binding.
    delete tabs_;
    // A deleted QObject leaves its parent's list of children, so the holder does not delete the
    // tab widget a second time.
    tabs_ = nullptr;
}

void CrawlSettingsView::showEvent(QShowEvent* event) {
    // A presentation (not the desktop re-showing a minimised window) starts fresh.
    if (!event->spontaneous()) {
        // Index 0 is "Umfang", the first tab that buildTabs adds.
        tabs_->setCurrentIndex(0);
        prompt_->hide();
        // Hiding a dialog emits neither accepted nor rejected, so the clearing tied to those
        // signals does not happen and the field is emptied here.
        promptName_->clear();
        editor_->beginPresentation();
    }
    QDialog::showEvent(event);
}

// ---- Header ----------------------------------------------------------------------------------

QWidget* CrawlSettingsView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto* title = plainLabel(QStringLiteral("Crawl-Einstellungen"), header);
    QFont font = QApplication::font();
    // pointSizeF returns -1 for a font sized in pixels; scaling that would pass on a negative
    // size. A 9 point font becomes 13.5.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    column->addWidget(captionLabel(QStringLiteral("Gelten für den nächsten Lauf über „Crawlen“. Die Vorgaben entsprechen "
                                                  "dem bisherigen Verhalten — wer nichts ändert, crawlt wie zuvor."),
                                   header));
    return header;
}

// ---- Profile bar -----------------------------------------------------------------------------

QWidget* CrawlSettingsView::buildProfileBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);

    row->addWidget(plainLabel(QStringLiteral("Profil"), bar));
    picker_ = new QComboBox(bar);
    picker_->setObjectName(QStringLiteral("Profil"));
    picker_->setAccessibleName(QStringLiteral("Profil"));
    picker_->setMaximumWidth(280);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(picker_);
    // Only the user's choice applies a profile; refreshing the list never does.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString id = picker_->itemData(index).toString();
        // "Kein Profil" carries an empty string as its data, which becomes nullopt here. The
        // activated signal also fires when the user picks the entry already shown, so choosing the
        // active profile again calls applyProfile again.
        model_.applyProfile(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
    });

    modifiedMarker_ = plainLabel(QStringLiteral("geändert"), bar);
    modifiedMarker_->setFont(captionFont());
    setTextTone(modifiedMarker_, Tone::orange);
    modifiedMarker_->setToolTip(
        QStringLiteral("Der aktuelle Stand weicht vom Profil ab. Gespeichert wird nur über „Profil aktualisieren“."));
    row->addWidget(modifiedMarker_);

    updateProfileButton_ = new QPushButton(QStringLiteral("Profil aktualisieren"), bar);
    updateProfileButton_->setAutoDefault(false);
    connect(updateProfileButton_, &QPushButton::clicked, this, [this] { model_.updateActiveProfile(); });
    row->addWidget(updateProfileButton_);

    row->addStretch(1);

    auto* saveAs = new QPushButton(QStringLiteral("Sichern als…"), bar);
    saveAs->setAutoDefault(false);
    connect(saveAs, &QPushButton::clicked, this, &CrawlSettingsView::openSaveProfilePrompt);
    row->addWidget(saveAs);

    menuButton_ = new QToolButton(bar);
    menuButton_->setAutoRaise(true);
    menuButton_->setIcon(symbolIcon("ellipsis.circle"));
    menuButton_->setText(QStringLiteral("Profile verwalten"));
    menuButton_->setToolTip(QStringLiteral("Profile verwalten"));
    menuButton_->setAccessibleName(QStringLiteral("Profile verwalten"));
    menuButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button has no action of its own; a press opens the menu at once.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setFixedWidth(24 + 12);  // the icon plus the menu indicator
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_);
    return bar;
}

void CrawlSettingsView::refreshProfileBar() {
    // Rebuilds the picker and the menu from scratch on every signal, so no entry has to be matched
    // with an earlier one. Must not run before buildProfileBar has created the widgets.
    auto& profiles = model_.profileStore();
    {
        // Clearing and refilling would otherwise announce index changes for a half-built list. The
        // inner block ends the silence as soon as the selection is set.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        picker_->addItem(QStringLiteral("Kein Profil"), QString());
        // Doubles as "none found yet", since index 0 is the entry for no profile. An active id
        // that matches nothing therefore ends on "Kein Profil".
        int selected = 0;
        for (const CrawlProfile& profile : profiles.profiles()) {
            picker_->addItem(qs(profile.name), qs(profile.id));
            // The entry was just added, so its index is count() - 1. With profiles A and B and B
            // active, the count is 3 after adding B and the selection becomes 2. Once one matched,
            // later entries are not considered.
            if (selected == 0 && profiles.activeID() == profile.id) selected = picker_->count() - 1;
        }
        picker_->setCurrentIndex(selected);
    }

    const CrawlProfile* active = profiles.active();
    // The null check comes first, so the comparison is asked for only when a profile is active.
    // Without one, both the marker and the update button are hidden.
    const bool modified = active != nullptr && model_.activeProfileIsModified();
    modifiedMarker_->setVisible(modified);
    updateProfileButton_->setVisible(modified);

    // Removed, deleted later: the entry being triggered may be the one that got us here.
    for (QAction* action : menu_->actions()) {
        // actions() returns a list by value, so removing entries from the menu does not disturb
        // the loop.
        menu_->removeAction(action);
        action->deleteLater();
    }
    menu_->addAction(QStringLiteral("Profile laden…"), this,
                     [this] { model_.profileStore().importFromFile(model_.crawlSettingsStore().settings()); });
    menu_->addAction(QStringLiteral("Profile speichern…"), this, [this] { model_.profileStore().exportToFile(); });
    if (active != nullptr) {
        menu_->addSeparator();
        // Copied, because the pointer leads into the store's own data and need not be valid by the
        // time the entry is clicked. The entry's text can use it directly, as it is built now.
        const std::string id = active->id;
        QAction* remove = menu_->addAction(QStringLiteral("„") + qs(active->name) + QStringLiteral("“ löschen"), this,
                                           [this, id] { model_.profileStore().remove(id); });
        // Destructive: drawn in the warning colour where the style lets menus colour entries.
        remove->setProperty("destructive", true);
        remove->setIcon(symbolIcon("trash"));
    }
}

// ---- Save-profile prompt ---------------------------------------------------------------------

void CrawlSettingsView::buildSavePrompt() {
    // The name field and the buttons live as long as the sheet; openSaveProfilePrompt only refills
    // and shows them.
    prompt_ = new QDialog(this);
    prompt_->setObjectName(QStringLiteral("Profil sichern"));
    prompt_->setWindowTitle(QStringLiteral("Profil sichern"));
    prompt_->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(prompt_);
    auto* title = plainLabel(QStringLiteral("Profil sichern"), prompt_);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    auto* message = plainLabel(
        QStringLiteral("Sichert die Crawl-Einstellungen zusammen mit den Regeleinstellungen unter einem Namen."), prompt_);
    message->setWordWrap(true);
    column->addWidget(message);
    promptName_ = new QLineEdit(prompt_);
    promptName_->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(promptName_);
    auto* buttons = new QDialogButtonBox(prompt_);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Sichern"), QDialogButtonBox::AcceptRole);
    // Return in the name field saves.
    save->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, prompt_, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, prompt_, &QDialog::accept);
    // The path of a save: the button box accepts, the dialog closes and emits accepted, and
    // saveFromPrompt reads the field.
    connect(prompt_, &QDialog::accepted, this, &CrawlSettingsView::saveFromPrompt);
    // Escape and closing the window also end in reject, so they drop the typed name just as
    // "Abbrechen" does.
    connect(prompt_, &QDialog::rejected, promptName_, &QLineEdit::clear);
}

void CrawlSettingsView::openSaveProfilePrompt() {
    const CrawlProfile* active = model_.profileStore().active();
    promptName_->setText(active ? qs(active->name) : QString());
    // Returns at once. The outcome arrives through the signals connected in buildSavePrompt, so
    // code after this line could not read a result.
    prompt_->open();
}

void CrawlSettingsView::saveFromPrompt() {
    // Read before the field is cleared. A name of blanks only becomes empty, and the prompt then
    // closes without saving anything.
    const QString name = trimmedName(promptName_->text());
    promptName_->clear();
    // Never overwrites: the same name makes a second profile.
    if (!name.isEmpty()) model_.saveProfile(name.toStdString());
}

// ---- Tabs ------------------------------------------------------------------------------------

QWidget* CrawlSettingsView::buildTabs() {
    auto* holder = new QWidget(this);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(12, 12, 12, 12);
    tabs_ = new QTabWidget(holder);
    tabs_->setDocumentMode(false);
    // addTab takes ownership of the page, which the builder returned without a parent. The order
    // of these calls fixes the tab indices, and showEvent relies on the first one.
    tabs_->addTab(buildScopeTab(*editor_), QStringLiteral("Umfang"));
    tabs_->addTab(buildAccessTab(*editor_, dialogs_), QStringLiteral("Zugang"));
    tabs_->addTab(buildRewriteTab(*editor_), QStringLiteral("URL-Rewriting"));
    tabs_->addTab(buildAnalysisTab(*editor_), QStringLiteral("Auswertung"));
    tabs_->addTab(buildCustomRulesTab(*editor_), QStringLiteral("Eigene Regeln"));
    tabs_->addTab(buildRecordingTab(*editor_, dialogs_), QStringLiteral("Rendering und Aufzeichnung"));
    inset->addWidget(tabs_);
    return holder;
}

// ---- Footer ----------------------------------------------------------------------------------

QWidget* CrawlSettingsView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    status_ = captionLabel(QString(), footer);
    status_->setObjectName(QStringLiteral("status"));
    column->addWidget(status_);

    // Created without a parent; addLayout below hands it to the column.
    auto* row = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Auf Vorgaben zurücksetzen"), footer);
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &CrawlSettingsView::resetToDefaults);
    row->addWidget(reset);
    row->addStretch(1);
    auto* load = new QPushButton(QStringLiteral("Datei laden…"), footer);
    load->setAutoDefault(false);
    // Needs no refresh afterwards: the store's signals update the profile bar and the status line.
    // The store is fetched from the host at the click, not held by the sheet.
    connect(load, &QPushButton::clicked, this, [this] { model_.crawlSettingsStore().importFromFile(); });
    row->addWidget(load);
    auto* save = new QPushButton(QStringLiteral("Datei speichern…"), footer);
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { model_.crawlSettingsStore().exportToFile(); });
    row->addWidget(save);
    QFrame* divider = separatorLine(QFrame::VLine);
    // A vertical line has no natural end in a row and would otherwise take the row's full height.
    divider->setFixedHeight(16);
    row->addWidget(divider);
    auto* done = new QPushButton(QStringLiteral("Fertig"), footer);
    // The other push buttons of the footer and the profile bar turn auto-default off, so having
    // the focus does not make them take Return from this one.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);
    return footer;
}

void CrawlSettingsView::refreshStatus() {
    // The profile message first; neither is ever cleared here.
    const auto& profileMessage = model_.profileStore().lastMessage();
    const auto& settingsMessage = model_.crawlSettingsStore().lastMessage();
    const std::optional<QString> message = profileMessage ? profileMessage : settingsMessage;
    status_->setText(message.value_or(QString()));
    // Hidden without a message, so the empty label and its spacing take no room in the footer.
    status_->setVisible(message.has_value());
}

void CrawlSettingsView::resetToDefaults() {
    auto& store = model_.crawlSettingsStore();
    // Replaces the whole record. Unlike an import, this does not keep the current WARC and
    // screenshot locations; they return to their defaults as well.
    store.setSettings(CrawlSettings::defaults());
    // Needed separately, because setSettings changes only the record in memory and the old values
    // would otherwise be back at the next start.
    store.persist();
    // A second reset in a row sets an equal text, so the store sends no signal and the status line
    // stays as it is.
    store.setLastMessage(QStringLiteral("Crawl-Einstellungen auf Vorgaben zurückgesetzt."));
}

}  // namespace pelmora
