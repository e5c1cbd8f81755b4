// MainWindowModel: the state of one main window. Every main window owns exactly one, made by its
// view the first time the view is built. It holds the window's data set (the three stores and
// the visible row index), one private instance of every controller, cache and store the
// window's views use, the state of a running crawl, the view state, the sheet flags and the
// status texts. Two windows share nothing but the process's crawl-plan store.
//
// Threads: a QObject of the GUI thread; every member is read and written there, and the model
// has no lock. Long work runs in WindowTasks (WindowTask.h) whose results land through queued
// calls and are dropped when the task was cancelled, the model is gone or the stores were
// replaced meanwhile (storeGeneration).
//
// Observation: each observed property has a change signal, emitted only when an assignment
// changes it; the new value is stored in every case. The stores compare by identity (the same
// object again is no change), texts, numbers, flags, mode, sortColumn, selectedID, greenHosts
// and selection by value. index, counts, overview, crawlProgress and abandonedJournals cannot
// be compared cheaply and notify on every assignment. storeGeneration only grows.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselCore/ProcessMetrics.h>
#include <TesselEngine/InputSource.h>
#include <TesselExport/GraphExport.h>
#include <TesselNet/Clock.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/LinkMap.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <DataGrid/URLTableController.h>
#include <Overview/CrawlAnalysis.h>
#include <CrawlSources/CrawlSource.h>
#include <CrawlSources/JournalStore.h>
#include <Sidebar/SidebarCounts.h>
#include <Sidebar/SidebarItem.h>
#include <Common/TaskTimer.h>
#include <Common/WindowTask.h>

namespace pelmora {

class CrawlLogModel;
class Desktop;
class CrawlNotifier;
class CrawlRunner;
struct CrawlSettings;
class CrawlProfileStore;
class CrawlScheduleStore;
class CrawlSettingsStore;
class DiffCoordinator;
class DuplicateKeywordRows;
class ExportCoordinator;
class FileDialogs;
class GridPresenter;
class IntegrationsCoordinator;
class LinkMapCache;
class LinkScoreCache;
class ListCrawlCoordinator;
class LiveCrawlSource;
class PaginationCache;
class ProblemRuleStore;
struct ProblemRuleInputs;
struct ProblemRuleSetting;
using ProblemRuleSettings = std::map<std::string, ProblemRuleSetting>;  // as ProblemRuleSetting.h
class QuickLookController;
class ReportsController;
class RowMetricsCache;
class SemanticController;
class SerpEditStore;
class SitemapController;
class StructureController;

class MainWindowModel : public QObject {
    Q_OBJECT

public:
    // Which source the next crawl uses.
    enum class Mode : std::uint8_t { live, synthetic };
    // "live", "synthetic".
    static std::string_view rawValue(Mode mode) noexcept;
    static std::optional<Mode> modeFromRaw(std::string_view raw) noexcept;

    using URLStore = tessel::store::URLStore;
    using PageFindings = tessel::store::PageFindings;
    using LinkGraph = tessel::store::LinkGraph;
    using RowIndex = tessel::store::RowIndex;
    using GreenHosts = URLTableController::GreenHosts;

    // What the window's timed and background work runs on. The defaults are the real ones.
    struct Environment {
        std::shared_ptr<TaskTimer> timer;           // default: SystemTaskTimer::shared()
        std::shared_ptr<tessel::net::Clock> clock;  // default: the boot-time clock (runs while asleep)
        FileDialogs* dialogs = nullptr;             // default: FileDialogs::system()
        Desktop* desktop = nullptr;                 // default: Desktop::system()
        std::shared_ptr<CrawlNotifier> notifier;    // default: a notifier of the window's own
        // default: the persistent coordinator over the user's secret store, on the window's timer
        std::function<std::unique_ptr<IntegrationsCoordinator>()> integrations;
        // default: a LiveCrawlSource of the URL limit and the settings copy
        std::function<std::shared_ptr<LiveCrawlSource>(std::int64_t maxURLs, const CrawlSettings& settings)>
            makeLiveSource;
    };

    // The window's model with the real timer, clock and dialogs.
    MainWindowModel();
    explicit MainWindowModel(Environment environment);
    // Joins the model's worker threads after asking them to stop; their results are dropped.
    ~MainWindowModel() override;

    MainWindowModel(const MainWindowModel&) = delete;
    MainWindowModel& operator=(const MainWindowModel&) = delete;

    // ---- crawl data set ----

