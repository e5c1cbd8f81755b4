// CrawlPlanDispatch: which window runs a due crawl plan. The plans are one store per process,
// but every shown window runs a scheduling loop; a due plan must run once, not once per window.
// A window's loop therefore claims the due plan here: the claim succeeds only for the plan
// window and only while the plan is not already running; `finish` records the run with the
// plan store, `release` gives a plan back when its window went away before the run ended.
//
// The plan window is the front window (the active one, or the first shown window when none is
// active) unless it holds the user's unsaved crawl, which a plan never replaces: then the first
// shown window that does not, else a window the application opens for it
// (ScriptingBridge::spareWindow), whose own loop then claims the plan.
//
// The plan store is reached through CrawlPlanSource; the process's CrawlScheduleStore by
// default, a fake in tests.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <Scheduling/CrawlSchedule.h>

namespace pelmora {

class MainWindowModel;

class CrawlPlanSource {
public:
    virtual ~CrawlPlanSource() = default;
    // The plan due now, if any.
    virtual std::optional<CrawlSchedule> dueSchedule() const = 0;
    // The plan's crawl has ended.
    virtual void recordRun(const std::string& id) = 0;
    // The same with the run's one-line result; a store that keeps results overrides this.
    virtual void recordRunResult(const std::string& id, const QString& result) {
        (void)result;
        recordRun(id);
    }
};

class CrawlPlanDispatch {
public:
    static CrawlPlanDispatch& shared();

    // Null: the process's CrawlScheduleStore.
    void setSource(std::shared_ptr<CrawlPlanSource> source);

    // The due plan when `model`'s window is the plan window and the plan is not running yet;
    // the plan then counts as running until finish or release.
    std::optional<CrawlSchedule> claim(const MainWindowModel& model);
    void finish(const std::string& id, const QString& result = {});
    void release(const std::string& id);

    // The model of the window that runs due plans now: the active window's, else the first
    // shown window's (the update guard's registry), else null.
    static MainWindowModel* frontModel();
    // The model of the window a due plan runs in (see above); may open that window.
    static MainWindowModel* planModel();

private:
    CrawlPlanDispatch() = default;

    std::shared_ptr<CrawlPlanSource> source_;
    std::set<std::string> running_;
};

// The model of the active main window, published for the menu commands and the plan dispatch.
// It follows the focus window; the reference lapses when that model is released.
class MainWindowModelKey {
public:
    static MainWindowModel* current() { return current_.data(); }
    static void publish(MainWindowModel* model) { current_ = model; }

private:
    static inline QPointer<MainWindowModel> current_;
};

}  // namespace pelmora
