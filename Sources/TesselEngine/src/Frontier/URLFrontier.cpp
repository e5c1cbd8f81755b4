#include "TesselEngine/URLFrontier.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tessel::engine {

namespace {

// The key table starts sized for the URL limit up to this many keys and doubles beyond: keys are
// hashes, so even a few thousand of them touch every page of a table sized for a million URLs
// (16 MiB) from the start, while doubling as the crawl goes costs a copy of the keys per step.
constexpr std::int64_t initialKeyTableKeys = 32'768;

std::int64_t folderDepth(const core::NormalizedURL& url) {
    std::int64_t n = 0;
    bool inSegment = false;
    for (const char c : url.path) {
        if (c == '/') {
            inSegment = false;
        } else if (!inSegment) {
            inSegment = true;
            ++n;
        }
    }
    return n;
}

std::int64_t queryParameterCount(const core::NormalizedURL& url) {
    if (!url.query) return 0;
    std::int64_t n = 0;
    bool inPiece = false;
    for (const char c : *url.query) {
        if (c == '&') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++n;
        }
    }
    return n;
}

}  // namespace

URLFrontier::Priority URLFrontier::Priority::weightedBy(std::int64_t sitemapBonus,
                                                        std::vector<std::uint32_t> inlinkTiers) {
    std::sort(inlinkTiers.begin(), inlinkTiers.end());
    return Priority{true, sitemapBonus, std::move(inlinkTiers)};
}

int URLFrontier::priorityLevel(const Priority& priority, std::uint8_t depth, bool fromSitemap,
                               std::uint32_t inlinks) {
    if (!priority.weighted) return 0;
    std::int64_t level = depth;
    // Any bonus beyond the level range gives the same clamped result; bounding it keeps the
    // arithmetic from overflowing.
    if (fromSitemap) level -= std::clamp<std::int64_t>(priority.sitemapBonus, -1024, 1024);
    for (const std::uint32_t tier : priority.inlinkTiers)
        if (inlinks >= tier) --level;
    return static_cast<int>(std::clamp<std::int64_t>(level, 0, levelCount - 1));
}

namespace {

// The fixed part of a queued record; the path, query and written query follow it.
struct RecordHeader {
    std::uint32_t origin = 0;
    std::uint32_t pathBytes = 0;
    std::uint32_t queryBytes = 0;
    std::uint32_t writtenQueryBytes = 0;
    std::uint8_t depth = 0;
    std::uint8_t redirectHops = 0;
    std::uint8_t flags = 0;
};
constexpr std::uint8_t hasQueryFlag = 1;
constexpr std::uint8_t fromSitemapFlag = 2;
// Records start aligned for their header.
constexpr std::size_t recordAlignment = alignof(RecordHeader);
// Large enough that a block's first touch is shared by ~1,000 typical records, small enough
// that a queue of a few URLs costs little.
constexpr std::size_t blockBytes = 64 * 1024;

// The record's whole size, padded to the next record's start.
std::size_t recordBytes(const RecordHeader& h) {
    const std::size_t text = std::size_t{h.pathBytes} + h.queryBytes + h.writtenQueryBytes;
    return (sizeof(RecordHeader) + text + recordAlignment - 1) / recordAlignment * recordAlignment;
}

std::uint32_t textBytes(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("queued URL text too long");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

bool URLFrontier::OriginTable::matches(std::uint32_t id, const core::NormalizedURL& url) const {
    const Origin& o = origins_[id];
    return o.host == url.host && o.scheme == url.scheme && o.port == url.port;
}

std::uint32_t URLFrontier::OriginTable::intern(const core::NormalizedURL& url) {
    if (!origins_.empty() && matches(last_, url)) return last_;
    // Unambiguous for any texts: the port (or its absence), the scheme's length, then the
    // scheme and the host.
    std::string joined = url.port ? "p" + std::to_string(*url.port) : std::string("n");
    joined += ':';
    joined += std::to_string(url.scheme.size());
    joined += ':';
    joined += url.scheme;
    joined += url.host;
    const auto found = ids_.find(joined);
    if (found != ids_.end()) return last_ = found->second;
    const auto id = static_cast<std::uint32_t>(origins_.size());
    origins_.push_back(Origin{url.scheme, url.host, url.port});
    try {
        ids_.emplace(std::move(joined), id);
    } catch (...) {
        origins_.pop_back();
        throw;
    }
    return last_ = id;
}

void URLFrontier::OriginTable::restore(std::uint32_t id, core::NormalizedURL& url) const {
    const Origin& o = origins_[id];
    url.scheme = o.scheme;
    url.host = o.host;
    url.port = o.port;
}

void URLFrontier::ItemQueue::push(const core::NormalizedURL& url, std::uint32_t origin, std::uint8_t depth,
                                  bool fromSitemap, std::string_view writtenQuery, std::uint8_t redirectHops) {
    RecordHeader h;
    h.origin = origin;
    h.pathBytes = textBytes(url.path.size());
    h.queryBytes = textBytes(url.query ? url.query->size() : 0);
    h.writtenQueryBytes = textBytes(writtenQuery.size());
    h.depth = depth;
    h.redirectHops = redirectHops;
    h.flags = static_cast<std::uint8_t>((url.query ? hasQueryFlag : 0) | (fromSitemap ? fromSitemapFlag : 0));
    const std::size_t bytes = recordBytes(h);
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        const std::size_t size = std::max(blockBytes, bytes);
        blocks_.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(size), size, 0});
    }
    Block& block = blocks_.back();
    std::byte* out = block.bytes.get() + block.used;
    std::memcpy(out, &h, sizeof h);
    out += sizeof h;
    const auto put = [&out](std::string_view s) {
        if (!s.empty()) std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    put(url.path);
    if (url.query) put(*url.query);
    put(writtenQuery);
    block.used += bytes;
    ++count_;
}

