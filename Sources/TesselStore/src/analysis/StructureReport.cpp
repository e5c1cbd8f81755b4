#include "TesselStore/StructureReport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "TesselStore/ContentPages.h"
#include "TesselStore/RadixSort.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/detail/LargeBuffer.h"

namespace tessel::store {

StructureReportOptions::StructureReportOptions(std::int64_t maxHops, std::int64_t minChainHops, std::int64_t hammingThreshold,
                                  std::int64_t maxBucketSize) noexcept
    : maxHops(std::max<std::int64_t>(maxHops, 1)),
      minChainHops(std::max<std::int64_t>(minChainHops, 1)),
      hammingThreshold(std::max<std::int64_t>(hammingThreshold, 0)),
      maxBucketSize(std::max<std::int64_t>(maxBucketSize, 2)) {}

namespace {

using Outcome = StructureReport::RedirectChain::Outcome;
using DuplicateCluster = StructureReport::DuplicateCluster;

constexpr std::uint32_t kNone = URLID::none.rawValue;

// Follows the redirects from `start` into `hops` (cleared first), so the report can reuse one
// buffer for the chains it does not keep. Chains end after `maxHops` hops whatever the data,
// and a target that is no row ends them before any read of it.
Outcome followChain(const URLID* redirectsTo, std::uint64_t rowCount, std::uint32_t start, std::int64_t maxHops,
                    std::vector<URLID>& hops, std::unordered_set<std::uint32_t>& seen) {
    hops.clear();
    if (start >= rowCount) return Outcome::dangling();
    // A linear scan finds repeats fastest on the short chains real sites have; a set takes over
    // once a chain gets long, so a long chain costs no quadratic time.
    constexpr std::size_t kScanLimit = 64;
    if (!seen.empty()) seen.clear();
    std::uint32_t current = start;
    for (;;) {
        if (static_cast<std::int64_t>(hops.size()) >= maxHops) return Outcome::truncated();
        const std::uint32_t next = redirectsTo[current].rawValue;
        if (next == kNone || next >= rowCount) return Outcome::dangling();
        bool repeated = next == start;
        if (!repeated) {
            if (hops.size() < kScanLimit) {
                for (const URLID earlier : hops) {
                    if (earlier.rawValue == next) {
                        repeated = true;
                        break;
                    }
                }
            } else {
                if (seen.empty()) {
                    for (const URLID earlier : hops) seen.insert(earlier.rawValue);
                }
                repeated = seen.count(next) != 0;
            }
        }
        hops.push_back(URLID{next});
        if (!seen.empty()) seen.insert(next);
        if (repeated) return Outcome::cycle();
        if (redirectsTo[next].rawValue == kNone) return Outcome::resolved(URLID{next});
        current = next;
    }
}

// Union-find over group positions; joining points the larger root at the smaller.
class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }

    std::uint32_t find(std::uint32_t p) noexcept {
        std::uint32_t root = p;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[p] != root) p = std::exchange(parent_[p], root);
        return root;
    }

    void join(std::uint32_t a, std::uint32_t b) noexcept {
        const std::uint32_t ra = find(a);
        const std::uint32_t rb = find(b);
        if (ra < rb) {
            parent_[rb] = ra;
        } else if (rb < ra) {
            parent_[ra] = rb;
        }
    }

private:
    detail::LargeVector<std::uint32_t> parent_;
};

