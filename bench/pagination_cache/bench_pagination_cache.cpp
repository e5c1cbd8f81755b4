// Pagination cache benchmark: a store of 1,000,000 rows in which 1 % of the pages form rel
// next/prev series (five pages each; every tenth series broken by a missing back link, a 404
// or a self reference). Prints the cache's build time (lastBuildMS: audit plus grouping by row)
// beside the pagination audit alone, and the grouping's share, whose goal is at most the
// audit's own time (the grouping rebuilds one URL text per row, as the audit's inputs do).
//
// Usage: bench_pagination_cache [rows]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <Common/ManualTaskTimer.h>
#include <DataGrid/PaginationCache.h>
#include "TesselEngine/PaginationFindings.h"
#include "common/BenchSupport.h"

using pelmora::PaginationCache;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLStore;

namespace {

constexpr int seriesLength = 5;

std::string pagePath(std::int64_t row) { return "/seite/" + std::to_string(row); }
std::string pageURL(std::int64_t row) { return "https://example.org" + pagePath(row); }

std::shared_ptr<URLStore> paginatedStore(std::int64_t rows) {
    auto store = std::make_shared<URLStore>();
    tessel::bench::Random random{0x5EED5EEDULL};
    URLStore::Incoming r;
    r.host = "example.org";
    r.flags = URLFlags::isHTML;
    std::int64_t seriesStart = -1;
    std::int64_t series = 0;
    for (std::int64_t row = 0; row < rows; ++row) {
        r.path = pagePath(row);
        r.statusCode = 200;
        r.nextURL.clear();
        r.prevURL.clear();
        // A series starts at 0.2 % of the rows outside a series: five pages each, so about 1 %
        // of all pages paginate.
        if (seriesStart < 0 && row + seriesLength <= rows && random.chance(1) && random.chance(20)) {
            seriesStart = row;
            ++series;
        }
        if (seriesStart >= 0) {
            const std::int64_t place = row - seriesStart;
            const bool broken = series % 10 == 0;
            if (place > 0) r.prevURL = pageURL(row - 1);
            if (place + 1 < seriesLength) r.nextURL = pageURL(row + 1);
            if (broken && place == 1) r.prevURL.clear();                    // missing back link
            if (broken && place == 2) r.prevURL = pageURL(row);             // self reference
            if (broken && place == 3) r.statusCode = 404;                   // a next link to a 404
            if (place + 1 == seriesLength) seriesStart = -1;
        }
        store->append(r);
    }
    return store;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: bench_pagination_cache [rows]\n");
        return 2;
    }
    const auto store = paginatedStore(rows);
    const RowIndex all = RowIndex::identityUpTo(store->count());

    std::size_t findings = 0;
    // Wall time, best of three, as the cache measures its build.
    double auditMs = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = tessel::bench::Clock::now();
        findings = tessel::engine::paginationFindings(*store, all).size();
        auditMs = std::min(auditMs, tessel::bench::seconds(start) * 1e3);
    }

    double cacheMs = 1e300;
    std::size_t rowsWithFindings = 0;
    for (int run = 0; run < 3; ++run) {
        auto timer = std::make_shared<pelmora::ManualTaskTimer>();
        PaginationCache cache(timer);
        cache.ensureLoaded(store, all, {});
        timer->advance(PaginationCache::pause);
        cacheMs = std::min(cacheMs, cache.lastBuildMS());
        rowsWithFindings = cache.findingsByRow().size();
    }

    const double groupingMs = cacheMs - auditMs;
    std::printf("pagination cache over %lld rows (1 %% paginated): %zu findings on %zu rows\n",
                static_cast<long long>(store->count()), findings, rowsWithFindings);
    std::printf("  pagination audit alone      %9.1f ms (wall)\n", auditMs);
    std::printf("  cache lastBuildMS           %9.1f ms (wall)\n", cacheMs);
    std::printf("  grouping by row             %9.1f ms   goal <= audit (%.1f ms): %s\n", groupingMs, auditMs,
                tessel::bench::verdict(groupingMs, auditMs));
    return 0;
}