    const std::shared_ptr<URLStore>& store() const noexcept { return store_; }
    void setStore(std::shared_ptr<URLStore> store);
    const RowIndex& index() const noexcept { return index_; }
    void setIndex(RowIndex index);
    const std::shared_ptr<PageFindings>& pageFindings() const noexcept { return pageFindings_; }
    void setPageFindings(std::shared_ptr<PageFindings> findings);
    const std::shared_ptr<LinkGraph>& linkGraph() const noexcept { return linkGraph_; }
    void setLinkGraph(std::shared_ptr<LinkGraph> graph);
    const GreenHosts& greenHosts() const noexcept { return greenHosts_; }
    void setGreenHosts(GreenHosts hosts);
    // Raised by one each time greenHosts changes: the reports keep it with their context.
    std::uint64_t greenHostsRevision() const noexcept { return greenHostsRevision_; }
    // Raised by one per replacement of the stores, never by appending rows.
    std::int64_t storeGeneration() const noexcept { return storeGeneration_; }
    void raiseStoreGeneration();
    const std::optional<QString>& screenshotDirectory() const noexcept { return screenshotDirectory_; }
    void setScreenshotDirectory(std::optional<QString> directory);

    // ---- controllers, caches and stores (created once, for the window's lifetime) ----

    URLTableController& controller() const noexcept { return *controller_; }
    GridPresenter& presenter() const noexcept { return *presenter_; }
    StructureController& structureController() const noexcept { return *structureController_; }
    PaginationCache& paginationCache() const noexcept { return *paginationCache_; }
    LinkScoreCache& linkScoreCache() const noexcept { return *linkScoreCache_; }
    RowMetricsCache& rowMetricsCache() const noexcept { return *rowMetricsCache_; }
    LinkMapCache& linkMapCache() const noexcept { return *linkMapCache_; }
    ReportsController& reportsController() const noexcept { return *reportsController_; }
    SitemapController& sitemapController() const noexcept { return *sitemapController_; }
    ListCrawlCoordinator& listCrawlCoordinator() const noexcept { return *listCrawlCoordinator_; }
    ExportCoordinator& exportCoordinator() const noexcept { return *exportCoordinator_; }
    ProblemRuleStore& problemRuleStore() const noexcept { return *problemRuleStore_; }
    CrawlSettingsStore& crawlSettingsStore() const noexcept { return *crawlSettingsStore_; }
    CrawlProfileStore& profileStore() const noexcept { return *profileStore_; }
    // The process's one plan store, shared by every window.
    CrawlScheduleStore& scheduleStore() const noexcept { return *scheduleStore_; }
    CrawlNotifier& notifier() const noexcept { return *notifier_; }
    SerpEditStore& serpEditStore() const noexcept { return *serpEditStore_; }
    DiffCoordinator& diffCoordinator() const noexcept { return *diffCoordinator_; }
    IntegrationsCoordinator& integrations() const noexcept { return *integrations_; }
    QuickLookController& quickLook() const noexcept { return *quickLook_; }
    SemanticController& semanticController() const noexcept { return *semanticController_; }

    // ---- sheet flags (a view presents a sheet while its flag is true and clears it) ----

    bool showListCrawlSheet() const noexcept { return showListCrawlSheet_; }
    void setShowListCrawlSheet(bool show);
    bool showExportSheet() const noexcept { return showExportSheet_; }
    void setShowExportSheet(bool show);
    bool showProblemRuleSettingsSheet() const noexcept { return showProblemRuleSettingsSheet_; }
    void setShowProblemRuleSettingsSheet(bool show);
    bool showCrawlSettingsSheet() const noexcept { return showCrawlSettingsSheet_; }
    void setShowCrawlSettingsSheet(bool show);
    bool showScheduleSheet() const noexcept { return showScheduleSheet_; }
    void setShowScheduleSheet(bool show);
    bool showIntegrationsSheet() const noexcept { return showIntegrationsSheet_; }
    void setShowIntegrationsSheet(bool show);
    bool showRecoverySheet() const noexcept { return showRecoverySheet_; }
    void setShowRecoverySheet(bool show);

    // ---- journals ----

    const std::vector<JournalStore::Zurueckgelassen>& abandonedJournals() const noexcept { return abandonedJournals_; }
    void setAbandonedJournals(std::vector<JournalStore::Zurueckgelassen> journals);

    // ---- input of the next crawl ----

    const QString& startURL() const noexcept { return startURL_; }
    void setStartURL(const QString& url);
    std::int64_t plannedRecords() const noexcept { return plannedRecords_; }
    void setPlannedRecords(std::int64_t records);
    Mode mode() const noexcept { return mode_; }
    void setMode(Mode mode);
    // The URL limit a crawl starts with and its summaries quote.
    std::int64_t effectivePlannedRecords() const noexcept { return plannedRecords_; }

    // ---- view state ----

