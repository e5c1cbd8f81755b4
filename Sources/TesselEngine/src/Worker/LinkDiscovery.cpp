// Link discovery: every followed link of the analysed page becomes an outlink, an inbound-link
// key (once per target) and a link-graph edge; those that nofollow rules and the per-page limit
// allow are offered to the frontier one click deeper, in batches of a few hundred offers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>

#include "HTMLRoad.h"
#include "TesselEngine/URLKeyTable.h"
#include "Conversions.h"

namespace tessel::engine::worker {

namespace {

bool isAsset(parse::LinkKind kind) {
    return kind == parse::LinkKind::stylesheet || kind == parse::LinkKind::image || kind == parse::LinkKind::script;
}

// The items a page offers the frontier, kept per worker thread: the frontier copies what it
// admits, so the same memory serves the thread's next page instead of a fresh array per page
// (each touched for the first time). The per-link arrays of a page of very many links (past
// keptItems) are given back after that page.
constexpr std::size_t keptItems = 1024;
constexpr std::uint32_t noIndex = std::numeric_limits<std::uint32_t>::max();

// An href up to its "#": resolving drops the fragment (after blanks and ill-formed UTF-8 are
// dealt with, which never reach back across the "#"), so "Vec.html#method.push" and
// "Vec.html#method.pop" resolve alike. The "#" itself stays, so that "#top" is not the empty
// href.
std::string_view withoutFragment(std::string_view href) noexcept {
    const std::size_t hash = href.find('#');
    return hash == std::string_view::npos ? href : href.substr(0, hash + 1);
}

// What this thread's earlier pages resolved, across pages: the same links (the navigation, a
// type named in every signature) appear on page after page, and one the frontier has taken in
// costs a probe here and an offer by key instead of resolving, normalising and hashing it
// again. An entry is found by the href together with what its resolution depends on, the
// base's origin and directory (hrefs that keep more of the base, "?q", "#f" and the empty one,
// are not kept), as a 128-bit fingerprint; a fixed number of slots, each overwritten by the
// next href that lands on it, bounds it on any site. Known keys belong to one frontier.
class KnownLinks {
public:
    enum class Kind : std::uint8_t { unresolvable = 1, tooLong = 2, known = 3 };
    struct Fingerprint {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
    };

    // Starts a page whose references resolve against `base`, offered to frontier `frontier`.
    void beginPage(std::uint64_t frontier, const core::NormalizedURL& base) {
        if (frontier != frontier_ || entries_.empty()) {
            entries_.assign(slotCount, Entry{});
            frontier_ = frontier;
        }
        std::string context;
        context.reserve(base.scheme.size() + base.host.size() + base.path.size() + 24);
        context.append(base.scheme).append("://").append(base.host);
        if (base.port) context.append(":").append(std::to_string(*base.port));
        context.append(base.path, 0, base.path.rfind('/') + 1);
        contextA_ = core::SipHash13::hash(context);
        contextB_ = std::hash<std::string_view>{}(context);
    }

    // False for an href whose resolution reads more of the base than its origin and directory.
    static bool keeps(std::string_view href) noexcept {
        if (href.empty()) return false;
        const unsigned char first = static_cast<unsigned char>(href.front());
        return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9') ||
               first == '.' || first == '/' || first == '_' || first == '-' || first == '~' || first == '%';
    }

    // Two independent 64-bit hashes of the href, each mixed with one of the context's:
    // `hrefHash` is std::hash of the href, which the page's own table has worked out already.
    Fingerprint fingerprint(std::string_view href, std::size_t hrefHash) const noexcept {
        return {mix(hrefHash ^ contextA_), wordHash(href, contextB_)};
    }

    // The kind and key remembered for `print`, or a kind of 0.
    std::pair<std::uint8_t, std::uint64_t> find(const Fingerprint& print) const noexcept {
        const Entry& entry = entries_[print.a & (slotCount - 1)];
        if (entry.a != print.a || (entry.b & ~kindMask) != (print.b & ~kindMask)) return {0, 0};
        return {static_cast<std::uint8_t>(entry.b & kindMask), entry.key};
    }

