// The queue of one crawl: admits each URL once under the crawl's scope and limits, counts every
// refusal by its reason, hands admitted URLs to the workers in priority order and tells them
// when the crawl has run out of work.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "TesselEngine/URLKeyTable.h"

namespace tessel::engine {

class URLFrontier {
public:
    static constexpr int levelCount = 48;
    // The longest URL admitted, in bytes of its absolute form. RFC 9110 asks every party to
    // handle at least 8,000 octets; a longer address is what crawler traps make (links growing
    // with every page, 100 KB and 1 MB links), not a page a search engine would index.
    static constexpr std::size_t maxURLBytes = 8'192;
    // Redirects followed from one fetched URL, as browsers do (they give up after 20), and as
    // far as the structure report follows a chain.
    static constexpr std::uint8_t maxRedirectHops = 20;

    struct Item {
        core::NormalizedURL url;
        std::uint8_t depth = 0;     // click depth: 0 for seeds
        bool fromSitemap = false;   // set by the frontier on admission
        // The query in the order the linking page wrote it (tracking parameters dropped), when
        // sorting gave `url` another order; empty otherwise. robots.txt rules are matched against
        // this order too: a rule such as "/search?q=" is written for the order pages use.
        std::string writtenQuery{};
        std::uint8_t redirectHops = 0;  // redirects that led here from a linked or listed URL
        // A link to another site that the crawl checks (CrawlConfiguration::checksExternalLinks):
        // addMany admits it past the scope test; the other limits still apply.
        bool outsideLink = false;

        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Statistics {
        std::int64_t enqueued = 0;
        std::int64_t pending = 0;
        std::int64_t inFlight = 0;
        std::int64_t rejectedOutOfScope = 0;
        std::int64_t rejectedDuplicate = 0;
        std::int64_t rejectedDepth = 0;
        std::int64_t rejectedRobots = 0;
        std::int64_t rejectedLimit = 0;
        std::int64_t rejectedFolderDepth = 0;
        std::int64_t rejectedQueryParameters = 0;
        std::int64_t rejectedURLsPerClickDepth = 0;
        std::int64_t rejectedURLsPerSubdomain = 0;
        std::int64_t rejectedPathLimit = 0;
        std::int64_t rejectedLinksPerPage = 0;
        std::int64_t rejectedPageSize = 0;
        std::int64_t rejectedRewriteBroken = 0;
        std::int64_t rejectedURLLength = 0;      // longer than maxURLBytes
        std::int64_t rejectedRedirectHops = 0;   // redirect targets beyond maxRedirectHops

        friend bool operator==(const Statistics&, const Statistics&) = default;
    };

    // What the frontier reads of the crawl's scope and limits. `contains` is the scope test of a
    // spider crawl; the crawl session builds this from its configuration.
    struct PathLimit {
        std::string pathPrefix;
        std::int64_t maxURLs = 0;
    };
    struct Limits {
        std::optional<std::int64_t> maxFolderDepth;
        std::optional<std::int64_t> maxQueryParameters;
        std::optional<std::int64_t> maxURLsPerClickDepth;
        std::optional<std::int64_t> maxURLsPerSubdomain;
        std::vector<PathLimit> pathLimits;  // the first matching prefix decides alone
    };
    struct Scope {
        std::uint8_t maxDepth = 0;
        std::int64_t maxURLs = 0;
        Limits limits;
        std::function<bool(const core::NormalizedURL&)> contains;  // empty: contains everything
    };
    enum class Mode { spider, list };
    // Breadth-first uses bucket 0 only; weighted starts from the depth, subtracts the sitemap
    // bonus and one level per inlink tier reached, clamped to 0...47.
    struct Priority {
        bool weighted = false;
        std::int64_t sitemapBonus = 0;
        std::vector<std::uint32_t> inlinkTiers;  // ascending

        static Priority breadthFirst() { return {}; }
        static Priority weightedBy(std::int64_t sitemapBonus, std::vector<std::uint32_t> inlinkTiers);
    };

    URLFrontier(Scope scope, Mode mode, Priority priority);
    URLFrontier(const URLFrontier&) = delete;
    URLFrontier& operator=(const URLFrontier&) = delete;

