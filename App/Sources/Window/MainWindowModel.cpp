/*
 * Builds the window's model in a fixed order, stores its observed values and runs its background
 * work. Most setters go through assign, which stores the value and reports whether it differed,
 * and that decides whether a signal is sent. Background work is handed to Workers, runs on a
 * thread of its own and posts its result back to the GUI thread, where it is applied only while
 * its task is live and storeGeneration is unchanged. The generation is therefore the guard against
 * results computed from stores that were replaced in the meantime. On destruction the threads are
 * joined before any member goes.
 */
#include <Window/MainWindowModel.h>

#include <QMetaObject>

#include <atomic>
#include <thread>

#include <DataGrid/GridPresenter.h>
#include <CrawlLog/CrawlLogModel.h>
#include <System/CrawlNotifier.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSources/CrawlRunner.h>
#include <Scheduling/CrawlSchedule.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Comparison/DiffCoordinator.h>
#include <Export/ExportCoordinator.h>
#include <Common/Desktop.h>
#include <Common/FileDialogs.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkScoreCache.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <DataGrid/PaginationCache.h>
#include <ProblemRules/DuplicateKeywordRows.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <System/QuickLookController.h>
#include <Reports/ReportsController.h>
#include <DataGrid/RowMetricsCache.h>
#include <Semantic/SemanticController.h>
#include <Inspector/SerpEditStore.h>
#include <Reports/SitemapController.h>
#include <Structure/StructureController.h>

namespace pelmora {

// ---- worker threads ----

// The model's worker threads. Finished threads are joined when the next one starts; the rest
// are asked to stop and joined when the model goes.
class MainWindowModel::Workers {
public:
    // Every thread is told to stop before the first join, so they wind down side by side and the
    // wait is about the slowest one, not the sum of all.
    ~Workers() {
        for (Worker& worker : workers_) worker.thread.request_stop();
        workers_.clear();  // joins
    }

    // Called on the GUI thread only, since the list has no lock. The body must not let an
    // exception escape, because one leaving a thread function ends the process.
    void start(std::function<void(std::stop_token)> body) {
        // Erasing a worker joins its thread, which is brief because done is set after the body has
        // returned. Running threads are left alone, so starting new work does not wait for older
        // work.
        std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
        // The flag is shared between the thread and the list entry: entries move when the vector
        // grows or is compacted, so the thread needs an address that stays put.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::jthread([body = std::move(body), done](std::stop_token stop) {
                                body(stop);
                                done->store(true);
                            }),
                            done});
    }

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
};

WindowTask::WindowTask(MainWindowModel* model) : model_(model) {}

// ---- mode ----

std::string_view MainWindowModel::rawValue(Mode mode) noexcept {
    return mode == Mode::live ? "live" : "synthetic";
}

// The inverse of rawValue, matched exactly: "live" gives Mode::live, while "Live" or an empty text
// gives nothing and leaves the choice of a fallback to the caller.
std::optional<MainWindowModel::Mode> MainWindowModel::modeFromRaw(std::string_view raw) noexcept {
    if (raw == "live") return Mode::live;
    if (raw == "synthetic") return Mode::synthetic;
    return std::nullopt;
}

// ---- filter identity ----

MainWindowModel::FilterIdentity MainWindowModel::FilterIdentity::problem(std::string ruleID) {
    // Only the rule id is filled in. The filter keeps its default, which does no harm because
    // equality compares just the field that belongs to the case.
    FilterIdentity identity(Case::problem);
    identity.ruleID_ = std::move(ruleID);
    return identity;
}

MainWindowModel::FilterIdentity MainWindowModel::FilterIdentity::slice(URLStore::Filter filter) {
    FilterIdentity identity(Case::slice);
    identity.filter_ = filter;
    return identity;
}

// ---- construction ----

MainWindowModel::MainWindowModel() : MainWindowModel(Environment{}) {}

