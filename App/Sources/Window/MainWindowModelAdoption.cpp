// Adoption of a complete data set, the row-index rebuild and the loads that follow an
// adoption: the green-hosting check and the structure and duplicates load.
//
// Everything here runs on the GUI thread. A costly rebuild (a large store with a search, a sort
// or a findings rule) waits 50 ms first, so a burst of clicks or keystrokes computes once; the
// sort of such a rebuild runs on a worker and lands only while its task is still the newest
// rebuild and the stores are the ones it sorted (storeGeneration).

#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/SitemapSnapshot.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/SortJob.h>

#include <DataGrid/GridPresenter.h>
#include <Integrations/GreenHostCheck.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkScoreCache.h>
#include <Window/MainWindowModel.h>
#include <Common/DisplayFormat.h>
#include <Common/FailureText.h>
#include <DataGrid/PaginationCache.h>
#include <Common/Preferences.h>
#include <ProblemRules/ProblemRule.h>
#include <Reports/ReportsController.h>
#include <DataGrid/RowMetricsCache.h>
#include <Semantic/SemanticController.h>
#include <Inspector/SerpEditStore.h>
#include <Reports/SitemapController.h>
#include <Structure/StructureController.h>

namespace pelmora {

namespace {

constexpr const char* structurePhase = "Struktur und Duplikate";

double millisecondsBetween(tessel::net::Instant from, tessel::net::Instant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// ---- adoption ----

void MainWindowModel::adoptCrawl(std::shared_ptr<URLStore> store, std::shared_ptr<PageFindings> findings,
                                 std::shared_ptr<LinkGraph> linkGraph,
                                 std::vector<tessel::core::NormalizedURL> sitemapURLs,
                                 std::vector<tessel::engine::InputSource::InvalidEntry> sitemapFailures,
                                 const QString& rebuildReason) {
    // 1. the running crawl is asked to stop, not awaited; its task handle stays
    if (crawlTask_) crawlTask_->cancel();
    setCrawlProgress(std::nullopt);

    // 2. the stores; the grid shares the store object
    setStore(std::move(store));
    controller_->setStore(store_);
    setPageFindings(std::move(findings));
    setLinkGraph(std::move(linkGraph));

    // 3. every cache built from the previous data set
    resetDerivedForNewStore();

    // 4. results of work started on the old stores no longer land
    raiseStoreGeneration();

    // 5. the rest of what belonged to the previous rows
    reportsController_->reset();
    sitemapController_->adopt(std::move(sitemapURLs), std::move(sitemapFailures));
    serpEditStore_->resetAll();

    // 6.
    setSelectedID(std::nullopt);
    setScreenshotDirectory(std::nullopt);

    // 7. - 9.
    recomputeDerived();
    setSelection(SidebarItem::allURLs());
    rebuild(rebuildReason);

    // 10. after this step, so the caller's status text and the new rows are seen first
    QPointer<MainWindowModel> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak) weak->loadStructureAndDuplicates();
        },
        Qt::QueuedConnection);
}

void MainWindowModel::recomputeDerived() {
    controller_->setFindings(pageFindings_);
    setCounts(computeProblemCounts(true));
    setOverview(OverviewStats::compute(*store_));
}

void MainWindowModel::problemRuleSettingsChanged() {
    if (store_->count() == 0) return;
    recomputeDerived();
    if (selection_ && selection_->kind() == SidebarItem::Case::problem) {
        rebuild(QStringLiteral("Regeleinstellungen geändert"));
    }
}

// ---- rebuild ----

MainWindowModel::FilterIdentity MainWindowModel::filterIdentity() const {
    if (!selection_) return FilterIdentity::all();
    switch (selection_->kind()) {
    case SidebarItem::Case::problem:
        return FilterIdentity::problem(selection_->ruleID());
    case SidebarItem::Case::slice:
        return FilterIdentity::slice(selection_->filter());
    default:
        return FilterIdentity::all();
    }
}

bool MainWindowModel::isCostlyRebuild() const {
    if (store_->count() <= backgroundRebuildThreshold) return false;
    if (!searchText_.isEmpty() || sortColumn_) return true;
    if (selection_ && selection_->kind() == SidebarItem::Case::problem) {
        const ProblemRule* rule = ProblemRule::rule(selection_->ruleID());
        return rule != nullptr && rule->kind.kind == ProblemRule::Kind::Case::findings;
    }
    return false;
}

