// Crawl start, live progress and the crawl's end in the window.
//
// A crawl is one CrawlRun: its task handle (crawlTask while it is the newest), its source, the
// fresh store it fills and whether it notifies. The source runs on the crawl runner's worker;
// the runner brings every callback to the GUI thread and drops those of a run it no longer
// runs. The task handle's stop token reaches the runner (and through it the source's stop
// token, which cancels the engine's session), so cancelCrawl, a new start and an adoption all
// stop the engine, not only the window's task.
//
// Every step after a wait asks isCurrentCrawl first: a task that was cancelled or replaced
// stops there. That keeps an old crawl's tail from clearing a newer crawl's progress or
// announcing the old crawl with the newer counts. The green-hosting check (throttled by the
// service to 30 requests a minute) runs last, after the progress is cleared and the user told,
// under the store-generation guard of runInBackground.

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/URLFrontier.h>

#include <Common/DisplayFormat.h>
#include <Comparison/DiffCoordinator.h>
#include <CrawlLog/CrawlLogModel.h>
#include <System/CrawlNotifier.h>
#include <CrawlSources/CrawlRunner.h>
#include <CrawlSources/JournalStore.h>
#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkScoreCache.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <DataGrid/PaginationCache.h>
#include <Reports/ReportsController.h>
#include <DataGrid/RowMetricsCache.h>
#include <Semantic/SemanticController.h>
#include <Inspector/SerpEditStore.h>
#include <Reports/SitemapController.h>
#include <Structure/StructureController.h>
#include <CrawlSources/SyntheticCrawlSource.h>

namespace pelmora {

namespace {

constexpr const char* evaluatingPhase = "Werte aus";
constexpr const char* startingPhase = "Starte";

std::optional<tessel::core::NormalizedURL> crawlableAddress(const QString& text) {
    return tessel::core::URLNormalizer::tryNormalizeUserInput(text.toStdString(),
                                                              tessel::core::NormalizationPolicy::crawl());
}

}  // namespace

static_assert(MainWindowModel::syntheticBatchSize == SyntheticCrawlSource::batchSize);

struct MainWindowModel::CrawlRun {
    WindowTaskHandle task;
    std::shared_ptr<CrawlSource> source;
    std::shared_ptr<LiveCrawlSource> live;  // the same source when it crawls a web site
    std::shared_ptr<URLStore> store;        // the fresh store this crawl fills
    Mode mode = Mode::live;
    bool notify = false;
    // Cancelling the task cancels the runner's run at the next turn of the event loop (not
    // inside the canceller, which may be in the middle of replacing the window's state).
    std::optional<std::stop_callback<std::function<void()>>> onCancel;
};

// ---- start ----

void MainWindowModel::startCrawl(bool notifyOnFinish) {
    // 1. the running tasks are asked to stop, not awaited
    if (crawlTask_) crawlTask_->cancel();
    if (rebuildTask_) rebuildTask_->cancel();
    if (searchTask_) searchTask_->cancel();

    // 2. - 4. the source; a live crawl keeps the settings of this moment
    auto run = std::make_shared<CrawlRun>();
    run->mode = mode_;
    if (mode_ == Mode::synthetic) {
        run->source = std::make_shared<SyntheticCrawlSource>(plannedRecords_);
    } else {
        run->live = environment_.makeLiveSource
                        ? environment_.makeLiveSource(effectivePlannedRecords(), crawlSettingsStore_->settings())
                        : std::make_shared<LiveCrawlSource>(effectivePlannedRecords(), crawlSettingsStore_->settings());
        run->source = run->live;
    }
    setLiveSource(run->live);
    setCrawlPaused(false);
    // Test data can be made again at will; a site's crawl cannot.
    crawlUnsaved_ = mode_ == Mode::live;
    crawlUnattended_ = !notifyOnFinish;

    // 5. the toolbar shows the address as it will be crawled; a bad one is reported by the source
    std::optional<tessel::core::NormalizedURL> address;
    if (mode_ == Mode::live) {
        address = crawlableAddress(startURL_);
        if (address) setStartURL(QString::fromStdString(address->absoluteString()));
    }

    // 6. - 8.
    setCrawlProgress(CrawlProgress{startingPhase, 0, plannedRecords_});
    const std::string& screenshots = crawlSettingsStore_->settings().screenshotDirectory;
    setScreenshotDirectory(mode_ == Mode::live && !screenshots.empty()
                               ? std::optional<QString>(QString::fromStdString(screenshots))
                               : std::nullopt);
    run->notify = notifyOnFinish && mode_ == Mode::live && address.has_value();

    // 9. the task begins on the next turn of the event loop, holding the model weakly till then
    run->task = makeTask();
    crawlTask_ = run->task;
    QPointer<MainWindowModel> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, run] {
            if (weak) weak->beginCrawl(run);
        },
        Qt::QueuedConnection);
}