    const QString& searchText() const noexcept { return searchText_; }
    void setSearchText(const QString& text);
    // Nothing: crawl order.
    const std::optional<URLStore::SortColumn>& sortColumn() const noexcept { return sortColumn_; }
    void setSortColumn(std::optional<URLStore::SortColumn> column);
    bool sortAscending() const noexcept { return sortAscending_; }
    void setSortAscending(bool ascending);
    const std::optional<SidebarItem>& selection() const noexcept { return selection_; }
    void setSelection(std::optional<SidebarItem> item);
    const SidebarCounts& counts() const noexcept { return counts_; }
    void setCounts(SidebarCounts counts);
    const OverviewStats& overview() const noexcept { return overview_; }
    void setOverview(OverviewStats stats);
    const std::optional<tessel::store::URLID>& selectedID() const noexcept { return selectedID_; }
    void setSelectedID(std::optional<tessel::store::URLID> id);

    // ---- status ----

    // The text of a long operation while it runs; nothing when idle.
    const std::optional<QString>& busy() const noexcept { return busy_; }
    void setBusy(std::optional<QString> text);
    const QString& lastOperation() const noexcept { return lastOperation_; }
    void setLastOperation(const QString& text);
    // Set from a crawl's start until the loads after its adoption end: the window-wide sign that
    // a crawl runs.
    const std::optional<CrawlProgress>& crawlProgress() const noexcept { return crawlProgress_; }
    void setCrawlProgress(std::optional<CrawlProgress> progress);
    CrawlLogModel& crawlLog() const noexcept { return *crawlLog_; }

    // ---- load indicator ----

    const QString& memoryText() const noexcept { return memoryText_; }
    void setMemoryText(const QString& text);
    const QString& cpuText() const noexcept { return cpuText_; }
    void setCpuText(const QString& text);
    tessel::core::ProcessLoadSampler& loadSampler() noexcept { return loadSampler_; }

    // ---- tasks and crawl internals (not observed, but isCrawlPaused) ----

    const WindowTaskHandle& crawlTask() const noexcept { return crawlTask_; }
    void setCrawlTask(WindowTaskHandle task) { crawlTask_ = std::move(task); }
    const std::shared_ptr<LiveCrawlSource>& liveSource() const noexcept { return liveSource_; }
    void setLiveSource(std::shared_ptr<LiveCrawlSource> source) { liveSource_ = std::move(source); }
    bool isCrawlPaused() const noexcept { return isCrawlPaused_; }
    void setCrawlPaused(bool paused);
    const WindowTaskHandle& rebuildTask() const noexcept { return rebuildTask_; }
    void setRebuildTask(WindowTaskHandle task) { rebuildTask_ = std::move(task); }
    const WindowTaskHandle& searchTask() const noexcept { return searchTask_; }
    void setSearchTask(WindowTaskHandle task) { searchTask_ = std::move(task); }
    const std::optional<tessel::net::Instant>& lastLiveAggregateAt() const noexcept { return lastLiveAggregateAt_; }
    void setLastLiveAggregateAt(std::optional<tessel::net::Instant> at) { lastLiveAggregateAt_ = at; }

    // ---- the task kit ----

    TaskTimer& timer() const noexcept { return *environment_.timer; }
    // Clipboard, web addresses and the file manager.
    Desktop& desktop() const noexcept { return *environment_.desktop; }
    const tessel::net::Clock& clock() const noexcept { return *environment_.clock; }

    // A new task of this window; nothing runs until it is used.
    WindowTaskHandle makeTask();
    // Pauses `task` through the window's timer, then runs `then` with the model on the GUI
    // thread, unless the task was cancelled or the model is gone by then.
    void pause(const WindowTaskHandle& task, TaskTimer::Duration duration, std::function<void(MainWindowModel&)> then);
    // Runs `work` on a worker thread owned by the model. Its result lands through `land` on the
    // GUI thread only when the task was not cancelled, the model still exists and
    // storeGeneration is what it was when this was called.
    template <class Result>
    void runInBackground(const WindowTaskHandle& task, std::function<Result(std::stop_token)> work,
                         std::function<void(MainWindowModel&, Result)> land) {
        runErased(task, [work = std::move(work), land = std::move(land)](std::stop_token stop) -> Landing {
            auto result = std::make_shared<Result>(work(stop));
            return [land, result](MainWindowModel& model) { land(model, std::move(*result)); };
        });
    }

    // ---- problem counts and the rule filter ----

    // The sidebar's counters over the current store, findings and rule settings. A disabled
    // rule gets no entry; without `includeFindings` the findings rules get none either (their
    // selectors are the expensive ones, skipped while a crawl runs).
    SidebarCounts computeProblemCounts(bool includeFindings) const;
    // The same count over given inputs and rule settings, reading nothing of a window: a worker
    // may run it over stores that no longer change.
    static SidebarCounts countProblems(const ProblemRuleInputs& inputs, const ProblemRuleSettings& settings,
                                       bool includeFindings);
    // The rows of `rows` the current sidebar selection admits, in their order. A problem rule
    // that is unknown or disabled admits every row.
    RowIndex applyFilter(const RowIndex& rows) const;
    // What the problem rules read: the current stores and the whole-store results kept for
    // this data set (the duplicate-keywords membership, per storeGeneration and row count).
    // Every rule reader of the window (counts, filter, inspector) goes through it.
    ProblemRuleInputs ruleInputs() const;