URLFrontier::Item URLFrontier::ItemQueue::read(const std::byte* record, std::size_t& offset,
                                               const OriginTable& origins) {
    RecordHeader h;
    std::memcpy(&h, record, sizeof h);
    const char* text = reinterpret_cast<const char*>(record + sizeof h);
    const auto take = [&text](std::uint32_t n) {
        std::string s(text, n);
        text += n;
        return s;
    };
    Item item;
    origins.restore(h.origin, item.url);
    item.url.path = take(h.pathBytes);
    if (h.flags & hasQueryFlag) item.url.query = take(h.queryBytes);
    item.depth = h.depth;
    item.fromSitemap = (h.flags & fromSitemapFlag) != 0;
    item.writtenQuery = take(h.writtenQueryBytes);
    item.redirectHops = h.redirectHops;
    offset += recordBytes(h);  // last: a refused allocation above leaves the record queued
    return item;
}

URLFrontier::Item URLFrontier::ItemQueue::pop(const OriginTable& origins) {
    Block& front = blocks_.front();
    Item item = read(front.bytes.get() + readOffset_, readOffset_, origins);
    --count_;
    if (readOffset_ == front.used) {
        // A queue that runs empty keeps its last block for the next records.
        if (blocks_.size() == 1) {
            front.used = 0;
        } else {
            blocks_.pop_front();
        }
        readOffset_ = 0;
    }
    return item;
}

URLFrontier::URLFrontier(Scope scope, Mode mode, Priority priority)
    : identity_([] {
          static std::atomic<std::uint64_t> made{0};
          return made.fetch_add(1, std::memory_order_relaxed) + 1;
      }()),
      scope_(std::move(scope)),
      mode_(mode),
      priority_(std::move(priority)),
      seen_(std::min<std::int64_t>(scope_.maxURLs, initialKeyTableKeys)) {
    acceptedPerPathLimit_.assign(scope_.limits.pathLimits.size(), 0);
}

