// Link discovery: every followed link of the analysed page becomes an outlink, an inbound-link
// key (once per target) and a link-graph edge; those that nofollow rules and the per-page limit
// allow are offered to the frontier one click deeper, in one call per page.
#include <limits>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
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
// (each touched for the first time). An array grown past keptItems by a page of very many
// links is given back after that page.
constexpr std::size_t keptItems = 1024;

struct OfferScratch {
    std::vector<URLFrontier::Item> items;
    std::vector<std::uint64_t> keys;  // items[i].url.key(), hashed once for both uses

    void release() noexcept {
        items.clear();
        keys.clear();
        if (items.capacity() > keptItems) {
            items = {};
            keys = {};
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
    items.reserve(links.size());
    itemKeys.reserve(links.size());
    outcome.linkGraphEdges.reserve(outcome.linkGraphEdges.size() + links.size());
    // At most one target per link: grown once instead of doubling through a page's links.
    outcome.inlinkTargets.reserve(outcome.inlinkTargets.size() + links.size());

    for (parse::ExtractedLink& link : links) {
        const bool qualifies =
            parse::expandsFrontier(link.kind, link.flags) || (configuration.fetchesAssets && isAsset(link.kind));
        if (!qualifies) continue;
        // Crawler traps grow links page by page. A link beyond the URL length limit is no link
        // the crawl follows; one already that long as written costs no resolving.
        if (link.url.size() > URLFrontier::maxURLBytes) {
            ++tooLong;
            continue;
        }
        auto resolved = resolver.tryResolve(link.url);
        if (!resolved) continue;
        // Without rules every URL stays as it is; skipping the engine saves two copies a link,
        // and the address is moved only once more, into its frontier item.
        if (!worker.rewriteEngine.isEmpty()) {
            resolved = worker.rewritten(*resolved, sink);
            if (!resolved) continue;
        }
        auto& target = resolved;
        if (URLFrontier::absoluteLength(*target) > URLFrontier::maxURLBytes) {
            ++tooLong;
            continue;
        }

        if (followed < std::numeric_limits<std::uint32_t>::max()) followed += 1;
        outcome.outlinks = followed;
        const std::uint64_t key = target->key();
        if (seen.insert(key)) outcome.inlinkTargets.push_back(key);

        LinkGraphEdgeCandidate& edge = outcome.linkGraphEdges.emplace_back();
        edge.targetKey = key;
        if (fullGraph && link.anchorText) edge.anchorText = std::move(*link.anchorText);
        edge.kind = worker::graphKind(link.kind);
        edge.rel = worker::relFlags(link.flags);

        if (pageOutside || pageNofollow || link.flags.contains(parse::LinkFlags::nofollow)) continue;
        if (maxLinksPerPage && queued >= *maxLinksPerPage) {
            worker.frontier->recordLinksPerPageRejection();
            continue;
        }
        if (childrenTooDeep) {
            ++tooDeep;
            continue;
        }
        queued += 1;
        // Robots rules are matched against the page's own query order too.
        auto written = core::URLNormalizer::writtenQueryOrder(link.url, *target, core::NormalizationPolicy::crawl());
        const bool outsideLink = checksOutside && configuration.scope.checksOutsideLink(*target);
        URLFrontier::Item& queuedItem = items.emplace_back();
        queuedItem.url = std::move(*target);
        queuedItem.depth = childDepth;
        if (written) queuedItem.writtenQuery = std::move(*written);
        queuedItem.outsideLink = outsideLink;
        itemKeys.push_back(key);
    }

    // Discovered links reach the frontier only in spider mode; a list crawl keeps to its list.
    if (!spider) return;
    if (!items.empty()) worker.frontier->addMany(items, itemKeys);
    if (tooDeep > 0) worker.frontier->recordDepthRejections(tooDeep);
    if (tooLong > 0) {
        worker.frontier->recordURLLengthRejections(tooLong);
        if (!outcome.note.empty()) outcome.note += "; ";
        outcome.note += std::to_string(tooLong) + (tooLong == 1 ? " Link" : " Links") + " länger als " +
                        std::to_string(URLFrontier::maxURLBytes) + " Bytes nicht gecrawlt";
    }
}

}  // namespace tessel::engine::worker
