// What a crawl session does with each row a worker hands back: the store and findings rows,
// the link bookkeeping that is resolved only at checkpoints and at the end, the log entry, the
// checkpoints, the throttled progress publication with its row batches and log entries, and the
// end sequence.
// A row's id, its findings, its keys and its place in the next publication are taken under the
// session's mutex, in the order the work was handed over, so the row order in the stores, in the
// key map and in the batches is the order of the ingests. Three steps follow after the lock,
// each from a queue filled in row order and taken whole under its own lock, each run by one
// thread at a time while others go on: counting the row's links, appending it to the URL store,
// and handing a publication to the streams (moving its rows into a batch).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Handover.h"
#include "KeyMap.h"
#include "TesselEngine/CrawlSession.h"
#include "../Worker/Conversions.h"

namespace tessel::engine {

using store::URLID;

namespace {

constexpr std::uint32_t maxStoredNewLinks = 65'535;

// What a queue filled under `lock` holds, taken whole; `waiting` and `queued` tell others it is
// empty now.
template <class T>
std::vector<T> takeQueued(std::mutex& lock, std::vector<T>& queue, std::atomic<bool>& waiting,
                          std::atomic<std::size_t>& queued) {
    std::vector<T> taken;
    std::lock_guard guard(lock);
    taken.swap(queue);
    waiting.store(false, std::memory_order_relaxed);
    queued.store(0, std::memory_order_relaxed);
    return taken;
}

// Runs `step`, which takes a queue whole under `lock`, while `waiting` says something is queued,
// unless another thread runs it now: that one looks at the queue once more after it stops, so
// nothing queued is left behind, and this caller goes back to its own work instead of sleeping
// on `lock`. Past `bound` queued entries it waits for `lock` after all, which keeps the queue,
// and the memory it holds, bounded when the step is slower than those filling it. What the step
// returns (the entries it took) is freed after the lock and the step are given up, so the next
// thread can run the step meanwhile: freeing a row's work costs about as much as the step.
template <class Step>
void stepUnlessBusy(std::atomic<bool>& busy, const std::atomic<bool>& waiting, const std::atomic<std::size_t>& queued,
                    std::size_t bound, std::mutex& lock, Step step) {
    while (waiting.load(std::memory_order_seq_cst)) {
        if (busy.exchange(true, std::memory_order_seq_cst)) {
            if (queued.load(std::memory_order_relaxed) <= bound) return;
            std::unique_lock guard(lock);
            [[maybe_unused]] auto done = step();
            guard.unlock();
            return;
        }
        [[maybe_unused]] decltype(step()) done;
        {
            struct Release {
                std::atomic<bool>& busy;
                ~Release() { busy.store(false, std::memory_order_seq_cst); }
            } release{busy};
            std::lock_guard guard(lock);
            done = step();
        }
    }
}

}  // namespace

// MARK: - Handing over

void CrawlSession::handOver(std::unique_ptr<Handover> work) {
    Handover* node = work.release();
    node->next = handedOver_.load(std::memory_order_relaxed);
    while (!handedOver_.compare_exchange_weak(node->next, node, std::memory_order_seq_cst,
                                              std::memory_order_relaxed)) {
    }
    const std::int64_t waiting = handedOverCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    // Whoever applies now takes this work too. The one that stops applying looks once more, so
    // work handed over just before it stopped is never left behind.
    for (;;) {
        if (applying_.exchange(true, std::memory_order_seq_cst)) {
            // Past a bound the worker waits for the lock and applies the list itself: workers
            // faster than the one applying would otherwise grow the list, and memory, without end.
            if (waiting <= maxHandedOver) return;
            {
                std::lock_guard lock(mutex_);
                deferPublications_ = true;
                applyHandedOverLocked();
                deferPublications_ = false;
            }
            countQueuedLinks();
            storeQueuedRows();
            publishDeferred();
            return;
        }
        std::vector<std::uint64_t> completed;
        {
            std::lock_guard lock(mutex_);
            deferPublications_ = true;
            applyHandedOverLocked(&completed);
            deferPublications_ = false;
        }
        // The next caller may apply while this one completes, counts and publishes: the three
        // steps run on different threads at once. Each later step takes its queue whole under
        // its own lock, so rows still reach the link counts and the streams in row order.
        applying_.store(false, std::memory_order_seq_cst);
        // After the session's lock: nobody waits for it while the frontier's lock is busy, nor
        // while a publication's rows are moved into their batch.
        if (!completed.empty()) frontier_->completeMany(completed);
        countQueuedLinks();
        storeQueuedRows();
        publishDeferred();
        if (handedOver_.load(std::memory_order_seq_cst) == nullptr) return;
    }
}

void CrawlSession::applyHandedOverLocked(std::vector<std::uint64_t>* completedLater) {
    Handover* newestFirst = handedOver_.exchange(nullptr, std::memory_order_acquire);
    if (!newestFirst) return;
    Handover* ordered = nullptr;
    std::int64_t taken = 0;
    while (newestFirst) {
        Handover* next = newestFirst->next;
        newestFirst->next = ordered;
        ordered = newestFirst;
        newestFirst = next;
        ++taken;
    }
    handedOverCount_.fetch_sub(taken, std::memory_order_relaxed);
    // Items are completed together after the batch: one frontier lock for all of them. Nothing
    // may leave this loop early: every item handed over must reach the frontier, or the crawl
    // would wait for it forever.
    std::vector<std::uint64_t> ownCompleted;
    std::vector<std::uint64_t>& completed = completedLater ? *completedLater : ownCompleted;
    while (ordered) {
        std::unique_ptr<Handover> work(ordered);
        ordered = ordered->next;
        if (auto* done = std::get_if<Handover::Completed>(&work->work)) {
            try {
                completed.push_back(done->key);
            } catch (...) {
                frontier_->completeMany(std::span(&done->key, 1));
            }
            continue;
        }
        try {
            applyLocked(work);
        } catch (...) {
            // As for any unexpected error of a page: the page fails alone, the crawl goes on.
            try {
                // Null once the stored row went to the pending rows (a failure after storing it).
                const auto* ingested = work ? std::get_if<Handover::Ingested>(&work->work) : nullptr;
                CrawlLogEntry entry;
                if (ingested) {
                    entry.host = ingested->row.host;
                    entry.path = ingested->row.path;
                    entry.port = ingested->row.port;
                }
                entry.crawledAt = worker::now();
                entry.failureKind = store::FetchFailure::other;
                entry.note = "Unerwarteter Fehler";
                try {
                    throw;
                } catch (const std::exception& error) {
                    entry.note += std::string(": ") + error.what();
                } catch (...) {
                }
                pendingLog_.push_back(std::move(entry));
            } catch (...) {
                // Not even the log entry fits: the page is left out without one.
            }
        }
    }
    if (!completedLater && !completed.empty()) frontier_->completeMany(completed);
}

void CrawlSession::applyLocked(std::unique_ptr<Handover>& work) {
    if (std::holds_alternative<Handover::Ingested>(work->work)) {
        ingestLocked(work);
    } else if (auto* note = std::get_if<Handover::Note>(&work->work)) {
        pendingLog_.push_back(std::move(note->entry));
        if (note->publishes) emitProgressLocked(false);
    } else if (auto* broken = std::get_if<URLRewriteEngine::BrokenRewrite>(&work->work)) {
        brokenRewrites_.push_back(std::move(*broken));
        frontier_->recordRewriteRejection();
    }
}

void CrawlSession::discardHandedOver() noexcept {
    for (Handover* work = handedOver_.exchange(nullptr); work;) {
        std::unique_ptr<Handover> owned(work);
        work = work->next;
    }
}

// MARK: - Ingest

void CrawlSession::ingest(store::URLStore::Incoming&& row, FetchOutcome&& outcome) {
    // Built in place: a row is some 800 bytes in two dozen strings, and every move of it cost
    // about as much as storing it.
    std::unique_ptr<Handover> work(new Handover{
        .work = decltype(Handover::work)(std::in_place_type<Handover::Ingested>, std::move(row), std::move(outcome))});
    auto& ingested = std::get<Handover::Ingested>(work->work);
    // The log entry takes only fields the ingest leaves as they are; built here, it costs the
    // session's lock nothing.
    // A counted graph needs only each edge's target: the worker keeps them as bare keys (none
    // at all when they are exactly the row's targets) and frees its edges itself, so the one
    // counting reads a few bytes per edge instead of a whole edge written on another core.
    if (configuration_.linkGraphMode != store::LinkGraph::Mode::full) {
        std::vector<LinkGraphEdgeCandidate>& edges = ingested.outcome.linkGraphEdges;
        const std::vector<std::uint64_t>& targets = ingested.outcome.inlinkTargets;
        ingested.edgesAreTargets =
            std::equal(edges.begin(), edges.end(), targets.begin(), targets.end(),
                       [](const LinkGraphEdgeCandidate& edge, std::uint64_t key) { return edge.targetKey == key; });
        if (!ingested.edgesAreTargets) {
            ingested.edgeTargets.reserve(edges.size());
            for (const LinkGraphEdgeCandidate& edge : edges) ingested.edgeTargets.push_back(edge.targetKey);
        }
        std::vector<LinkGraphEdgeCandidate>().swap(edges);
    }
    // The row's texts stay as they are until it is stored: their size is counted here, off the lock.
    ingested.blobBytes = store::URLStore::blobBytesOf(ingested.row);
    const store::URLStore::Incoming& stored = ingested.row;
    ingested.log = CrawlLogEntry{stored.host,
                                 stored.path,
                                 stored.statusCode,
                                 stored.responseTimeMS,
                                 stored.contentLength,
                                 stored.crawlTimestamp,
                                 stored.failureKind == store::FetchFailure::none
                                     ? std::nullopt
                                     : std::optional<store::FetchFailure>(stored.failureKind),
                                 std::move(ingested.outcome.note),
                                 stored.port,
                                 ingested.outcome.renderFailed};
    handOver(std::move(work));
}

void CrawlSession::ingestLocked(std::unique_ptr<Handover>& work) {
    auto& [row, outcome, log, edgeTargets, edgesAreTargets, blobBytes] = std::get<Handover::Ingested>(work->work);
    const URLID id{static_cast<std::uint32_t>(rowsTaken_)};

    if (outcome.canonicalTargetKey) {
        if (*outcome.canonicalTargetKey == row.urlHash) {
            row.canonical = id;  // the page names itself
        } else if (const std::uint32_t* target = rowByKey_->find(*outcome.canonicalTargetKey)) {
            row.canonical = URLID{*target};
        }
    }
    if (outcome.redirectTargetKey) {
        if (const std::uint32_t* target = rowByKey_->find(*outcome.redirectTargetKey)) row.redirectsTo = URLID{*target};
    }
    if (outcome.rendered) row.flags.insert(store::URLFlags::rendered);
    if (outcome.renderFailed) row.flags.insert(store::URLFlags::renderFailed);
    row.newLinksFromRendering = static_cast<std::uint16_t>(std::min(outcome.newLinksFromRendering, maxStoredNewLinks));

    // Both stores are asked before either changes, so row n of the URL store is always row n of
    // the findings. A page that one of them cannot hold (no row id below 0xFFFFFFFF left, or a
    // text blob full) is dropped with a log entry that says so; the crawl goes on.
    if (!store::URLStore::wouldHold(static_cast<std::uint64_t>(rowsTaken_), blobBytesTaken_, row)) {
        logRefusedPageLocked(row, "Seite nicht gespeichert: die URL-Tabelle ist voll");
        return;
    }
    try {
        pageFindings_.appendRow({
            .hreflang = outcome.hreflang,
            .headIssues = outcome.headIssues,
            .uncrawlableLinks = outcome.uncrawlableLinks,
            .formIssues = outcome.formIssues,
            .insecureResources = outcome.insecureResources,
            .images = outcome.images,
            .pdfLinks = outcome.pdfLinks,
            .cookies = outcome.cookies,
            .customFindings = outcome.customFindings,
            .structuredData = outcome.structuredData,
            .structuredTypes = outcome.structuredTypes,
            .accessibility = outcome.accessibility,
            .misspellings = outcome.misspellings,
            .grammarIssues = outcome.grammarIssues,
            .metaKeywordsCount = outcome.metaKeywordsCount,
            .contentQuality = outcome.contentQuality,
            .axeViolations = outcome.axeViolations,
        });
    } catch (const store::PageFindingsCapacityError&) {
        logRefusedPageLocked(row, "Seite nicht gespeichert: der Speicher der Befunde ist voll");
        return;
    }
    // Stored after the lock (an append cannot be refused after wouldHold). The work goes to the
    // pending rows in the same step, so the queue never names a row that is gone.
    {
        std::lock_guard queue(storeQueueMutex_);
        if (queuedStoreRows_.size() == queuedStoreRows_.capacity()) {
            queuedStoreRows_.reserve(std::max<std::size_t>(64, queuedStoreRows_.capacity() * 2));
        }
        pendingRowNodes_.push_back(std::move(work));
        queuedStoreRows_.push_back(&row);  // room was made above
        queuedStoreRowCount_.store(queuedStoreRows_.size(), std::memory_order_relaxed);
        hasQueuedStoreRows_.store(true, std::memory_order_seq_cst);
    }
    ++rowsTaken_;
    blobBytesTaken_ += blobBytes;
    (*rowByKey_)[row.urlHash] = id.rawValue;

    outlinksByRow_.push_back(outcome.outlinks);
    if (outcome.redirectTargetKey) redirectTargetKeys_.push_back({id.rawValue, *outcome.redirectTargetKey});
    if (outcome.canonicalTargetKey) canonicalTargetKeys_.push_back({id.rawValue, *outcome.canonicalTargetKey});
    {
        std::lock_guard queue(linkQueueMutex_);
        queuedLinks_.push_back(
            {std::move(outcome.inlinkTargets), std::move(outcome.linkGraphEdges), std::move(edgeTargets), edgesAreTargets});
        queuedLinkRows_.store(queuedLinks_.size(), std::memory_order_relaxed);
        hasQueuedLinks_.store(true, std::memory_order_seq_cst);
    }
    if (!deferPublications_) {
        // No caller counts or stores after the lock here.
        {
            std::lock_guard links(linksMutex_);
            countQueuedLinksHeld();
        }
        storeQueuedRowsLocked();
    }

    ++fetched_;
    bytesReceived_ += outcome.bytesReceived;
    if (outcome.isFailure) ++errors_;

    pendingLog_.push_back(std::move(log));

    if (journal_ && fetched_ - lastCheckpointAt_ >= configuration_.journalInterval) writeCheckpointLocked();
    emitProgressLocked(false);
}

void CrawlSession::countLinksHeld(const QueuedLinks& links) {
    detail::KeyMap<detail::TargetEntry>& targets = *targetsByKey_;
    const std::vector<std::uint64_t>& keys = links.inlinkTargets;
    // A counted graph only counts links per row: kind, rel and anchor are kept only for a full one.
    const bool full = configuration_.linkGraphMode == store::LinkGraph::Mode::full;
    const std::size_t edgeCount =
        full ? links.edges.size() : (links.edgesAreTargets ? keys.size() : links.edgeTargets.size());
    // Room for every key of the row first, so the entries found for its targets stay in place
    // while its edges are counted.
    targets.reserveFor(keys.size() + edgeCount);
    for (const std::uint64_t key : keys) targets.prefetch(key);
    detail::PendingEdges& edges = *pendingEdges_;
    const std::size_t edgesBefore = edges.size();
    // The edge's target ordinal, given when its entry has none yet; 0 once no more can be given.
    const auto ordinalOf = [&](std::uint64_t key, detail::TargetEntry& entry) -> std::uint32_t {
        if (entry.ordinal == 0) {
            if (edges.keysByOrdinal.size() >= detail::PendingEdges::maxOrdinal) return 0;
            edges.keysByOrdinal.push_back(key);
            entry.ordinal = static_cast<std::uint32_t>(edges.keysByOrdinal.size());
        }
        return entry.ordinal;
    };
    const auto countInlink = [](detail::TargetEntry& entry) {
        if (entry.inlinks != std::numeric_limits<std::uint32_t>::max()) ++entry.inlinks;
    };
    if (!full && links.edgesAreTargets) {
        // The edges are the targets: each key is counted and given its edge in one lookup. A
        // key's ordinal is still given at its first edge, so the order is that of two passes.
        for (const std::uint64_t key : keys) {
            detail::TargetEntry& entry = targets.findOrInsertReserved(key);
            countInlink(entry);
            if (const std::uint32_t ordinal = ordinalOf(key, entry)) edges.targetOrdinals.push_back(ordinal);
        }
        edges.rowEdgeCounts.push_back(static_cast<std::uint32_t>(edges.size() - edgesBefore));
        return;
    }
    linkEntries_.clear();
    linkEntries_.reserve(keys.size());
    for (const std::uint64_t key : keys) {
        detail::TargetEntry& entry = targets.findOrInsertReserved(key);
        countInlink(entry);
        linkEntries_.push_back(&entry);  // room was made above
    }
    // Edges mostly name the row's targets in the same order: then the entry found above is taken
    // again without a second lookup. A key named only by an edge gets a slot without inlinks,
    // which counts the same as no slot.
    std::size_t nextTarget = 0;
    const auto entryOf = [&](std::uint64_t key) -> detail::TargetEntry& {
        if (nextTarget < keys.size() && keys[nextTarget] == key) return *linkEntries_[nextTarget++];
        return targets[key];
    };
    if (full) {
        for (const LinkGraphEdgeCandidate& edge : links.edges) {
            const std::uint32_t ordinal = ordinalOf(edge.targetKey, entryOf(edge.targetKey));
            if (ordinal == 0) continue;
            edges.targetOrdinals.push_back(ordinal);
            edges.kindAndRel.push_back(static_cast<std::uint16_t>(static_cast<std::uint16_t>(edge.kind) |
                                                                  (static_cast<std::uint16_t>(edge.rel.rawValue) << 8)));
            edges.anchorBlob += edge.anchorText;
            edges.anchorEnds.push_back(edges.anchorBlob.size());
        }
    } else {
        for (const std::uint64_t key : links.edgeTargets) {
            if (const std::uint32_t ordinal = ordinalOf(key, entryOf(key))) edges.targetOrdinals.push_back(ordinal);
        }
    }
    edges.rowEdgeCounts.push_back(static_cast<std::uint32_t>(edges.size() - edgesBefore));
}

std::vector<CrawlSession::QueuedLinks> CrawlSession::countQueuedLinksHeld() {
    if (!hasQueuedLinks_.load(std::memory_order_acquire)) return {};
    std::vector<QueuedLinks> taken = takeQueued(linkQueueMutex_, queuedLinks_, hasQueuedLinks_, queuedLinkRows_);
    for (const QueuedLinks& links : taken) {
        detail::PendingEdges& edges = *pendingEdges_;
        const std::size_t rowsBefore = edges.rowEdgeCounts.size();
        const std::size_t edgesBefore = edges.size();
        try {
            countLinksHeld(links);
        } catch (...) {
            // Out of memory while counting: the row keeps what was counted, and its edges end
            // here, so the rows after it keep their own edges.
            try {
                if (edges.rowEdgeCounts.size() == rowsBefore) {
                    edges.rowEdgeCounts.push_back(static_cast<std::uint32_t>(edges.size() - edgesBefore));
                }
            } catch (...) {
            }
        }
    }
    return taken;
}

void CrawlSession::countQueuedLinks() {
    stepUnlessBusy(countingLinks_, hasQueuedLinks_, queuedLinkRows_, maxQueuedLinkRows, linksMutex_,
                   [this] { return countQueuedLinksHeld(); });
}

void CrawlSession::storeQueuedRowsHeld() {
    if (!hasQueuedStoreRows_.load(std::memory_order_acquire)) return;
    std::vector<const store::URLStore::Incoming*> rows;
    {
        // The queue goes on in the spare buffer, whose room the next rows take without an
        // allocation: with one row queued at a time, that was an allocation and a free per row.
        std::lock_guard guard(storeQueueMutex_);
        rows.swap(queuedStoreRows_);
        queuedStoreRows_.swap(spareStoreRows_);
        hasQueuedStoreRows_.store(false, std::memory_order_relaxed);
        queuedStoreRowCount_.store(0, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        try {
            store_.append(*rows[i]);
        } catch (...) {
            // Out of memory: the rows not stored go back to the front of the queue, so the next
            // one to store tries them again, still in row order.
            std::lock_guard queue(storeQueueMutex_);
            queuedStoreRows_.insert(queuedStoreRows_.begin(), rows.begin() + static_cast<std::ptrdiff_t>(i),
                                    rows.end());
            queuedStoreRowCount_.store(queuedStoreRows_.size(), std::memory_order_relaxed);
            hasQueuedStoreRows_.store(true, std::memory_order_seq_cst);
            throw;
        }
    }
    rows.clear();
    spareStoreRows_.swap(rows);
}

void CrawlSession::storeQueuedRowsLocked() {
    // Taken even when nothing is queued: rows another thread took may still be on their way in.
    std::lock_guard stores(storeMutex_);
    storeQueuedRowsHeld();
}

void CrawlSession::storeQueuedRows() {
    stepUnlessBusy(storingRows_, hasQueuedStoreRows_, queuedStoreRowCount_, maxQueuedStoreRows, storeMutex_,
                   [this] {
                       storeQueuedRowsHeld();
                       return 0;  // nothing left to free after the lock
                   });
}

void CrawlSession::logRefusedPageLocked(const store::URLStore::Incoming& row, std::string reason) {
    CrawlLogEntry entry{row.host,           row.path,      row.statusCode,           row.responseTimeMS,
                        row.contentLength,  row.crawlTimestamp, store::FetchFailure::other, std::move(reason),
                        row.port,           false};
    pendingLog_.push_back(std::move(entry));
    emitProgressLocked(false);
}

void CrawlSession::recordPageFailure(const URLFrontier::Item& item, std::string reason) {
    CrawlLogEntry entry;
    entry.host = item.url.host;
    entry.path = worker::pathWithQuery(item.url);
    entry.port = worker::storedPort(item.url);
    entry.crawledAt = worker::now();
    entry.failureKind = store::FetchFailure::other;
    entry.note = std::move(reason);
    handOver(std::make_unique<Handover>(Handover{.work = Handover::Note{std::move(entry), true}}));
}

void CrawlSession::recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite& broken) {
    handOver(std::make_unique<Handover>(Handover{.work = broken}));
}

void CrawlSession::recordNote(CrawlLogEntry entry) {
    if (entry.crawledAt == 0) entry.crawledAt = worker::now();
    handOver(std::make_unique<Handover>(Handover{.work = Handover::Note{std::move(entry), false}}));
}

// MARK: - Link bookkeeping

void CrawlSession::applyLinkBookkeepingLocked() {
    storeQueuedRowsLocked();
    std::lock_guard links(linksMutex_);
    countQueuedLinksHeld();
    const std::int64_t count = store_.count();
    {
        // The view ends with this block, before any later append could need a copy of the column.
        const auto keys = store_.urlHash();
        for (std::int64_t r = 0; r < count; ++r) {
            const detail::TargetEntry* inbound = targetsByKey_->find(keys[static_cast<std::size_t>(r)]);
            store_.setLinkCounts(URLID{static_cast<std::uint32_t>(r)}, inbound ? inbound->inlinks : 0,
                                 outlinksByRow_[static_cast<std::size_t>(r)]);
        }
    }
    for (const TargetKey& target : redirectTargetKeys_) {
        if (const std::uint32_t* row = rowByKey_->find(target.key)) {
            store_.setRedirectTarget(URLID{target.row}, URLID{*row});
        }
    }
    for (const TargetKey& target : canonicalTargetKeys_) {
        if (const std::uint32_t* row = rowByKey_->find(target.key)) {
            store_.setCanonicalTarget(URLID{target.row}, URLID{*row});
        }
    }
}

void CrawlSession::resolveLinkGraphEdgesLocked() {
    storeQueuedRowsLocked();
    std::lock_guard links(linksMutex_);
    countQueuedLinksHeld();
    detail::PendingEdges& edges = *pendingEdges_;
    const bool full = !edges.kindAndRel.empty();
    const std::string_view blob(edges.anchorBlob);
    std::uint64_t anchorStart = 0;
    constexpr std::size_t lookahead = 16;
    // The row of each distinct target, looked up once; noRow for a key never crawled.
    constexpr std::uint32_t noRow = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> rowByOrdinal(edges.keysByOrdinal.size() + 1, noRow);
    for (std::size_t n = 0; n < edges.keysByOrdinal.size(); ++n) {
        if (n + lookahead < edges.keysByOrdinal.size()) rowByKey_->prefetch(edges.keysByOrdinal[n + lookahead]);
        if (const std::uint32_t* target = rowByKey_->find(edges.keysByOrdinal[n])) rowByOrdinal[n + 1] = *target;
    }
    edges.keysByOrdinal.clear();  // room for the graph the edges become
    // Edge i belongs to the row whose edges end past it; rows after the last edge are never read.
    const std::size_t rowCount = edges.rowEdgeCounts.size();
    std::size_t row = 0;
    auto rowEdgeCounts = edges.rowEdgeCounts.reader();
    std::uint64_t rowEnd = rowCount > 0 ? rowEdgeCounts.next() : 0;
    auto ordinals = edges.targetOrdinals.reader();
    try {
        for (std::size_t i = 0; i < edges.size(); ++i) {
            while (rowEnd <= i && row + 1 < rowCount) {
                ++row;
                rowEnd += rowEdgeCounts.next();
            }
            if (rowEnd <= i) break;  // edges of a row whose count a failed allocation lost: no row to name
            std::optional<std::string_view> anchor;
            std::uint16_t kindAndRel = 0;
            if (full) {
                const std::uint64_t end = edges.anchorEnds[i];
                if (end > anchorStart) anchor = blob.substr(anchorStart, end - anchorStart);
                anchorStart = end;
                kindAndRel = edges.kindAndRel[i];
            }
            const std::uint32_t target = rowByOrdinal[ordinals.next()];
            if (target == noRow) continue;  // never crawled: no edge
            linkGraph_.addEdge(URLID{static_cast<std::uint32_t>(row)}, URLID{target}, anchor,
                               static_cast<store::LinkGraph::Kind>(kindAndRel & 0xFF),
                               store::LinkGraph::RelFlags(static_cast<std::uint8_t>(kindAndRel >> 8)));
        }
    } catch (const std::length_error&) {
        // The graph holds at most 2^32 - 1 edges; the rest are left out.
    }
    linkGraph_.finalizeIndex(store_.count());
    pendingEdges_->clear();
}

void CrawlSession::applyClickDepthsLocked() {
    // Sitemap seeds enter the queue at depth 0 beside the start address, so the depths the crawl
    // handed out say how far a page lies from the nearest sitemap entry, not how many clicks it
    // takes from the start. Counted again over the links: the start rows at 0, a redirect target
    // at the depth of its redirect, a link one deeper, and a sitemap entry no link reaches sooner
    // one below the start (the sitemap is its only way in). Rows reached neither way keep theirs.
    if (resolvedSitemapURLs_.empty() || linkGraph_.mode() != store::LinkGraph::Mode::full) return;
    const std::int64_t count = store_.count();
    std::vector<int> depth(static_cast<std::size_t>(count), -1);
    std::vector<std::uint32_t> level, next;
    const auto reachRow = [&](URLID id, int value, std::vector<std::uint32_t>& into) {
        if (id == URLID::none || id.rawValue >= count || depth[id.rawValue] >= 0) return;
        depth[id.rawValue] = value;
        into.push_back(id.rawValue);
    };
    const auto reach = [&](std::uint64_t key, int value, std::vector<std::uint32_t>& into) {
        if (const std::uint32_t* row = rowByKey_->find(key)) reachRow(URLID{*row}, value, into);
    };
    for (const core::NormalizedURL& seed : configuration_.seeds) {
        std::uint64_t key = seed.key();
        if (const auto override = seedKeyOverrides_.find(key); override != seedKeyOverrides_.end()) key = override->second;
        reach(key, 0, level);
    }
    if (level.empty()) return;  // no start row to count from
    const auto redirects = store_.redirectsTo();
    for (int value = 0; !level.empty(); ++value) {
        // Grows while it is walked: a chain of redirects stays on one level.
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (level[i] < redirects.size()) reachRow(redirects[level[i]], value, level);
        }
        next.clear();
        for (const std::uint32_t row : level) {
            for (const store::EdgeID edge : linkGraph_.outlinks(URLID{row})) {
                reachRow(linkGraph_.target(edge), value + 1, next);
            }
        }
        if (value == 0) {
            for (const core::NormalizedURL& url : resolvedSitemapURLs_) reach(url.key(), 1, next);
        }
        level.swap(next);
    }
    for (std::int64_t r = 0; r < count; ++r) {
        const int value = depth[static_cast<std::size_t>(r)];
        if (value >= 0) store_.setDepth(URLID{static_cast<std::uint32_t>(r)}, static_cast<std::uint8_t>(std::min(value, 255)));
    }
}