    // ---- the grid's callbacks ----

    // A click on a sortable header: the same column again inverts the direction, another one
    // sorts ascending; the header shows it and the grid is rebuilt ("Sortiere nach <label>").
    void requestSort(URLStore::SortColumn column);
    // Back to crawl order ("Sortierung aufgehoben"); nothing without a sort. The direction stays.
    void clearSort();
    // A new sidebar selection; rebuilds ("Filter: <label>") only when its rows differ from the
    // ones the grid shows.
    void select(std::optional<SidebarItem> item);
    // The search field's text changed: rebuilds 0.25 s after the last change ("Suche gelöscht"
    // or "Suche „<text>“"). (The searchTextChanged signal announces the property.)
    void changeSearchText(const QString& text);
    // A side view's "show these in the grid" (a section of the link map): every URL selected,
    // the search set to `text`, and the rows rebuilt without the debounce, so the grid shows at
    // once what was asked for.
    void showSearchInGrid(const QString& text);
    // Return in the search field: rebuilds at once and drops the pending debounce.
    void runSearchNow();
    static constexpr std::chrono::milliseconds searchDebounce{250};
    // The grid's selected row (a display position), or nothing: selectedID follows.
    void gridSelectionChanged(std::optional<int> row);
    // The grid's space key: previews the selected row; nothing without a selection.
    void quickLookSelected();

    // ---- adoption, rebuild and the loads after it ----
    //
    // The window's own operations: a crawl's end, an opened document and a recovered journal
    // install their data set through adoptCrawl; sorting, selecting, searching and the rule
    // settings rebuild through rebuild.

    // Above this many rows a rebuild with a search, a sort or a findings rule waits 50 ms and
    // marks the window busy; a store of exactly this many rows still rebuilds at once.
    static constexpr std::int64_t backgroundRebuildThreshold = 50'000;

    // Installs a complete data set in one GUI-thread step (no view sees half of it): cancels a
    // running crawl, installs the stores (the grid shares the store object), resets every cache,
    // raises storeGeneration, hands over the sitemap lists, drops outside data, snippet drafts,
    // the selected row and the screenshot folder, recounts, selects "Alle URLs", rebuilds with
    // `rebuildReason` and queues the structure and duplicates load. The stores must be fresh
    // objects nobody else holds.
    void adoptCrawl(std::shared_ptr<URLStore> store, std::shared_ptr<PageFindings> findings,
                    std::shared_ptr<LinkGraph> linkGraph, std::vector<tessel::core::NormalizedURL> sitemapURLs,
                    std::vector<tessel::engine::InputSource::InvalidEntry> sitemapFailures,
                    const QString& rebuildReason);
    // The grid's findings, the final sidebar counts (findings rules included) and the overview
    // statistics of the current stores.
    void recomputeDerived();
    // Recomputes the row index: at once, or, for a costly rebuild, 50 ms later (a newer rebuild
    // cancels the pending one). An empty store shows an empty grid and leaves the status alone.
    void rebuild(const QString& reason);
    // The synchronous rebuild: the index, the grid from the top, busy cleared, and the status
    // "<reason> · <rows> Zeilen · <ms> ms" with the rows grouped in the user's locale.
    void perform(const QString& reason);
    // The row index for the current stores and view state: filter, then search, then sort.
    RowIndex computeIndex() const;
    // Shows `index` in the grid; without `keepScroll` the selected row is cleared and the grid
    // scrolls to the top.
    void applyIndex(RowIndex index, bool keepScroll);
    // After the rule settings changed: recounts, and rebuilds when a rule is selected.
    void problemRuleSettingsChanged();
    // Phase "Struktur und Duplikate", then the path tree, the duplicates and the grid metrics one
    // after another, then no progress. `done` runs on the GUI thread at the end.
    void loadStructureAndDuplicates(std::function<void()> done = {});
    // Checks the distinct hosts of the store against the green-hosting service on a worker and
    // sets greenHosts (and the grid's) when the data set is still the same. `done` runs after
    // the result has landed; a dropped result (other stores by then, the window gone) never
    // calls it.
    void loadGreenHosts(std::function<void()> done = {});
    // The configured address of the green-hosting service (a setting; the public service by
    // default).
    static tessel::core::NormalizedURL greenCheckBaseURL();
    // A row count as the status texts show it: an integer grouped in the user's locale.
    static QString formatCount(std::int64_t count);

