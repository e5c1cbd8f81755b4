// The crawl session: owns one crawl run. It builds its stores, frontier, gates, limiter,
// rewrite engine and (when configured) journal, runs the start sequence, the workers and the
// end sequence on a driver thread, turns every fetched URL into a store row with its findings
// and link bookkeeping, writes checkpoints, and publishes progress, a per-fetch log and row
// batches on three streams.
//
// The session's state is guarded by one mutex. It is never held across the frontier's next(),
// the transport, the renderer, the text checker or the sitemap fetches; while holding it the
// session calls only the frontier, the limiter, the gates and the WARC writer, none of which
// calls back. Workers do not wait for it: what they hand over (rows, notes, finished items) goes
// on a list that whoever holds the lock applies in the order handed over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/AdaptiveHostLimiter.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>
#include <TesselParse/CustomExtractor.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "TesselEngine/CrawlConfiguration.h"
#include "TesselEngine/CrawlGates.h"
#include "TesselEngine/CrawlJournal.h"
#include "TesselEngine/CrawlProgress.h"
#include "TesselEngine/CrawlStream.h"
#include "TesselEngine/CrawlWorker.h"
#include "TesselEngine/InputSource.h"
#include "TesselEngine/PageRenderer.h"
#include "TesselEngine/TextChecker.h"
#include "TesselEngine/URLFrontier.h"
#include "TesselEngine/URLRewriteEngine.h"
#include "TesselEngine/WARCWriter.h"

namespace tessel::engine {

namespace detail {
template <class Value>
class KeyMap;
struct PendingEdges;
struct TargetEntry;
}  // namespace detail

class CrawlSession final : public WorkerSink {
public:
    // One seed of a list crawl and the row it got.
    struct ListEntry {
        std::int64_t position = 0;         // index of the seed in configuration.seeds
        core::NormalizedURL url;           // the seed as configured
        std::optional<store::URLID> id;    // its row, or that of its rewritten URL; none without

        friend bool operator==(const ListEntry&, const ListEntry&) = default;
    };

    struct RenderingOutcome {
        bool rendered = false;
        std::int64_t newLinksFromRendering = 0;

        friend bool operator==(const RenderingOutcome&, const RenderingOutcome&) = default;
    };

    // Time as the session sees it: the progress throttle, elapsed time, the limiter's
    // politeness delay and the crawl-delay gate run on this clock and sleeper.
    struct Timing {
        std::shared_ptr<const net::Clock> clock;  // default: CLOCK_BOOTTIME
        std::shared_ptr<net::Sleeper> sleeper;    // default: real sleeping

        static Timing system();
    };

    using RowBatch = std::vector<store::URLStore::Incoming>;

    // The least time between two unforced progress publications; rows and log entries left by
    // ingests go out at the latest one interval after they arrived.
    static constexpr std::chrono::milliseconds progressInterval{100};

    // Builds everything; starts nothing. A null transport is not allowed.
    CrawlSession(CrawlConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
                 std::shared_ptr<PageRenderer> renderer = nullptr, std::shared_ptr<TextChecker> textChecker = nullptr,
                 Timing timing = Timing::system());
    CrawlSession(const CrawlSession&) = delete;
    CrawlSession& operator=(const CrawlSession&) = delete;
    // A crawl still running is cancelled and waited for.
    ~CrawlSession() override;

    // ---- streams (one reader each) ----

    // Progress keeps only the newest unread value. Row batches and log entries are buffered
    // until read; both are handed over together with a progress value (after seeding, on
    // pause and resume, at the end, and otherwise at most every 0.1 s: with the next ingest or,
    // while a crawl runs, on a timer when no ingest comes), so the log's reader is woken once
    // per publication rather than once per fetch. Every row and every entry comes
    // exactly once, in ingest order; the final progress comes before the streams end.
    CrawlStream<CrawlProgress>& progress() noexcept { return progress_; }
    CrawlStream<CrawlLogEntry>& log() noexcept { return log_; }
    CrawlStream<RowBatch>& rows() noexcept { return rows_; }

    // ---- control ----

