/*
 * Turns one URL store into the figures of a crawl summary. A single loop over the rows fills three
 * counter tables and a set of plain counters; everything after the loop reads only those tables,
 * so buckets, depths, percentiles and response bins agree with one another. The loop also narrows
 * rows step by step from HTML to status 200 to indexable to self-canonical, and `funnel` later
 * turns these nested counts into stages with differences. The store must not change while the loop
 * runs, because it reads the columns through raw pointers.
 */
#include <Overview/CrawlAnalysis.h>

#include <array>
#include <cmath>

namespace pelmora {

using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

// Unscoped on purpose: the values index the tally array directly, and `statusClassCount` has to
// stay last because it gives that array its size.
enum StatusClass : std::size_t { other, ok2xx, redirect3xx, client4xx, server5xx, statusClassCount };

// The tests run upwards and each relies on the earlier ones having returned, so their order
// matters: 301 fails the first two and stops at `< 400`. Negative codes end in `other` too.
constexpr StatusClass statusClass(std::int16_t code) noexcept {
    if (code < 200) return other;  // 0 (failed fetch) and 1xx
    if (code < 300) return ok2xx;
    if (code < 400) return redirect3xx;
    if (code < 500) return client4xx;
    return server5xx;  // 600 and above too
}

using ResponseClasses = std::array<std::int64_t, OverviewStats::responseClassCount>;

// The eight response-time bins over the 10 ms classes; the last runs to the end of the
// histogram and so also holds the clamped rows.
std::vector<OverviewStats::ResponseBin> responseBins(const ResponseClasses& classes) {
    // `endClass` is the bin's upper time limit divided by 10 ms.
    struct BinEdge {
        const char* label;
        std::size_t endClass;  // first class past the bin
    };
    // The edges must rise and the last must equal `responseClassCount`, otherwise some classes
    // would be counted in no bin. "50–100 ms" covers classes 5 to 9, that is 50 to 99 ms; a time
    // of exactly 100 ms falls into the next bin.
    static constexpr std::array<BinEdge, 8> bins{{
        {"< 50 ms", 5},
        {"50\u2013100 ms", 10},
        {"100\u2013200 ms", 20},
        {"200\u2013500 ms", 50},
        {"0,5\u20131 s", 100},
        {"1\u20132 s", 200},
        {"2\u20135 s", 500},
        {"> 5 s", OverviewStats::responseClassCount},
    }};
    std::vector<OverviewStats::ResponseBin> result;
    result.reserve(bins.size());
    // Each bin starts where the one before it ended, so every class lands in exactly one bin and
    // the bin counts add up to the number of rows.
    std::size_t begin = 0;
    for (const BinEdge& bin : bins) {
        std::int64_t count = 0;
        for (std::size_t i = begin; i < bin.endClass; ++i) count += classes[i];
        result.push_back({bin.label, count});
        begin = bin.endClass;
    }
    return result;
}

}  // namespace