// MARK: - Checkpoints

void CrawlSession::writeCheckpointLocked() {
    // The pending list, the bookkeeping and both snapshots are taken under the session's lock,
    // so no ingest falls between them: every link of a stored page is a stored row, a pending
    // URL, or was completed earlier.
    const std::vector<URLFrontier::Item> items = frontier_->pendingItems();
    std::vector<CrawlJournal::PendingURL> pending;
    pending.reserve(items.size());
    storeQueuedRowsLocked();
    for (const URLFrontier::Item& item : items) pending.emplace_back(item.url, item.depth, item.fromSitemap);

    applyLinkBookkeepingLocked();

    CrawlJournal::Manifest manifest;
    manifest.formatVersion = CrawlJournal::formatVersion;
    manifest.generation = journalGeneration_ + 1;
    manifest.fingerprint = fingerprint_;
    manifest.fetched = fetched_;
    manifest.errors = errors_;
    manifest.bytesReceived = bytesReceived_;
    manifest.pending = std::move(pending);
    manifest.storeRows = store_.count();
    // Success or not, the next try comes one interval later: a full disk retried on every page
    // cost most of a core and still wrote nothing.
    lastCheckpointAt_ = fetched_;
    try {
        journal_->write(store_, pageFindings_, manifest);
        journalGeneration_ = manifest.generation;
        journalFailure_.reset();
    } catch (const std::exception& error) {
        // The same generation is tried again at the next interval, in the same slot; the other
        // slot keeps the newest complete checkpoint. The log says so once per failing streak.
        const bool firstFailure = !journalFailure_.has_value();
        journalFailure_ = "Prüfpunkt bei " + std::to_string(fetched_) + " Zeilen fehlgeschlagen: " + error.what();
        if (firstFailure) {
            CrawlLogEntry entry;
            entry.crawledAt = worker::now();
            entry.failureKind = store::FetchFailure::other;
            entry.note = *journalFailure_ + " (Ordner " + journal_->directory() +
                         "). Der Crawl läuft ohne Absturzschutz weiter; der nächste Versuch folgt nach " +
                         std::to_string(configuration_.journalInterval) + " Zeilen.";
            pendingLog_.push_back(std::move(entry));
        }
    }
}

