// Store-based reports over a synthetic crawl of 1,000,000 rows, each beside its bound:
// - report context creation beside the structure report alone over the same index;
// - canonical chains (chains of 1 to 20 hops) beside one linear pass over the canonical column;
// - duplicate titles beside the title sort alone.
//
//   bench_store_reports [rows]     (default 1,000,000)
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "TesselExport/ChainReports.h"
#include "TesselExport/ReportContext.h"
#include "TesselExport/StructuralReports.h"
#include "TesselExport/TextColumns.h"
#include "TesselExport/ChainWalk.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/URLStoreSelection.h"
#include <TesselStore/StructureReport.h>
#include "common/BenchSupport.h"

using namespace tessel;

// Everything runs over one store held by a shared pointer, and the order of the sections matters.
// Context creation is timed first, then the canonical column is overwritten with artificial
// chains, and only then is the context built that both the chain report and the duplicate title
// report read.
int main(int argc, char** argv) {
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    std::printf("building a synthetic crawl of at least %lld rows...\n", static_cast<long long>(wanted));
    // Records are scaled by two thirds because a crawl yields about 1.5 rows per record: 1,000,000
    // wanted rows give 2,000,000 / 3 + 1 = 666,667 records. The added 1 makes up for the integer
    // division and keeps the count above zero.
    auto store = std::make_shared<store::URLStore>(
        fixtures::SyntheticCrawl::build({.recordCount = wanted * 2 / 3 + 1}, fixtures::SyntheticCrawl::standardSeed));
    // The store may hold more rows than asked for, so the index stops at the wanted count, and it
    // never reaches past the last existing row.
    const std::int64_t rows = std::min(wanted, store->count());
    const store::RowIndex index = store::RowIndex::identityUpTo(rows);
    // These options go both to the report built alone and into the context, so the difference
    // between the two timings is not caused by different settings.
    const store::StructureReport::Options structureOptions{20, 2, 3, 512};
    const exporting::ReportOptions reportOptions{1000, 4, 10.0, 1000.0};
    auto makeContext = [&] {
        return exporting::ReportContext({.store = store,
                                         .index = index,
                                         .structureOptions = structureOptions,
                                         .options = reportOptions,
                                         .focusURL = std::nullopt,
                                         .linkGraph = nullptr,
                                         .pageFindings = nullptr,
                                         .greenHosts = std::nullopt});
    };

    std::printf("\n== context creation, %lld rows ==\n", static_cast<long long>(rows));
    // Alternating runs, so neither side profits from running later.
    double structureMs = 1e300;
    double contextMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        structureMs = std::min(structureMs, bench::bestMs([&] { (void)store::StructureReport::build(*store, index, structureOptions); }, 1));
        contextMs = std::min(contextMs, bench::bestMs([&] { (void)makeContext(); }, 1));
    }
    std::printf("context %.0f ms   structure report alone %.0f ms   (context adds %+.0f ms; goal: nothing measurable)\n",
                contextMs, structureMs, contextMs - structureMs);

    // Canonical chains of 1 to 20 hops: runs of consecutive rows, each pointing at the next,
    // the last of a run at itself.
    std::int64_t runLength = 1;
    // Each run takes runLength + 1 rows: the first is 0 -> 1 with 1 pointing at itself, the second
    // 2 -> 3 -> 4 with 4 pointing at itself. Twenty runs cover 2 + 3 + ... + 21 = 230 rows before
    // the lengths repeat.
    for (std::int64_t start = 0; start < rows;) {
        // The clamp shortens the last run to the rows left. If only one row remains, end equals
        // start, the inner loop does nothing and the row just points at itself.
        const std::int64_t end = std::min(rows - 1, start + runLength);
        for (std::int64_t r = start; r < end; ++r) {
            store->setCanonicalTarget(store::URLID{static_cast<std::uint32_t>(r)},
                                      store::URLID{static_cast<std::uint32_t>(r + 1)});
        }
        store->setCanonicalTarget(store::URLID{static_cast<std::uint32_t>(end)},
                                  store::URLID{static_cast<std::uint32_t>(end)});
        start = end + 1;
        // Lengths cycle from 1 to 20: 19 becomes 20, and 20 % 20 + 1 starts again at 1.
        runLength = runLength % 20 + 1;
    }
    // Must come after the loop above, so that anything the context derives on creation already
    // reflects the chains.
    const exporting::ReportContext context = makeContext();
    std::size_t listed = 0;
    const double chainsMs = bench::bestMs([&] { listed = exporting::CanonicalChainsReport::rows(context).size(); }, 3);
    std::uint64_t sum = 0;
    const double passMs = bench::bestMs(
        [&] {
            const auto canonical = store->canonical();
            // The sum is printed later, modulo 10, so the pass has a visible result and cannot be
            // optimised away.
            for (const std::uint32_t r : index) sum += canonical[r].rawValue;
        },
        3);
    // The walks alone, without building the listed rows' texts.
    std::size_t hops = 0;
    const double walksMs = bench::bestMs(
        [&] {
            const auto canonical = store->canonical();
            for (const std::uint32_t r : index) {
                // Rows without a target and rows pointing at themselves start no chain. In a run
                // of 20 hops the other 20 rows each start a walk, with 20, 19, ... 1 links ahead
                // of them, 210 in total.
                if (canonical[r] == store::URLID::none || canonical[r].rawValue == r) continue;
                hops += exporting::ChainWalk::follow(store::URLID{r}, canonical.span(), store->count(), 20).hops.size();
            }
        },
        3);
    std::printf("\n== canonical chains, %lld rows, chains of 1 to 20 hops ==\n", static_cast<long long>(rows));
    // Unlike listed, hops keeps adding up over the repetitions, so the divisor must match the run
    // count given to bestMs.
    std::printf("walks alone %.0f ms (%zu hops)\n", walksMs, hops / 3);
    std::printf("report %.0f ms (%zu rows listed)   linear pass over the canonical column %.1f ms (ratio %.0f; "
                "bound: maxHops² comparisons per walk, no hashing)   [%llu]\n",
                chainsMs, listed, passMs, chainsMs / passMs, static_cast<unsigned long long>(sum % 10));

    std::printf("\n== duplicate titles, %lld rows ==\n", static_cast<long long>(rows));
    // Sorted once outside the timing, so the next figure covers only the search for runs of equal
    // titles.
    const store::RowIndex byTitle = store->sorted(index, store::URLStore::SortColumn::title, true);
    std::size_t runs = 0;
    const double runsMs = bench::bestMs(
        [&] {
            runs = exporting::TextColumns::runsOfEqualNonEmptyText(*store, byTitle, store->titleOffset(),
                                                                   store->titleLength())
                       .size();
        },
        3);
    std::printf("runs of equal titles over the sorted index alone %.0f ms (%zu groups)\n", runsMs, runs);
    std::size_t duplicates = 0;
    const double duplicatesMs =
        bench::bestMs([&] { duplicates = exporting::DuplicateTitlesReport::rows(context).size(); }, 3);
    const double sortMs =
        bench::bestMs([&] { (void)store->sorted(index, store::URLStore::SortColumn::title, true); }, 3);
    // The difference comes from two separate measurements, so noise can make it negative; the
    // format always prints its sign.
    std::printf("report %.0f ms (%zu rows listed)   title sort alone %.0f ms   (report adds %+.0f ms: one linear pass "
                "over the sorted index plus the emitted rows)\n",
                duplicatesMs, duplicates, sortMs, duplicatesMs - sortMs);
    return 0;
}
