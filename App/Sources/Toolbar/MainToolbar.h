// MainToolbar: the main window's command strip, ten entries in this order: the
// start address (with the crawl's progress bar over it), the crawl controls (all
// three always in place, disabled where they do not apply),
// the settings menu (source, profile, URL cap, integrations),
// "Crawl-Einstellungen…", "Geplante Crawls…", "Liste crawlen…", the export
// menu, the progress text, the load display, and the two panel toggles.
//
// The toolbar keeps no window state. It shows a ToolbarState the window hands
// it after every change and asks for every action with a signal; the window
// performs it (start, pause, cancel, raising a sheet's flag, running an
// export). The two panel toggles flip the view settings they are bound to.
//
// GUI thread only.
#pragma once

#include <QToolBar>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Common/Binding.h>
#include <CrawlSources/CrawlSource.h>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace pelmora {

class CrawlProgressOverlay;
class LoadIndicator;

// What the toolbar shows of the window.
struct ToolbarState {
    bool synthetic = false;  // mode: a test data set instead of a web site
    std::string startURL;
    std::int64_t plannedRecords = 200000;        // URL cap, or the size of the test data set
    std::optional<CrawlProgress> crawlProgress;  // present while a crawl runs
    bool isCrawlPaused = false;
    bool canPause = false;  // a live crawl with a running session
    bool canStartCrawl = false;
    std::int64_t total = 0;      // rows of the window's data set
    std::int64_t edgeCount = 0;  // stored link edges
    bool hasSerpDrafts = false;
    // Stored crawl profiles (id, name) in the store's order, and the active one.
    std::vector<std::pair<std::string, std::string>> profiles;
    std::optional<std::string> activeProfileID;
    QString memoryText = QStringLiteral("–");
    QString cpuText = QStringLiteral("–");

    friend bool operator==(const ToolbarState&, const ToolbarState&) = default;
};

class MainToolbar : public QToolBar {
    Q_OBJECT

public:
    enum class GraphFormat { graphml, dot };

    static inline const QString livePlaceholder = QStringLiteral("www.beispiel.de");
    static inline const QString syntheticPlaceholder = QStringLiteral("Testbestand");
    static constexpr std::int64_t recordCaps[] = {50000, 200000, 1000000};

    MainToolbar(Binding<bool> inspectorVisible, Binding<bool> crawlLogVisible, QWidget* parent = nullptr);

    void setState(const ToolbarState& state);
    const ToolbarState& state() const noexcept { return state_; }
    // Re-reads both panel bindings, for an owner that changed a setting itself.
    void refreshPanelToggles();

    // The parts, for the window and for tests.
    QLineEdit* addressField() const noexcept { return address_; }
    CrawlProgressOverlay* progressOverlay() const noexcept { return overlay_; }
    QAction* crawlAction() const noexcept { return crawl_; }
    QAction* pauseAction() const noexcept { return pause_; }
    QAction* cancelAction() const noexcept { return cancel_; }
    QToolButton* settingsButton() const noexcept { return settingsButton_; }
    QMenu* settingsMenu() const noexcept { return settingsMenu_; }
    QAction* crawlSettingsAction() const noexcept { return crawlSettings_; }
    QAction* scheduleAction() const noexcept { return schedule_; }
    QAction* listCrawlAction() const noexcept { return listCrawl_; }
    QToolButton* exportButton() const noexcept { return exportButton_; }
    QMenu* exportMenu() const noexcept { return exportMenu_; }
    // An entry of the export menu by its title (submenus by their title too).
    QAction* exportEntry(const QString& title) const;
    QLabel* progressText() const noexcept { return progressText_; }
    LoadIndicator* loadIndicator() const noexcept { return load_; }
    QAction* inspectorAction() const noexcept { return inspector_; }
    QAction* crawlLogAction() const noexcept { return crawlLog_; }

signals:
    void startURLEdited(const QString& text);
    void startCrawlRequested();
    void togglePauseRequested();
    void cancelCrawlRequested();
    void modeChosen(bool synthetic);
    void plannedRecordsChosen(std::int64_t records);
    void profileChosen(const std::optional<std::string>& id);
    void integrationsRequested();
    void crawlSettingsRequested();
    void scheduleRequested();
    void listCrawlRequested();
    void exportSheetRequested();
    void lookerStudioRequested();
    void sitemapRequested();
    void graphExportRequested(pelmora::MainToolbar::GraphFormat format);
    void serpSuggestionsRequested();
    void saveCrawlRequested();
    // The window rescans the journal folder, then raises the recovery sheet's
    // flag.
    void recoveryRequested();

private:
    void buildAddressField();
    void buildCrawlControls();
    void buildSettingsMenu();
    void buildSheetButtons();
    void buildExportMenu();
    void buildIndicators();
    void buildPanelToggles();
    void rebuildSettingsMenu();
    void applyCrawlState();
    void fitPauseButton();
    void applyExportState();

    Binding<bool> inspectorVisible_;
    Binding<bool> crawlLogVisible_;
    ToolbarState state_;

    QLineEdit* address_ = nullptr;
    CrawlProgressOverlay* overlay_ = nullptr;
    QAction* crawl_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* cancel_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QAction* crawlSettings_ = nullptr;
    QAction* schedule_ = nullptr;
    QAction* listCrawl_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QMenu* graphMenu_ = nullptr;
    QLabel* progressText_ = nullptr;
    LoadIndicator* load_ = nullptr;
    QAction* inspector_ = nullptr;
    QAction* crawlLog_ = nullptr;
};

}  // namespace pelmora