// MARK: - Progress

double CrawlSession::elapsedSecondsLocked() const {
    // Until the end sequence has measured the run time (also after a cancel), the clock runs.
    if (runtime_) return std::chrono::duration<double>(*runtime_).count();
    if (!startedAt_) return 0;
    return std::chrono::duration<double>(timing_.clock->now() - *startedAt_).count();
}

CrawlProgress CrawlSession::progressValueLocked() const {
    CrawlProgress progress;
    progress.state = state_;
    progress.fetched = fetched_;
    progress.errors = errors_;
    progress.bytesReceived = bytesReceived_;
    progress.elapsedSeconds = elapsedSecondsLocked();
    progress.frontier = frontier_->statistics();
    progress.robotsEnabled = robotsActive_;
    progress.limiter = limiter_->diagnostics();
    return progress;
}

void CrawlSession::emitProgressLocked(bool force) {
    const net::Instant now = timing_.clock->now();
    if (!force && lastProgressAt_ && now - *lastProgressAt_ < progressInterval) return;
    lastProgressAt_ = now;
    // Log entries travel with the publication too: one wake-up of the log's reader per
    // publication rather than per fetch, which would cost a thread switch on every ingest.
    Publication publication{progressValueLocked(), std::move(pendingLog_), std::move(pendingRowNodes_)};
    pendingLog_.clear();
    pendingRowNodes_.clear();
    // About as many rows and entries arrive before the next publication.
    pendingRowNodes_.reserve(publication.rows.size());
    pendingLog_.reserve(publication.log.size());
    if (deferPublications_) {
        std::lock_guard lock(deferredMutex_);
        deferred_.push_back(std::move(publication));
        deferredCount_.store(deferred_.size(), std::memory_order_relaxed);
        hasDeferred_.store(true, std::memory_order_seq_cst);
        return;
    }
    std::lock_guard publishing(publishMutex_);
    publishDeferredHeld();
    publish(publication);
}

