/*
 * Forwards the window's operations to its model and keeps two repeating tasks going. `model_` is a
 * QPointer that turns null when the model is destroyed, so calls arriving later do nothing. The
 * tasks have no timer loop of their own: each asks the model for a pause and arms the next one
 * from the callback, until the task is no longer live or the model is gone.
 */
#include <Window/WindowOperations.h>

#include <TesselCore/ProcessMetrics.h>
#include <TesselEngine/CrawlJournal.h>
#include <TesselEngine/CrawlSession.h>

#include <cstdio>

#include <Scheduling/CrawlPlanDispatch.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSources/JournalFolderLock.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

ModelWindowOperations::ModelWindowOperations(MainWindowModel& model, CrawlSettingsHost& settings)
    : model_(&model), settings_(settings) {}

ModelWindowOperations::~ModelWindowOperations() = default;

void ModelWindowOperations::startCrawl(bool notifyOnFinish) {
    if (!model_) return;
    // Planned crawls pass through here as well, so a set crawlStarter catches both kinds of start.
    if (crawlStarter) {
        crawlStarter(*model_, notifyOnFinish);
    } else {
        model_->startCrawl(notifyOnFinish);
    }
}

void ModelWindowOperations::togglePauseCrawl() {
    if (model_) model_->togglePauseCrawl();
}

void ModelWindowOperations::cancelCrawl() {
    if (model_) model_->cancelCrawl();
}

void ModelWindowOperations::applyProfile(const std::optional<std::string>& id) {
    if (model_) model_->applyProfile(id);
}

void ModelWindowOperations::recoverJournal(const JournalStore::Zurueckgelassen& journal) {
    if (model_) model_->recoverJournal(journal);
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
    // Any format other than `dot` is exported as GraphML.
    model_->exportGraph(format == MainToolbar::GraphFormat::dot ? tessel::exporting::GraphExport::Format::dot
                                                                : tessel::exporting::GraphExport::Format::graphml);
}

void ModelWindowOperations::exportSerpSuggestions() {
    if (model_) model_->exportSerpSuggestions();
}

void ModelWindowOperations::saveCrawlSnapshot() {
    if (model_) model_->saveCrawlSnapshot();
}

void ModelWindowOperations::discardJournal(const JournalStore::Zurueckgelassen& journal) {
    if (!model_) return;
    // A folder a crawl has claimed since the list was made is left alone: the rescan drops it.
    const bool running = JournalFolderLock::belongsToRunningCrawl(journal.directory);
    if (!running) tessel::engine::CrawlJournal(journal.directory).remove();
    // Rescanned in both cases, after the removal, so the list no longer offers the deleted folder.
    model_->setAbandonedJournals(JournalStore::abandoned());
    if (!running) model_->setLastOperation(QStringLiteral("Verworfen: ") + QString::fromStdString(journal.name));
}

void ModelWindowOperations::sampleLoad(MainWindowModel& model) {
    const auto sample = model.loadSampler().sample();
    model.setMemoryText(QString::fromStdString(tessel::core::formatBytes(sample.residentBytes)));
    char percent[32];
    // Rounds to whole percent, and "%%" prints one percent sign: 12.6 becomes "13 %".
    std::snprintf(percent, sizeof percent, "%.0f %%", sample.cpuPercent);
    model.setCpuText(QString::fromLatin1(percent));
}

void ModelWindowOperations::trackLoad(const WindowTaskHandle& task) {
    if (!model_ || !task->isLive()) return;
    model_->pause(task, WindowTask::loadSample, [this, task](MainWindowModel& model) {
        sampleLoad(model);
        // Arms the next pause after the sample is shown; the check at the top ends the chain once
        // the task is cancelled.
        trackLoad(task);
    });
}

void ModelWindowOperations::runScheduler(const WindowTaskHandle& task) {
    if (!model_ || !task->isLive()) return;
    // The model's loop, but each plan started through startCrawl here (so crawlStarter applies).
    model_->pause(task, WindowTask::schedulerTick, [this, task](MainWindowModel&) {
        // The next pause is armed only from `finished`, so no second plan is looked for while a
        // planned crawl is still running. If `finished` is never called, the chain ends.
        runDueScheduleIfAny(task, [this, task] { runScheduler(task); });
    });
}

void ModelWindowOperations::runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished) {
    if (!model_) return;
    // The model picks the plan and reports its end; the last argument only supplies the start,
    // with notifyOnFinish off.
    model_->runDueScheduleIfAny(task, std::move(finished), [this] { startCrawl(false); });
}

}  // namespace pelmora