    // Offers one URL; true when admitted.
    bool add(const core::NormalizedURL& url, std::uint8_t depth, std::uint8_t redirectHops = 0);
    // Offers each item's url, depth and written query in order (its fromSitemap is not read); the
    // number admitted.
    std::int64_t addMany(const std::vector<Item>& items);
    // The same with the items' keys known (keys[i] is items[i].url.key()), as link discovery
    // has them; keys of another length are ignored and computed.
    std::int64_t addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys);
    // The same offered in the order of `offers`, each an index into `items`: a page that links
    // one URL many times offers it as often as before (every offer counts as it would alone),
    // without an item of its own each time. Items no offer names are not read. Throws
    // std::out_of_range for an index beyond items.
    std::int64_t addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                         std::span<const std::uint32_t> offers);
    // A URL offered again by its key alone, for one the frontier has taken in before: link
    // discovery meets the same links on page after page, and such an offer is decided without
    // resolving and normalising the link again.
    struct KnownOffer {
        std::uint64_t key = 0;
        std::uint8_t depth = 0;
    };
    // Marks an offer that names known[offer & ~knownOffer] instead of an item.
    static constexpr std::uint32_t knownOffer = 0x8000'0000u;
    // True when an offer of a key in the duplicate table is decided by its key and depth alone,
    // as every offer of it is when the scope test answers alike each time it is asked: no
    // weighted priority (which may queue a URL again) and no limit that reads the URL's path,
    // query or host.
    bool decidesKnownOffers() const noexcept;
    // The offers in order, each an index into `items` or knownOffer | an index into `known`;
    // every offer counts exactly as the URL's full item would. When `seen` has one entry per
    // item, seen[i] becomes 1 for each offered item whose key the duplicate table then holds
    // (such a URL may be offered by key from then on) and 0 for the others. Throws
    // std::out_of_range for an index beyond items or known, std::logic_error when known
    // offers cannot be decided by key or name a key never taken in; nothing is offered then.
    std::int64_t addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                         std::span<const std::uint32_t> offers, std::span<const KnownOffer> known,
                         std::span<std::uint8_t> seen);
    // Tells this frontier apart from every other of the process, also one made later at the
    // same address (known keys belong to one frontier).
    std::uint64_t identity() const noexcept { return identity_; }
    // Records the key as known from a sitemap (also when then refused) and offers it as a sitemap seed.
    bool addFromSitemap(const core::NormalizedURL& url, std::uint8_t depth);

    // The next URL to fetch. Blocks while nothing waits but URLs are in flight; nothing when the
    // crawl has run out of work, the frontier is closed, or `stop` was requested while waiting.
    std::optional<Item> next(std::stop_token stop = {});
    // The caller has finished the item that next() gave it.
    void complete(const std::optional<Item>& item);
    // complete() for the items with these keys, under one lock.
    void completeMany(std::span<const std::uint64_t> keys);
    // Admitted URLs not yet completed: the waiting entries by level, then those in flight.
    std::vector<Item> pendingItems() const;

    void recordRobotsRejection();
    void recordLinksPerPageRejection();
    void recordPageSizeRejection();
    void recordRewriteRejection();
    // Offers a worker refused before they reached the frontier: links one level below depth
    // 255, links longer than maxURLBytes, and a redirect target beyond maxRedirectHops.
    void recordDepthRejections(std::int64_t count);
    void recordURLLengthRejections(std::int64_t count);
    void recordRedirectHopsRejection();

    // Bytes of the URL's absolute form.
    static std::size_t absoluteLength(const core::NormalizedURL& url) noexcept;

    // Refuses every later offer (without a counter) and releases every waiting caller.
    void close();

    // A source of URLs outside the workers (sitemap seeding) that runs beside them: while one is
    // open, next() waits for its URLs instead of reporting the end of the work.
    void openProducer();
    void closeProducer();

    std::int64_t pending() const;
    std::int64_t seenCount() const;
    Statistics statistics() const;

    // Callers blocked in next() right now (for tests and diagnostics).
    std::size_t parkedCount() const;
    // Slots of the duplicate table (for tests and diagnostics).
    std::size_t keyTableCapacity() const;

    // The level a URL gets under `priority` (breadth-first: always 0).
    static int priorityLevel(const Priority& priority, std::uint8_t depth, bool fromSitemap, std::uint32_t inlinks);

