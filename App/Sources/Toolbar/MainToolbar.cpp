#include <Toolbar/MainToolbar.h>

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <vector>

#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>
#include <Toolbar/CrawlProgressOverlay.h>
#include <Toolbar/LoadIndicator.h>

namespace pelmora {

namespace {

const QString liveSettingsHelp = QStringLiteral("Quelle und Obergrenze für den Crawl");
const QString syntheticSettingsHelp = QStringLiteral("Quelle und Grösse des Testbestands");

QAction* labelAction(const QString& title, const char* symbol, const QString& help, QObject* parent) {
    auto* action = new QAction(symbolIcon(symbol), title, parent);
    action->setObjectName(title);
    if (!help.isEmpty()) action->setToolTip(help);
    return action;
}

// 300 wide.
class AddressField : public QLineEdit {
public:
    static constexpr int idealWidth = 300;
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override { return {idealWidth, QLineEdit::sizeHint().height()}; }
};

QString capTitle(std::int64_t records) { return displayURLCount(records); }

}  // namespace

MainToolbar::MainToolbar(Binding<bool> inspectorVisible, Binding<bool> crawlLogVisible, QWidget* parent)
    : QToolBar(parent), inspectorVisible_(std::move(inspectorVisible)), crawlLogVisible_(std::move(crawlLogVisible)) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    // The toolbar follows the desktop's own display style (symbol only, or symbol
    // and title).
    buildAddressField();
    buildCrawlControls();
    buildSettingsMenu();
    buildSheetButtons();
    buildExportMenu();
    buildIndicators();
    buildPanelToggles();
    setState(state_);
    applyCrawlState();
    applyExportState();
    rebuildSettingsMenu();
}

// ---- 1. Start address with the progress bar over it ----
void MainToolbar::buildAddressField() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(6);
    auto* globe = new QLabel(box);
    globe->setPixmap(symbolIcon("globe").pixmap(16, 16, QIcon::Disabled));  // dimmed, as a hint
    row->addWidget(globe, 0, Qt::AlignVCenter);

    address_ = new AddressField(box);
    address_->setObjectName(QStringLiteral("startURL"));
    // One width in every state: a field that gave way to the growing progress text would shift
    // every button after it. When the window is too narrow, the toolbar's trailing items go into
    // its overflow menu instead.
    address_->setMinimumWidth(220);
    address_->setFixedWidth(AddressField::idealWidth);
    address_->setClearButtonEnabled(false);
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.startURL = text.toStdString();
        emit startURLEdited(text);
    });
    // Return starts a crawl only when the address (or the test mode) allows one.
    connect(address_, &QLineEdit::returnPressed, this, [this] {
        if (state_.canStartCrawl) emit startCrawlRequested();
    });
    overlay_ = new CrawlProgressOverlay(address_);
    row->addWidget(address_, 0, Qt::AlignVCenter);
    // The entry keeps its width too: the toolbar hands spare room to entries that may grow, so an
    // entry that could grow would take what the progress text gives back and push every button
    // after it along.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addWidget(box)->setObjectName(QStringLiteral("addressEntry"));
}

// ---- 2. Crawl controls: "Crawlen", or pause/resume and "Abbrechen" ----
void MainToolbar::buildCrawlControls() {
    crawl_ = labelAction(QStringLiteral("Crawlen"), "play.fill", QString(), this);
    crawl_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(crawl_, &QAction::triggered, this, &MainToolbar::startCrawlRequested);
    addAction(crawl_);

    pause_ = labelAction(QStringLiteral("Anhalten"), "pause.fill", QString(), this);
    pause_->setObjectName(QStringLiteral("pause"));
    connect(pause_, &QAction::triggered, this, &MainToolbar::togglePauseRequested);
    addAction(pause_);

    cancel_ = labelAction(QStringLiteral("Abbrechen"), "stop.fill", QString(), this);
    connect(cancel_, &QAction::triggered, this, &MainToolbar::cancelCrawlRequested);
    addAction(cancel_);

    // "Anhalten" and "Fortsetzen" differ in width when titles are shown: the pause button is as
    // wide as the wider of the two, so "Abbrechen" beside it never moves.
    fitPauseButton();
    connect(this, &QToolBar::toolButtonStyleChanged, this, [this] { fitPauseButton(); });
}