URLFrontier::Probe URLFrontier::probe(const core::NormalizedURL& url, std::uint8_t depth, std::uint64_t key) const {
    Probe p;
    p.key = key;
    // The key table is far larger than the caches: its slot loads while the tests below run
    // and the lock is taken.
    seen_.prefetchUnlocked(p.key);
    p.tooLong = absoluteLength(url) > maxURLBytes;
    // Asked only where admission would ask it: after the depth and length tests, and not once
    // the frontier refuses everything (a pattern's first timeout is reported only when met).
    if (depth <= scope_.maxDepth && !p.tooLong && mode_ == Mode::spider && scope_.contains &&
        !refusesAll_.load(std::memory_order_relaxed)) {
        p.inScope = scope_.contains(url);
    }
    return p;
}

bool URLFrontier::add(const core::NormalizedURL& url, std::uint8_t depth, std::uint8_t redirectHops) {
    const Probe p = probe(url, depth);
    std::lock_guard lock(mutex_);
    return admit(url, depth, false, p, {}, redirectHops);
}

std::int64_t URLFrontier::addMany(const std::vector<Item>& items) { return addMany(items, {}); }

std::int64_t URLFrontier::addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys) {
    return addMany(items, keys, {}, false, {}, {});
}

std::int64_t URLFrontier::addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                                  std::span<const std::uint32_t> offers) {
    for (const std::uint32_t index : offers)
        if (index >= items.size()) throw std::out_of_range("URLFrontier::addMany: offer beyond the items");
    return addMany(items, keys, offers, true, {}, {});
}

bool URLFrontier::decidesKnownOffers() const noexcept {
    const Limits& limits = scope_.limits;
    return !priority_.weighted && !limits.maxFolderDepth && !limits.maxQueryParameters &&
           !limits.maxURLsPerSubdomain && limits.pathLimits.empty();
}

std::int64_t URLFrontier::addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                                  std::span<const std::uint32_t> offers, std::span<const KnownOffer> known,
                                  std::span<std::uint8_t> seen) {
    for (const std::uint32_t offer : offers) {
        if ((offer & knownOffer) != 0 ? (offer & ~knownOffer) >= known.size() : offer >= items.size())
            throw std::out_of_range("URLFrontier::addMany: offer beyond the items");
    }
    if (!known.empty() && !decidesKnownOffers())
        throw std::logic_error("URLFrontier::addMany: known offers under limits that read the URL");
    return addMany(items, keys, offers, true, known, seen);
}

std::int64_t URLFrontier::addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                                  std::span<const std::uint32_t> offers, bool byOffers,
                                  std::span<const KnownOffer> known, std::span<std::uint8_t> seen) {
    const bool keysKnown = keys.size() == items.size();
    const std::size_t count = byOffers ? offers.size() : items.size();
    const auto offerAt = [&](std::size_t i) -> std::uint32_t {
        return byOffers ? offers[i] : static_cast<std::uint32_t>(i);
    };
    // The offers of a page are mostly URLs already known; hashing them and the scope test run
    // before the lock, so the lock is held only for the decisions, once per call. Items no
    // offer names are not probed: the scope is asked only about what is offered.
    std::vector<Probe> probes(items.size());
    std::vector<bool> probed(items.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t at = offerAt(i);
        if ((at & knownOffer) != 0 || probed[at]) continue;
        probed[at] = true;
        const Item& item = items[at];
        probes[at] = probe(item.url, item.depth, keysKnown ? keys[at] : item.url.key());
    }
    const auto keyOf = [&](std::size_t i) {
        const std::uint32_t at = offerAt(i);
        return (at & knownOffer) != 0 ? known[at & ~knownOffer].key : probes[at].key;
    };
    std::lock_guard lock(mutex_);
    for (const KnownOffer& offer : known) {
        if (!seen_.contains(offer.key))
            throw std::logic_error("URLFrontier::addMany: a known offer of a key never taken in");
    }
    // The key table is far larger than the caches: its slots are fetched a fixed distance ahead
    // of admission reading them, so that a page's links wait for memory about once, and a long
    // list (a sitemap's thousands) does not evict its first slots before they are read.
    constexpr std::size_t prefetchDistance = 16;
    const std::size_t ahead = std::min(prefetchDistance, count);
    for (std::size_t i = 0; i < ahead; ++i) seen_.prefetch(keyOf(i));
    // A known key was taken in, so its URL passed the scope test or was let past it as a link to
    // another site, as every link to that URL is (the test answers alike each time); none of the
    // limits left read the URL, so it is read no further.
    static const core::NormalizedURL unread;
    std::int64_t admitted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + prefetchDistance < count) seen_.prefetch(keyOf(i + prefetchDistance));
        const std::uint32_t at = offerAt(i);
        if ((at & knownOffer) != 0) {
            const KnownOffer& offer = known[at & ~knownOffer];
            Probe p;
            p.key = offer.key;
            p.inScope = true;
            if (admit(unread, offer.depth, false, p)) ++admitted;
            continue;
        }
        const Item& item = items[at];
        if (admit(item.url, item.depth, false, probes[at], item.writtenQuery, 0, item.outsideLink)) {
            ++admitted;
        }
    }
    if (!items.empty() && seen.size() == items.size()) {
        for (std::size_t at = 0; at < items.size(); ++at)
            seen[at] = probed[at] && seen_.contains(probes[at].key) ? 1 : 0;
    }
    return admitted;
}