    // ---- derived views, always over every row of the store ----
    //
    // Each hands its controller the current stores and the identity index (never the grid's
    // filtered, searched or sorted rows); `done` runs on the GUI thread once the controller has
    // finished. A view's request carries its stop token: leaving the view during the controller's
    // pause drops the build.

    void loadStructureIfNeeded(std::function<void()> done = {}, std::stop_token stop = {});
    void loadDeeperStructure(std::function<void()> done = {}, std::stop_token stop = {});
    // Nothing while a tree is being built; else the whole tree.
    void loadFullDepthStructure(std::function<void()> done = {}, std::stop_token stop = {});
    void loadDuplicatesIfNeeded(std::function<void()> done = {}, std::stop_token stop = {});
    // A running crawl still appends to the current store (its readers must stay on this thread).
    bool isStoreGrowing() const;
    // Link scores and per-row link metrics handed to the grid, which reloads keeping its rows,
    // their order and its scroll position.
    void loadGridMetrics(std::function<void()> done = {});
    // The link map of all rows for `options` (LinkMapCache); `stop` abandons the build only
    // in its pause.
    void loadLinkMapIfNeeded(const tessel::store::LinkMap::Options& options, std::function<void()> done = {},
                             std::stop_token stop = {});
    // A stop requested during the cache's pause abandons the load.
    void loadPaginationIfNeeded(std::stop_token stop = {}, std::function<void()> done = {});
    // The internal link scores of the window's link graph (once per data set); every
    // publication also reaches the grid's link-score column.
    void loadLinkScoresIfNeeded(std::stop_token stop = {}, std::function<void()> done = {});
    // These four return at once; the controller's own busy flag shows the work.
    void semanticEnsureEmbedded();
    void semanticSearch();
    void semanticCluster();
    void runSelectedReport();

    // ---- project documents ----

    // Replaces the window's data set with the document at the file `url`; the outcome is the
    // status text ("Geöffnet: <name> (<n> Zeilen)." or "Konnte <name> nicht lesen: <error>").
    // A failed read changes nothing else.
    void oeffneBestand(const QUrl& url);

    // ---- unsaved work ----

    // Rows, or a crawl under way.
    bool holdsCrawl() const;
    // A crawl no project document keeps: a live crawl's or a recovered journal's rows not saved
    // since, or a live crawl under way. Test data (the synthetic source) and a crawl that
    // fetched nothing (crawlFailureReason) never count.
    bool hasUnsavedCrawl() const;
    // Unsaved work a crawl nobody watches (a script's, a shortcut's, a plan's) must leave alone:
    // an unsaved crawl the user started or recovered. The unsaved result of an earlier such
    // crawl is not: scripts and plans replace their own results in their window.
    bool holdsUnsavedUserCrawl() const;

    // ---- focus and load ----

    // Shows every URL ("Ausgewählt aus Nebenansicht", at once whatever the size) with the
    // current search and sort, selects `id` when it is among the rows and, 50 ms later, selects
    // its table row alone and scrolls to it.
    void focus(tessel::store::URLID id);
    static constexpr std::chrono::milliseconds focusScrollDelay{50};
    // The toolbar's load figures: every second (deadline now + 1 s) a sample of the process's
    // memory and processor load into memoryText and cpuText, until `task` is cancelled; the
    // cancelled sleep still takes one last sample.
    void trackLoad(const WindowTaskHandle& task);

    // ---- comparison and saving ----

    // Marks the window busy ("Vergleiche Crawls…"), lets it show that, compares the comparison
    // state with the store and clears busy again; returns at once.
    void runDiff();
    // Saves the data set as a project document through the comparison coordinator, proposing
    // suggestedDocumentName(startURL) and handing over the sitemap data. The outcome goes to
    // the status line too; true when the document was written.
    bool saveCrawlSnapshot();
    // The host of the start address under the crawl policy, or "crawl" when it does not
    // normalise, followed by ".tessel".
    static QString suggestedDocumentName(const QString& startURL);

    // ---- exports of the current view ----

    // "Testbestand" for synthetic data or an empty start address, else the address as typed:
    // the crawl source the export manifests name.
    QString crawlSourceName() const;
    // The export sheet's folder export through the export coordinator: the store, the grid's
    // rows, findings, link graph, near-duplicate clusters and segment rules of this moment.
    void exportCurrentView();
    // The progress display's phase while such an export writes.
    static constexpr const char* exportPhase = "Exportieren";
    // The headless export into `folder` (created with its parents), without dialogs and without
    // changing any state: the coordinator's selection, where no report chosen means the full
    // table. Throws the first file error, or ScriptingError::exportWroteNothing when no file
    // was written.
    void exportCurrentView(const QString& folder);
    // The toolbar's single-file exports over the grid's current rows.
    void exportGraph(tessel::exporting::GraphExport::Format format);
    void exportLookerStudio();
    void exportSitemap();
    void exportSerpSuggestions();