void MainToolbar::fitPauseButton() {
    QWidget* button = widgetForAction(pause_);
    if (button == nullptr) return;
    const QString shown = pause_->text();
    const QIcon icon = pause_->icon();
    button->setMinimumWidth(0);
    int widest = 0;
    for (const QString& title : {QStringLiteral("Anhalten"), QStringLiteral("Fortsetzen")}) {
        pause_->setText(title);
        widest = std::max(widest, button->sizeHint().width());
    }
    pause_->setText(shown);
    pause_->setIcon(icon);
    button->setMinimumWidth(widest);
}

// ---- 3. Settings menu ----
void MainToolbar::buildSettingsMenu() {
    settingsButton_ = new QToolButton(this);
    settingsButton_->setObjectName(QStringLiteral("Einstellungen"));
    settingsButton_->setText(QStringLiteral("Einstellungen"));
    settingsButton_->setIcon(symbolIcon("slider.horizontal.3"));
    settingsButton_->setPopupMode(QToolButton::InstantPopup);
    settingsButton_->setToolButtonStyle(toolButtonStyle());
    connect(this, &QToolBar::toolButtonStyleChanged, settingsButton_, &QToolButton::setToolButtonStyle);
    settingsMenu_ = new QMenu(settingsButton_);
    settingsButton_->setMenu(settingsMenu_);
    addWidget(settingsButton_);
}

void MainToolbar::rebuildSettingsMenu() {
    settingsMenu_->clear();
    for (QActionGroup* group : settingsMenu_->findChildren<QActionGroup*>()) delete group;

    // Source.
    settingsMenu_->addSection(QStringLiteral("Quelle"));
    auto* sources = new QActionGroup(settingsMenu_);
    for (const bool synthetic : {false, true}) {
        QAction* entry =
            settingsMenu_->addAction(synthetic ? QStringLiteral("Testbestand") : QStringLiteral("Website crawlen"));
        entry->setCheckable(true);
        entry->setChecked(state_.synthetic == synthetic);
        sources->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, synthetic] { emit modeChosen(synthetic); });
    }

    // Profile, only when there are profiles to choose from.
    if (!state_.profiles.empty()) {
        settingsMenu_->addSection(QStringLiteral("Profil"));
        auto* profiles = new QActionGroup(settingsMenu_);
        QAction* none = settingsMenu_->addAction(QStringLiteral("Kein Profil"));
        none->setCheckable(true);
        none->setChecked(!state_.activeProfileID);
        profiles->addAction(none);
        connect(none, &QAction::triggered, this, [this] { emit profileChosen(std::nullopt); });
        for (const auto& [id, name] : state_.profiles) {
            // Profile names are the user's own text: no mnemonic, no markup.
            QString title = chrome::fromUTF8(name);
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* entry = settingsMenu_->addAction(title);
            entry->setCheckable(true);
            entry->setChecked(state_.activeProfileID == id);
            profiles->addAction(entry);
            connect(entry, &QAction::triggered, this, [this, id = id] { emit profileChosen(id); });
        }
    }

    // URL cap, in both modes (the size of the test data set in synthetic mode).
    settingsMenu_->addSection(QStringLiteral("Obergrenze"));
    auto* caps = new QActionGroup(settingsMenu_);
    // A limit set elsewhere (a script's "maximum", a crawl plan) stays the window's limit: it is
    // shown as chosen under its own number, in order among the fixed ones.
    std::vector<std::int64_t> entries(std::begin(recordCaps), std::end(recordCaps));
    if (state_.plannedRecords > 0 && std::find(entries.begin(), entries.end(), state_.plannedRecords) == entries.end()) {
        entries.insert(std::upper_bound(entries.begin(), entries.end(), state_.plannedRecords), state_.plannedRecords);
    }
    for (const std::int64_t records : entries) {
        QAction* entry = settingsMenu_->addAction(capTitle(records));
        entry->setCheckable(true);
        entry->setChecked(state_.plannedRecords == records);
        caps->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, records] { emit plannedRecordsChosen(records); });
    }

    settingsMenu_->addSeparator();
    QAction* integrations = settingsMenu_->addAction(QStringLiteral("Anbindungen…"));
    connect(integrations, &QAction::triggered, this, &MainToolbar::integrationsRequested);
}