void CrawlSession::publish(Publication& publication) {
    log_.yieldAll(std::move(publication.log));
    progress_.yield(std::move(publication.progress));
    if (publication.rows.empty()) return;
    storeQueuedRowsLocked();  // the rows leave their work below: each must be stored first
    RowBatch batch;
    batch.reserve(publication.rows.size());
    detail::adviseHugePages(batch.data(), batch.capacity() * sizeof(store::URLStore::Incoming));
    for (const std::unique_ptr<Handover>& work : publication.rows) {
        batch.push_back(std::move(std::get<Handover::Ingested>(work->work).row));
    }
    // The rest of each page's work is freed with the publication: for a deferred one, after the
    // publisher has given up its step.
    rows_.yield(std::move(batch));
}

std::vector<CrawlSession::Publication> CrawlSession::publishDeferredHeld() {
    if (!hasDeferred_.load(std::memory_order_acquire)) return {};
    std::vector<Publication> taken = takeQueued(deferredMutex_, deferred_, hasDeferred_, deferredCount_);
    for (Publication& publication : taken) publish(publication);
    return taken;
}

void CrawlSession::publishDeferred() {
    // Whoever deferred a publication calls this after leaving mutex_. Publications taken by
    // another publisher meanwhile go out with that one, still in order.
    stepUnlessBusy(publishing_, hasDeferred_, deferredCount_, maxDeferredPublications, publishMutex_,
                   [this] { return publishDeferredHeld(); });
}

// MARK: - End sequence

void CrawlSession::finish() {
    std::lock_guard lock(mutex_);
    applyHandedOverLocked();
    storeQueuedRowsLocked();
    if (warc_) {
        warcSummary_ = warc_->summary();
        try {
            warc_->close();
        } catch (const std::exception&) {
            // The summary is taken; a failed close changes nothing for the crawl.
        }
        warc_.reset();
    }
    applyLinkBookkeepingLocked();
    resolveLinkGraphEdgesLocked();
    applyClickDepthsLocked();
    if (state_ != CrawlState::cancelled && journal_ && !configuration_.ownerRemovesJournal) journal_->remove();
    if (startedAt_) runtime_ = timing_.clock->now() - *startedAt_;
    if (state_ != CrawlState::cancelled) state_ = CrawlState::finished;
    emitProgressLocked(true);
    progress_.finish();
    log_.finish();
    rows_.finish();
}

}  // namespace tessel::engine