bool URLFrontier::addFromSitemap(const core::NormalizedURL& url, std::uint8_t depth) {
    const Probe p = probe(url, depth);
    std::lock_guard lock(mutex_);
    sitemapKeys_.insert(p.key);
    return admit(url, depth, true, p);
}

void URLFrontier::noteRefusalsLocked() {
    if (closed_ || stats_.enqueued >= scope_.maxURLs) refusesAll_.store(true, std::memory_order_relaxed);
}

bool URLFrontier::admit(const core::NormalizedURL& url, std::uint8_t depth, bool sitemapSeed, const Probe& probe,
                        const std::string& writtenQuery, std::uint8_t redirectHops, bool outsideLink) {
    if (closed_) return false;
    if (stats_.enqueued >= scope_.maxURLs) {
        ++stats_.rejectedLimit;
        return false;
    }
    if (depth > scope_.maxDepth) {
        ++stats_.rejectedDepth;
        return false;
    }
    // Before the scope test: its user patterns are the costly part on a long URL.
    if (probe.tooLong) {
        ++stats_.rejectedURLLength;
        return false;
    }
    if (mode_ == Mode::spider && scope_.contains && !outsideLink &&
        !(probe.inScope ? *probe.inScope : scope_.contains(url))) {
        ++stats_.rejectedOutOfScope;
        return false;
    }
    const Limits& limits = scope_.limits;
    if (limits.maxFolderDepth && folderDepth(url) > *limits.maxFolderDepth) {
        ++stats_.rejectedFolderDepth;
        return false;
    }
    if (limits.maxQueryParameters && queryParameterCount(url) > *limits.maxQueryParameters) {
        ++stats_.rejectedQueryParameters;
        return false;
    }
    if (limits.maxURLsPerClickDepth && acceptedPerClickDepth_[depth] >= *limits.maxURLsPerClickDepth) {
        ++stats_.rejectedURLsPerClickDepth;
        return false;
    }
    const std::string_view host = url.registrableHost();
    if (limits.maxURLsPerSubdomain) {
        const auto it = acceptedPerSubdomain_.find(host);
        if ((it == acceptedPerSubdomain_.end() ? 0 : it->second) >= *limits.maxURLsPerSubdomain) {
            ++stats_.rejectedURLsPerSubdomain;
            return false;
        }
    }
    std::optional<std::size_t> matchedPathLimit;
    for (std::size_t i = 0; i < limits.pathLimits.size(); ++i) {
        if (!url.path.starts_with(limits.pathLimits[i].pathPrefix)) continue;
        if (acceptedPerPathLimit_[i] >= limits.pathLimits[i].maxURLs) {
            ++stats_.rejectedPathLimit;
            return false;
        }
        matchedPathLimit = i;
        break;
    }
    const std::uint64_t key = probe.key;
    const bool fromSitemap = sitemapSeed || (!sitemapKeys_.empty() && sitemapKeys_.contains(key));

    if (!priority_.weighted) {
        if (!seen_.insert(key)) {
            ++stats_.rejectedDuplicate;
            return false;
        }
        buckets_[0].push(url, origins_.intern(url), depth, fromSitemap, writtenQuery, redirectHops);
    } else {
        std::uint32_t& hints = inlinkHints_[key];
        if (hints != UINT32_MAX) ++hints;
        const int level = priorityLevel(priority_, depth, fromSitemap, hints);
        if (!seen_.insert(key)) {
            // Only a URL that still waits moves forward; one already handed out stays done.
            const auto best = bestLevel_.find(key);
            if (best != bestLevel_.end() && level < best->second) {
                best->second = level;
                buckets_[static_cast<std::size_t>(level)].push(url, origins_.intern(url), depth, fromSitemap,
                                                                writtenQuery, redirectHops);
                wakeOneLocked();
            }
            ++stats_.rejectedDuplicate;
            return false;
        }
        bestLevel_[key] = level;
        buckets_[static_cast<std::size_t>(level)].push(url, origins_.intern(url), depth, fromSitemap, writtenQuery,
                                                        redirectHops);
    }

    ++stats_.enqueued;
    ++livePending_;
    ++acceptedPerClickDepth_[depth];
    const auto it = acceptedPerSubdomain_.find(host);
    if (it == acceptedPerSubdomain_.end()) {
        acceptedPerSubdomain_.emplace(std::string(host), 1);
    } else {
        ++it->second;
    }
    if (matchedPathLimit) ++acceptedPerPathLimit_[*matchedPathLimit];
    noteRefusalsLocked();
    wakeOneLocked();
    return true;
}