void MainWindowModel::resetDerivedForNewStore() {
    structureController_->reset();
    paginationCache_->reset();
    linkScoreCache_->reset();
    rowMetricsCache_->reset();
    controller_->setLinkScores({});
    controller_->setRowMetrics(nullptr);
    linkMapCache_->reset();
    semanticController_->reset();
    // Outside data was fetched for the previous rows; a fetch still waiting drops its answer.
    integrations_->data().reset();
    // The comparison's row ids belong to the store it was computed against.
    diffCoordinator_->storeReplaced();
}

void MainWindowModel::beginCrawl(const std::shared_ptr<CrawlRun>& run) {
    // 1.
    if (!run->task->isLive()) return;
    // 2. Desktop notifications need no permission request.

    // 3. - 4. fresh stores
    run->store = std::make_shared<URLStore>();
    setStore(run->store);
    controller_->setStore(store_);
    setPageFindings(std::make_shared<PageFindings>());
    setLinkGraph(std::make_shared<LinkGraph>(LinkGraph::Mode::full));

    // 5. - 7. everything built from the previous data set
    crawlLog_->start();
    resetDerivedForNewStore();
    raiseStoreGeneration();
    reportsController_->reset();
    sitemapController_->reset();
    serpEditStore_->resetAll();

    // 8. - 10.
    setSelectedID(std::nullopt);
    setCounts(SidebarCounts{});
    setOverview(OverviewStats{});
    lastLiveAggregateAt_.reset();
    liveRefreshCost_ = {};
    applyIndex(RowIndex{}, false);
    setLastOperation(run->mode == Mode::live ? crawlSettingsSummary() : QString());

    // 11. the source on the runner's worker; its callbacks arrive here
    if (!crawlRunner_) crawlRunner_ = std::make_unique<CrawlRunner>();
    QPointer<MainWindowModel> weak(this);
    CrawlRunner::Handlers handlers;
    handlers.progress = [weak, run](const CrawlProgress& progress) {
        if (!weak || !weak->isCurrentCrawl(*run)) return;
        weak->setCrawlProgress(progress);
        weak->refreshLiveIndex();
    };
    handlers.log = [weak, run](const tessel::engine::CrawlLogEntry& entry) {
        if (!weak || !weak->isCurrentCrawl(*run)) return;
        weak->crawlLog_->append(entry);
    };
    handlers.rows = [weak, run](CrawlRows& rows) {
        if (!weak || !weak->isCurrentCrawl(*run)) return;
        for (const URLStore::Incoming& row : rows) run->store->append(row);
        weak->refreshLiveIndex();
        weak->refreshLiveAggregates();
    };
    handlers.finished = [weak, run](std::exception_ptr error) {
        if (weak) weak->crawlRunEnded(run, std::move(error));
    };
    runnerRun_ = run;
    crawlRunner_->start(run->source, startURL_.toStdString(), run->store.get(), std::move(handlers));

    std::weak_ptr<CrawlRun> cancelled = run;
    run->onCancel.emplace(run->task->token(), std::function<void()>([weak, cancelled] {
                              QMetaObject::invokeMethod(
                                  weak.data(),
                                  [weak, cancelled] {
                                      if (!weak) return;
                                      const std::shared_ptr<CrawlRun> running = weak->runnerRun_.lock();
                                      if (running && running == cancelled.lock()) weak->crawlRunner_->cancel();
                                  },
                                  Qt::QueuedConnection);
                          }));
}