    // idle → running and the driver thread starts; otherwise nothing.
    void start();
    // start(), then wait for the driver to end.
    void run();
    // Waits for the driver to end; returns at once when none was started.
    void waitUntilFinished();
    // running → paused: workers finish their item and wait at the gate; forced progress.
    void pause();
    // paused → running: the waiting workers go on; forced progress.
    void resume();
    // running or paused → cancelled: opens the pause gate for good, wakes sleepers of the
    // crawl-delay gate and closes the frontier. Items already past the gate are still fetched
    // and ingested; items taken but not yet past it end without a fetch.
    void cancel();

    // ---- queries ----

    CrawlState currentState() const;
    CrawlMode mode() const noexcept { return configuration_.mode; }
    // The value a progress publication would carry now, without publishing anything.
    CrawlProgress currentProgress() const;

    // Run `body` with the stores between two ingests, never in the middle of one. The body runs
    // under the session's lock and must not call the session.
    template <class F>
    auto withStore(F&& body) -> std::invoke_result_t<F, const store::URLStore&> {
        std::lock_guard lock(mutex_);
        applyHandedOverLocked();
        storeQueuedRowsLocked();
        return std::forward<F>(body)(std::as_const(store_));
    }
    template <class F>
    auto withPageFindings(F&& body) -> std::invoke_result_t<F, const store::PageFindings&> {
        std::lock_guard lock(mutex_);
        applyHandedOverLocked();
        return std::forward<F>(body)(std::as_const(pageFindings_));
    }
    template <class F>
    auto withLinkGraph(F&& body) -> std::invoke_result_t<F, const store::LinkGraph&> {
        std::lock_guard lock(mutex_);
        applyHandedOverLocked();
        return std::forward<F>(body)(std::as_const(linkGraph_));
    }
    template <class F>
    auto withStoreAndFindings(F&& body)
        -> std::invoke_result_t<F, const store::URLStore&, const store::PageFindings&> {
        std::lock_guard lock(mutex_);
        applyHandedOverLocked();
        storeQueuedRowsLocked();
        return std::forward<F>(body)(std::as_const(store_), std::as_const(pageFindings_));
    }

    // The stores of a crawl whose driver has ended, moved out in one step for an owner that
    // keeps them (no copy: a million rows change hands at once). The session holds empty stores
    // afterwards. None while the driver runs or before it started.
    struct Result {
        store::URLStore store;
        store::PageFindings pageFindings;
        store::LinkGraph linkGraph;
    };
    std::optional<Result> takeResult();

    // One entry per configured seed, in order; rewritten seeds report their rewritten URL's row.
    std::vector<ListEntry> listResults() const;
    // (false, 0) for a row number that is not below the row count.
    RenderingOutcome renderingOutcome(store::URLID id) const;
    std::vector<URLRewriteEngine::BrokenRewrite> rewriteFailures() const;
    std::vector<core::NormalizedURL> sitemapURLs() const;
    std::vector<InputSource::InvalidEntry> sitemapResolutionFailures() const;
    std::optional<std::string> loginFailure() const;
    std::optional<std::string> journalFailure() const;
    // With ownerRemovesJournal, after the crawl has ended: a last checkpoint of every row (the
    // failure text when it could not be written, the previous checkpoint then stays), and the
    // removal once the owner holds the rows. Both do nothing without a journal.
    std::optional<std::string> writeFinalCheckpoint();
    void removeJournal();
    std::optional<std::string> warcFailure() const;
    std::optional<WARCWriter::Summary> warcSummary() const;

    // Generation of the newest checkpoint written (0: none yet).
    std::int64_t journalGeneration() const;
    // Whether the form login succeeded and its cookie is in use (never the cookie itself).
    bool hasLoginCookie() const;
    // Workers parked at the pause gate right now (for tests and diagnostics).
    std::size_t workersWaitingAtGate() const { return gate_->waitingCount(); }

    // ---- worker sink ----

    void ingest(store::URLStore::Incoming&& row, FetchOutcome&& outcome) override;
    void recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite& broken) override;
    // Goes out on the log stream with the next publication, in ingest order.
    void recordNote(CrawlLogEntry entry) override;