OverviewStats OverviewStats::compute(const URLStore& store) {
    OverviewStats stats;
    // Set before the early return, so a store without rows still reports its hosts while every
    // other figure keeps its default.
    stats.hostCount = store.hosts().count();
    const std::int64_t total = store.count();
    // From here on `total` is positive, which the average's division and the depth trimming below
    // depend on.
    if (total <= 0) return stats;
    stats.total = total;

    std::array<std::int64_t, statusClassCount> statusTallies{};
    // Depth is an 8-bit value, so 256 counters cover every possible depth and need no bounds
    // check.
    std::array<std::int64_t, 256> depthTallies{};
    ResponseClasses responseClasses{};
    // 64 bits wide, since 32-bit times added over many rows would overflow a 32-bit sum.
    std::uint64_t responseSum = 0;

    // Column views of the store as it is now; indexing raw pointers keeps the pass tight.
    const auto statusColumn = store.statusCode();
    const auto depthColumn = store.depth();
    const auto responseColumn = store.responseTimeMS();
    const auto lengthColumn = store.contentLength();
    const auto flagsColumn = store.flags();
    const auto canonicalColumn = store.canonical();
    const auto newLinksColumn = store.newLinksFromRendering();
    const auto securityColumn = store.securityHeaderFlags();
    const auto inlinksColumn = store.inlinks();
    // The pointers come from the named column objects above, not from temporaries, so whatever
    // those accessors return lives until the end of the function.
    const std::int16_t* status = statusColumn.data();
    const std::uint8_t* depth = depthColumn.data();
    const std::uint32_t* response = responseColumn.data();
    const std::int32_t* length = lengthColumn.data();
    const URLFlags* flags = flagsColumn.data();
    const URLID* canonical = canonicalColumn.data();
    const std::uint16_t* newLinks = newLinksColumn.data();
    const auto* security = securityColumn.data();
    const std::uint32_t* inlinks = inlinksColumn.data();

    for (std::int64_t row = 0; row < total; ++row) {
        const auto r = static_cast<std::size_t>(row);
        ++statusTallies[statusClass(status[r])];
        ++depthTallies[depth[r]];

        const std::uint32_t ms = response[r];
        responseSum += ms;
        // 40,959 / 10 is 4095, the last valid index, so this test is what keeps the index below in
        // range. A time of 237 ms goes to class 23; 60,000 ms goes to class 4095 and is also
        // counted as clamped.
        if (ms > longestUnclampedMS) {
            ++responseClasses[responseClassCount - 1];
            ++stats.responseClamped;
        } else {
            ++responseClasses[ms / 10];
        }
        // The sign test must come before the cast: -1 as an unsigned 64-bit number would swamp the
        // sum.
        if (length[r] > 0) stats.totalBytes += static_cast<std::uint64_t>(length[r]);

        const URLFlags f = flags[r];
        const bool isNoindex = f.contains(URLFlags::noindex);
        // Counted for every row with the flag, HTML or not, so this figure need not match the loss
        // at the funnel's noindex step.
        if (isNoindex) ++stats.noindex;
        if (f.contains(URLFlags::isHTML)) {
            ++stats.htmlCount;
            // Exactly 200: a page answered with 204 is in the 2xx bucket but leaves the funnel
            // here.
            if (status[r] == 200) {
                ++stats.htmlOKCount;
                // Another site's page, fetched only to check the link to it, is none of the site's
                // indexable pages: the funnel loses it here.
                if (!isNoindex && !f.contains(URLFlags::external)) {
                    ++stats.indexable;
                    const URLID target = canonical[r];
                    // A URL's raw ID is compared with its row number, so a canonical that points
                    // back at its own row counts like a missing one.
                    if (target == URLID::none || target.rawValue == static_cast<std::uint32_t>(row)) {
                        ++stats.selfCanonicalCount;
                    }
                }
            }
        }
        if (f.contains(URLFlags::plainHTTP)) ++stats.plainHTTP;
        if (f.contains(URLFlags::external)) ++stats.external;
        if (f.contains(URLFlags::rendered)) {
            ++stats.rendered;
            stats.newLinksFromRendering += newLinks[r];
        }
        if (f.contains(URLFlags::renderFailed)) ++stats.renderFailed;
        if (!security[r].isEmpty()) ++stats.securityHeaderIssues;
        // Rows at depth 0 are left out, since a crawl's starting points may well have no inlinks.
        if (inlinks[r] == 0 && depth[r] != 0) ++stats.orphans;
    }

    stats.averageResponseMS = static_cast<std::int64_t>(responseSum / static_cast<std::uint64_t>(total));

    struct BucketKind {
        const char* label;
        StatusClass tally;
        Tone color;
    };
    // The order here is the order of the result, which is why `other` comes last although its enum
    // value is 0. `overview::statusTarget` compares these label texts, so a changed label must be
    // changed there as well.
    static constexpr std::array<BucketKind, 5> bucketOrder{{
        {"2xx", ok2xx, Tone::green},
        {"3xx", redirect3xx, Tone::orange},
        {"4xx", client4xx, Tone::red},
        {"5xx", server5xx, Tone::purple},
        {"Sonstige", other, Tone::gray},
    }};
    for (const BucketKind& bucket : bucketOrder) {
        if (statusTallies[bucket.tally] > 0) {
            stats.statusBuckets.push_back({bucket.label, statusTallies[bucket.tally], bucket.color});
        }
    }

    // Cuts off the empty depths at the end but keeps gaps in between: rows at depths 0 and 3 only
    // give four bins, two of them with count 0. At least one row exists, so at least one bin
    // remains.
    std::size_t deepest = depthTallies.size();
    while (deepest > 0 && depthTallies[deepest - 1] == 0) --deepest;
    stats.depthHistogram.reserve(deepest);
    for (std::size_t d = 0; d < deepest; ++d) stats.depthHistogram.push_back({static_cast<int>(d), depthTallies[d]});

    // All three read the same classes with a rising rank, so p50 ≤ p90 ≤ p99 always holds.
    stats.responseP50 = percentile(responseClasses, total, 0.5);
    stats.responseP90 = percentile(responseClasses, total, 0.9);
    stats.responseP99 = percentile(responseClasses, total, 0.99);
    stats.responseHistogram = responseBins(responseClasses);
    return stats;
}

// Walks the classes upwards and adds their counts until the rank is reached. With 3 times in class
// 4 and 7 in class 12, q = 0.5 gives rank 5; the sum is 3 after class 4 and 10 after class 12, so
// the result is 120.
std::int64_t OverviewStats::percentile(std::span<const std::int64_t> histogram, std::int64_t total, double q) {
    if (total <= 0) return 0;
    const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(q * static_cast<double>(total))));
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        // Empty classes are passed over, so a result from inside the loop is the edge of a class
        // that holds at least one time.
        if (histogram[i] <= 0) continue;
        sum += histogram[i];
        if (sum >= rank) return static_cast<std::int64_t>(i) * 10;
    }
    return histogram.empty() ? 0 : static_cast<std::int64_t>(histogram.size() - 1) * 10;
}

// Each count in `compute` is raised only inside the condition of the one before it, so every
// difference below is zero or more and the losses plus the last count add up to `total`. The first
// stage loses nothing and so has no filter.
std::vector<OverviewStats::FunnelStage> OverviewStats::funnel() const {
    if (total <= 0) return {};
    using Loss = URLStore::IndexabilityLoss;
    using Filter = URLStore::Filter;
    return {
        {"Gecrawlt", total, 0, "", std::nullopt},
        {"HTML", htmlCount, total - htmlCount, "kein HTML", Filter::indexabilityLoss(Loss::notHTML)},
        {"Status 200", htmlOKCount, htmlCount - htmlOKCount, "nicht 200", Filter::indexabilityLoss(Loss::notOK)},
        {"Indexierbar", indexable, htmlOKCount - indexable, "auf noindex oder extern",
         Filter::indexabilityLoss(Loss::noindex)},
        {"Kanonisch", selfCanonicalCount, indexable - selfCanonicalCount, "kanonisiert woanders hin",
         Filter::indexabilityLoss(Loss::canonicalisedElsewhere)},
    };
}

}  // namespace pelmora