    // ---- crawl start and live progress ----
    //
    // One crawl at a time per window. startCrawl cancels the running crawl task (not awaited),
    // installs fresh stores and runs the source for the window's mode on the crawl runner's
    // worker; the source's callbacks feed the grid, the log and the live statistics here on the
    // GUI thread. Every crawl task carries its own task handle: after each wait it goes on only
    // while it is not cancelled and still the window's crawlTask, so the tail of an old crawl
    // never touches the progress, the status or the notification of a newer one.

    // Starts a crawl of the window's mode; returns once the task exists. Live crawls take a copy
    // of the settings as they are now. `notifyOnFinish` posts the result notification at the
    // end of a live crawl with a usable address; a crawl started without it is one nobody
    // watches (a script's, a shortcut's, a plan's).
    void startCrawl(bool notifyOnFinish);
    // Synthetic mode, or a start address that normalises for crawling.
    bool canStartCrawl() const;
    // Why `address` cannot start a live crawl, in German: longer than the crawl admits a URL
    // (URLFrontier::maxURLBytes, as given or normalised) or no http(s) address; nothing when it
    // can. Cheap for any length: a caller checks before it touches the window's crawl.
    static std::optional<QString> startAddressProblem(const QString& address);
    // The status text naming what the current settings add to a plain crawl.
    QString crawlSettingsSummary() const;
    static QString crawlSettingsSummary(const CrawlSettings& settings);
    // The grid after a batch or progress report: the identity index when nothing filters,
    // searches or sorts, else computeIndex(); selection and scroll position stay.
    void refreshLiveIndex();
    // Statistics and the sidebar counts without the findings rules, at most every
    // liveAggregateInterval.
    void refreshLiveAggregates();
    static constexpr std::chrono::milliseconds liveAggregateInterval{250};
    // Between the source's end and the evaluation; a cancel within it ends the crawl silently.
    static constexpr std::chrono::milliseconds evaluationPause{50};
    // Rows per batch of the synthetic source.
    static constexpr std::int64_t syntheticBatchSize = 20'000;
    // The GUI thread's real time in the two live refreshes since the current crawl began (what
    // a crawl costs the window beyond its own work; read by the crawl benchmark).
    struct LiveRefreshCost {
        std::int64_t refreshes = 0;
        std::chrono::nanoseconds spent{0};
    };
    const LiveRefreshCost& liveRefreshCost() const noexcept { return liveRefreshCost_; }

    // ---- crawl end ----

    // "<n> URLs, <m> mit Befund", "<n> URLs, keine Befunde" or, without rows,
    // "kein Ergebnis — Crawl fehlgeschlagen"; numbers grouped in the user's locale. When rows
    // exist but not one address answered, "Crawl fehlgeschlagen: " and the reason. Pages whose
    // render failed are added as ", <k> nicht gerendert (Rendern fehlgeschlagen)".
    QString crawlResultSummary() const;
    // "<k> Seite(n) nicht gerendert (Rendern fehlgeschlagen)" for the data set's rows whose
    // render failed or timed out; empty when there are none.
    QString renderFailureNote() const;
    // Why a crawl whose rows are all failed fetches (the start address unreachable) got nothing:
    // the transport's reason from the crawl log (connection refused, TLS, DNS), else the
    // failure's German label. Nothing when some address answered or there are no rows.
    std::optional<QString> crawlFailureReason() const;
    // Posts "Crawl abgeschlossen" with the summary; when that is not delivered, the summary goes
    // to the status text (with the notifier's reason when known). A crawl that fetched nothing
    // posts "Crawl fehlgeschlagen" and always puts the summary in the status text. Nothing
    // without rows. `done` runs on the GUI thread once the answer is in (at once without rows).
    void notifyManualCrawlCompleted(std::function<void()> done = {});

    // ---- crawl profiles ----

    // The current settings and rule overrides as a new, active profile.
    void saveProfile(const std::string& name);
    // A stored profile's settings and overrides become the window's (both persisted, the
    // problems recounted); no id or an unknown one only clears the active profile.
    void applyProfile(const std::optional<std::string>& id);
    bool activeProfileIsModified() const;
    void updateActiveProfile();

    // ---- scheduling, pause and cancel ----

    // Every schedulerTick: runDueScheduleIfAny, until `task` is cancelled.
    void runScheduler(const WindowTaskHandle& task);
    // Starts the due plan of this process when this window is the front window and runs no
    // crawl, waits (polling crawlProgress every crawlEndPoll) until its crawl has ended, records
    // the result with the plan and announces it; then `finished`. Without a due plan `finished`
    // runs at once. `start` replaces startCrawl(false) where the caller starts crawls its own
    // way. Nothing runs when `task` is already cancelled.
    void runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished,
                             std::function<void()> start = {});
    static constexpr std::chrono::milliseconds crawlEndPoll{250};
    // Pauses or resumes the running live session; nothing without one.
    void togglePauseCrawl();
    // Stops the running crawl: its task and its source are cancelled (the engine stops taking
    // new addresses, the journal stays), the progress and the pause flag are cleared. The rows
    // so far stay without evaluation.
    void cancelCrawl();

