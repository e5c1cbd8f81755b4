// WindowOperations: the operations of a main window that its chrome (toolbar, recovery sheet)
// and its background tasks call. The chrome and the tasks reach the window only through this
// interface, so both can be tested against a fake that records calls.
//
// ModelWindowOperations is the window's own implementation over its MainWindowModel: every call
// reaches the model's operation (tests may replace only the crawl start, see crawlStarter).
//
// GUI thread only.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <CrawlSources/JournalStore.h>
#include <Toolbar/MainToolbar.h>
#include <Common/WindowTask.h>

namespace pelmora {

class CrawlSettingsHost;
class MainWindowModel;

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // ---- crawl ----
    virtual void startCrawl(bool notifyOnFinish) = 0;
    virtual void togglePauseCrawl() = 0;
    virtual void cancelCrawl() = 0;
    // A stored profile's id: its settings become the window's. None or an unknown id: only the
    // active profile is cleared.
    virtual void applyProfile(const std::optional<std::string>& id) = 0;

    // ---- journals ----
    virtual void recoverJournal(const JournalStore::Zurueckgelassen& journal) = 0;
    virtual void exportPendingURLs(const JournalStore::Zurueckgelassen& journal) = 0;
    virtual void discardJournal(const JournalStore::Zurueckgelassen& journal) = 0;

    // ---- exports of the toolbar's menu ----
    virtual void exportLookerStudio() = 0;
    virtual void exportSitemap() = 0;
    virtual void exportGraph(MainToolbar::GraphFormat format) = 0;
    virtual void exportSerpSuggestions() = 0;
    virtual void saveCrawlSnapshot() = 0;

    // ---- the window's tasks; each runs until `task` is cancelled or its model is gone ----

    // Once a second: the process's memory and processor share into the load texts.
    virtual void trackLoad(const WindowTaskHandle& task) = 0;
    // Every 60 seconds: the due crawl plan, if any (runDueScheduleIfAny).
    virtual void runScheduler(const WindowTaskHandle& task) = 0;
    // Starts the due plan's crawl and calls `finished` once it has ended; calls it at once when
    // no plan is due for this window. Not called when the task is cancelled first.
    virtual void runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished) = 0;
};

class ModelWindowOperations final : public WindowOperations {
public:
    // `settings` applies profiles the window's way; both must outlive this object.
    ModelWindowOperations(MainWindowModel& model, CrawlSettingsHost& settings);
    ~ModelWindowOperations() override;

    void startCrawl(bool notifyOnFinish) override;
    void togglePauseCrawl() override;
    void cancelCrawl() override;
    void applyProfile(const std::optional<std::string>& id) override;

    void recoverJournal(const JournalStore::Zurueckgelassen& journal) override;
    void exportPendingURLs(const JournalStore::Zurueckgelassen& journal) override;
    void discardJournal(const JournalStore::Zurueckgelassen& journal) override;

    void exportLookerStudio() override;
    void exportSitemap() override;
    void exportGraph(MainToolbar::GraphFormat format) override;
    void exportSerpSuggestions() override;
    void saveCrawlSnapshot() override;

    void trackLoad(const WindowTaskHandle& task) override;
    void runScheduler(const WindowTaskHandle& task) override;
    void runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished) override;

    // Replaces the model's startCrawl for the toolbar and for due plans when set (tests record
    // starts with it instead of crawling).
    std::function<void(MainWindowModel&, bool notifyOnFinish)> crawlStarter;

private:
    void sampleLoad(MainWindowModel& model);

    QPointer<MainWindowModel> model_;
    CrawlSettingsHost& settings_;
};

}  // namespace pelmora
