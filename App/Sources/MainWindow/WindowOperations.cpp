/*
 * Carries out the window's commands on its model and runs two repeating jobs, the load display and
 * the crawl schedule. Neither job loops: each step asks model_->pause to call it back, and the
 * chain ends when the model is gone or its task is no longer live. A due plan goes from
 * runScheduler through runDueScheduleIfAny to awaitCrawlEnd, which reports the plan's end to
 * CrawlPlanDispatch and calls finished to arm the next tick.
 */
#include "MainWindow/WindowOperations.h"

#include <TesselCore/ProcessMetrics.h>
#include <TesselEngine/CrawlJournal.h>
#include <TesselEngine/CrawlSession.h>

#include <cstdio>

#include "MainWindow/CrawlPlanDispatch.h"
#include "MainWindow/CrawlSettingsHost.h"
#include "MainWindow/JournalFolderLock.h"
#include "MainWindow/LiveCrawlSource.h"
#include "MainWindow/MainWindowModel.h"

namespace pelmora {

namespace {
constexpr std::chrono::milliseconds crawlEndPoll{250};
}

ModelWindowOperations::ModelWindowOperations(MainWindowModel& model, CrawlSettingsHost& settings)
    : model_(&model), settings_(settings) {}

ModelWindowOperations::~ModelWindowOperations() = default;

void ModelWindowOperations::startCrawl(bool notifyOnFinish) {
    if (model_ && crawlStarter) crawlStarter(*model_, notifyOnFinish);
}

void ModelWindowOperations::togglePauseCrawl() {
    if (!model_) return;
    const std::shared_ptr<LiveCrawlSource> source = model_->liveSource();
    const auto session = source ? source->activeSession() : nullptr;
    // Without an active session the pause flag is left as it is, so this never marks a crawl as
    // paused that no session has paused.
    if (!session) return;
    const bool pause = !model_->isCrawlPaused();
    model_->setCrawlPaused(pause);
    if (pause) {
        session->pause();
    } else {
        session->resume();
    }
}

void ModelWindowOperations::cancelCrawl() {
    if (!model_) return;
    if (model_->crawlTask()) model_->crawlTask()->cancel();
    // Clearing the progress also ends a scheduled run: awaitCrawlEnd takes missing progress as the
    // end of the crawl.
    model_->setCrawlProgress(std::nullopt);
    model_->setCrawlPaused(false);
    model_->setLiveSource(nullptr);
}

void ModelWindowOperations::applyProfile(const std::optional<std::string>& id) { settings_.applyProfile(id); }

void ModelWindowOperations::recoverJournal(const JournalStore::Zurueckgelassen&) {
    // Restoring a checkpoint into the window arrives with the window's adoption of stores.
}

void ModelWindowOperations::exportPendingURLs(const JournalStore::Zurueckgelassen& journal) {
    if (model_) model_->exportPendingURLs(journal);
}

void ModelWindowOperations::exportLookerStudio() {
    if (model_) model_->exportLookerStudio();
}

void ModelWindowOperations::exportSitemap() {
    if (model_) model_->exportSitemap();
}

void ModelWindowOperations::exportGraph(MainToolbar::GraphFormat format) {
    if (!model_) return;
    // Every format but dot is exported as GraphML.
    model_->exportGraph(format == MainToolbar::GraphFormat::dot ? tessel::exporting::GraphExport::Format::dot
                                                                : tessel::exporting::GraphExport::Format::graphml);
}

void ModelWindowOperations::exportSerpSuggestions() {
    if (model_) model_->exportSerpSuggestions();
}

void ModelWindowOperations::discardJournal(const JournalStore::Zurueckgelassen& journal) {
    if (!model_) return;
    // A folder a crawl has claimed since the list was made is left alone: the rescan drops it.
    const bool running = JournalFolderLock::belongsToRunningCrawl(journal.directory);
    if (!running) tessel::engine::CrawlJournal(journal.directory).remove();
    // Scanned again in both cases, so the list follows the disk; the message below appears only
    // when a removal was tried.
    model_->setAbandonedJournals(JournalStore::abandoned());
    if (!running) model_->setLastOperation(QStringLiteral("Verworfen: ") + QString::fromStdString(journal.name));
}

void ModelWindowOperations::sampleLoad(MainWindowModel& model) {
    const auto sample = model.loadSampler().sample();
    model.setMemoryText(QString::fromStdString(tessel::core::formatBytes(sample.residentBytes)));
    char percent[32];
    // No decimals: 12.6 becomes "13 %".
    std::snprintf(percent, sizeof percent, "%.0f %%", sample.cpuPercent);
    model.setCpuText(QString::fromLatin1(percent));
}

void ModelWindowOperations::trackLoad(const WindowTaskHandle& task) {
    if (!model_ || !task->isLive()) return;
    // The next sample is armed only after this one is taken, so each chain has one callback
    // pending at a time.
    model_->pause(task, WindowTask::loadSample, [this, task](MainWindowModel& model) {
        sampleLoad(model);
        trackLoad(task);
    });
}

void ModelWindowOperations::runScheduler(const WindowTaskHandle& task) {
    if (!model_ || !task->isLive()) return;
    model_->pause(task, WindowTask::schedulerTick, [this, task](MainWindowModel&) {
        // The next tick is armed only through finished, so this chain claims no second plan while
        // a started one still runs.
        runDueScheduleIfAny(task, [this, task] { runScheduler(task); });
    });
}

void ModelWindowOperations::runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished) {
    if (!model_ || !task->isLive()) return;
    std::optional<CrawlSchedule> plan = CrawlPlanDispatch::shared().claim(*model_);
    if (!plan) {
        finished();
        return;
    }
    // Profile and start address have to be set before startCrawl, which gets neither as an
    // argument. A plan without a profile runs with the settings in force.
    if (plan->profileID) applyProfile(plan->profileID);
    model_->setStartURL(QString::fromStdString(plan->startURL));
    model_->setLastOperation(QStringLiteral("Geplanter Crawl \u201E") + QString::fromStdString(plan->name) +
                             QStringLiteral("\u201C gestartet"));
    startCrawl(false);
    awaitCrawlEnd(task, plan->id, std::move(finished));
}

// Polls the model until its crawl progress is gone. The first check is made at once and later ones
// every 250 ms, so a crawl that ends after 600 ms is noticed at about 750 ms.
void ModelWindowOperations::awaitCrawlEnd(const WindowTaskHandle& task, std::string planID,
                                          std::function<void()> finished) {
    if (!model_ || !task->isLive()) {
        // The window went away during the run: the plan is free again for the next window.
        CrawlPlanDispatch::shared().release(planID);
        return;
    }
    // crawlStarter has to set the progress before it returns, or the first check already finishes
    // the plan.
    if (!model_->crawlProgress()) {
        CrawlPlanDispatch::shared().finish(planID);
        finished();
        return;
    }
    // mutable, so that the captured planID and finished can be moved into the next call instead of
    // copied.
    model_->pause(task, crawlEndPoll, [this, task, planID, finished = std::move(finished)](MainWindowModel&) mutable {
        awaitCrawlEnd(task, std::move(planID), std::move(finished));
    });
}

}  // namespace pelmora