// Compares every pair of one bucket and joins those at most `threshold` bits apart.
template <class PopCount>
inline void joinNearPairsWith(const std::uint64_t* f, const std::uint32_t* positions, std::size_t n,
                              std::int64_t threshold, DisjointSets& sets, PopCount popCount) {
    for (std::size_t a = 0; a + 1 < n; ++a) {
        const std::uint64_t fa = f[a];
        for (std::size_t b = a + 1; b < n; ++b) {
            if (popCount(fa ^ f[b]) <= threshold) sets.join(positions[a], positions[b]);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The baseline x86-64 target has no population-count instruction and counts bits in a library
// call; processors that have the instruction (nearly all) take this copy.
__attribute__((target("popcnt"))) void joinNearPairsPopcnt(const std::uint64_t* f, const std::uint32_t* positions,
                                                           std::size_t n, std::int64_t threshold, DisjointSets& sets) {
    joinNearPairsWith(f, positions, n, threshold, sets,
                      [](std::uint64_t x) __attribute__((target("popcnt"))) { return __builtin_popcountll(x); });
}
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
#endif

void joinNearPairs(const std::uint64_t* f, const std::uint32_t* positions, std::size_t n, std::int64_t threshold,
                   DisjointSets& sets) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasPopcnt) return joinNearPairsPopcnt(f, positions, n, threshold, sets);
#endif
    joinNearPairsWith(f, positions, n, threshold, sets, [](std::uint64_t x) { return std::popcount(x); });
}

// One group of rows (pages, or PDF documents) with their fingerprints, positions 0 ..< n.
struct Group {
    detail::LargeVector<std::uint64_t> fingerprints;
    detail::LargeVector<std::uint32_t> ids;
};

// Clusters one group: exact pass, then one pass per 16-bit band; appends the clusters (members
// ascending, duplicate listings of a row merged) and returns the buckets left uncompared.
std::int64_t clusterGroup(const Group& group, std::int64_t hammingThreshold, std::int64_t maxBucketSize,
                          std::vector<DuplicateCluster>& clusters) {
    const std::size_t n = group.ids.size();
    if (n < 2) return 0;
    const std::uint64_t* f = group.fingerprints.data();
    DisjointSets sets(n);
    std::vector<std::uint32_t> positions(n);

    // Exact pass: equal fingerprints always cluster, however large their buckets.
    {
        std::vector<std::uint64_t> keys(group.fingerprints.begin(), group.fingerprints.end());
        std::iota(positions.begin(), positions.end(), 0u);
        RadixSort::sort(keys, positions);
        std::size_t runStart = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (keys[i] == keys[runStart]) {
                sets.join(positions[runStart], positions[i]);
            } else {
                runStart = i;
            }
        }
    }

    std::int64_t truncated = 0;
    std::vector<std::uint32_t> keys(n);
    std::vector<std::uint64_t> bucket;
    std::vector<std::uint32_t> bucketPositions;
    for (unsigned band = 0; band < 4; ++band) {
        const unsigned shift = 16 * band;
        for (std::size_t i = 0; i < n; ++i) keys[i] = static_cast<std::uint32_t>((f[i] >> shift) & 0xFFFF);
        std::iota(positions.begin(), positions.end(), 0u);
        RadixSort::sort(keys, positions);
        std::size_t runStart = 0;
        while (runStart < n) {
            std::size_t runEnd = runStart + 1;
            while (runEnd < n && keys[runEnd] == keys[runStart]) ++runEnd;
            const std::size_t length = runEnd - runStart;
            if (static_cast<std::uint64_t>(length) > static_cast<std::uint64_t>(maxBucketSize)) {
                ++truncated;
            } else if (length >= 2) {
                // The bucket's fingerprints side by side, so the pair loop reads one small array.
                bucket.clear();
                bucketPositions.clear();
                for (std::size_t i = runStart; i < runEnd; ++i) {
                    bucket.push_back(f[positions[i]]);
                    bucketPositions.push_back(positions[i]);
                }
                joinNearPairs(bucket.data(), bucketPositions.data(), length, hammingThreshold, sets);
            }
            runStart = runEnd;
        }
    }

    // Positions grouped by root with a counting sort; every root of two or more becomes a cluster.
    detail::LargeVector<std::uint32_t> roots(n);
    detail::LargeVector<std::uint32_t> start(n + 1, 0);
    for (std::size_t p = 0; p < n; ++p) {
        roots[p] = sets.find(static_cast<std::uint32_t>(p));
        ++start[roots[p] + 1];
    }
    for (std::size_t r = 0; r < n; ++r) start[r + 1] += start[r];
    detail::LargeVector<std::uint32_t> fill(start.begin(), start.end() - 1);
    detail::LargeVector<std::uint32_t> byRoot(n);
    for (std::size_t p = 0; p < n; ++p) byRoot[fill[roots[p]]++] = static_cast<std::uint32_t>(p);

    for (std::size_t r = 0; r < n; ++r) {
        const std::uint32_t begin = start[r];
        const std::uint32_t end = start[r + 1];
        if (end - begin < 2) continue;
        std::uint32_t smallest = byRoot[begin];
        DuplicateCluster cluster;
        cluster.members.reserve(end - begin);
        for (std::uint32_t k = begin; k < end; ++k) {
            const std::uint32_t p = byRoot[k];
            if (group.ids[p] < group.ids[smallest]) smallest = p;
            cluster.members.push_back(URLID{group.ids[p]});
        }
        std::sort(cluster.members.begin(), cluster.members.end());
        // A row listed twice is no duplicate of itself.
        cluster.members.erase(std::unique(cluster.members.begin(), cluster.members.end()), cluster.members.end());
        if (cluster.members.size() < 2) continue;
        cluster.simhash = f[smallest];
        clusters.push_back(std::move(cluster));
    }
    return truncated;
}

}  // namespace

RedirectChain RedirectChain::follow(const URLStore& store, URLID start, std::int64_t maxHops) {
    RedirectChain chain;
    chain.start = start;
    std::unordered_set<std::uint32_t> seen;
    const Column<URLID> redirectsTo = store.redirectsTo();
    const std::uint64_t rows = std::min<std::uint64_t>(static_cast<std::uint64_t>(store.count()), redirectsTo.size());
    chain.outcome = followChain(redirectsTo.data(), rows, start.rawValue, maxHops, chain.hops, seen);
    return chain;
}