void MainWindowModel::rebuild(const QString& reason) {
    if (rebuildTask_) rebuildTask_->cancel();
    appliedFilterKey_ = filterIdentity();

    if (store_->count() == 0) {
        applyIndex(RowIndex{}, false);
        return;
    }
    if (!isCostlyRebuild()) {
        perform(reason);
        return;
    }
    setBusy(reason);
    WindowTaskHandle task = makeTask();
    rebuildTask_ = task;
    pause(task, WindowTask::shortPause,
          [task, reason](MainWindowModel& model) { model.performDeferred(task, reason); });
}

MainWindowModel::RowIndex MainWindowModel::computeIndex() const {
    RowIndex index = applyFilter(RowIndex::identityUpTo(store_->count()));
    if (!searchText_.isEmpty()) index = store_->search(index, searchText_.toStdString());
    if (sortColumn_) index = store_->sortJob(index, *sortColumn_, sortAscending_).run();
    return index;
}

void MainWindowModel::perform(const QString& reason) {
    const tessel::net::Instant started = environment_.clock->now();
    finishRebuild(reason, computeIndex(), started);
}

// The deferred rebuild after its pause: filter and search here (they read the findings and
// the store as the GUI thread sees them), the sort on a worker.
void MainWindowModel::performDeferred(const WindowTaskHandle& task, const QString& reason) {
    const tessel::net::Instant started = environment_.clock->now();
    RowIndex index = applyFilter(RowIndex::identityUpTo(store_->count()));
    if (!searchText_.isEmpty()) index = store_->search(index, searchText_.toStdString());
    if (!sortColumn_) {
        finishRebuild(reason, std::move(index), started);
        return;
    }
    auto job = std::make_shared<tessel::store::SortJob>(store_->sortJob(index, *sortColumn_, sortAscending_));
    runInBackground<RowIndex>(
        task, [job](std::stop_token) { return job->run(); },
        [task, reason, started](MainWindowModel& model, RowIndex sorted) {
            // Only the newest rebuild lands; runInBackground already checked the generation.
            if (model.rebuildTask_ != task) return;
            model.finishRebuild(reason, std::move(sorted), started);
        });
}

void MainWindowModel::finishRebuild(const QString& reason, RowIndex index, tessel::net::Instant started) {
    const double elapsed = millisecondsBetween(started, environment_.clock->now());
    const std::int64_t rows = index.count();
    applyIndex(std::move(index), false);
    setBusy(std::nullopt);
    const std::string milliseconds = tessel::core::printfFormat("%.0f", {elapsed});
    setLastOperation(reason + QStringLiteral(" \u00B7 ") + formatCount(rows) + QStringLiteral(" Zeilen \u00B7 ") +
                     QString::fromStdString(milliseconds) + QStringLiteral(" ms"));
}

void MainWindowModel::applyIndex(RowIndex index, bool keepScroll) {
    setIndex(std::move(index));
    if (!keepScroll) setSelectedID(std::nullopt);
    presenter_->reload(index_, keepScroll);
}

QString MainWindowModel::formatCount(std::int64_t count) {
    // German grouping whatever the process locale: the sidebar and toolbar beside this text
    // group the German way too.
    return displayCount(count);
}

// ---- loads after an adoption ----

void MainWindowModel::loadStructureAndDuplicates(std::function<void()> done) {
    if (store_->count() == 0) {
        if (done) done();
        return;
    }
    const std::int64_t rows = store_->count();
    setCrawlProgress(CrawlProgress{structurePhase, rows, rows});
    QPointer<MainWindowModel> weak(this);
    // A chain whose data set was replaced meanwhile ends where it is: going on, it would clear
    // the newer adoption's phase (same name) before that one's tree is built.
    const std::int64_t generation = storeGeneration_;
    auto current = [weak, generation] { return weak && weak->storeGeneration_ == generation; };
    loadStructureIfNeeded([weak, current, done = std::move(done)]() mutable {
        if (!current()) return;
        weak->loadDuplicatesIfNeeded([weak, current, done = std::move(done)]() mutable {
            if (!current()) return;
            weak->loadGridMetrics([weak, current, done = std::move(done)] {
                if (!current()) return;
                // Only its own phase: a crawl started meanwhile keeps its progress.
                if (weak->crawlProgress_ && weak->crawlProgress_->phase == structurePhase) {
                    weak->setCrawlProgress(std::nullopt);
                }
                if (done) done();
            });
        });
    });
}

