// ListCrawlCoordinator: the window's list crawls. A list crawl parses the list text, crawls
// exactly the listed old addresses with an engine session in list mode, adopts the session's
// URL store into a store of its own (never the window's), pairs every list entry with the row
// stored for it and evaluates the expected redirects into a verification summary.
//
// Threads: the coordinator lives on the GUI thread; every member is read and written there.
// The list task runs on a worker thread owned here; it never touches the coordinator's members
// and hands each step back with QMetaObject::invokeMethod(this, ..., Qt::QueuedConnection)
// (Qt drops posts to a receiver that is gone).
//
// Generation guard: `start` and `cancel` advance the generation and stop the previous task
// (which also cancels its crawl session, so no host is fetched for nobody); a post whose
// generation is no longer current is dropped, so nothing of an older task reaches `phase`,
// `summary` or `store`. A stopped task is not awaited; the destructor stops and joins every
// task still going.
//
// Observable: each observed member has a change signal, emitted only when the value changed
// (an equal phase is stored silently, so repeated identical progress redraws nothing).
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/Verification.h>
#include <TesselNet/URLSessionTransport.h>
#include <TesselStore/URLStore.h>

#include <ListMode/ListCrawlInput.h>

namespace pelmora {

class ListCrawlCoordinator : public QObject {
    Q_OBJECT

public:
    // Where the coordinator stands. Equal by case and payload.
    struct Phase {
        enum class Kind : std::uint8_t { running, failed, idle, done };

        Kind kind = Kind::idle;
        std::string text;          // running: the status text; failed: the message
        std::int64_t fetched = 0;  // running: fetches the engine reported (may exceed total)
        std::int64_t total = 0;    // running: the number of list entries

        static Phase running(std::string text, std::int64_t fetched, std::int64_t total) {
            return {Kind::running, std::move(text), fetched, total};
        }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message), 0, 0}; }
        static Phase idle() { return {}; }
        static Phase done() { return {Kind::done, {}, 0, 0}; }

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    using InvalidLine = ListCrawlInput::InvalidLine;

    // ---- the fixed values of a list crawl ----
    static constexpr std::chrono::milliseconds politenessDelay{100};
    static constexpr int maxConnectionsPerHost = 8;
    static constexpr double requestTimeoutSeconds = 20;
    static constexpr std::int64_t maxHops = tessel::engine::Verification::defaultMaxHops;
    // Hand-over file in $TMPDIR: prefix, an upper-case UUID, ".tessel".
    static constexpr const char* handOverPrefix = "pelmora-list-";

    static constexpr const char* startText = "Starte";
    static constexpr const char* evaluatingText = "Werte aus";
    static constexpr const char* noValidLineMessage = "Keine gültige URL in der Liste gefunden.";
    static constexpr const char* evaluationFailedPrefix = "Auswertung fehlgeschlagen: ";

    // ---- seam (tests capture the session; empty: a CrawlSession of the parts) ----
    using SessionFactory = std::function<std::shared_ptr<tessel::engine::CrawlSession>(
        tessel::engine::CrawlConfiguration, std::shared_ptr<tessel::net::URLSessionTransport>)>;

    explicit ListCrawlCoordinator(QObject* parent = nullptr);
    explicit ListCrawlCoordinator(SessionFactory makeSession, QObject* parent = nullptr);
    ~ListCrawlCoordinator() override;
    ListCrawlCoordinator(const ListCrawlCoordinator&) = delete;
    ListCrawlCoordinator& operator=(const ListCrawlCoordinator&) = delete;

    // ---- observed ----
    const Phase& phase() const noexcept { return phase_; }
    const std::optional<tessel::engine::Verification::Summary>& summary() const noexcept { return summary_; }
    const std::vector<InvalidLine>& invalidLines() const noexcept { return invalidLines_; }
    bool hasImplicitTargets() const noexcept { return hasImplicitTargets_; }
    // The URL store adopted from the last list crawl (empty until one is evaluated).
    const tessel::store::URLStore& store() const noexcept { return *store_; }

    // ---- not observed ----
    // A task was started by the last `start` and has not been cancelled or ended.
    bool hasTask() const noexcept { return task_.has_value(); }
    const std::vector<ListCrawlEntry>& entries() const noexcept { return entries_; }
    bool isRunning() const noexcept { return phase_.kind == Phase::Kind::running; }

    // Starts a list crawl over `listText` (UTF-8); returns at once. A running task is stopped
    // first, without waiting for it.
    void start(const std::string& listText);
    // The sheet's cancel: stops the task (and its session) and returns to `idle`.
    void cancel();
    // Back to the input after a report or a failure: `idle`, keeping the summary and store.
    // Does nothing while a list crawl runs.
    void returnToInput();

signals:
    void phaseChanged();
    void summaryChanged();
    void invalidLinesChanged();
    void hasImplicitTargetsChanged();
    void storeChanged();

private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // What a task's step hands to the GUI thread.
    class Channel;

    void setPhase(Phase phase);
    void stopTask();
    void reapEndedTasks();
    void taskEnded(std::uint64_t generation);
    static void runTask(std::vector<ListCrawlEntry> entries, const SessionFactory& makeSession,
                        const Channel& channel, std::stop_token stop);

    SessionFactory makeSession_;
    std::uint64_t generation_ = 0;
    Phase phase_;
    std::optional<tessel::engine::Verification::Summary> summary_;
    std::vector<InvalidLine> invalidLines_;
    bool hasImplicitTargets_ = false;
    std::shared_ptr<const tessel::store::URLStore> store_;
    std::vector<ListCrawlEntry> entries_;
    std::optional<Task> task_;
    std::vector<Task> stopped_;
};

}  // namespace pelmora
