// Figures of the crawl log and the overview statistics, each printed beside its goal:
// - 1,000,000 appends to a full crawl log (1000 kept lines): total time beside 0.5 s, and heap
//   allocations per append beyond the new line's own texts (expected 0); for information also
//   the same appends with the panel's table model and problem filter attached;
// - OverviewStats::compute over a 1,000,000-record synthetic crawl: median time beside 50 ms,
//   and heap allocations per compute for that store and for a 1000-record one (must be equal:
//   the work tables are fixed, whatever the number of rows).
// Run by hand from a release build: build/app/bin/bench_crawl_log [records]
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>

#include <Overview/CrawlAnalysis.h>
#include <CrawlLog/CrawlLogModel.h>
#include <CrawlLog/CrawlLogProblemFilter.h>
#include <CrawlLog/CrawlLogTableModel.h>
#include "common/BenchSupport.h"

// Every global operator new counts one allocation in tessel::bench::allocations.
#include "common/AllocationCounter.h"

using tessel::bench::allocations;
using pelmora::CrawlLogModel;
using pelmora::OverviewStats;
using tessel::bench::threadCpuMs;
using tessel::bench::verdict;

namespace {

constexpr int kAppends = 1'000'000;

// The record of fetch `i`: a host that fits the short-string buffer and a path that does not,
// as most crawled paths; every 17th a 404, every 29th slow.
tessel::engine::CrawlLogEntry logRecord(int i) {
    tessel::engine::CrawlLogEntry record;
    record.host = "www.example.de";
    record.path = "/produkte/kategorie-" + std::to_string(i % 97) + "/artikel-" + std::to_string(i);
    record.statusCode = i % 17 == 0 ? 404 : 200;
    record.responseTimeMS = i % 29 == 0 ? 450 : 40;
    record.contentLength = 20'000 + i % 5000;
    record.crawledAt = 1'700'000'000u + static_cast<std::uint32_t>(i / 10);
    return record;
}

void fill(CrawlLogModel& log) {
    log.start();
    for (int i = 0; i < static_cast<int>(CrawlLogModel::capacity); ++i) log.append(logRecord(i));
}

// Milliseconds of thread CPU for `kAppends` appends to a full log, records made in the loop.
double timeAppends(CrawlLogModel& log) {
    const double start = threadCpuMs();
    for (int i = 0; i < kAppends; ++i) log.append(logRecord(i));
    return threadCpuMs() - start;
}

double timeRecordsOnly() {
    std::uint64_t sink = 0;
    const double start = threadCpuMs();
    for (int i = 0; i < kAppends; ++i) {
        const tessel::engine::CrawlLogEntry record = logRecord(i);
        sink += record.path.size();
    }
    const double ms = threadCpuMs() - start;
    if (sink == 0) std::puts("");
    return ms;
}

void benchLog() {
    CrawlLogModel log;
    fill(log);
    const double recordsMs = timeRecordsOnly();
    const double totalMs = timeAppends(log);

    // Allocations inside append only: the record (with its texts) is made before counting.
    std::uint64_t inAppend = 0;
    for (int i = 0; i < kAppends; ++i) {
        tessel::engine::CrawlLogEntry record = logRecord(i);
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        log.append(std::move(record));
        inAppend += allocations.load(std::memory_order_relaxed) - before;
    }

    CrawlLogModel viewed;
    pelmora::CrawlLogTableModel table(viewed);
    pelmora::CrawlLogProblemFilter filter;
    filter.setSourceModel(&table);
    filter.setProblemsOnly(true);
    fill(viewed);
    const double viewedMs = timeAppends(viewed);

    std::printf("crawl log, %d appends at the cap of %zu lines:\n", kAppends, CrawlLogModel::capacity);
    std::printf("  total %.0f ms (goal <= 500 ms: %s); of that, making the records %.0f ms\n", totalMs,
                verdict(totalMs, 500), recordsMs);
    std::printf("  heap allocations per append beyond the new line's texts: %.3f (goal 0: %s)\n",
                static_cast<double>(inAppend) / kAppends, inAppend == 0 ? "ok" : "MISSES");
    std::printf("  with the panel's table model and problem filter attached: %.0f ms (information)\n", viewedMs);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint64_t allocationsOfCompute(const tessel::store::URLStore& store) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const OverviewStats stats = OverviewStats::compute(store);
    const std::uint64_t used = allocations.load(std::memory_order_relaxed) - before;
    if (stats.total != store.count()) std::puts("unexpected total");
    return used;
}

void benchOverview(std::int64_t records) {
    using tessel::fixtures::SyntheticCrawl;
    const tessel::store::URLStore store =
        SyntheticCrawl::build(SyntheticCrawl::Profile{.recordCount = records, .hostCount = 3}, SyntheticCrawl::standardSeed);
    const tessel::store::URLStore small =
        SyntheticCrawl::build(SyntheticCrawl::Profile{.recordCount = 1000, .hostCount = 3}, SyntheticCrawl::standardSeed);

    std::vector<double> runs;
    std::int64_t checksum = 0;
    for (int i = 0; i < 15; ++i) {
        const double start = threadCpuMs();
        const OverviewStats stats = OverviewStats::compute(store);
        runs.push_back(threadCpuMs() - start);
        checksum += stats.indexable;
    }
    const double ms = median(runs);
    const std::uint64_t largeAllocations = allocationsOfCompute(store);
    const std::uint64_t smallAllocations = allocationsOfCompute(small);

    std::printf("overview statistics, synthetic crawl of %lld records (%lld rows):\n", static_cast<long long>(records),
                static_cast<long long>(store.count()));
    std::printf("  median of %zu runs %.1f ms (goal <= 50 ms: %s); best %.1f ms\n", runs.size(), ms, verdict(ms, 50),
                *std::min_element(runs.begin(), runs.end()));
    std::printf("  heap allocations per compute: %llu for %lld rows, %llu for %lld rows (goal: equal: %s)\n",
                static_cast<unsigned long long>(largeAllocations), static_cast<long long>(store.count()),
                static_cast<unsigned long long>(smallAllocations), static_cast<long long>(small.count()),
                largeAllocations == smallAllocations ? "ok" : "MISSES");
    if (checksum < 0) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    benchLog();
    benchOverview(records);
    return 0;
}