    void remember(const Fingerprint& print, Kind kind, std::uint64_t key) noexcept {
        Entry& entry = entries_[print.a & (slotCount - 1)];
        entry.a = print.a;
        entry.b = (print.b & ~kindMask) | static_cast<std::uint64_t>(kind);
        entry.key = key;
    }

private:
    // 96 KiB a worker thread: the links of a few hundred pages.
    static constexpr std::size_t slotCount = 4096;
    static constexpr std::uint64_t kindMask = 3;
    struct Entry {
        std::uint64_t a = 0;
        std::uint64_t b = 0;  // the low two bits hold the kind, 0 for a free slot
        std::uint64_t key = 0;
    };
    static std::uint64_t mix(std::uint64_t x) noexcept {
        x = (x ^ (x >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D0'49BB'1331'11EBULL;
        return x ^ (x >> 31);
    }
    // Eight bytes a step: an href is hashed in a few dozen instructions.
    static std::uint64_t wordHash(std::string_view bytes, std::uint64_t seed) noexcept {
        std::uint64_t h = seed ^ (bytes.size() * 0x9E37'79B9'7F4A'7C15ULL);
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            h = mix(h ^ word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
        return mix(h ^ tail ^ 0xFF);
    }

    std::vector<Entry> entries_;
    std::uint64_t frontier_ = 0;
    std::uint64_t contextA_ = 0;
    std::uint64_t contextB_ = 0;
};

// One distinct href of a page and what resolving it gave. Pages repeat their links (menus,
// "top" anchors, a type named in every signature, the same page at many fragments): each
// href is resolved once, and a repeat costs one probe of this table.
struct DistinctLink {
    enum class State : std::uint8_t { unresolvable, tooLong, usable };
    State state = State::unresolvable;
    bool queued = false;           // offered from its current item; the item's written query is set
    bool known = false;            // the frontier holds its key: offered by key from then on
    bool printed = false;          // `print` is set: what the frontier learns of it is remembered
    std::uint32_t item = noIndex;  // a usable link's frontier item, holding its URL, valid
    std::uint32_t batch = 0;       // while the page's offers are in this batch
    std::uint64_t key = 0;
    KnownLinks::Fingerprint print;
};

// Offers go to the frontier in batches of this many: a page of a hundred thousand links holds
// the URLs of one batch, not of all its links. A link repeated after its batch went out is
// resolved again for its next offer.
constexpr std::size_t offersPerBatch = 512;

struct OfferScratch {
    // One per usable distinct href; the frontier reads only those offered.
    std::vector<URLFrontier::Item> items;
    std::vector<std::uint64_t> keys;  // items[i].url.key(), hashed once for both uses
    std::vector<std::uint32_t> offers;  // per queued link, its item or its known key
    std::vector<URLFrontier::KnownOffer> known;
    std::vector<std::uint8_t> seen;       // per item, whether the frontier now holds its key
    std::vector<std::uint32_t> itemLink;  // per item, its distinct entry
    std::vector<DistinctLink> distinct;
    std::vector<std::uint32_t> hrefOf;  // per distinct entry, the link that first wrote its href
    // Open addressing over distinct: index + 1, 0 for a free slot; sized to a power of two
    // at least twice the page's links.
    std::vector<std::uint32_t> slots;

    std::size_t lastHash = 0;  // std::hash of the href find() looked up last

    // The entry for `href`, made (unresolved, with `fresh` set) on first sight.
    DistinctLink& find(const std::vector<parse::ExtractedLink>& links, std::uint32_t link, bool& fresh) {
        const std::string_view href = withoutFragment(links[link].url);
        const std::size_t mask = slots.size() - 1;
        lastHash = std::hash<std::string_view>{}(href);
        for (std::size_t at = lastHash & mask;; at = (at + 1) & mask) {
            const std::uint32_t taken = slots[at];
            if (taken == 0) {
                slots[at] = static_cast<std::uint32_t>(distinct.size()) + 1;
                hrefOf.push_back(link);
                fresh = true;
                return distinct.emplace_back();
            }
            if (withoutFragment(links[hrefOf[taken - 1]].url) == href) {
                fresh = false;
                return distinct[taken - 1];
            }
        }
    }

    void prepare(std::size_t linkCount) {
        std::size_t size = 16;
        while (size < linkCount * 2) size *= 2;
        slots.assign(size, 0);
    }

    void release() noexcept {
        items.clear();
        keys.clear();
        offers.clear();
        known.clear();
        seen.clear();
        itemLink.clear();
        distinct.clear();
        hrefOf.clear();
        if (distinct.capacity() > keptItems) {
            items = {};
            keys = {};
            offers = {};
            known = {};
            seen = {};
            itemLink = {};
            distinct = {};
            hrefOf = {};
            slots = {};
        }
    }
};

}  // namespace

void discoverLinks(const CrawlWorker& worker, const URLFrontier::Item& item, std::vector<parse::ExtractedLink>& links,
                   const core::URLResolver& resolver, store::URLFlags pageFlags, FetchOutcome& outcome,
                   WorkerSink& sink) {
    const CrawlConfiguration& configuration = worker.configuration;
    // Links of a page at depth 255 would be at 256, beyond every depth limit there is.
    const bool childrenTooDeep = item.depth == 255;
    const std::uint8_t childDepth = childrenTooDeep ? item.depth : static_cast<std::uint8_t>(item.depth + 1);
    const bool fullGraph = configuration.linkGraphMode == store::LinkGraph::Mode::full;
    const bool pageNofollow = pageFlags.contains(store::URLFlags::nofollow);
    // A page of another site was fetched only to check the link to it: its links are counted
    // and kept as edges, but the crawl does not wander off into that site.
    const bool pageOutside = pageFlags.contains(store::URLFlags::external);
    const bool spider = configuration.mode == CrawlMode::spider;
    const bool checksOutside = spider && configuration.checksExternalLinks;
    const auto& maxLinksPerPage = configuration.scope.limits.maxLinksPerPage;

    std::uint32_t followed = 0;
    std::int64_t queued = 0;
    std::int64_t tooLong = 0;
    std::int64_t tooDeep = 0;
    URLKeyTable seen(64);
    thread_local OfferScratch scratch;
    struct Release {
        OfferScratch& scratch;
        ~Release() { scratch.release(); }
    } release{scratch};
    std::vector<URLFrontier::Item>& items = scratch.items;
    std::vector<std::uint64_t>& itemKeys = scratch.keys;
    std::vector<std::uint32_t>& offers = scratch.offers;
    std::vector<URLFrontier::KnownOffer>& known = scratch.known;
    // A batch is sent before it grows beyond offersPerBatch items or offers.
    items.reserve(std::min(links.size(), offersPerBatch));
    itemKeys.reserve(std::min(links.size(), offersPerBatch));
    scratch.itemLink.reserve(std::min(links.size(), offersPerBatch));
    offers.reserve(std::min(links.size(), offersPerBatch));
    scratch.distinct.reserve(links.size());
    scratch.hrefOf.reserve(links.size());
    scratch.prepare(links.size());
    // A rewrite rule may report a broken rewrite for every link it meets: with rules, each link
    // is resolved and rewritten on its own.
    const bool shares = worker.rewriteEngine.isEmpty();
    // Offers by key need a scope test that answers alike each time: user patterns may run out
    // of time on one asking and not on the next.
    const bool remembers = shares && spider && worker.frontier && worker.frontier->decidesKnownOffers() &&
                           configuration.scope.includePatterns().empty() &&
                           configuration.scope.excludePatterns().empty();
    thread_local KnownLinks knownLinks;
    if (remembers) knownLinks.beginPage(worker.frontier->identity(), resolver.base());
    DistinctLink unshared;
    outcome.linkGraphEdges.reserve(outcome.linkGraphEdges.size() + links.size());
    // At most one target per link: grown once instead of doubling through a page's links.
    outcome.inlinkTargets.reserve(outcome.inlinkTargets.size() + links.size());
    // Discovered links reach the frontier only in spider mode; a list crawl keeps to its list.
    const bool offersLinks = spider && !pageOutside && !pageNofollow && !childrenTooDeep;
    std::uint32_t batch = 0;
    const auto sendBatch = [&] {
        if (!offers.empty()) {
            if (remembers) {
                scratch.seen.assign(items.size(), 0);
                worker.frontier->addMany(items, itemKeys, offers, known, scratch.seen);
                // What the frontier took in is offered by key from now on, on this page and later ones.
                for (std::size_t at = 0; at < items.size(); ++at) {
                    if (scratch.seen[at] == 0) continue;
                    DistinctLink& link = scratch.distinct[scratch.itemLink[at]];
                    link.known = true;
                    if (link.printed) knownLinks.remember(link.print, KnownLinks::Kind::known, link.key);
                }
            } else {
                worker.frontier->addMany(items, itemKeys, offers);
            }
        }
        items.clear();
        itemKeys.clear();
        scratch.itemLink.clear();
        offers.clear();
        known.clear();
        ++batch;
    };
    // The link's frontier item in this batch, made from `url`.
    const auto makeItem = [&](DistinctLink& target, core::NormalizedURL&& url) {
        target.item = static_cast<std::uint32_t>(items.size());
        target.batch = batch;
        target.queued = false;
        URLFrontier::Item& created = items.emplace_back();
        created.url = std::move(url);
        created.depth = childDepth;
        itemKeys.push_back(target.key);
        if (remembers) scratch.itemLink.push_back(static_cast<std::uint32_t>(&target - scratch.distinct.data()));
    };

    for (std::size_t index = 0; index < links.size(); ++index) {
        if (items.size() >= offersPerBatch || offers.size() >= offersPerBatch) sendBatch();
        parse::ExtractedLink& link = links[index];
        const bool qualifies =
            parse::expandsFrontier(link.kind, link.flags) || (configuration.fetchesAssets && isAsset(link.kind));
        if (!qualifies) continue;
        // Crawler traps grow links page by page. A link beyond the URL length limit is no link
        // the crawl follows; one already that long as written costs no resolving.
        if (link.url.size() > URLFrontier::maxURLBytes) {
            ++tooLong;
            continue;
        }
        const bool linkNofollow = link.flags.contains(parse::LinkFlags::nofollow);
        bool fresh = true;
        DistinctLink& target =
            shares ? scratch.find(links, static_cast<std::uint32_t>(index), fresh) : (unshared = {});
        if (fresh && remembers) {
            const std::string_view href = withoutFragment(link.url);
            if (KnownLinks::keeps(href)) {
                target.print = knownLinks.fingerprint(href, scratch.lastHash);
                target.printed = true;
                const auto [kind, key] = knownLinks.find(target.print);
                if (kind != 0) {
                    fresh = false;
                    target.state = kind == static_cast<std::uint8_t>(KnownLinks::Kind::unresolvable)
                                       ? DistinctLink::State::unresolvable
                                   : kind == static_cast<std::uint8_t>(KnownLinks::Kind::tooLong)
                                       ? DistinctLink::State::tooLong
                                       : DistinctLink::State::usable;
                    target.known = kind == static_cast<std::uint8_t>(KnownLinks::Kind::known);
                    target.key = key;
                }
            }
        }
        if (fresh) {
            auto resolved = resolver.tryResolve(link.url);
            // Without rules every URL stays as it is; skipping the engine saves two copies a link,
            // and the address is moved only once more, into its frontier item.
            if (resolved && !shares) resolved = worker.rewritten(*resolved, sink);
            if (resolved) {
                if (URLFrontier::absoluteLength(*resolved) > URLFrontier::maxURLBytes) {
                    target.state = DistinctLink::State::tooLong;
                    if (target.printed) knownLinks.remember(target.print, KnownLinks::Kind::tooLong, 0);
                } else {
                    target.state = DistinctLink::State::usable;
                    target.key = resolved->key();
                    if (offersLinks && !linkNofollow) makeItem(target, std::move(*resolved));
                }
            } else if (target.printed) {
                knownLinks.remember(target.print, KnownLinks::Kind::unresolvable, 0);
            }
        }
        if (target.state == DistinctLink::State::unresolvable) continue;
        if (target.state == DistinctLink::State::tooLong) {
            ++tooLong;
            continue;
        }

        if (followed < std::numeric_limits<std::uint32_t>::max()) followed += 1;
        outcome.outlinks = followed;
        const std::uint64_t key = target.key;
        if (seen.insert(key)) outcome.inlinkTargets.push_back(key);

        LinkGraphEdgeCandidate& edge = outcome.linkGraphEdges.emplace_back();
        edge.targetKey = key;
        if (fullGraph && link.anchorText) edge.anchorText = std::move(*link.anchorText);
        edge.kind = worker::graphKind(link.kind);
        edge.rel = worker::relFlags(link.flags);

        if (pageOutside || pageNofollow || linkNofollow) continue;
        if (maxLinksPerPage && queued >= *maxLinksPerPage) {
            worker.frontier->recordLinksPerPageRejection();
            continue;
        }
        if (childrenTooDeep) {
            ++tooDeep;
            continue;
        }
        queued += 1;
        if (!offersLinks) continue;
        if (target.known) {
            offers.push_back(URLFrontier::knownOffer | static_cast<std::uint32_t>(known.size()));
            known.push_back({key, childDepth});
            continue;
        }
        if (target.item == noIndex || target.batch != batch) {
            // First followed after a nofollow sight, or its batch went out: the same href
            // resolves to the same URL again (resolution is deterministic; should that ever not
            // hold, the page loses this one offer rather than the crawl its worker).
            auto again = resolver.tryResolve(link.url);
            if (!again) continue;
            makeItem(target, std::move(*again));
        }
        if (!target.queued) {
            target.queued = true;
            URLFrontier::Item& queuedItem = items[target.item];
            // Robots rules are matched against the page's own query order too.
            auto written = core::URLNormalizer::writtenQueryOrder(link.url, queuedItem.url, core::NormalizationPolicy::crawl());
            if (written) queuedItem.writtenQuery = std::move(*written);
            queuedItem.outsideLink = checksOutside && configuration.scope.checksOutsideLink(queuedItem.url);
        }
        offers.push_back(target.item);
    }

    if (!spider) return;
    sendBatch();
    if (tooDeep > 0) worker.frontier->recordDepthRejections(tooDeep);
    if (tooLong > 0) {
        worker.frontier->recordURLLengthRejections(tooLong);
        if (!outcome.note.empty()) outcome.note += "; ";
        outcome.note += std::to_string(tooLong) + (tooLong == 1 ? " Link" : " Links") + " länger als " +
                        std::to_string(URLFrontier::maxURLBytes) + " Bytes nicht gecrawlt";
    }
}

}  // namespace tessel::engine::worker