void URLFrontier::wakeOneLocked() {
    if (waiters_.empty()) return;
    Waiter* w = waiters_.back();
    waiters_.pop_back();
    w->released = true;
    w->wake.notify_one();
}

void URLFrontier::wakeAllLocked() {
    std::vector<Waiter*> taken;
    taken.swap(waiters_);
    for (Waiter* w : taken) {
        w->released = true;
        w->wake.notify_one();
    }
}

std::optional<URLFrontier::Item> URLFrontier::takeLocked() {
    for (std::size_t level = 0; level < buckets_.size(); ++level) {
        ItemQueue& bucket = buckets_[level];
        while (!bucket.empty()) {
            Item item = bucket.pop(origins_);
            if (priority_.weighted) {
                const auto best = bestLevel_.find(item.url.key());
                if (best == bestLevel_.end() || best->second != static_cast<int>(level)) continue;  // stale copy
                bestLevel_.erase(best);  // handed out: never queued again
            }
            --livePending_;
            return item;
        }
    }
    return std::nullopt;
}

std::optional<URLFrontier::Item> URLFrontier::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return std::nullopt;
        if (auto item = takeLocked()) {
            ++inFlight_;
            const std::uint64_t key = item->url.key();
            const Item& handedOut = inFlightItems_.insert_or_assign(key, std::move(*item)).first->second;
            lock.unlock();
            // Copied after the lock: only complete() of this caller's own item changes it, and a
            // key is handed out once.
            return handedOut;
        }
        if (inFlight_ == 0 && openProducers_ == 0) return std::nullopt;
        if (stop.stop_requested()) return std::nullopt;
        Waiter waiter;
        waiters_.push_back(&waiter);
        waiter.wake.wait(lock, stop, [&] { return waiter.released; });
        if (!waiter.released) {
            // Stopped while parked: leave the list so nobody wakes a caller that is gone.
            std::erase(waiters_, &waiter);
            return std::nullopt;
        }
    }
}

void URLFrontier::complete(const std::optional<Item>& item) {
    const std::optional<std::uint64_t> key = item ? std::optional(item->url.key()) : std::nullopt;
    decltype(inFlightItems_)::node_type finished;  // freed after the lock
    std::lock_guard lock(mutex_);
    if (inFlight_ > 0) --inFlight_;
    if (key) finished = inFlightItems_.extract(*key);
    if (inFlight_ == 0 && livePending_ == 0) wakeAllLocked();
}