DuplicateClusterReport DuplicateClusterReport::build(const URLStore& store, const RowIndex& rows,
                                                     const StructureReport::Options& options) {
    const Column<std::uint64_t> simhashColumn = store.simhash();
    const Column<URLFlags> flagsColumn = store.flags();
    const Column<std::int16_t> statusColumn = store.statusCode();
    const std::uint64_t rowCount = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(store.count()), simhashColumn.size(), flagsColumn.size(), statusColumn.size()});
    const std::uint64_t* simhash = simhashColumn.data();
    const URLFlags* flags = flagsColumn.data();
    const std::int16_t* status = statusColumn.data();

    Group pages;
    Group documents;
    for (const std::uint32_t id : rows) {
        // Ids that are no row of this store are a caller's mistake; they are passed over.
        if (id >= rowCount) continue;
        const std::uint64_t f = simhash[id];
        if (f == 0) continue;
        // Error answers share their error page and other sites are not this one's duplicates: only
        // the site's own pages (and documents) that answered 2xx.
        const bool document = flags[id].contains(URLFlags::pdfFingerprint);
        const bool own = document ? !flags[id].contains(URLFlags::external) && status[id] >= 200 && status[id] <= 299
                                  : isContentPage(flags[id], status[id]);
        if (!own) continue;
        Group& group = document ? documents : pages;
        group.fingerprints.push_back(f);
        group.ids.push_back(id);
    }

    DuplicateClusterReport report;
    report.truncatedBuckets += clusterGroup(pages, options.hammingThreshold, options.maxBucketSize, report.clusters);
    report.truncatedBuckets +=
        clusterGroup(documents, options.hammingThreshold, options.maxBucketSize, report.clusters);
    std::stable_sort(report.clusters.begin(), report.clusters.end(),
                     [](const DuplicateCluster& a, const DuplicateCluster& b) {
                         if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
                         return a.members.front() < b.members.front();
                     });

    std::size_t total = 0;
    for (const DuplicateCluster& cluster : report.clusters) total += cluster.members.size();
    std::vector<std::uint32_t> members;
    members.reserve(total);
    for (const DuplicateCluster& cluster : report.clusters) {
        for (const URLID id : cluster.members) members.push_back(id.rawValue);
    }
    std::sort(members.begin(), members.end());
    report.rows = RowIndex(std::move(members));
    return report;
}

StructureReport StructureReport::build(const URLStore& store, const RowIndex& rows, const Options& options) {
    const Column<std::uint8_t> depthColumn = store.depth();
    const Column<std::uint32_t> inlinksColumn = store.inlinks();
    const Column<std::uint32_t> outlinksColumn = store.outlinks();
    const Column<URLID> redirectsToColumn = store.redirectsTo();
    const std::uint64_t rowCount = std::min<std::uint64_t>({static_cast<std::uint64_t>(store.count()),
                                                            depthColumn.size(), inlinksColumn.size(),
                                                            outlinksColumn.size(), redirectsToColumn.size()});
    const std::uint8_t* depth = depthColumn.data();
    const std::uint32_t* inlinks = inlinksColumn.data();
    const std::uint32_t* outlinks = outlinksColumn.data();
    const URLID* redirectsTo = redirectsToColumn.data();

    std::array<std::int64_t, 256> histogram{};
    std::vector<std::uint32_t> orphans;
    std::vector<std::uint32_t> deadEnds;
    std::vector<std::uint32_t> redirects;
    for (const std::uint32_t id : rows) {
        // Ids that are no row of this store are a caller's mistake; they are passed over.
        if (id >= rowCount) continue;
        const std::uint8_t d = depth[id];
        ++histogram[d];
        if (inlinks[id] == 0 && d != 0) orphans.push_back(id);
        if (outlinks[id] == 0) deadEnds.push_back(id);
        if (redirectsTo[id] != URLID::none) redirects.push_back(id);
    }

    StructureReport report;
    std::size_t used = histogram.size();
    while (used > 1 && histogram[used - 1] == 0) --used;
    report.depthHistogram.assign(histogram.begin(), histogram.begin() + static_cast<std::ptrdiff_t>(used));
    report.orphans = RowIndex(std::move(orphans));
    report.deadEnds = RowIndex(std::move(deadEnds));
    report.redirectCount = static_cast<std::int64_t>(redirects.size());

    std::vector<URLID> hops;
    std::unordered_set<std::uint32_t> seen;
    for (const std::uint32_t start : redirects) {
        const Outcome outcome = followChain(redirectsTo, rowCount, start, options.maxHops, hops, seen);
        const auto length = static_cast<std::int64_t>(hops.size());
        report.longestChain = std::max(report.longestChain, length);
        const bool isCycle = outcome.kind == Outcome::Kind::cycle;
        if (isCycle) ++report.cycleCount;
        if (isCycle || length >= options.minChainHops) {
            report.chains.push_back(StructureReport::RedirectChain{URLID{start}, hops, outcome});
        }
    }

    DuplicateClusterReport duplicates = DuplicateClusterReport::build(store, rows, options);
    report.duplicateClusters = std::move(duplicates.clusters);
    report.truncatedBuckets = duplicates.truncatedBuckets;
    return report;
}

}  // namespace tessel::store
