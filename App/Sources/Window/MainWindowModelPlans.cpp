// Crawl profiles, crawl plans, pause and cancel in the window.
//
// Plans: one plan store per process, and the plan dispatch lets only the front window claim a
// due plan, so a plan runs once however many windows are open. A claimed plan counts as running
// until its result is recorded; when the window goes away before that, the claim is given back
// so another window can run it later. The wait for a plan's crawl polls crawlProgress (the
// window-wide sign of a running crawl), never the crawl task: the crawl is over for the plan as
// soon as the structure load has ended, before the green-hosting check.

#include <QPointer>

#include <algorithm>
#include <utility>

#include <TesselEngine/CrawlSession.h>

#include <Common/DisplayFormat.h>
#include <System/CrawlNotifier.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

namespace {

QString quotedPlan(const std::string& name) {
    return QStringLiteral("Geplanter Crawl \u201E") + QString::fromStdString(name) + QStringLiteral("\u201C");
}

}  // namespace

// ---- profiles ----

void MainWindowModel::saveProfile(const std::string& name) {
    profileStore_->add(name, crawlSettingsStore_->settings(), problemRuleStore_->settings());
}

void MainWindowModel::applyProfile(const std::optional<std::string>& id) {
    const std::vector<CrawlProfile>& profiles = profileStore_->profiles();
    const auto found = id ? std::find_if(profiles.begin(), profiles.end(),
                                         [&](const CrawlProfile& profile) { return profile.id == *id; })
                          : profiles.end();
    if (found == profiles.end()) {
        profileStore_->setActiveID(std::nullopt);
        profileStore_->persist();
        return;
    }
    // A copy: the assignments below notify observers that may change the profile list.
    const CrawlProfile profile = *found;
    crawlSettingsStore_->setSettings(profile.crawl);
    crawlSettingsStore_->persist();
    problemRuleStore_->setSettings(profile.problemRules);
    problemRuleStore_->persist();
    profileStore_->setActiveID(profile.id);
    profileStore_->persist();
    problemRuleSettingsChanged();
}

bool MainWindowModel::activeProfileIsModified() const {
    return profileStore_->isModified(crawlSettingsStore_->settings(), problemRuleStore_->settings());
}

void MainWindowModel::updateActiveProfile() {
    profileStore_->updateActive(crawlSettingsStore_->settings(), problemRuleStore_->settings());
}

// ---- plans ----

struct MainWindowModel::PlanClaim {
    CrawlSchedule plan;
    bool recorded = false;

    explicit PlanClaim(CrawlSchedule claimed) : plan(std::move(claimed)) {}
    ~PlanClaim() {
        if (!recorded) CrawlPlanDispatch::shared().release(plan.id);
    }
    PlanClaim(const PlanClaim&) = delete;
    PlanClaim& operator=(const PlanClaim&) = delete;
};

void MainWindowModel::runScheduler(const WindowTaskHandle& task) {
    if (!task->isLive()) return;
    pause(task, WindowTask::schedulerTick, [task](MainWindowModel& model) {
        QPointer<MainWindowModel> weak(&model);
        model.runDueScheduleIfAny(task, [weak, task] {
            if (weak) weak->runScheduler(task);
        });
    });
}

void MainWindowModel::runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished,
                                          std::function<void()> start) {
    if (!task->isLive()) return;
    // 1. - 2. a running crawl of this window leaves the plan due for a later tick
    if (crawlProgress_) {
        if (finished) finished();
        return;
    }
    std::optional<CrawlSchedule> plan = CrawlPlanDispatch::shared().claim(*this);
    if (!plan) {
        if (finished) finished();
        return;
    }
    auto claim = std::make_shared<PlanClaim>(std::move(*plan));
    const CrawlSchedule& claimed = claim->plan;

    // 3. - 8. the plan's profile, a live crawl of its address and limit
    if (claimed.profileID) applyProfile(claimed.profileID);
    setMode(Mode::live);
    setStartURL(QString::fromStdString(claimed.startURL));
    if (plannedRecords_ != claimed.maxURLs) setPlannedRecords(claimed.maxURLs);
    setLastOperation(quotedPlan(claimed.name) + QStringLiteral(" gestartet"));
    if (start) {
        start();
    } else {
        startCrawl(false);
    }

    // 9.
    awaitPlannedCrawl(task, std::move(claim), std::move(finished));
}

void MainWindowModel::awaitPlannedCrawl(const WindowTaskHandle& task, std::shared_ptr<PlanClaim> claim,
                                        std::function<void()> finished) {
    if (!crawlProgress_ || task->isCancelled()) {
        finishPlannedCrawl(std::move(claim), std::move(finished));
        return;
    }
    // The sleeper dies with the model; the claim it holds then gives the plan back.
    environment_.timer->sleep(crawlEndPoll, task->token(), this,
                              [this, task, claim = std::move(claim), finished = std::move(finished)](bool) mutable {
                                  awaitPlannedCrawl(task, std::move(claim), std::move(finished));
                              });
}

void MainWindowModel::finishPlannedCrawl(std::shared_ptr<PlanClaim> claim, std::function<void()> finished) {
    // 10. - 13. recorded and announced also when the wait was cancelled
    const QString summary = crawlResultSummary();
    claim->recorded = true;
    CrawlPlanDispatch::shared().finish(claim->plan.id, summary);
    const std::string name = claim->plan.name;
    QPointer<MainWindowModel> weak(this);
    notifier_->notify(QString::fromStdString(name), summary,
                      [weak, name, summary, finished = std::move(finished)](bool delivered) {
                          if (!weak) return;
                          if (!delivered) weak->setLastOperation(quotedPlan(name) + QStringLiteral(": ") + summary);
                          if (finished) finished();
                      });
}

// ---- pause and cancel ----

void MainWindowModel::togglePauseCrawl() {
    const std::shared_ptr<tessel::engine::CrawlSession> session = liveSource_ ? liveSource_->activeSession() : nullptr;
    if (!session) return;
    const bool paused = !isCrawlPaused_;
    setCrawlPaused(paused);
    if (paused) {
        session->pause();
    } else {
        session->resume();
    }
}

void MainWindowModel::cancelCrawl() {
    const bool running = crawlTask_ && crawlTask_->isLive();
    // The task's stop reaches the runner and the source, which cancels the engine's session.
    if (crawlTask_) crawlTask_->cancel();
    stopRunnerOfCurrentCrawl();
    setCrawlProgress(std::nullopt);
    setCrawlPaused(false);
    setLiveSource(nullptr);
    if (!running) return;
    // Rows arriving after this are dropped, so the store now holds the crawl's last word. The
    // live counts are refreshed at most every 0.25 s; without this last refresh the sidebar
    // would keep the counts of an earlier batch than the grid shows.
    refreshLiveIndex();
    setOverview(OverviewStats::compute(*store_));
    // Every rule is counted over the rows there are, as the grid shows them when a rule is
    // chosen: a rule left out would read 0 beside its rows.
    setCounts(computeProblemCounts(true));
    // The rows stay without the link evaluation at a crawl's end: the window says what is
    // missing, so no inlink or orphan count reads as a finding. The rules over each page's own
    // findings are counted above.
    setLastOperation(QStringLiteral("Crawl abgebrochen: ") + displayURLCount(store_->count()) +
                     QStringLiteral(" bis dahin gecrawlt, nicht ausgewertet (ohne Verlinkung und verwaiste Seiten)"));
}

}  // namespace pelmora
