// DiffCoordinator: the window's crawl comparison and the saving of its project document. It
// holds the comparison state (the URL store of an earlier crawl, "vorher"), compares it with the
// window's open crawl ("nachher"), keeps the last result for the comparison pane, writes that
// result's redirect map in the five server syntaxes, and writes the window's project document.
// It never throws and never shows an alert: every outcome replaces the German `status`.
//
// A QObject of the GUI thread; every member is read and written there, and the panels run modally
// on it. The comparison itself runs on the coordinator's own worker (one thread, joined by the
// destructor), so the window stays responsive; only while a running crawl still appends to the
// open crawl's store does it run on the GUI thread, between two appends (RunOn::here).
//
// Generations: every comparison, load, clearPrevious and storeReplaced takes a new generation.
// A comparison whose result arrives in another generation publishes nothing (its stores are no
// longer the ones shown); the step that replaced it has already set isRunning.
//
// A result is only meaningful with the two stores it was computed from. It is dropped when the
// comparison state changes and when the window replaces its store (storeReplaced), and an
// export checks that it is handed the very store the result was computed against, so a row id
// of the result is never looked up in another store.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <TesselDiff/DiffResult.h>
#include <TesselDiff/HostMapping.h>
#include <TesselDiff/MatchingConfig.h>
#include <TesselDiff/RedirectFormat.h>
#include <TesselDiff/RedirectMapGenerator.h>
#include <TesselNet/Clock.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <Sidebar/DiffCounts.h>

namespace pelmora {

class FileDialogs;

class DiffCoordinator : public QObject {
    Q_OBJECT

public:
    using URLStore = tessel::store::URLStore;
    using DiffResult = tessel::diff::DiffResult;

    // What hostMappingRules finds in hostMapText.
    struct HostMapRules {
        std::vector<tessel::diff::HostMapping::Rule> rules;
        QStringList problems;  // "Zeile <n> ist keine Zuordnung ALT=NEU: <line>", in text order
    };

    // The fixed settings of every comparison and redirect map of the window.
    static const tessel::diff::MatchingConfig& matchingConfig();
    static tessel::diff::HostMapping hostMapping(std::vector<tessel::diff::HostMapping::Rule> rules);
    static tessel::diff::PathNormalization redirectNormalization();
    static tessel::diff::RedirectMapGenerator::Options generatorOptions();
    static tessel::diff::ExportOptions exportOptions();

    static inline const QString documentFilter = QStringLiteral("Pelmora-Bestand (*.tessel)");

    // Where a comparison reads the stores: on the worker, or here on the GUI thread because a
    // running crawl still appends to the open crawl's store.
    enum class RunOn : std::uint8_t { worker, here };

    // `dialogs` shows the three panels and must outlive the coordinator; `clock` times the
    // comparison (a monotonic clock).
    DiffCoordinator(FileDialogs& dialogs, std::shared_ptr<const tessel::net::Clock> clock,
                    QObject* parent = nullptr);
    // Waits for a comparison still running on the worker; its result is dropped.
    ~DiffCoordinator() override;

    DiffCoordinator(const DiffCoordinator&) = delete;
    DiffCoordinator& operator=(const DiffCoordinator&) = delete;

    // ---- observed state ----

    const std::shared_ptr<const URLStore>& previousStore() const noexcept { return previousStore_; }
    const std::optional<QString>& previousName() const noexcept { return previousName_; }
    std::int64_t previousRowCount() const noexcept { return previousRowCount_; }
    // The last completed comparison; null when there is none.
    const std::shared_ptr<const DiffResult>& result() const noexcept { return result_; }
    bool isRunning() const noexcept { return isRunning_; }
    const std::optional<QString>& status() const noexcept { return status_; }
    const QString& hostMapText() const noexcept { return hostMapText_; }
    void setHostMapText(const QString& text);

    // The store the result's `b` and added ids belong to; null without a result or once that
    // store is gone.
    std::shared_ptr<const URLStore> comparedStore() const { return result_ ? comparedStore_.lock() : nullptr; }
    // The result's list sizes; nothing without a result.
    std::optional<DiffCounts> counts() const;
    static DiffCounts countsOf(const DiffResult& result);

    // ---- operations ----

    // Reads the URL store part of the document (or plain store snapshot) at `path` as the
    // comparison state; `name` is what the texts call it. A failure forgets the earlier state.
    void load(const QString& path, const QString& name);
    // Asks for a document ("Vergleichsstand öffnen"), then load().
    void loadPrevious();
    // Forgets comparison state, result and status; the host map text stays.
    void clearPrevious();
    // Compares the comparison state (before) with `store` (after): isRunning until the result is
    // published. `done` runs on the GUI thread once the comparison is over (published, refused or
    // superseded), always exactly once.
    void run(std::shared_ptr<const URLStore> store, RunOn where = RunOn::worker, std::function<void()> done = {});
    // Parses hostMapText; changes nothing.
    HostMapRules hostMappingRules() const;
    // Asks for a file (proposing `suggestedName`) and writes the project document there.
    // Nothing when no file was chosen; else whether the document was written (status says so).
    std::optional<bool> saveCrawl(std::shared_ptr<const URLStore> store, std::shared_ptr<const tessel::store::PageFindings> findings,
                   std::shared_ptr<const tessel::store::LinkGraph> linkGraph,
                   std::optional<std::vector<std::uint8_t>> sitemapData, const QString& suggestedName);
    // Asks for a folder and writes the result's redirect map there in the five formats. `current`
    // must be the store the result was computed against.
    void exportRedirectMap(const std::shared_ptr<const URLStore>& current);

    // The window replaced its store (a new crawl, an opened document, a recovered journal): the
    // result no longer fits it and is dropped.
    void storeReplaced();

    // "0:00:02,4": hours, minutes, seconds and tenths (truncated), German decimal comma.
    static QString formatElapsed(tessel::net::Duration elapsed);

signals:
    void previousStoreChanged();
    void previousNameChanged();
    void previousRowCountChanged();
    void resultChanged();
    void isRunningChanged();
    void statusChanged();
    void hostMapTextChanged();

private:
    void setPreviousStore(std::shared_ptr<const URLStore> store);
    void setPreviousName(std::optional<QString> name);
    void setPreviousRowCount(std::int64_t count);
    void setResult(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> comparedWith);
    void setRunning(bool running);
    void setStatus(std::optional<QString> status);
    // A new generation: a comparison still running publishes nothing.
    void supersede();
    // The comparison's result and its time, on the GUI thread of its generation.
    void publish(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> store,
                 tessel::net::Duration elapsed);
    // Writes the five files into `folder`; the status says what happened.
    void writeRedirectMap(const tessel::diff::RedirectMap& map, const QString& folder);

    FileDialogs& dialogs_;
    std::shared_ptr<const tessel::net::Clock> clock_;

    std::shared_ptr<const URLStore> previousStore_;
    std::optional<QString> previousName_;
    std::int64_t previousRowCount_ = 0;
    std::shared_ptr<const DiffResult> result_;
    bool isRunning_ = false;
    std::optional<QString> status_;
    QString hostMapText_;

    // The store the result's `b` ids belong to; compared by identity, never dereferenced.
    std::weak_ptr<const URLStore> comparedStore_;

    std::uint64_t generation_ = 0;

    // last: destroyed (and joined) first, while everything a comparison's landing could touch exists
    QThreadPool worker_;
};

}  // namespace pelmora