    // ---- abandoned journals ----

    // Installs the journal's newest checkpoint (store and findings, an empty link graph) as the
    // window's data set; both snapshots are read before anything changes, and a read failure
    // changes nothing but the status. The journal stays on disk and in abandonedJournals,
    // marked as opened, so the next start does not offer it again.
    void recoverJournal(const JournalStore::Zurueckgelassen& journal);
    // Asks for a plain-text file and writes the journal's open addresses into it, atomically.
    void exportPendingURLs(const JournalStore::Zurueckgelassen& journal);
    // Removes the journal's folder and lists the abandoned journals afresh.
    void discardJournal(const JournalStore::Zurueckgelassen& journal);

signals:
    void storeChanged();
    void indexChanged();
    void pageFindingsChanged();
    void linkGraphChanged();
    void greenHostsChanged();
    void storeGenerationChanged(qint64 generation);
    void screenshotDirectoryChanged();

    void showListCrawlSheetChanged(bool show);
    void showExportSheetChanged(bool show);
    void showProblemRuleSettingsSheetChanged(bool show);
    void showCrawlSettingsSheetChanged(bool show);
    void showScheduleSheetChanged(bool show);
    void showIntegrationsSheetChanged(bool show);
    void showRecoverySheetChanged(bool show);

    void abandonedJournalsChanged();

    void startURLChanged(const QString& url);
    void plannedRecordsChanged(qint64 records);
    void modeChanged();

    void searchTextChanged(const QString& text);
    void sortColumnChanged();
    void sortAscendingChanged(bool ascending);
    void selectionChanged();
    void countsChanged();
    void overviewChanged();
    void selectedIDChanged();

    void busyChanged();
    void lastOperationChanged(const QString& text);
    void crawlProgressChanged();

    void memoryTextChanged(const QString& text);
    void cpuTextChanged(const QString& text);

    void isCrawlPausedChanged(bool paused);

private:
    // Which row filter the last rebuild applied; a sidebar selection is compared against it.
    class FilterIdentity {
    public:
        enum class Case : std::uint8_t { problem, slice, all };
        static FilterIdentity all() { return FilterIdentity(Case::all); }
        static FilterIdentity problem(std::string ruleID);
        static FilterIdentity slice(URLStore::Filter filter);

        Case kind() const noexcept { return case_; }
        friend bool operator==(const FilterIdentity& a, const FilterIdentity& b) noexcept {
            if (a.case_ != b.case_) return false;
            if (a.case_ == Case::problem) return a.ruleID_ == b.ruleID_;
            if (a.case_ == Case::slice) return a.filter_ == b.filter_;
            return true;
        }

    private:
        explicit FilterIdentity(Case c) : case_(c) {}
        Case case_;
        std::string ruleID_;
        URLStore::Filter filter_ = URLStore::Filter::all();
    };

    using Landing = std::function<void(MainWindowModel&)>;
    class Workers;

    void runErased(const WindowTaskHandle& task, std::function<Landing(std::stop_token)> work);
    // Drops this reference on a worker: when it is the last, freeing a large store there keeps
    // the GUI thread free.
    void releaseOnWorker(std::shared_ptr<const void> data);
    FilterIdentity filterIdentity() const;
    bool isCostlyRebuild() const;
    void performDeferred(const WindowTaskHandle& task, const QString& reason);
    void finishRebuild(const QString& reason, RowIndex index, tessel::net::Instant started);
    void installCallbacks();

    // One crawl task's state, shared by its steps and the runner's handlers.
    struct CrawlRun;
    // A due plan this window runs; gives the plan back when dropped before its run was recorded.
    struct PlanClaim;
    void beginCrawl(const std::shared_ptr<CrawlRun>& run);
    // Stops the runner of the window's crawl at once, so no change it posted lands later.
    void stopRunnerOfCurrentCrawl();
    void crawlRunEnded(const std::shared_ptr<CrawlRun>& run, std::exception_ptr error);
    void takeOverLiveResult(LiveCrawlSource& source);
    void evaluateCrawl(const std::shared_ptr<CrawlRun>& run);
    void finishEvaluation(const std::shared_ptr<CrawlRun>& run);
    bool isCurrentCrawl(const CrawlRun& run) const;
    // Drops every cache and the outside data built from the previous data set (a new crawl, a
    // crawl's final store and an adoption alike).
    void resetDerivedForNewStore();
    void awaitPlannedCrawl(const WindowTaskHandle& task, std::shared_ptr<PlanClaim> claim,
                           std::function<void()> finished);
    void finishPlannedCrawl(std::shared_ptr<PlanClaim> claim, std::function<void()> finished);