MainWindowModel::MainWindowModel(Environment environment)
    : environment_(std::move(environment)),
      // 1. the data set (the store follows with the grid controller in step 4)
      pageFindings_(std::make_shared<PageFindings>()),
      linkGraph_(std::make_shared<LinkGraph>(LinkGraph::Mode::full)),
      workers_(std::make_unique<Workers>()) {
    // The defaults are filled in before the first controller is made, because the controllers
    // below receive copies of these pointers.
    if (!environment_.timer) environment_.timer = SystemTaskTimer::shared();
    if (!environment_.clock) environment_.clock = tessel::net::BootTimeClock::shared();
    if (environment_.desktop == nullptr) environment_.desktop = &Desktop::system();
    // Unlike the timer, clock and desktop, the default is not written back into the environment;
    // it is only passed on from here.
    FileDialogs& dialogs = environment_.dialogs != nullptr ? *environment_.dialogs : FileDialogs::system();

    // 2. controllers, caches and stores in their declaration order; four of them read their
    //    persisted state here
    structureController_ = std::make_unique<StructureController>(environment_.timer, environment_.clock);
    paginationCache_ = std::make_unique<PaginationCache>(environment_.timer);
    linkScoreCache_ = std::make_unique<LinkScoreCache>(environment_.timer);
    rowMetricsCache_ = std::make_unique<RowMetricsCache>(environment_.timer);
    linkMapCache_ = std::make_unique<LinkMapCache>(environment_.timer);
    reportsController_ = std::make_unique<ReportsController>(environment_.timer);
    sitemapController_ = std::make_unique<SitemapController>(environment_.timer);
    listCrawlCoordinator_ = std::make_unique<ListCrawlCoordinator>();
    exportCoordinator_ = std::make_unique<ExportCoordinator>(dialogs, environment_.timer);
    problemRuleStore_ = std::make_unique<ProblemRuleStore>(dialogs);
    duplicateKeywordRows_ = std::make_unique<DuplicateKeywordRows>();
    crawlSettingsStore_ = std::make_unique<CrawlSettingsStore>(dialogs);
    profileStore_ = std::make_unique<CrawlProfileStore>(dialogs);
    // Points at the process-wide store, which the model uses but does not own, so plans are the
    // same in every window.
    scheduleStore_ = &CrawlScheduleStore::shared();
    notifier_ = environment_.notifier ? environment_.notifier : std::make_shared<CrawlNotifier>();
    serpEditStore_ = std::make_unique<SerpEditStore>();
    diffCoordinator_ = std::make_unique<DiffCoordinator>(dialogs, environment_.clock);
    if (environment_.integrations) {
        integrations_ = environment_.integrations();
    } else {
        IntegrationsCoordinator::Setup integrations = IntegrationsCoordinator::windowSetup();
        // The coordinator's setup brings its own timer; replacing it puts its waits on the same
        // timer as the rest of the window.
        integrations.timer = environment_.timer;
        integrations_ = std::make_unique<IntegrationsCoordinator>(std::move(integrations));
    }
    quickLook_ = std::make_unique<QuickLookController>(nullptr);
    SemanticController::Setup semantic;
    semantic.timer = environment_.timer;
    semanticController_ = std::make_unique<SemanticController>(std::move(semantic));

    // 3. the remaining state (the plain values are set in the declarations)
    crawlLog_ = std::make_unique<CrawlLogModel>();
    // One reading up front gives the load display a memory figure before the first sample. Nobody
    // can be connected during construction, so the field is written without its setter.
    memoryText_ = QString::fromStdString(tessel::core::formatBytes(tessel::core::ProcessMetrics::residentBytes()));

    // 4. the store, shared with the grid controller from here on
    store_ = std::make_shared<URLStore>();
    // The controller starts with an empty row index, matching index_, so grid positions and the
    // model's index agree from the start.
    controller_ = std::make_unique<URLTableController>(store_, RowIndex{});

    // 5. the presenter, without a table until the grid's view is made
    presenter_ = std::make_unique<GridPresenter>(*controller_);

    // 6. the grid's callbacks, each holding the model weakly
    installCallbacks();

    // 7. every publication of the link scores reaches the grid, whoever asked for the build: a
    //    grid-metrics load that finds the inspector's build running returns before its scores
    //    exist, so it cannot hand them over itself
    connect(linkScoreCache_.get(), &LinkScoreCache::scoresChanged, controller_.get(),
            [this] { controller_->setLinkScores(linkScoreCache_->normalized()); });

    // 8. a folder export writes on a worker; the window's progress display names it meanwhile,
    //    unless a crawl or load shows its own phase
    connect(exportCoordinator_.get(), &ExportCoordinator::isExportingChanged, this, [this](bool exporting) {
        // The grid's row count is given for both numbers: with 1200 rows shown, the progress
        // carries 1200 and 1200 next to the export phase.
        if (exporting && !crawlProgress_) {
            setCrawlProgress(CrawlProgress{exportPhase, index_.count(), index_.count()});
        } else if (!exporting && crawlProgress_ && crawlProgress_->phase == exportPhase) {
            // Reached only while the phase is still the export's. If a crawl has set its own
            // progress during the export, that progress stays.
            setCrawlProgress(std::nullopt);
        }
    });
    // 9. an export's outcome also stands in the status line, replacing any older message: the
    //    toolbar's exports have no sheet of their own to say it
    connect(exportCoordinator_.get(), &ExportCoordinator::reported, this,
            [this](const QString& message) { setLastOperation(message); });
}