void MainWindowModel::stopRunnerOfCurrentCrawl() {
    // The task's stop reaches the runner only through the event queue, behind the changes the
    // source has already posted (a synthetic crawl appends its rows that way). Stopped here, none
    // of them reaches the store afterwards.
    const std::shared_ptr<CrawlRun> running = runnerRun_.lock();
    if (running && crawlTask_ && running->task == crawlTask_) crawlRunner_->cancel();
}

bool MainWindowModel::isStoreGrowing() const {
    // The runner appends to its run's store until it reports the end.
    const std::shared_ptr<CrawlRun> running = runnerRun_.lock();
    return running && running->store == store_;
}

bool MainWindowModel::isCurrentCrawl(const CrawlRun& run) const {
    return run.task->isLive() && crawlTask_ == run.task;
}

// ---- the source's end ----

void MainWindowModel::crawlRunEnded(const std::shared_ptr<CrawlRun>& run, std::exception_ptr error) {
    if (runnerRun_.lock() == run) runnerRun_.reset();
    if (error) {
        // Only the window's own crawl reports; a cancelled one ends without a text.
        if (crawlTask_ != run->task) return;
        bool cancelled = run->task->isCancelled();
        QString description;
        bool keptInJournal = false;
        try {
            std::rethrow_exception(error);
        } catch (const CrawlCancelled&) {
            cancelled = true;
        } catch (const CrawlKeptInJournal& failure) {
            description = QString::fromUtf8(failure.what());
            keptInJournal = true;
        } catch (const std::exception& failure) {
            description = QString::fromUtf8(failure.what());
        } catch (...) {
            description = QStringLiteral("unknown");
        }
        setCrawlProgress(std::nullopt);
        if (!cancelled) setLastOperation(QStringLiteral("Crawl fehlgeschlagen: ") + description);
        // The run has released its journal: offer it now, not only at the next start.
        if (keptInJournal) {
            setAbandonedJournals(JournalStore::abandoned());
            if (!abandonedJournals_.empty()) setShowRecoverySheet(true);
        }
        return;
    }
    if (!isCurrentCrawl(*run)) return;

    // 12. a live crawl's result replaces the store it filled
    if (run->live) {
        takeOverLiveResult(*run->live);
        // The live copy of the rows is no longer shown; a million of them take a while to free.
        if (run->store != store_) releaseOnWorker(std::exchange(run->store, nullptr));
    }

    // 13. - 15.
    const std::int64_t rows = store_->count();
    setCrawlProgress(CrawlProgress{evaluatingPhase, rows, rows});
    pause(run->task, evaluationPause, [run](MainWindowModel& model) {
        if (model.isCurrentCrawl(*run)) model.evaluateCrawl(run);
    });
}

void MainWindowModel::takeOverLiveResult(LiveCrawlSource& source) {
    const bool newStore = source.lastStore().has_value();
    if (newStore) {
        setStore(std::make_shared<URLStore>(std::move(*source.lastStore())));
        source.lastStore().reset();
        controller_->setStore(store_);
    }
    // Findings and links before the new generation: a view that asks for its data when the
    // generation changes (the link map) must get the crawl's links, not the empty live ones.
    setPageFindings(std::make_shared<PageFindings>(std::move(source.lastFindings())));
    setLinkGraph(std::make_shared<LinkGraph>(std::move(source.lastLinkGraph())));
    if (newStore) {
        resetDerivedForNewStore();
        raiseStoreGeneration();
        reportsController_->reset();
        serpEditStore_->resetAll();
        setSelectedID(std::nullopt);
    }
    sitemapController_->adopt(source.lastSitemapURLs(), source.lastSitemapFailures());
}

