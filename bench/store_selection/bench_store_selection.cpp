// Figures of row selection and sorting over a synthetic crawl, each printed beside the figure
// it is held against:
// - SyntheticCrawl::build of 1,000,000 records (about 1.5 million rows) beside 2 s, with the
//   store's bytes per row;
// - a sort of 1,000,000 rows by each of the ten sort columns, ascending and descending, beside
//   std::sort of the same keys (integer keys with the row id as tie-break; texts: row ids
//   compared by their stored bytes);
// - RadixSort alone on 1,000,000 u32 keys (beside 10 ms) and u64 keys (beside 25 ms), beside
//   std::stable_sort of the same arrays;
// - each filter over 1,000,000 rows beside 5 ms, search over 1,000,000 rows beside 50 ms.
// Every timing is the best of a few runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_store_selection [records]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/RadixSort.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/SortJob.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"
#include "common/BenchSupport.h"

using namespace tessel::store;
using tessel::fixtures::SyntheticCrawl;
using tessel::bench::bestMs;
using tessel::bench::threadCpuMs;
using tessel::bench::verdict;
using tessel::bench::peakRSSMiB;

namespace {

// Repetitions for the sorts, filters, searches and RadixSort loops; the crawl build uses 3 of its
// own.
constexpr int kRuns = 5;
// Results of timed work are added here. Because it is volatile, the compiler must perform each
// read and write and so cannot drop the work that produced the value.
volatile std::uint64_t sink = 0;

// std::sort reference for the integer columns: (key, row) pairs, the row id breaking ties.
template <class Key>
double referenceIntegerSort(const std::vector<Key>& keys, const std::vector<std::uint32_t>& rows) {
    // The pairs are built afresh in each run, since a second run over the same vector would sort
    // sorted data. Building them is part of the measured time. Both vectors must have the same
    // length and at least one element, because front() is read afterwards.
    return bestMs([&] {
        std::vector<std::pair<Key, std::uint32_t>> pairs(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], rows[i]};
        // Pairs compare by key first and then by row id, so (200, 7) comes before (200, 9), and
        // both before (301, 2).
        std::sort(pairs.begin(), pairs.end());
        sink = sink + pairs.front().second;
    }, kRuns);
}

// Sorts row ids rather than texts: offsets and lengths are looked up by row id, and the bytes stay
// in the shared blob. Each run sorts a fresh copy of the ids, and rows must not be empty.
double referenceTextSort(const SortJob::Text& text, const std::vector<std::uint32_t>& rows) {
    return bestMs([&] {
        std::vector<std::uint32_t> ids = rows;
        const std::uint8_t* blob = text.blob.data();
        std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::uint8_t* pa = blob + text.offsets[a];
            const std::uint8_t* pb = blob + text.offsets[b];
            const std::size_t la = text.lengths[a], lb = text.lengths[b];
            const int c = std::memcmp(pa, pb, std::min(la, lb));
            // memcmp covers only the shared length, so when one text is a prefix of the other the
            // shorter goes first: "Blog" before "Blogs". Equal texts have no tie-break here, so
            // their relative order is unspecified.
            return c != 0 ? c < 0 : la < lb;
        });
        sink = sink + ids.front();
    }, kRuns);
}

}  // namespace