// A worker that does not look at its stop token holds up this destructor until it returns, so long
// work has to check the token regularly.
MainWindowModel::~MainWindowModel() {
    // Joined here, while the model is still whole: a worker may be posting its result to it.
    workers_.reset();
}

void MainWindowModel::installCallbacks() {
    // A QPointer turns null once the model is destroyed, so a callback that fires late does
    // nothing. The presenter and the controller must both exist before this runs.
    QPointer<MainWindowModel> weak(this);
    presenter_->onSortRequest = [weak](URLStore::SortColumn column) {
        if (weak) weak->requestSort(column);
    };
    presenter_->onSelectionChange = [weak](std::optional<int> row) {
        if (weak) weak->gridSelectionChanged(row);
    };
    controller_->onQuickLook = [weak] {
        if (weak) weak->quickLookSelected();
    };
}

// ---- the grid's callbacks ----


void MainWindowModel::gridSelectionChanged(std::optional<int> row) {
    // The row is a position in the shown index, not in the store. With ids 7, 3, 9 row 1 selects
    // the URL with id 3, while row 3, equal to the count, clears the selection. The bounds check
    // also catches a position that is stale after the index shrank.
    if (row && *row >= 0 && *row < index_.count()) {
        setSelectedID(tessel::store::URLID{index_.ids()[static_cast<std::size_t>(*row)]});
    } else {
        setSelectedID(std::nullopt);
    }
}


// ---- observed properties ----

void MainWindowModel::setStore(std::shared_ptr<URLStore> store) {
    // Compared before the move, since the move overwrites the old pointer. Identity is enough:
    // rows appended to the same store are not a change here.
    const bool changed = store.get() != store_.get();
    // Drops the model's old reference on this thread. To free a large store elsewhere, a caller
    // keeps a reference of its own and gives that to releaseOnWorker.
    store_ = std::move(store);
    if (changed) emit storeChanged();
}

void MainWindowModel::setIndex(RowIndex index) {
    index_ = std::move(index);
    emit indexChanged();
}

void MainWindowModel::setPageFindings(std::shared_ptr<PageFindings> findings) {
    const bool changed = findings.get() != pageFindings_.get();
    pageFindings_ = std::move(findings);
    if (changed) emit pageFindingsChanged();
}

void MainWindowModel::setLinkGraph(std::shared_ptr<LinkGraph> graph) {
    const bool changed = graph.get() != linkGraph_.get();
    linkGraph_ = std::move(graph);
    if (changed) emit linkGraphChanged();
}