// ---- 4.–6. Sheet buttons ----
void MainToolbar::buildSheetButtons() {
    crawlSettings_ = labelAction(QStringLiteral("Crawl-Einstellungen…"), "gearshape",
                                 QStringLiteral("Umfang, Limits, robots.txt, URL-Rewriting, Rendering, "
                                                "Kantenliste und Sitemaps für den nächsten Lauf."),
                                 this);
    connect(crawlSettings_, &QAction::triggered, this, &MainToolbar::crawlSettingsRequested);
    addAction(crawlSettings_);

    schedule_ = labelAction(QStringLiteral("Geplante Crawls…"), "clock.arrow.circlepath",
                            QStringLiteral("Crawls in festen Abständen laufen lassen und über das Ergebnis "
                                           "benachrichtigt werden."),
                            this);
    connect(schedule_, &QAction::triggered, this, &MainToolbar::scheduleRequested);
    addAction(schedule_);

    listCrawl_ = labelAction(QStringLiteral("Liste crawlen…"), "checklist",
                             QStringLiteral("Feste Liste von URLs abarbeiten, ohne Links zu folgen — für die "
                                            "Verifikation nach einem Relaunch."),
                             this);
    connect(listCrawl_, &QAction::triggered, this, &MainToolbar::listCrawlRequested);
    addAction(listCrawl_);
}