void MainWindowModel::evaluateCrawl(const std::shared_ptr<CrawlRun>& run) {
    // 16. The counts and the overview read every row: a worker computes them over the stores the
    // crawl has finished with (nothing appends to them any more, and a new data set replaces
    // them rather than changing them), and they land in one step while this is still the
    // window's crawl and data set. Should the worker fail, the GUI thread counts as before.
    struct Evaluation {
        std::optional<SidebarCounts> counts;
        std::optional<OverviewStats> overview;
    };
    std::shared_ptr<const URLStore> store = store_;
    std::shared_ptr<const PageFindings> findings = pageFindings_;
    auto settings = std::make_shared<const ProblemRuleSettings>(problemRuleStore_->settings());
    runInBackground<Evaluation>(
        run->task,
        [store, findings, settings](std::stop_token) {
            Evaluation evaluation;
            try {
                evaluation.counts = countProblems(ProblemRuleInputs{*store, *findings}, *settings, true);
                evaluation.overview = OverviewStats::compute(*store);
            } catch (const std::exception&) {
                evaluation = {};
            }
            return evaluation;
        },
        [run, settings](MainWindowModel& model, Evaluation evaluation) {
            if (!model.isCurrentCrawl(*run)) return;
            // Rules changed meanwhile: the counts are made again under the new ones.
            if (evaluation.counts && evaluation.overview && model.problemRuleStore_->settings() == *settings) {
                model.controller_->setFindings(model.pageFindings_);
                model.setCounts(std::move(*evaluation.counts));
                model.setOverview(std::move(*evaluation.overview));
            } else {
                model.recomputeDerived();
            }
            model.finishEvaluation(run);
        });
}

void MainWindowModel::finishEvaluation(const std::shared_ptr<CrawlRun>& run) {
    // A crawl that fetched nothing is no completed crawl, whoever started it.
    const std::optional<QString> failure = crawlFailureReason();
    // Pages that should have been rendered and were not are said at the end, not left to the rows.
    const QString unrendered = renderFailureNote();
    rebuild(failure ? QStringLiteral("Crawl fehlgeschlagen: ") + *failure
                    : QStringLiteral("Crawl abgeschlossen") +
                          (unrendered.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + unrendered));

    // 17. - 19. Each step after a wait goes on only while this is still the window's crawl.
    QPointer<MainWindowModel> weak(this);
    loadStructureAndDuplicates([weak, run] {
        if (!weak || !weak->isCurrentCrawl(*run)) return;
        weak->setCrawlProgress(std::nullopt);
        auto checkGreenHosts = [weak, run] {
            if (weak && weak->isCurrentCrawl(*run)) weak->loadGreenHosts();
        };
        if (run->notify) {
            weak->notifyManualCrawlCompleted(checkGreenHosts);
        } else {
            checkGreenHosts();
        }
    });
}

// ---- live progress ----