    // Assigns and tells whether the value changed.
    template <class T>
    static bool assign(T& field, T value) {
        const bool changed = !(field == value);
        field = std::move(value);
        return changed;
    }

    FileDialogs& dialogs() const;
    void sampleLoad();

    Environment environment_;

    // crawl data set
    std::shared_ptr<URLStore> store_;
    RowIndex index_;
    std::shared_ptr<PageFindings> pageFindings_;
    std::shared_ptr<LinkGraph> linkGraph_;
    GreenHosts greenHosts_;
    std::uint64_t greenHostsRevision_ = 0;
    std::int64_t storeGeneration_ = 0;
    std::optional<QString> screenshotDirectory_;

    // controllers, caches and stores; destroyed in reverse order, so the presenter goes before
    // the grid controller it refers to
    std::unique_ptr<URLTableController> controller_;
    std::unique_ptr<GridPresenter> presenter_;
    std::unique_ptr<StructureController> structureController_;
    std::unique_ptr<PaginationCache> paginationCache_;
    std::unique_ptr<LinkScoreCache> linkScoreCache_;
    std::unique_ptr<RowMetricsCache> rowMetricsCache_;
    std::unique_ptr<LinkMapCache> linkMapCache_;
    std::unique_ptr<ReportsController> reportsController_;
    std::unique_ptr<SitemapController> sitemapController_;
    std::unique_ptr<ListCrawlCoordinator> listCrawlCoordinator_;
    std::unique_ptr<ExportCoordinator> exportCoordinator_;
    std::unique_ptr<ProblemRuleStore> problemRuleStore_;
    std::unique_ptr<DuplicateKeywordRows> duplicateKeywordRows_;
    std::unique_ptr<CrawlSettingsStore> crawlSettingsStore_;
    std::unique_ptr<CrawlProfileStore> profileStore_;
    CrawlScheduleStore* scheduleStore_ = nullptr;  // the process's, not owned
    std::shared_ptr<CrawlNotifier> notifier_;
    std::unique_ptr<SerpEditStore> serpEditStore_;
    std::unique_ptr<DiffCoordinator> diffCoordinator_;
    std::unique_ptr<IntegrationsCoordinator> integrations_;
    std::unique_ptr<QuickLookController> quickLook_;
    std::unique_ptr<SemanticController> semanticController_;

    // sheet flags
    bool showListCrawlSheet_ = false;
    bool showExportSheet_ = false;
    bool showProblemRuleSettingsSheet_ = false;
    bool showCrawlSettingsSheet_ = false;
    bool showScheduleSheet_ = false;
    bool showIntegrationsSheet_ = false;
    bool showRecoverySheet_ = false;

    std::vector<JournalStore::Zurueckgelassen> abandonedJournals_;
    // The rows came from a live crawl or a journal and no document was written of them since.
    bool crawlUnsaved_ = false;
    // The window's crawl was started by a script, a shortcut or a plan, not by the user.
    bool crawlUnattended_ = false;

    // input of the next crawl
    QString startURL_;
    std::int64_t plannedRecords_ = 200'000;
    Mode mode_ = Mode::live;

    // view state
    QString searchText_;
    std::optional<URLStore::SortColumn> sortColumn_;
    bool sortAscending_ = true;
    std::optional<SidebarItem> selection_ = SidebarItem::overview();
    SidebarCounts counts_;
    OverviewStats overview_;
    std::optional<tessel::store::URLID> selectedID_;

    // status
    std::optional<QString> busy_;
    QString lastOperation_;
    std::optional<CrawlProgress> crawlProgress_;
    std::unique_ptr<CrawlLogModel> crawlLog_;

    // load indicator
    QString memoryText_;
    QString cpuText_ = QStringLiteral("\u2013");
    tessel::core::ProcessLoadSampler loadSampler_;

    // tasks and crawl internals
    WindowTaskHandle crawlTask_;
    std::shared_ptr<LiveCrawlSource> liveSource_;
    bool isCrawlPaused_ = false;
    WindowTaskHandle rebuildTask_;
    WindowTaskHandle searchTask_;
    FilterIdentity appliedFilterKey_ = FilterIdentity::all();
    std::optional<tessel::net::Instant> lastLiveAggregateAt_;
    std::unique_ptr<CrawlRunner> crawlRunner_;  // created with the first crawl
    std::weak_ptr<CrawlRun> runnerRun_;          // the crawl whose source the runner runs
    LiveRefreshCost liveRefreshCost_;

    // last, so it is destroyed first: the workers are joined while everything they could touch
    // still exists
    std::unique_ptr<Workers> workers_;
};

}  // namespace pelmora
