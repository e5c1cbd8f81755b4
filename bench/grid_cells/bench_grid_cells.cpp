// Grid cell and row-metrics benchmark.
//
// 1. Every one of the 52 grid columns over random rows of a 1,000,000-row synthetic store:
//    nanoseconds and heap allocations per display-role request, beside the goal of one
//    allocation (the cell's text) for a cell that shows something and none for an empty one.
// 2. RowMetricsCache over 1,000,000 rows with about 20 edges each: the build time the cache
//    reports (lastBuildMS) and the allocations of the build, beside what the build is allowed:
//    five arrays, the scratch list's growth and small per-row lists of external script targets.
//
// Usage: bench_grid_cells [rows] [cells-per-column]
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <DataGrid/URLTableController.h>
#include <Common/ManualTaskTimer.h>
#include <DataGrid/RowMetricsCache.h>
#include "TesselFixtures/SyntheticCrawl.h"
#include "common/BenchSupport.h"
// QString storage comes from malloc: count the malloc family, not only operator new.
#define TESSEL_BENCH_COUNT_MALLOC
#include "common/AllocationCounter.h"

using pelmora::RowMetricsCache;
using pelmora::URLTableController;
using tessel::store::LinkGraph;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

std::uint64_t allocationCount() { return tessel::bench::allocations.load(std::memory_order_relaxed); }

std::shared_ptr<URLStore> syntheticStore(std::int64_t rows) {
    // The synthetic crawl adds query variants on top of its records: ask for fewer records and
    // keep the first `rows` rows.
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = rows * 2 / 3 + 1;
    auto store = std::make_shared<URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    // Targets for the canonical and redirect columns, which the synthetic rows leave empty.
    tessel::bench::Random random{0x9E3779B97F4A7C15ULL};
    const auto count = static_cast<std::uint32_t>(store->count());
    const auto status = store->statusCode();
    for (std::uint32_t id = 0; id < count; ++id) {
        if (random.chance(60)) store->setCanonicalTarget(URLID{id}, random.chance(80) ? URLID{id} : URLID{random.below(count)});
        if (status[id] >= 300 && status[id] < 400) store->setRedirectTarget(URLID{id}, URLID{random.below(count)});
        store->setLinkCounts(URLID{id}, random.below(200), random.below(80));
    }
    return store;
}

// About `perRow` edges from every row: mostly anchors, some images and scripts; 5 % of the rows
// are external.
std::shared_ptr<LinkGraph> syntheticGraph(std::uint32_t rows, int perRow, std::vector<URLFlags>& flags) {
    tessel::bench::Random random{0xC0FFEEULL};
    flags.assign(rows, URLFlags::isHTML);
    for (auto& f : flags) {
        if (random.chance(5)) f = URLFlags::external;
    }
    auto graph = std::make_shared<LinkGraph>(LinkGraph::Mode::full);
    graph->reserve(std::int64_t{rows} * perRow);
    for (std::uint32_t from = 0; from < rows; ++from) {
        const int edges = perRow / 2 + static_cast<int>(random.below(static_cast<std::uint32_t>(perRow) + 1));
        for (int e = 0; e < edges; ++e) {
            const std::uint32_t roll = random.below(100);
            const LinkGraph::Kind kind = roll < 8 ? LinkGraph::Kind::script : roll < 20 ? LinkGraph::Kind::image
                                                                                         : LinkGraph::Kind::anchor;
            // Links cluster: a row links near itself, to a few hubs, and now and then anywhere.
            std::uint32_t to = roll % 3 == 0 ? random.below(64) : (from + random.below(2000)) % rows;
            if (roll % 17 == 0) to = random.below(rows);
            graph->addEdge(URLID{from}, URLID{to}, std::nullopt, kind, {});
        }
    }
    graph->finalizeIndex(rows);
    return graph;
}