    // ---- extraction rules for the workers ----

    // The seven built-in accessibility rules, in the order their results are read.
    static const std::vector<parse::CustomExtractionRule>& accessibilityRules();

    // The rules every worker of a crawl extracts, in the order the worker reads their results:
    // the user's rules, the accessibility rules when checked, "@text" when a spell-check
    // language is set, "@ld+json" when structured data is validated.
    static std::vector<parse::CustomExtractionRule> customExtractionRules(const CrawlConfiguration& configuration);

    // The frontier's view of a crawl's scope, mode and priority.
    static URLFrontier::Scope frontierScope(const CrawlConfiguration& configuration);
    static URLFrontier::Mode frontierMode(CrawlMode mode) noexcept;
    static URLFrontier::Priority frontierPriority(const FrontierPriority& priority);

private:
    // Driver and workers.
    void crawl(std::stop_token stop);
    bool performLoginIfNeeded();
    void openWARC();
    void seedFrontier();
    void seedSitemaps(net::RobotsPolicy& robots);
    void workerLoop(std::stop_token stop, std::shared_ptr<net::RobotsPolicy> robots);
    // Publishes what ingests left unpublished every progress interval until stopped.
    void publishWhileRunning(std::stop_token stop);
    // Whether the end sequence allocates enough to hand the workers' freed pages back before it;
    // counts the queued link candidates. Caller holds neither lock.
    bool endSequenceIsLarge();
    void finish();
    // A page that ended in an unexpected error before or while it was ingested: a log entry
    // with the reason; the crawl goes on.
    void recordPageFailure(const URLFrontier::Item& item, std::string reason);

    // Work of a worker for the session's state, applied later under the lock. A worker hands it
    // over and goes on with its next page; the caller that finds nobody applying applies the list
    // (its own work and what others hand over meanwhile), and every holder of the lock applies
    // what is waiting before it reads or changes the state, so nobody sees a state without work
    // that was handed over before. A worker's work is applied in the order it handed it over,
    // its row before its item is completed.
    struct Handover;
    void handOver(std::unique_ptr<Handover> work);
    // Completes the items handed over at once, or leaves their keys in `completedLater` for the
    // caller to complete after the lock.
    void applyHandedOverLocked(std::vector<std::uint64_t>* completedLater = nullptr);
    void applyLocked(std::unique_ptr<Handover>& work);
    void discardHandedOver() noexcept;
    // Stores the row and keeps `work`, which holds it, for the next publication of rows.
    void ingestLocked(std::unique_ptr<Handover>& work);

    // Caller holds mutex_.
    void logRefusedPageLocked(const store::URLStore::Incoming& row, std::string reason);
    void applyLinkBookkeepingLocked();
    // The inbound link counts and pending edges of stored rows are kept apart from the session's
    // lock: ingest queues each row's links under mutex_, in row order, and they are counted under
    // linksMutex_ after mutex_ is left (or at once where no caller counts later). Whoever reads
    // the counts or edges holds both locks and counts what is queued first, so nothing stored is
    // missing from them and nothing unstored is in them.
    struct QueuedLinks {
        std::vector<std::uint64_t> inlinkTargets;
        std::vector<LinkGraphEdgeCandidate> edges;  // a full graph's edges
        // A counted graph's edge targets in link order, unless they are exactly inlinkTargets.
        std::vector<std::uint64_t> edgeTargets;
        bool edgesAreTargets = false;
    };
    void countLinksHeld(const QueuedLinks& links);  // caller holds linksMutex_
    // Caller holds linksMutex_; returns the links counted, to be freed after the lock.
    std::vector<QueuedLinks> countQueuedLinksHeld();
    // Caller holds neither lock; leaves the count to a caller counting now (see stepUnlessBusy).
    void countQueuedLinks();
    // Rows reach store_ apart from the session's lock too: ingest takes a row's id and judges its
    // room under mutex_ from the counts of rows taken (queued ones included), queues the row, and
    // the queue is appended under storeMutex_, in row order, after mutex_ is left. The queued row
    // stays in its work, which is published only after the queue is appended. Whoever reads or
    // changes store_ holds mutex_ and appends what is queued first, so every taken row is there.
    void storeQueuedRowsHeld();    // caller holds storeMutex_
    void storeQueuedRowsLocked();  // caller holds mutex_ (or publishMutex_), not storeMutex_
    void storeQueuedRows();        // caller holds neither lock; as countQueuedLinks
    void writeCheckpointLocked();
    void emitProgressLocked(bool force);
    // A publication leaves the lock in two steps: its contents are taken under mutex_, then handed
    // to the streams under publishMutex_ (its rows moved into a batch there). Inside handOver's
    // apply the second step waits for the caller to leave mutex_ (publishDeferred), so copying
    // the rows costs no other worker the session's lock; elsewhere it follows at once, after any
    // deferred publication, so that publications still go out in the order they were taken.
    struct Publication {
        CrawlProgress progress;
        std::vector<CrawlLogEntry> log;
        std::vector<std::unique_ptr<Handover>> rows;  // the work that holds each stored row, in row order
    };
    void publish(Publication& publication);  // caller holds publishMutex_
    // Caller holds publishMutex_; returns the publications handed out, whose rows' work is freed
    // after the lock.
    std::vector<Publication> publishDeferredHeld();
    void publishDeferred();                  // caller holds neither lock; as countQueuedLinks
    CrawlProgress progressValueLocked() const;
    double elapsedSecondsLocked() const;
    void resolveLinkGraphEdgesLocked();
    // Caller holds mutex_; after resolveLinkGraphEdgesLocked.
    void applyClickDepthsLocked();