private:
    struct Waiter {
        std::condition_variable_any wake;
        bool released = false;
    };
    struct HostHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    // What admission reads of a URL that does not depend on the frontier's state, worked out
    // before the lock is taken.
    struct Probe {
        std::uint64_t key = 0;
        bool tooLong = false;
        std::optional<bool> inScope;  // absent: admission asks the scope itself, if it gets there
    };
    Probe probe(const core::NormalizedURL& url, std::uint8_t depth) const { return probe(url, depth, url.key()); }
    std::int64_t addMany(const std::vector<Item>& items, std::span<const std::uint64_t> keys,
                         std::span<const std::uint32_t> offers, bool byOffers, std::span<const KnownOffer> known,
                         std::span<std::uint8_t> seen);
    Probe probe(const core::NormalizedURL& url, std::uint8_t depth, std::uint64_t key) const;
    bool admit(const core::NormalizedURL& url, std::uint8_t depth, bool sitemapSeed, const Probe& probe,
               const std::string& writtenQuery = {}, std::uint8_t redirectHops = 0, bool outsideLink = false);
    // Once closed or full the frontier refuses every offer; probes then skip the scope test.
    void noteRefusalsLocked();
    void wakeOneLocked();
    void wakeAllLocked();
    std::optional<Item> takeLocked();

    const std::uint64_t identity_;
    mutable std::mutex mutex_;
    Scope scope_;
    Mode mode_;
    Priority priority_;
    URLKeyTable seen_;
    // The scheme, host and port of queued URLs, each kept once: a crawl's URLs share a few.
    class OriginTable {
    public:
        std::uint32_t intern(const core::NormalizedURL& url);
        // Sets the url's scheme, host and port to those of origin `id`.
        void restore(std::uint32_t id, core::NormalizedURL& url) const;

    private:
        struct Origin {
            std::string scheme;
            std::string host;
            std::optional<std::int64_t> port;
        };
        bool matches(std::uint32_t id, const core::NormalizedURL& url) const;
        std::vector<Origin> origins_;
        std::unordered_map<std::string, std::uint32_t> ids_;  // by scheme, host and port joined
        std::uint32_t last_ = 0;                                // the last one interned or found
    };
    // One priority level's waiting items, first in first out, each packed into one record (its
    // fixed fields with the origin's number, then the path, query and written query back to
    // back) in large blocks. An Item with its strings took ~280 bytes from four places; a record
    // takes ~50 from one, so admitting a million URLs touches a fifth of the fresh memory and
    // calls no allocator. Growing never moves queued records, and a block is freed once its
    // records are taken.
    class ItemQueue {
    public:
        // Throws std::length_error for a text beyond 4 GiB (the frontier admits none).
        void push(const core::NormalizedURL& url, std::uint32_t origin, std::uint8_t depth, bool fromSitemap,
                  std::string_view writtenQuery, std::uint8_t redirectHops);
        bool empty() const noexcept { return count_ == 0; }
        Item pop(const OriginTable& origins);
        // Every waiting item, oldest first.
        template <typename F>
        void forEach(const OriginTable& origins, F&& f) const {
            for (std::size_t b = 0; b < blocks_.size(); ++b)
                for (std::size_t at = b == 0 ? readOffset_ : 0; at < blocks_[b].used;)
                    f(read(blocks_[b].bytes.get() + at, at, origins));
        }

    private:
        struct Block {
            std::unique_ptr<std::byte[]> bytes;
            std::size_t size = 0;
            std::size_t used = 0;
        };
        // Decodes the record at `record`; advances `offset` past it.
        static Item read(const std::byte* record, std::size_t& offset, const OriginTable& origins);
        std::deque<Block> blocks_;
        std::size_t readOffset_ = 0;  // into blocks_.front()
        std::size_t count_ = 0;
    };
    OriginTable origins_;
    std::array<ItemQueue, levelCount> buckets_;
    std::unordered_map<std::uint64_t, std::uint32_t> inlinkHints_;
    std::unordered_map<std::uint64_t, int> bestLevel_;  // only URLs still waiting
    std::unordered_set<std::uint64_t> sitemapKeys_;
    std::int64_t livePending_ = 0;
    std::int64_t inFlight_ = 0;
    std::int64_t openProducers_ = 0;
    std::unordered_map<std::uint64_t, Item> inFlightItems_;
    bool closed_ = false;
    std::atomic<bool> refusesAll_{false};  // closed_ or the URL limit reached, read without the lock
    std::vector<Waiter*> waiters_;
    Statistics stats_;
    std::array<std::int64_t, 256> acceptedPerClickDepth_{};
    std::unordered_map<std::string, std::int64_t, HostHash, std::equal_to<>> acceptedPerSubdomain_;
    std::vector<std::int64_t> acceptedPerPathLimit_;
};

}  // namespace tessel::engine