void URLFrontier::completeMany(std::span<const std::uint64_t> keys) {
    std::vector<decltype(inFlightItems_)::node_type> finished;  // freed after the lock
    try {
        finished.reserve(keys.size());
    } catch (const std::bad_alloc&) {
        // Then the items are freed under the lock; completing them must not fail.
    }
    std::lock_guard lock(mutex_);
    for (const std::uint64_t key : keys) {
        if (inFlight_ > 0) --inFlight_;
        if (finished.size() < finished.capacity()) {
            if (auto node = inFlightItems_.extract(key)) finished.push_back(std::move(node));
        } else {
            inFlightItems_.erase(key);
        }
    }
    if (inFlight_ == 0 && livePending_ == 0) wakeAllLocked();
}

std::vector<URLFrontier::Item> URLFrontier::pendingItems() const {
    std::lock_guard lock(mutex_);
    std::vector<Item> out;
    out.reserve(static_cast<std::size_t>(livePending_ + inFlight_));
    for (std::size_t level = 0; level < buckets_.size(); ++level) {
        buckets_[level].forEach(origins_, [&](Item item) {
            if (priority_.weighted) {
                const auto best = bestLevel_.find(item.url.key());
                if (best == bestLevel_.end() || best->second != static_cast<int>(level)) return;
            }
            out.push_back(std::move(item));
        });
    }
    for (const auto& [key, item] : inFlightItems_) out.push_back(item);
    return out;
}

void URLFrontier::recordRobotsRejection() {
    std::lock_guard lock(mutex_);
    ++stats_.rejectedRobots;
}

void URLFrontier::recordLinksPerPageRejection() {
    std::lock_guard lock(mutex_);
    ++stats_.rejectedLinksPerPage;
}

void URLFrontier::recordPageSizeRejection() {
    std::lock_guard lock(mutex_);
    ++stats_.rejectedPageSize;
}

void URLFrontier::recordRewriteRejection() {
    std::lock_guard lock(mutex_);
    ++stats_.rejectedRewriteBroken;
}

void URLFrontier::recordDepthRejections(std::int64_t count) {
    std::lock_guard lock(mutex_);
    stats_.rejectedDepth += count;
}

void URLFrontier::recordURLLengthRejections(std::int64_t count) {
    std::lock_guard lock(mutex_);
    stats_.rejectedURLLength += count;
}

void URLFrontier::recordRedirectHopsRejection() {
    std::lock_guard lock(mutex_);
    ++stats_.rejectedRedirectHops;
}

std::size_t URLFrontier::absoluteLength(const core::NormalizedURL& url) noexcept {
    // scheme "://" host [":" port] path ["?" query], as absoluteString() writes it.
    std::size_t length = url.scheme.size() + 3 + url.host.size() + url.path.size();
    if (url.port) {
        std::int64_t port = *url.port;
        length += port < 0 ? 3 : 2;  // ":" and a digit, and "-" for a negative number
        for (; port >= 10 || port <= -10; port /= 10) ++length;
    }
    if (url.query) length += 1 + url.query->size();
    return length;
}

void URLFrontier::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    noteRefusalsLocked();
    wakeAllLocked();
}

void URLFrontier::openProducer() {
    std::lock_guard lock(mutex_);
    ++openProducers_;
}

void URLFrontier::closeProducer() {
    std::lock_guard lock(mutex_);
    if (openProducers_ > 0) --openProducers_;
    // Waiting callers look again: the work may have ended with this producer.
    if (openProducers_ == 0) wakeAllLocked();
}

std::int64_t URLFrontier::pending() const {
    std::lock_guard lock(mutex_);
    return livePending_;
}

std::int64_t URLFrontier::seenCount() const {
    std::lock_guard lock(mutex_);
    return seen_.count();
}

URLFrontier::Statistics URLFrontier::statistics() const {
    std::lock_guard lock(mutex_);
    Statistics s = stats_;
    s.pending = livePending_;
    s.inFlight = inFlight_;
    return s;
}

std::size_t URLFrontier::parkedCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::size_t URLFrontier::keyTableCapacity() const {
    std::lock_guard lock(mutex_);
    return seen_.capacity();
}

}  // namespace tessel::engine