    const Timing timing_;
    mutable std::mutex mutex_;

    CrawlConfiguration configuration_;
    const std::shared_ptr<net::HTTPTransport> transport_;
    // transport_ for the requests the crawl's pages lead to (pages, robots.txt, sitemaps): those
    // to other hosts may not reach the user's own machine or network.
    const std::shared_ptr<net::HTTPTransport> linkTransport_;
    const std::shared_ptr<PageRenderer> renderer_;
    const std::shared_ptr<TextChecker> textChecker_;
    const std::shared_ptr<URLFrontier> frontier_;
    const std::shared_ptr<net::AdaptiveHostLimiter> limiter_;
    const std::shared_ptr<CrawlGate> gate_;
    const std::shared_ptr<CrawlDelayGate> crawlDelayGate_;
    const bool robotsActive_;
    store::URLStore store_;
    store::PageFindings pageFindings_;
    store::LinkGraph linkGraph_;
    const URLRewriteEngine rewriteEngine_;
    CrawlState state_ = CrawlState::idle;
    std::jthread driver_;
    bool driverStarted_ = false;
    bool driverEnded_ = false;
    std::condition_variable driverEndedChanged_;
    // Set by the first worker that leaves its loop: the crawl is ending, and the driver hands the
    // freed pages back once all workers are gone, so the publisher no longer does.
    std::atomic<bool> workersLeaving_{false};
    std::optional<net::Instant> startedAt_;
    std::optional<net::Duration> runtime_;  // set by the end sequence
    std::int64_t fetched_ = 0;
    std::int64_t errors_ = 0;
    std::int64_t bytesReceived_ = 0;
    std::unique_ptr<detail::KeyMap<detail::TargetEntry>> targetsByKey_;
    std::unique_ptr<detail::KeyMap<std::uint32_t>> rowByKey_;  // raw URLID values
    std::vector<std::uint32_t> outlinksByRow_;
    // Redirect and canonical target keys of the rows that name one, in row order (most rows name
    // no redirect target, so only those that do take room).
    struct TargetKey {
        std::uint32_t row;
        std::uint64_t key;
    };
    std::vector<TargetKey> redirectTargetKeys_;
    std::vector<TargetKey> canonicalTargetKeys_;
    std::unique_ptr<detail::PendingEdges> pendingEdges_;
    std::int64_t rowsTaken_ = 0;          // under mutex_: rows of store_, queued ones included
    std::uint64_t blobBytesTaken_ = 0;    // under mutex_: text bytes of those rows
    std::mutex storeMutex_;               // held while queued rows are appended to store_; innermost
    std::mutex storeQueueMutex_;          // guards queuedStoreRows_
    std::vector<const store::URLStore::Incoming*> queuedStoreRows_;
    // Under storeMutex_: an empty buffer with room, the queue's buffer after the next take.
    std::vector<const store::URLStore::Incoming*> spareStoreRows_;
    std::atomic<bool> hasQueuedStoreRows_{false};
    std::atomic<std::size_t> queuedStoreRowCount_{0};  // queuedStoreRows_.size(), about
    std::atomic<bool> storingRows_{false};             // a caller of storeQueuedRows() appends the queue
    static constexpr std::size_t maxQueuedStoreRows = 1'024;
    std::mutex linksMutex_;      // guards targetsByKey_ and pendingEdges_; after mutex_ where both are held
    std::vector<detail::TargetEntry*> linkEntries_;  // under linksMutex_: the entries of one row's targets
    std::mutex linkQueueMutex_;  // guards queuedLinks_
    std::vector<QueuedLinks> queuedLinks_;
    std::atomic<bool> hasQueuedLinks_{false};
    std::atomic<std::size_t> queuedLinkRows_{0};  // queuedLinks_.size(), about
    std::atomic<bool> countingLinks_{false};      // a caller of countQueuedLinks() counts the queue
    // Rows queued for counting beyond which a caller waits for the count instead of going on.
    static constexpr std::size_t maxQueuedLinkRows = 1'024;
    CrawlStream<CrawlProgress> progress_{StreamBuffering::newest};
    std::optional<net::Instant> lastProgressAt_;
    CrawlStream<CrawlLogEntry> log_{StreamBuffering::unbounded};
    std::vector<CrawlLogEntry> pendingLog_;  // entries not yet handed to the log stream
    CrawlStream<RowBatch> rows_{StreamBuffering::unbounded};
    // Stored rows not yet published, each still in the work that brought it: moving a row
    // (some 800 bytes) into a batch happens at publication, outside the lock where it can.
    std::vector<std::unique_ptr<Handover>> pendingRowNodes_;
    // Under mutex_: set while handOver applies, whose caller then counts the queued links and
    // hands the deferred publications to the streams after leaving mutex_.
    bool deferPublications_ = false;
    std::mutex publishMutex_;         // held while publications are handed to the streams
    std::mutex deferredMutex_;        // guards deferred_
    std::vector<Publication> deferred_;
    std::atomic<bool> hasDeferred_{false};
    std::atomic<std::size_t> deferredCount_{0};  // deferred_.size(), about
    std::atomic<bool> publishing_{false};        // a caller of publishDeferred() publishes the queue
    // Deferred publications beyond which a caller waits to publish instead of going on.
    static constexpr std::size_t maxDeferredPublications = 4;
    std::vector<core::NormalizedURL> resolvedSitemapURLs_;
    std::vector<InputSource::InvalidEntry> sitemapResolutionIssues_;
    std::vector<URLRewriteEngine::BrokenRewrite> brokenRewrites_;
    std::optional<std::string> loginFailure_;
    std::optional<std::string> loginCookie_;  // kept apart from the configuration's headers
    std::optional<CrawlJournal> journal_;
    std::string fingerprint_;  // the crawl identity every manifest carries
    std::int64_t journalGeneration_ = 0;
    std::int64_t lastCheckpointAt_ = 0;
    std::optional<std::string> journalFailure_;
    std::shared_ptr<WARCWriter> warc_;
    std::optional<std::string> warcFailure_;
    std::optional<WARCWriter::Summary> warcSummary_;
    std::unordered_map<std::uint64_t, std::uint64_t> seedKeyOverrides_;
    std::stop_source cancelSource_;  // requested by cancel(): ends sitemap seeding and robots fetches
    std::atomic<Handover*> handedOver_{nullptr};  // newest first
    std::atomic<bool> applying_{false};           // a caller of handOver() applies the list
    std::atomic<std::int64_t> handedOverCount_{0};  // work on the list, about
    // Work on the list beyond which a worker waits for the lock instead of going on.
    static constexpr std::int64_t maxHandedOver = 256;
};

}  // namespace tessel::engine