// One store feeds every section except the RadixSort one, which uses random arrays. Goals are only
// printed beside the figures: a missed goal does not change the exit status.
int main(int argc, char** argv) {
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    std::printf("records: %lld (times: best of runs, thread CPU ms)\n\n", static_cast<long long>(records));

    // ---- Synthetic crawl
    URLStore store;
    const double buildMs = bestMs(
        [&] {
            // The new store is complete before it replaces the one from the previous run, so two
            // stores exist at once for a while, and the peak memory printed at the end can include
            // both.
            store = SyntheticCrawl::build(SyntheticCrawl::Profile{records, 3, " | Vezurodevura"},
                                          SyntheticCrawl::standardSeed);
        },
        3);
    const auto memory = store.memoryReport();
    const double rows = static_cast<double>(store.count());
    const double reserved = static_cast<double>(memory.fixedColumns + memory.textBlob + memory.internPools);
    // Counts the filled part of the columns and the blob, while the reserved figure takes both
    // from the memory report. The intern pools enter both figures with the same value, so they add
    // nothing to the gap.
    const double used = static_cast<double>(URLStore::fixedBytesPerRecord) * rows +
                        static_cast<double>(store.blob().size()) + static_cast<double>(memory.internPools);
    std::printf("SyntheticCrawl::build     %9.1f ms for %lld rows   goal  2000.0 ms  %s\n", buildMs,
                static_cast<long long>(store.count()), verdict(buildMs, 2000.0));
    std::printf("store bytes per row        %7.1f in use, %7.1f reserved (%.0f MiB reserved)\n", used / rows,
                reserved / rows, reserved / 1048576.0);

    // The first million rows (or all of them).
    const std::int64_t n = std::min<std::int64_t>(store.count(), 1'000'000);
    const RowIndex index = RowIndex::identityUpTo(n);
    std::printf("\nrows sorted, filtered and searched: %lld\n\n", static_cast<long long>(n));

    // ---- Sorts by column
    std::printf("%-14s %10s %10s %10s %12s\n", "column", "job (ms)", "asc (ms)", "desc (ms)", "std::sort");
    for (const auto column : allSortColumns) {
        // Creating the job is timed apart from running it, so the asc and desc columns exclude the
        // cost of preparing the input.
        const double jobMs = bestMs([&] { sink = sink + store.sortJob(index, column, true).count(); }, kRuns);
        const SortJob up = store.sortJob(index, column, true);
        const SortJob down = store.sortJob(index, column, false);
        const double upMs = bestMs([&] { sink = sink + up.run().count(); }, kRuns);
        const double downMs = bestMs([&] { sink = sink + down.run().count(); }, kRuns);
        double referenceMs = 0;
        // The input is a variant whose alternative depends on the column. The reference sorts the
        // very keys and rows the job holds, always ascending, so it stands beside both directions.
        // A further alternative would need its own branch, as std::get in the last one throws for
        // anything but Text.
        if (const auto* narrow = std::get_if<SortJob::Narrow>(&up.input())) {
            referenceMs = referenceIntegerSort(narrow->keys, up.rows());
        } else if (const auto* wide = std::get_if<SortJob::Wide>(&up.input())) {
            referenceMs = referenceIntegerSort(wide->keys, up.rows());
        } else {
            referenceMs = referenceTextSort(std::get<SortJob::Text>(up.input()), up.rows());
        }
        // The precision passes the label's length, so printing does not rely on a terminating null
        // character.
        std::printf("%-14.*s %10.2f %10.2f %10.2f %12.2f\n", static_cast<int>(label(column).size()),
                    label(column).data(), jobMs, upMs, downMs, referenceMs);
    }

    // ---- RadixSort alone
    std::mt19937_64 rng(42);
    std::vector<std::uint32_t> keys32(1'000'000);
    std::vector<std::uint64_t> keys64(1'000'000);
    for (auto& k : keys32) k = static_cast<std::uint32_t>(rng());
    for (auto& k : keys64) k = rng();
    std::vector<std::uint32_t> ids(1'000'000);
    for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
    auto radix = [&](const auto& source, double goal, const char* name) {
        double best = 1e300;
        for (int r = 0; r < kRuns; ++r) {
            // Sorting happens in place, so each run needs unsorted copies. They are made before
            // the clock starts and are not part of the figure.
            auto keys = source;
            auto rowsCopy = ids;
            const double start = threadCpuMs();
            RadixSort::sort(keys, rowsCopy);
            best = std::min(best, threadCpuMs() - start);
            sink = sink + rowsCopy.front();
        }
        double stable = 1e300;
        for (int r = 0; r < kRuns; ++r) {
            using Key = typename std::decay_t<decltype(source)>::value_type;
            std::vector<std::pair<Key, std::uint32_t>> pairs(source.size());
            for (std::size_t i = 0; i < source.size(); ++i) pairs[i] = {source[i], ids[i]};
            const double start = threadCpuMs();
            // Only keys are compared. The pairs start in ascending id order and the sort is
            // stable, so equal keys keep ascending ids. Unlike in referenceIntegerSort, building
            // the pairs is not timed.
            std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
            stable = std::min(stable, threadCpuMs() - start);
            sink = sink + pairs.front().second;
        }
        std::printf("RadixSort %s 1M keys   %7.2f ms   goal %5.1f ms  %-6s  std::stable_sort %7.2f ms\n", name, best,
                    goal, verdict(best, goal), stable);
    };
    std::printf("\n");
    radix(keys32, 10.0, "u32");
    radix(keys64, 25.0, "u64");

    // ---- Filters
    using Filter = URLStore::Filter;
    const std::vector<std::pair<const char*, Filter>> filters = {
        {"all", Filter::all()},
        {"status 200...299", Filter::status(200, 299)},
        {"clientErrors", Filter::clientErrors()},
        {"serverErrors", Filter::serverErrors()},
        {"redirects", Filter::redirects()},
        {"indexableHTML", Filter::indexableHTML()},
        {"noindex", Filter::noindex()},
        {"deeperThan 3", Filter::deeperThan(3)},
        {"slowerThan 300", Filter::slowerThan(300)},
        {"missingTitle", Filter::missingTitle()},
        {"missingMetaKeywords", Filter::missingMetaKeywords()},
        {"orphans", Filter::orphans()},
        {"canonicalisedElsewhere", Filter::canonicalisedElsewhere()},
        {"depth 2", Filter::depth(2)},
        {"plainHTTP", Filter::plainHTTP()},
        {"rendered", Filter::rendered()},
        {"loss notOK", Filter::indexabilityLoss(URLStore::IndexabilityLoss::notOK)},
        {"statusOther", Filter::statusOther()},
    };
    std::printf("\n");
    for (const auto& [name, filter] : filters) {
        std::int64_t kept = 0;
        // Each filter starts from the same full index, so the kept counts are independent of each
        // other and of the list's order.
        const double ms = bestMs([&] { kept = store.filtered(index, filter).count(); }, kRuns);
        std::printf("filter %-24s %7.2f ms   goal 5.0 ms  %-6s  (%lld kept)\n", name, ms, verdict(ms, 5.0),
                    static_cast<long long>(kept));
    }

    // ---- Search
    std::printf("\n");
    for (const char* needle : {"Blog", "sneaker", "ä", "artikel-99999", "?utm_source=", "zzz"}) {
        std::int64_t found = 0;
        const double ms = bestMs([&] { found = store.search(index, needle).count(); }, kRuns);
        std::printf("search %-16s %7.2f ms   goal 50.0 ms  %-6s  (%lld found)\n", needle, ms, verdict(ms, 50.0),
                    static_cast<long long>(found));
    }

    std::printf("\npeak resident memory: %.0f MiB\n", peakRSSMiB());
    // Reading the sink once more ties the result to the collected values. Status 1 would only mean
    // that the sum happened to be 42.
    return sink == 42 ? 1 : 0;
}
