/*
 * Decides which shown window may start the due plan and keeps the ids of running plans, so a
 * second loop asking for the same plan gets nothing. A claim adds the id; finish and release take
 * it out, and finish also reports the result to the source.
 */
#include <Scheduling/CrawlPlanDispatch.h>

#include <System/ScriptingBridge.h>
#include <Window/MainWindowModel.h>
#include <Updates/CrawlWache.h>

namespace pelmora {

namespace {

class StoreSource final : public CrawlPlanSource {
public:
    std::optional<CrawlSchedule> dueSchedule() const override { return CrawlScheduleStore::shared().dueSchedule(); }
    void recordRun(const std::string& id) override { recordRunResult(id, QString()); }
    void recordRunResult(const std::string& id, const QString& result) override {
        CrawlScheduleStore::shared().recordRun(id, result.toStdString());
    }
};

}  // namespace

CrawlPlanDispatch& CrawlPlanDispatch::shared() {
    static CrawlPlanDispatch dispatch;
    return dispatch;
}

void CrawlPlanDispatch::setSource(std::shared_ptr<CrawlPlanSource> source) {
    source_ = std::move(source);
    // The ids belong to the previous source; kept, they would block equal ids in the new one.
    running_.clear();
}

MainWindowModel* CrawlPlanDispatch::frontModel() {
    const std::vector<MainWindowModel*> shown = CrawlWache::fenster();
    MainWindowModel* active = MainWindowModelKey::current();
    // The active model counts only if it is among the shown windows; otherwise the first shown one
    // is used.
    if (active != nullptr && std::find(shown.begin(), shown.end(), active) != shown.end()) return active;
    return shown.empty() ? nullptr : shown.front();
}

MainWindowModel* CrawlPlanDispatch::planModel() {
    MainWindowModel* front = frontModel();
    if (front == nullptr || !front->holdsUnsavedUserCrawl()) return front;
    for (MainWindowModel* shown : CrawlWache::fenster()) {
        if (!shown->holdsUnsavedUserCrawl()) return shown;
    }
    const auto& spareWindow = ScriptingBridge::shared().spareWindow;
    return spareWindow ? spareWindow() : nullptr;
}

std::optional<CrawlSchedule> CrawlPlanDispatch::claim(const MainWindowModel& model) {
    if (!source_) source_ = std::make_shared<StoreSource>();
    std::optional<CrawlSchedule> plan = source_->dueSchedule();
    // Only a due plan not yet running chooses a window: the choice may open one.
    if (!plan || running_.contains(plan->id) || planModel() != &model) return std::nullopt;
    running_.insert(plan->id);
    return plan;
}

void CrawlPlanDispatch::finish(const std::string& id, const QString& result) {
    running_.erase(id);
    if (source_) source_->recordRunResult(id, result);
}

// Nothing is recorded, so the plan's dates stay as they are and a still due plan can be claimed
// again.
void CrawlPlanDispatch::release(const std::string& id) { running_.erase(id); }

}  // namespace pelmora