void MainWindowModel::setGreenHosts(GreenHosts hosts) {
    if (assign(greenHosts_, std::move(hosts))) {
        // Raised before the signal, so a slot that reads the revision already sees the number
        // belonging to the new hosts.
        ++greenHostsRevision_;
        emit greenHostsChanged();
    }
}

// None of the store setters does this, so whoever replaces the stores has to call it; otherwise
// work begun on the old stores would still land.
void MainWindowModel::raiseStoreGeneration() {
    ++storeGeneration_;
    emit storeGenerationChanged(storeGeneration_);
}

void MainWindowModel::setScreenshotDirectory(std::optional<QString> directory) {
    if (assign(screenshotDirectory_, std::move(directory))) emit screenshotDirectoryChanged();
}

// As with the other sheet flags, setting true twice signals once. The view must clear the flag
// when the sheet closes, or the next request to open it goes unnoticed.
void MainWindowModel::setShowListCrawlSheet(bool show) {
    if (assign(showListCrawlSheet_, show)) emit showListCrawlSheetChanged(show);
}

void MainWindowModel::setShowExportSheet(bool show) {
    if (assign(showExportSheet_, show)) emit showExportSheetChanged(show);
}

void MainWindowModel::setShowProblemRuleSettingsSheet(bool show) {
    if (assign(showProblemRuleSettingsSheet_, show)) emit showProblemRuleSettingsSheetChanged(show);
}

void MainWindowModel::setShowCrawlSettingsSheet(bool show) {
    if (assign(showCrawlSettingsSheet_, show)) emit showCrawlSettingsSheetChanged(show);
}

void MainWindowModel::setShowScheduleSheet(bool show) {
    if (assign(showScheduleSheet_, show)) emit showScheduleSheetChanged(show);
}

void MainWindowModel::setShowIntegrationsSheet(bool show) {
    if (assign(showIntegrationsSheet_, show)) emit showIntegrationsSheetChanged(show);
}

void MainWindowModel::setShowRecoverySheet(bool show) {
    if (assign(showRecoverySheet_, show)) emit showRecoverySheetChanged(show);
}

void MainWindowModel::setAbandonedJournals(std::vector<JournalStore::Zurueckgelassen> journals) {
    abandonedJournals_ = std::move(journals);
    emit abandonedJournalsChanged();
}

void MainWindowModel::setStartURL(const QString& url) {
    if (assign(startURL_, url)) emit startURLChanged(url);
}

void MainWindowModel::setPlannedRecords(std::int64_t records) {
    if (assign(plannedRecords_, records)) emit plannedRecordsChanged(records);
}

void MainWindowModel::setMode(Mode mode) {
    if (assign(mode_, mode)) emit modeChanged();
}

// Only stores and announces the text; the grid's rows are not recomputed by this setter.
void MainWindowModel::setSearchText(const QString& text) {
    if (assign(searchText_, text)) emit searchTextChanged(text);
}

// Column and direction are announced separately, so when both are being changed, a slot on the
// first signal still reads the other's earlier value.
void MainWindowModel::setSortColumn(std::optional<URLStore::SortColumn> column) {
    if (assign(sortColumn_, column)) emit sortColumnChanged();
}

void MainWindowModel::setSortAscending(bool ascending) {
    if (assign(sortAscending_, ascending)) emit sortAscendingChanged(ascending);
}

void MainWindowModel::setSelection(std::optional<SidebarItem> item) {
    if (assign(selection_, std::move(item))) emit selectionChanged();
}

void MainWindowModel::setCounts(SidebarCounts counts) {
    counts_ = std::move(counts);
    emit countsChanged();
}

void MainWindowModel::setOverview(OverviewStats stats) {
    overview_ = std::move(stats);
    emit overviewChanged();
}

void MainWindowModel::setSelectedID(std::optional<tessel::store::URLID> id) {
    if (assign(selectedID_, id)) emit selectedIDChanged();
}