void benchCells(std::int64_t rows, int cellsPerColumn, const std::shared_ptr<URLStore>& store,
                RowMetricsCache& metrics) {
    const std::int64_t shown = std::min<std::int64_t>(rows, store->count());
    URLTableController controller(store, tessel::store::RowIndex::identityUpTo(shown));
    std::vector<double> scores(static_cast<std::size_t>(shown));
    tessel::bench::Random random{42};
    for (double& s : scores) s = static_cast<double>(random.below(1000)) / 1000.0;
    controller.setLinkScores(std::move(scores));
    controller.setRowMetrics(&metrics);
    URLTableController::GreenHosts hosts;
    hosts.emplace(tessel::fixtures::SyntheticCrawl::hostName(0), tessel::core::GreenHostStatus::green);
    controller.setGreenHosts(std::move(hosts));

    std::vector<int> positions(static_cast<std::size_t>(cellsPerColumn));
    for (int& p : positions) p = static_cast<int>(random.below(static_cast<std::uint32_t>(shown)));

    std::printf("Grid cells: %lld rows shown (synthetic store of %lld rows), %d random rows per column, "
                "display role\n",
                static_cast<long long>(shown), static_cast<long long>(store->count()), cellsPerColumn);
    std::printf("  allocation counting: %s\n",
                tessel::bench::countsMalloc ? "every malloc (C, C++ and Qt)" : "operator new only (sanitizer build)");
    std::printf("  %-26s %10s %12s %12s %14s\n", "column", "ns/cell", "allocs/cell", "non-empty", "allocs/shown");
    double totalNs = 0;
    std::uint64_t totalAllocations = 0, totalShown = 0, worstColumnShown = 0;
    double worstPerShown = 0;
    const char* worstColumn = "";
    for (URLTableController::Column column : URLTableController::allCases) {
        const int c = static_cast<int>(column);
        for (int i = 0; i < 1000; ++i) (void)controller.data(controller.index(positions[i % positions.size()], c));
        std::uint64_t nonEmpty = 0;
        const std::uint64_t before = allocationCount();
        const auto start = std::chrono::steady_clock::now();
        for (int position : positions) {
            const QVariant v = controller.data(controller.index(position, c));
            nonEmpty += v.isValid() && !v.toString().isEmpty() ? 1 : 0;
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / cellsPerColumn;
        const std::uint64_t allocations = allocationCount() - before;
        const double perShown = nonEmpty ? static_cast<double>(allocations) / static_cast<double>(nonEmpty) : 0.0;
        std::printf("  %-26s %10.1f %12.3f %11.1f%% %14.3f\n",
                    std::string(URLTableController::rawValue(column)).c_str(), ns,
                    static_cast<double>(allocations) / cellsPerColumn, 100.0 * static_cast<double>(nonEmpty) / cellsPerColumn,
                    perShown);
        totalNs += ns;
        totalAllocations += allocations;
        totalShown += nonEmpty;
        if (perShown > worstPerShown) {
            worstPerShown = perShown;
            worstColumn = URLTableController::rawValue(column).data();
            worstColumnShown = nonEmpty;
        }
    }
    const double cells = 52.0 * cellsPerColumn;
    std::printf("  all 52 columns: %.1f ns per cell, %.3f allocations per cell, %.3f per non-empty cell "
                "(goal: 1 per non-empty cell, the text) -> %s\n",
                totalNs / 52.0, static_cast<double>(totalAllocations) / cells,
                totalShown ? static_cast<double>(totalAllocations) / static_cast<double>(totalShown) : 0.0,
                !tessel::bench::countsMalloc               ? "not measured (sanitizer build)"
                : totalShown && totalAllocations <= totalShown ? "ok"
                                                               : "MISSES");
    std::printf("  most allocations per non-empty cell: %s %.3f (%llu non-empty cells)\n", worstColumn, worstPerShown,
                static_cast<unsigned long long>(worstColumnShown));
    std::printf("  cellsBuilt: %lld\n", static_cast<long long>(controller.cellsBuilt()));
}

void benchMetrics(std::uint32_t rows, RowMetricsCache& cache, std::shared_ptr<pelmora::ManualTaskTimer> timer,
                  const std::shared_ptr<URLStore>& store) {
    std::vector<URLFlags> flags;
    const auto graph = syntheticGraph(rows, 20, flags);
    std::printf("\nRowMetricsCache: %u rows, %lld edges (%.1f per row)\n", rows,
                static_cast<long long>(graph->edgeCount()), static_cast<double>(graph->edgeCount()) / rows);

    // Through the cache, as the window runs it: pause, worker build, publication.
    bool done = false;
    cache.ensureLoaded(graph, store, {}, [&] { done = true; });
    timer->advance(RowMetricsCache::pause);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("  lastBuildMS through the cache: %.1f ms (no goal given; it runs on a worker after the pause)\n",
                cache.lastBuildMS());

    // The build alone, on this thread, for its allocations.
    std::uint32_t maxOut = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
        maxOut = std::max<std::uint32_t>(maxOut, static_cast<std::uint32_t>(graph->outlinks(URLID{r}).size()));
        maxOut = std::max<std::uint32_t>(maxOut, static_cast<std::uint32_t>(graph->inlinks(URLID{r}).size()));
    }
    const std::uint64_t before = allocationCount();
    const auto start = std::chrono::steady_clock::now();
    const RowMetricsCache::Metrics metrics = RowMetricsCache::build(*graph, flags);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t allocations = allocationCount() - before;
    int growth = 0;  // doublings of the scratch list beyond its first 64 entries
    for (std::uint64_t capacity = 64; capacity < maxOut; capacity *= 2) ++growth;
    int externalGrowth = 1;  // the external-script list grows from nothing: 1, 2, 4, ...
    for (std::uint64_t capacity = 1; capacity < maxOut; capacity *= 2) ++externalGrowth;
    const std::uint64_t allowed =
        5 + 1 + static_cast<std::uint64_t>(growth) + static_cast<std::uint64_t>(externalGrowth);
    std::printf("  build on this thread: %.1f ms, %llu allocations (allowed: 5 arrays + scratch growth + "
                "external-script lists = %llu with the longest edge list %u) -> %s\n",
                ms, static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(allowed), maxOut,
                allocations <= allowed ? "ok" : "MISSES");
    std::printf("  check: uniqueOutlinks[0] = %u, uniqueInlinks[0] = %u\n", metrics.uniqueOutlinks[0],
                metrics.uniqueInlinks[0]);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const int cellsPerColumn = argc > 2 ? std::atoi(argv[2]) : 200'000;
    if (rows <= 0 || cellsPerColumn <= 0) {
        std::fprintf(stderr, "usage: bench_grid_cells [rows] [cells-per-column]\n");
        return 2;
    }
    const auto store = syntheticStore(rows);
    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    RowMetricsCache cache(timer);
    benchMetrics(static_cast<std::uint32_t>(std::min<std::int64_t>(rows, store->count())), cache, timer, store);
    benchCells(rows, cellsPerColumn, store, cache);
    return 0;
}
