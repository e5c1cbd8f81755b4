// Shared pieces of the main-window tests: window operations that record their calls, a private
// data folder for the crawl journals, journals written by the engine's own journal writer, and
// a second process that holds a journal folder's lock.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <TesselEngine/CrawlJournal.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <CrawlSources/JournalStore.h>
#include <Window/WindowOperations.h>

namespace pelmora::testing {

// Records every call; the tasks end at once unless a test says otherwise.
class RecordingOperations final : public WindowOperations {
public:
    std::vector<std::string> calls;
    std::vector<std::optional<std::string>> appliedProfiles;
    std::vector<std::string> discarded;
    std::vector<WindowTaskHandle> tasks;
    // Called by runDueScheduleIfAny; default: no plan due, finished at once.
    std::function<void(const WindowTaskHandle&, std::function<void()>)> dueSchedule =
        [](const WindowTaskHandle&, std::function<void()> finished) { finished(); };

    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& made : calls) n += made == call ? 1 : 0;
        return n;
    }

    void startCrawl(bool notifyOnFinish) override {
        calls.push_back(notifyOnFinish ? "startCrawl(notify)" : "startCrawl");
    }
    void togglePauseCrawl() override { calls.push_back("togglePauseCrawl"); }
    void cancelCrawl() override { calls.push_back("cancelCrawl"); }
    void applyProfile(const std::optional<std::string>& id) override {
        calls.push_back("applyProfile");
        appliedProfiles.push_back(id);
    }
    void recoverJournal(const JournalStore::Zurueckgelassen&) override { calls.push_back("recoverJournal"); }
    void exportPendingURLs(const JournalStore::Zurueckgelassen&) override { calls.push_back("exportPendingURLs"); }
    void discardJournal(const JournalStore::Zurueckgelassen& journal) override {
        calls.push_back("discardJournal");
        discarded.push_back(journal.directory);
    }
    void exportLookerStudio() override { calls.push_back("exportLookerStudio"); }
    void exportSitemap() override { calls.push_back("exportSitemap"); }
    void exportGraph(MainToolbar::GraphFormat) override { calls.push_back("exportGraph"); }
    void exportSerpSuggestions() override { calls.push_back("exportSerpSuggestions"); }
    void saveCrawlSnapshot() override { calls.push_back("saveCrawlSnapshot"); }
    void trackLoad(const WindowTaskHandle& task) override {
        calls.push_back("trackLoad");
        tasks.push_back(task);
    }
    void runScheduler(const WindowTaskHandle& task) override {
        calls.push_back("runScheduler");
        tasks.push_back(task);
    }
    void runDueScheduleIfAny(const WindowTaskHandle& task, std::function<void()> finished) override {
        calls.push_back("runDueScheduleIfAny");
        tasks.push_back(task);
        dueSchedule(task, std::move(finished));
    }
};

// XDG_DATA_HOME (and so the journal root) in a private folder for the fixture's life.
class PrivateDataHome : public TemporaryDataHome {
public:
    PrivateDataHome() { EXPECT_TRUE(isValid()); }

    // A journal folder under the journal root with one complete checkpoint of `storeRows` pages.
    static std::string writeJournal(const std::string& name, std::int64_t storeRows) {
        const std::string directory = JournalStore::root() + "/" + name;
        tessel::engine::CrawlJournal::Manifest manifest;
        manifest.generation = 1;
        manifest.storeRows = storeRows;
        tessel::store::URLStore store;
        tessel::store::PageFindings findings;
        for (std::int64_t i = 0; i < storeRows; ++i) {
            tessel::store::URLStore::Incoming row;
            row.host = "beispiel.de";
            row.path = "/seite-" + std::to_string(i);
            row.statusCode = 200;
            row.flags = tessel::store::URLFlags::isHTML;
            store.append(row);
            findings.appendRow({});
        }
        tessel::engine::CrawlJournal(directory).write(store, findings, manifest);
        return directory;
    }
    // The abandoned journal listed for `directory`; fails the test when it is not listed.
    static JournalStore::Zurueckgelassen listed(const std::string& directory) {
        for (JournalStore::Zurueckgelassen& journal : JournalStore::abandoned()) {
            if (journal.directory == directory) return journal;
        }
        ADD_FAILURE() << "not listed: " << directory;
        return {};
    }
};

// Runs the event loop and moves the window's manual time on in steps of 10 ms until `done`
// holds; false once `timeoutMs` of real time have passed without it.
inline bool settleWithManualTime(ManualTaskTimer& timer, const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        timer.advance(std::chrono::milliseconds(10));
    }
    return true;
}

// Another process holding a journal folder's lock until this object goes.
class LockHolder {
public:
    explicit LockHolder(const std::string& folder) {
        process_.start(QStringLiteral(PELMORA_LOCK_HOLDER), {QString::fromStdString(folder)});
        locked_ = process_.waitForStarted() && process_.waitForReadyRead(60000) &&
                  process_.readLine().trimmed() == "gesperrt";
    }
    ~LockHolder() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(60000)) process_.kill();
    }
    bool locked() const noexcept { return locked_; }

private:
    QProcess process_;
    bool locked_ = false;
};

}  // namespace pelmora::testing