// Nothing means idle. An empty string is still a value and differs from nothing, so clearing the
// state takes std::nullopt.
void MainWindowModel::setBusy(std::optional<QString> text) {
    if (assign(busy_, std::move(text))) emit busyChanged();
}

// Repeating the same message sends no signal, so a view that relies on it cannot tell a second
// identical outcome from the first.
void MainWindowModel::setLastOperation(const QString& text) {
    if (assign(lastOperation_, text)) emit lastOperationChanged(text);
}

// Signals even when nothing replaces nothing, so slots have to tolerate repeated calls with the
// same state.
void MainWindowModel::setCrawlProgress(std::optional<CrawlProgress> progress) {
    crawlProgress_ = std::move(progress);
    emit crawlProgressChanged();
}

void MainWindowModel::setMemoryText(const QString& text) {
    if (assign(memoryText_, text)) emit memoryTextChanged(text);
}

void MainWindowModel::setCpuText(const QString& text) {
    if (assign(cpuText_, text)) emit cpuTextChanged(text);
}

void MainWindowModel::setCrawlPaused(bool paused) {
    if (assign(isCrawlPaused_, paused)) emit isCrawlPausedChanged(paused);
}

// ---- the task kit ----

WindowTaskHandle MainWindowModel::makeTask() {
    return std::make_shared<WindowTask>(this);
}

void MainWindowModel::pause(const WindowTaskHandle& task, TaskTimer::Duration duration,
                            std::function<void(MainWindowModel&)> then) {
    environment_.timer->sleep(duration, task->token(), this,
                              [task, then = std::move(then)](bool completed) {
                                  // Both checks are needed: completed speaks for the sleep, isLive
                                  // for the task at the moment this runs. The model is
                                  // dereferenced only after they pass.
                                  if (!completed || !task->isLive()) return;
                                  then(*task->model());
                              });
}

void MainWindowModel::releaseOnWorker(std::shared_ptr<const void> data) {
    // A null pointer has nothing to free, so no thread is started for it.
    if (!data) return;
    // The reference is moved into the thread and dropped there. The caller must not keep another
    // one that ends later on the GUI thread, or the freeing happens there after all.
    workers_->start([data = std::move(data)](std::stop_token) mutable { data.reset(); });
}

void MainWindowModel::runErased(const WindowTaskHandle& task, std::function<Landing(std::stop_token)> work) {
    // Read at the call, not when the thread starts: work begun at generation 4 is dropped at
    // landing if the stores have been replaced by then and the counter stands at 5.
    const std::int64_t generation = storeGeneration_;
    workers_->start([this, task, generation, work = std::move(work)](std::stop_token shutdown) {
        // Either the task's cancellation or the model's end stops the work.
        std::stop_source stop;
        // A stop callback runs at once when its token is already stopped, so a task cancelled
        // before the thread started hands the work a stopped token from the beginning.
        std::stop_callback onShutdown(shutdown, [&stop] { stop.request_stop(); });
        std::stop_callback onCancel(task->token(), [&stop] { stop.request_stop(); });
        Landing landing;
        try {
            landing = work(stop.get_token());
        } catch (...) {
            // A failed work has no result to land; the task's owner sees none arrive.
            return;
        }
        // Work that noticed the stop may return an incomplete result, which must not be posted. A
        // cancellation after this point is caught by the check before landing.
        if (stop.stop_requested()) return;
        // `this` outlives the post: the model joins this thread before it is destroyed, and Qt
        // drops events still queued for a destroyed receiver.
        QMetaObject::invokeMethod(
            this,
            [task, generation, landing = std::move(landing)] {
                MainWindowModel* model = task->model();
                // Liveness comes first, because the model may be used only while the task is live.
                // The checks run on the GUI thread, where the stores are replaced, so nothing can
                // change between them and the landing.
                if (!task->isLive() || model->storeGeneration() != generation) return;
                landing(*model);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace pelmora