tessel::core::NormalizedURL MainWindowModel::greenCheckBaseURL() {
    const std::optional<QString> stored = Preferences().string(Preferences::greenCheckBaseURLKey);
    if (stored) {
        std::optional<tessel::core::NormalizedURL> url =
            tessel::core::URLNormalizer::tryNormalize(stored->trimmed().toStdString(), {});
        if (url) {
            // The normaliser ends a bare path in "/"; the request path appends "/<host>" itself.
            while (url->path.size() > 1 && url->path.ends_with('/')) url->path.pop_back();
            return *url;
        }
    }
    return tessel::core::URLNormalizer::normalize(GreenHostCheck::defaultBaseURL, {});
}

void MainWindowModel::loadGreenHosts(std::function<void()> done) {
    if (store_->count() == 0) {
        if (done) done();
        return;
    }
    // Distinct host identifiers, then their names; identifiers without a name are left out.
    // Identifiers are the pool's indexes: one mark each, read in ascending order (a tree of a
    // million insertions held the window up). One outside the pool has no name.
    const auto hostIDs = store_->hostID();
    std::vector<bool> seen(static_cast<std::size_t>(store_->hosts().count()), false);
    for (std::int64_t row = 0; row < store_->count(); ++row) {
        const std::uint32_t id = hostIDs[static_cast<std::size_t>(row)];
        if (id < seen.size()) seen[id] = true;
    }
    std::vector<std::string> hosts;
    for (std::uint32_t id = 0; id < seen.size(); ++id) {
        if (!seen[id]) continue;
        if (auto name = store_->hosts().string(tessel::core::InternID{id})) hosts.push_back(std::move(*name));
    }

    const tessel::core::NormalizedURL baseURL = greenCheckBaseURL();
    runInBackground<tessel::integrations::GreenHostResults>(
        makeTask(),
        [hosts = std::move(hosts), baseURL](std::stop_token stop) { return GreenHostCheck::run(hosts, baseURL, stop); },
        [done = std::move(done)](MainWindowModel& model, tessel::integrations::GreenHostResults results) {
            GreenHosts hosts;
            for (auto& [name, status] : results) hosts.emplace(name, status);
            model.setGreenHosts(hosts);
            model.controller_->setGreenHosts(std::move(hosts));
            if (done) done();
        });
}

// ---- project documents ----

void MainWindowModel::oeffneBestand(const QUrl& url) {
    const QString name = url.fileName();
    const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();

    std::optional<tessel::store::CrawlSnapshot::Contents> contents;
    try {
        contents.emplace(tessel::store::CrawlSnapshot::load(path));
    } catch (const std::exception& error) {
        setLastOperation(QStringLiteral("Konnte ") + name + QStringLiteral(" nicht lesen: ") + failureText(error));
        return;
    }

    std::vector<tessel::core::NormalizedURL> sitemapURLs;
    std::vector<tessel::engine::InputSource::InvalidEntry> sitemapFailures;
    if (contents->sitemapData) {
        if (auto sitemap = tessel::engine::SitemapSnapshot::decode(std::span<const std::uint8_t>(*contents->sitemapData))) {
            sitemapURLs = std::move(sitemap->urls);
            sitemapFailures = std::move(sitemap->failures);
        }
    }

    adoptCrawl(std::make_shared<URLStore>(std::move(contents->store)),
               std::make_shared<PageFindings>(std::move(contents->findings)),
               std::make_shared<LinkGraph>(std::move(contents->linkGraph)), std::move(sitemapURLs),
               std::move(sitemapFailures), QStringLiteral("Bestand geöffnet"));
    crawlUnsaved_ = false;
    setLastOperation(QStringLiteral("Geöffnet: ") + name + QStringLiteral(" (") + formatCount(store_->count()) +
                     QStringLiteral(" Zeilen)."));
}

}  // namespace pelmora