namespace {

// Adds the real time of one live refresh to the crawl's cost.
class RefreshTimer {
public:
    explicit RefreshTimer(MainWindowModel::LiveRefreshCost& cost) : cost_(cost) {}
    ~RefreshTimer() {
        ++cost_.refreshes;
        cost_.spent += std::chrono::steady_clock::now() - started_;
    }
    RefreshTimer(const RefreshTimer&) = delete;
    RefreshTimer& operator=(const RefreshTimer&) = delete;

private:
    MainWindowModel::LiveRefreshCost& cost_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

void MainWindowModel::refreshLiveIndex() {
    const RefreshTimer timing(liveRefreshCost_);
    const bool filtered = selection_ && (selection_->kind() == SidebarItem::Case::problem ||
                                         selection_->kind() == SidebarItem::Case::slice);
    RowIndex index = !filtered && searchText_.isEmpty() && !sortColumn_ ? RowIndex::identityUpTo(store_->count())
                                                                        : computeIndex();
    applyIndex(std::move(index), true);
}

void MainWindowModel::refreshLiveAggregates() {
    const tessel::net::Instant now = environment_.clock->now();
    if (lastLiveAggregateAt_ && now - *lastLiveAggregateAt_ < liveAggregateInterval) return;
    const RefreshTimer timing(liveRefreshCost_);
    lastLiveAggregateAt_ = now;
    setOverview(OverviewStats::compute(*store_));
    setCounts(computeProblemCounts(false));
}

// ---- what may start and with what ----

std::optional<QString> MainWindowModel::startAddressProblem(const QString& address) {
    // The length first, on the text as given: the normaliser and the address field would each
    // spend minutes on an address of 100 MB. No UTF-16 unit is shorter than its UTF-8 bytes.
    constexpr auto limit = static_cast<std::int64_t>(tessel::engine::URLFrontier::maxURLBytes);
    const auto tooLong = [](std::int64_t bytes) {
        return QStringLiteral("Die Adresse ist mit ") + formatCount(bytes) + QStringLiteral(" Byte länger als die ") +
               formatCount(limit) + QStringLiteral(" Byte, die ein Crawl annimmt.");
    };
    if (address.size() > limit) return tooLong(address.size());
    const QByteArray bytes = address.toUtf8();
    if (bytes.size() > limit) return tooLong(bytes.size());
    const std::optional<tessel::core::NormalizedURL> normalized = crawlableAddress(address);
    if (!normalized) return QString::fromUtf8(LiveCrawlSource::Failure::badURL(bytes.toStdString()).what());
    if (const std::string absolute = normalized->absoluteString(); std::ssize(absolute) > limit) {
        return tooLong(std::ssize(absolute));
    }
    return std::nullopt;
}

bool MainWindowModel::canStartCrawl() const {
    return mode_ == Mode::synthetic || crawlableAddress(startURL_).has_value();
}

QString MainWindowModel::crawlSettingsSummary() const { return crawlSettingsSummary(crawlSettingsStore_->settings()); }

QString MainWindowModel::crawlSettingsSummary(const CrawlSettings& settings) {
    // Plain numbers here: the counts are small and read as part of a sentence.
    QStringList items;
    if (!settings.robotsEnabled) items << QStringLiteral("robots.txt abgeschaltet");
    if (settings.includeSubdomains) items << QStringLiteral("mit Subdomains");
    if (settings.renderingMode == CrawlSettings::RenderingModeSetting::always) {
        items << QStringLiteral("Rendering: immer");
    } else if (settings.renderingMode == CrawlSettings::RenderingModeSetting::whenSparse) {
        items << QStringLiteral("Rendering: nur dünne Seiten");
    }
    if (settings.linkGraphEnabled) items << QStringLiteral("Kantenliste an");
    if (const auto rewrites = settings.urlRewriteRules(); !rewrites.empty()) {
        items << QString::number(rewrites.size()) + QStringLiteral(" Rewrite-Regeln");
    }
    if (settings.seedsFromSitemaps || !settings.normalizedExplicitSitemapURLs().empty()) {
        items << QStringLiteral("Sitemaps als Startpunkte");
    }
    if (!(settings.crawlLimits() == tessel::engine::CrawlLimits::none())) {
        items << QStringLiteral("feingranulare Limits aktiv");
    }
    const std::size_t named = settings.customSearchQueries().size() + settings.customExtractionRules().size() +
                              settings.customJavaScriptSnippets().size();
    if (named > 0) items << QString::number(named) + QStringLiteral(" benannte Regeln");
    if (settings.validatesStructuredData) items << QStringLiteral("Structured-Data-Prüfung");
    if (settings.checksAccessibility) items << QStringLiteral("Accessibility-Prüfung");
    if (settings.checksAccessibilityAxe) items << QStringLiteral("axe-core-Prüfung");
    if (settings.checksImageSizes) items << QStringLiteral("Bildgrössen-Prüfung");
    if (!settings.spellCheckLanguage.empty()) {
        items << QStringLiteral("Rechtschreibung: ") + QString::fromStdString(settings.spellCheckLanguage);
    }
    if (!settings.screenshotDirectory.empty()) items << QStringLiteral("Screenshots");
    if (!settings.warcPath.empty()) items << QStringLiteral("WARC-Archiv");
    if (items.isEmpty()) return QStringLiteral("Crawl mit den Vorgaben \u2014 Einstellungen über das Zahnrad in der Toolbar");
    return QStringLiteral("Crawl mit: ") + items.join(QStringLiteral(", "));
}

// ---- the crawl's end ----

std::optional<QString> MainWindowModel::crawlFailureReason() const {
    const URLStore& store = *store_;
    if (store.count() < 1) return std::nullopt;
    const auto failures = store.failureKind();
    const auto status = store.statusCode();
    for (std::int64_t row = 0; row < store.count(); ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (r >= failures.size() || r >= status.size()) return std::nullopt;
        if (failures[r] == static_cast<std::uint8_t>(tessel::store::FetchFailure::none) || status[r] > 0) {
            return std::nullopt;
        }
    }
    // The log keeps the transport's own words; the store only the failure's kind.
    for (std::size_t i = 0; i < crawlLog_->count(); ++i) {
        const CrawlLogModel::Entry& entry = crawlLog_->at(i);
        if (entry.failureKind && !entry.note.empty()) return QString::fromStdString(entry.note);
    }
    const auto kind = tessel::store::fetchFailureFromRaw(failures[0]).value_or(tessel::store::FetchFailure::other);
    const std::string_view label = tessel::store::label(kind);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QString MainWindowModel::crawlResultSummary() const {
    if (counts_.total < 1) return QStringLiteral("kein Ergebnis \u2014 Crawl fehlgeschlagen");
    if (const auto reason = crawlFailureReason()) {
        return QStringLiteral("Crawl fehlgeschlagen: nichts abgerufen, ") +
               (counts_.total == 1 ? QStringLiteral("Startadresse nicht erreichbar") : QStringLiteral("keine Adresse erreichbar")) +
               QStringLiteral(" (") + *reason + QStringLiteral(")");
    }
    QString summary = counts_.problemsTotal != 0
                          ? displayURLCount(counts_.total) + QStringLiteral(", ") + formatCount(counts_.problemsTotal) +
                                QStringLiteral(" mit Befund")
                          : displayURLCount(counts_.total) + QStringLiteral(", keine Befunde");
    if (overview_.renderFailed > 0) {
        summary += QStringLiteral(", ") + formatCount(overview_.renderFailed) +
                   QStringLiteral(" nicht gerendert (Rendern fehlgeschlagen)");
    }
    return summary;
}

QString MainWindowModel::renderFailureNote() const {
    const std::int64_t failed = overview_.renderFailed;
    if (failed < 1) return {};
    return formatCount(failed) + (failed == 1 ? QStringLiteral(" Seite") : QStringLiteral(" Seiten")) +
           QStringLiteral(" nicht gerendert (Rendern fehlgeschlagen)");
}

void MainWindowModel::notifyManualCrawlCompleted(std::function<void()> done) {
    if (counts_.total < 1) {
        if (done) done();
        return;
    }
    const QString summary = crawlResultSummary();
    const std::int64_t generation = storeGeneration_;
    // A failure stays readable in the window whatever the notification does.
    const bool failed = crawlFailureReason().has_value();
    if (failed) setLastOperation(summary);
    QPointer<MainWindowModel> weak(this);
    notifier_->notify(failed ? QStringLiteral("Crawl fehlgeschlagen") : QStringLiteral("Crawl abgeschlossen"), summary,
                      [weak, summary, generation, failed, done = std::move(done)](bool delivered) {
                          if (!weak) return;
                          // A late answer does not overwrite the status of the data set that
                          // replaced this crawl's.
                          if (!delivered && !failed && weak->storeGeneration_ == generation) {
                              const CrawlNotifier& notifier = *weak->notifier_;
                              QString text = QStringLiteral("Crawl abgeschlossen: ") + summary;
                              if (notifier.availability() == CrawlNotifier::Availability::unavailable &&
                                  notifier.unavailableReason() && !notifier.unavailableReason()->isEmpty()) {
                                  text += QStringLiteral(" \u2014 ") + *notifier.unavailableReason();
                              }
                              weak->setLastOperation(text);
                          }
                          if (done) done();
                      });
}

}  // namespace pelmora
