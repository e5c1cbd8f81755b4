// Figures of the path analyses over a synthetic crawl, each printed beside the figure it is
// held against and beside one plain pass over the same columns (the floor any analysis of
// those columns pays):
// - ParameterInventory::build over every row (1,000,000 records, about 1.5 million rows)
//   beside 500 ms; the plain pass finds the "?" in each path and reads the fingerprint;
// - Segmentation::metrics of 1,000,000 rows with 10 rules beside 20 ms; the plain pass reads
//   the path's first bytes and the four counted columns of each row;
// - SegmentStatistics::build with 4 levels over every row, beside its plain pass (no goal).
// Every timing is the best of a few runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_path_statistics [records]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/Segmentation.h"
#include "TesselStore/URLStore.h"
#include <TesselStore/ParameterInventory.h>
#include <TesselStore/SegmentStatistics.h>
#include "common/BenchSupport.h"

using namespace tessel::store;
using tessel::fixtures::SyntheticCrawl;
using tessel::bench::bestMs;
using tessel::bench::verdict;

namespace {

constexpr int kRuns = 7;
volatile std::uint64_t sink = 0;

void line(const char* what, double ms, double floorMs, double goal) {
    if (goal > 0) {
        std::printf("%-34s %9.2f ms   plain pass %8.2f ms   goal %7.1f ms  %s\n", what, ms, floorMs, goal,
                    verdict(ms, goal));
    } else {
        std::printf("%-34s %9.2f ms   plain pass %8.2f ms   (no goal)\n", what, ms, floorMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const URLStore store =
        SyntheticCrawl::build(SyntheticCrawl::Profile{records, 3, " | Vezurodevura"}, SyntheticCrawl::standardSeed);
    std::printf("records: %lld, rows: %lld (times: best of %d runs, thread CPU ms)\n\n",
                static_cast<long long>(records), static_cast<long long>(store.count()), kRuns);

    const RowIndex allRows = RowIndex::identityUpTo(store.count());
    const RowIndex million = RowIndex::identityUpTo(std::min<std::int64_t>(store.count(), 1'000'000));
    const auto offsets = store.pathOffset();
    const auto lengths = store.pathLength();
    const auto blob = store.blob();

    // ---- Parameter inventory
    const ParameterInventory::Options inventoryOptions(3, 0.5);
    ParameterInventory inventory;
    const double inventoryMs = bestMs([&] { inventory = ParameterInventory::build(store, allRows, inventoryOptions); }, kRuns);
    const auto simhash = store.simhash();
    const double inventoryFloorMs = bestMs([&] {
        std::uint64_t acc = 0;
        for (const std::uint32_t id : allRows) {
            const std::uint8_t* path = blob.data() + offsets[id];
            acc += std::memchr(path, '?', lengths[id]) != nullptr ? simhash[id] : 1;
        }
        sink = sink + acc;
    }, kRuns);
    line("parameterInventory (all rows)", inventoryMs, inventoryFloorMs, 500.0);
    std::printf("  urlsWithQuery %lld;", static_cast<long long>(inventory.urlsWithQuery));
    for (const auto& p : inventory.parameters) {
        std::printf(" %s: %lld occ, %lld values, %lld cmp, %lld diff, %s;", p.name.c_str(),
                    static_cast<long long>(p.occurrences), static_cast<long long>(p.distinctValues),
                    static_cast<long long>(p.comparisons), static_cast<long long>(p.differingContent),
                    p.changesContent ? "changes content" : "neutral");
    }
    std::printf("\n\n");

    // ---- Segmentation: one long prefix, then nine categories; rows of the remaining three
    // categories try all ten rules before they reach the remainder.
    const std::vector<Segmentation::Rule> rules{
        {"Schuhe", "/produkte/schuhe/"}, {"Produkte", "/produkte"}, {"Shop", "/shop"},
        {"Blog", "/blog"},               {"Magazin", "/magazin"},   {"Service", "/service"},
        {"Unternehmen", "/unternehmen"}, {"Karriere", "/karriere"}, {"Presse", "/presse"},
        {"Downloads", "/downloads"},
    };
    std::vector<Segmentation::SegmentMetrics> segments;
    const double segmentationMs = bestMs([&] { segments = Segmentation::metrics(store, million, rules); }, kRuns);
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto responseTime = store.responseTimeMS();
    const auto contentLength = store.contentLength();
    const double segmentationFloorMs = bestMs([&] {
        std::int64_t acc = 0;
        for (const std::uint32_t id : million) {
            std::uint64_t word = 0;
            std::memcpy(&word, blob.data() + offsets[id], std::min<std::size_t>(lengths[id], 8));
            acc += static_cast<std::int64_t>(word & 0xFF) + status[id] + flags[id].rawValue + responseTime[id] +
                   std::max(contentLength[id], 0);
        }
        sink = sink + static_cast<std::uint64_t>(acc);
    }, kRuns);
    line("Segmentation::metrics (1M, 10 rules)", segmentationMs, segmentationFloorMs, 20.0);
    std::printf(" ");
    for (const auto& s : segments) std::printf(" %s %lld", s.name.c_str(), static_cast<long long>(s.urls));
    std::printf("\n\n");

    // ---- Segment statistics
    SegmentStatistics stats;
    const double statsMs = bestMs([&] { stats = SegmentStatistics::build(store, allRows, SegmentStatistics::Options(4, 5)); }, 3);
    const double statsFloorMs = bestMs([&] {
        std::uint64_t acc = 0;
        for (const std::uint32_t id : allRows) {
            const std::uint8_t* path = blob.data() + offsets[id];
            for (std::size_t i = 0; i < lengths[id]; ++i) acc += path[i] == '/';
        }
        sink = sink + acc;
    }, kRuns);
    line("segmentStatistics (all rows, 4)", statsMs, statsFloorMs, 0);
    for (const auto& l : stats.levels) {
        std::printf("  level %lld: %lld rows, %lld segments, top %s (%lld)\n", static_cast<long long>(l.level),
                    static_cast<long long>(l.urlCount), static_cast<long long>(l.distinctSegments),
                    l.top.empty() ? "-" : l.top.front().segment.c_str(),
                    static_cast<long long>(l.top.empty() ? 0 : l.top.front().count));
    }
    return 0;
}