// ---- 7. Export menu ----
void MainToolbar::buildExportMenu() {
    exportButton_ = new QToolButton(this);
    exportButton_->setObjectName(QStringLiteral("Exportieren"));
    exportButton_->setText(QStringLiteral("Exportieren"));
    exportButton_->setIcon(symbolIcon("square.and.arrow.up"));
    exportButton_->setToolTip(
        QStringLiteral("Aktuelle Ansicht und Duplikat-Cluster, eine flache "
                       "Tabelle mit Crawl-Datum für Looker Studio, oder die im "
                       "SERP-Modus bearbeiteten Titel."));
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    exportButton_->setToolButtonStyle(toolButtonStyle());
    connect(this, &QToolBar::toolButtonStyleChanged, exportButton_, &QToolButton::setToolButtonStyle);
    exportMenu_ = new QMenu(exportButton_);
    exportButton_->setMenu(exportMenu_);

    auto entry = [this](const QString& title, void (MainToolbar::*signal)()) {
        QAction* action = exportMenu_->addAction(title);
        action->setObjectName(title);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    entry(QStringLiteral("Exportieren…"), &MainToolbar::exportSheetRequested);
    entry(QStringLiteral("Für Looker Studio…"), &MainToolbar::lookerStudioRequested);
    entry(QStringLiteral("XML-Sitemap…"), &MainToolbar::sitemapRequested);
    graphMenu_ = exportMenu_->addMenu(QStringLiteral("Linkgraph…"));
    graphMenu_->menuAction()->setObjectName(QStringLiteral("Linkgraph…"));
    connect(graphMenu_->addAction(QStringLiteral("GraphML (Gephi, Cytoscape, yEd)…")), &QAction::triggered, this,
            [this] { emit graphExportRequested(GraphFormat::graphml); });
    connect(graphMenu_->addAction(QStringLiteral("DOT (Graphviz)…")), &QAction::triggered, this,
            [this] { emit graphExportRequested(GraphFormat::dot); });
    exportMenu_->addSeparator();
    entry(QStringLiteral("SERP-Vorschläge…"), &MainToolbar::serpSuggestionsRequested);
    exportMenu_->addSeparator();
    entry(QStringLiteral("Crawl sichern…"), &MainToolbar::saveCrawlRequested);
    exportMenu_->addSeparator();
    entry(QStringLiteral("Unterbrochene Crawls…"), &MainToolbar::recoveryRequested);
    addWidget(exportButton_);
}

QAction* MainToolbar::exportEntry(const QString& title) const {
    for (QAction* action : exportMenu_->actions()) {
        if (action->objectName() == title) return action;
    }
    return nullptr;
}

// ---- 8.–9. Progress text and load display ----
void MainToolbar::buildIndicators() {
    progressText_ = chrome::plainLabel(QString(), Tone::secondary, this, "progressText");
    progressText_->setFont(chrome::captionFont(progressText_->font()));
    progressText_->setContentsMargins(10, 0, 0, 0);
    // The text changes with every progress value and is empty between crawls: it takes a width
    // of its own, room for a typical crawl's figures, instead of its text's, so the load display
    // and the panel toggles after it never move with it nor drop into the overflow menu.
    progressText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progressText_->setMinimumWidth(
        progressText_->contentsMargins().left() +
        progressText_->fontMetrics().horizontalAdvance(QStringLiteral("Crawlt — 100 URLs/s, 10.000 offen · 100.000")));
    addWidget(progressText_);
    load_ = new LoadIndicator(state_.memoryText, state_.cpuText, this);
    addWidget(load_);
}

// ---- 10. Panel toggles, at the trailing end ----
void MainToolbar::buildPanelToggles() {
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    inspector_ = labelAction(QStringLiteral("Inspector"), "sidebar.right", QString(), this);
    inspector_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    connect(inspector_, &QAction::triggered, this, [this] {
        inspectorVisible_.set(!inspectorVisible_.get());
        refreshPanelToggles();
    });
    addAction(inspector_);

    crawlLog_ = labelAction(QStringLiteral("Crawl-Log"), "list.bullet.rectangle", QString(), this);
    connect(crawlLog_, &QAction::triggered, this, [this] {
        crawlLogVisible_.set(!crawlLogVisible_.get());
        refreshPanelToggles();
    });
    addAction(crawlLog_);
    refreshPanelToggles();
}

void MainToolbar::refreshPanelToggles() {
    // The help names what a click does.
    inspector_->setToolTip(inspectorVisible_.get() ? QStringLiteral("Inspector ausblenden")
                                                   : QStringLiteral("Inspector einblenden"));
    crawlLog_->setToolTip(crawlLogVisible_.get() ? QStringLiteral("Crawl-Log ausblenden")
                                                 : QStringLiteral("Crawl-Log einblenden"));
}

// ---- State ----
void MainToolbar::setState(const ToolbarState& state) {
    const bool menuChanged = state.synthetic != state_.synthetic || state.plannedRecords != state_.plannedRecords ||
                             state.profiles != state_.profiles || state.activeProfileID != state_.activeProfileID;
    state_ = state;
    if (address_->text().toStdString() != state_.startURL) address_->setText(chrome::fromUTF8(state_.startURL));
    applyCrawlState();
    applyExportState();
    if (menuChanged) rebuildSettingsMenu();
    load_->setMemoryText(state_.memoryText);
    load_->setCpuText(state_.cpuText);
}

void MainToolbar::applyCrawlState() {
    const bool crawling = state_.crawlProgress.has_value();
    address_->setPlaceholderText(state_.synthetic ? syntheticPlaceholder : livePlaceholder);
    address_->setEnabled(!crawling && !state_.synthetic);
    overlay_->setProgress(state_.crawlProgress);

    // All three controls stay in place in every state: one that does not apply is disabled, not
    // removed, so a click aimed at "Abbrechen" never lands on a button that moved under it.
    crawl_->setEnabled(!crawling && state_.canStartCrawl);
    pause_->setText(state_.isCrawlPaused ? QStringLiteral("Fortsetzen") : QStringLiteral("Anhalten"));
    pause_->setIcon(symbolIcon(state_.isCrawlPaused ? "play.fill" : "pause.fill"));
    pause_->setEnabled(crawling && state_.canPause);
    cancel_->setEnabled(crawling);

    settingsButton_->setToolTip(state_.synthetic ? syntheticSettingsHelp : liveSettingsHelp);
    crawlSettings_->setEnabled(!crawling);
    progressText_->setText(crawlProgressText(state_.crawlProgress));
}

void MainToolbar::applyExportState() {
    const bool hasRows = state_.total > 0;
    for (const QString& title : {QStringLiteral("Exportieren…"), QStringLiteral("Für Looker Studio…"),
                                 QStringLiteral("XML-Sitemap…"), QStringLiteral("Crawl sichern…")}) {
        exportEntry(title)->setEnabled(hasRows);
    }
    graphMenu_->menuAction()->setEnabled(state_.edgeCount >= 1);
    exportEntry(QStringLiteral("SERP-Vorschläge…"))->setEnabled(state_.hasSerpDrafts);
    exportEntry(QStringLiteral("Unterbrochene Crawls…"))->setEnabled(true);
}

}  // namespace pelmora
