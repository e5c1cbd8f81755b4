// Figures of the structure analyses over a synthetic crawl, each printed beside its goal and
// beside one plain pass over the same columns (the floor any analysis of them pays):
// - the path tree over every row (maxDepth 64, minURLCount 1) beside 300 ms;
// - the structure report with duplicate clusters (maxHops 20, minChainHops 2,
//   hammingThreshold 3, maxBucketSize 512) beside 1 s, with its truncated buckets.
// Every timing is the best of a few runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_structure_analyses [records] [tree|report]
// (the second argument runs one of the two alone, for profiling).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/PathTree.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/StructureReport.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

using namespace tessel::store;
using tessel::fixtures::SyntheticCrawl;
using tessel::bench::bestMs;
using tessel::bench::verdict;
using tessel::bench::peakRSSMiB;

namespace {

constexpr int kRuns = 5;
volatile std::uint64_t sink = 0;

// The path tree's columns read once: each path's bytes up to "?" scanned for "/", and the six
// numeric columns summed, row by row through the index.
std::uint64_t plainPathPass(const URLStore& store, const RowIndex& rows) {
    const auto offset = store.pathOffset();
    const auto length = store.pathLength();
    const auto blob = store.blob();
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto depth = store.depth();
    const auto inlinks = store.inlinks();
    const auto response = store.responseTimeMS();
    const auto words = store.wordCount();
    std::uint64_t total = 0;
    for (const std::uint32_t id : rows) {
        const std::uint8_t* bytes = blob.data() + offset[id];
        const std::size_t n = length[id];
        for (std::size_t i = 0; i < n && bytes[i] != '?'; ++i) total += bytes[i] == '/';
        total += static_cast<std::uint16_t>(status[id]) + flags[id].rawValue + depth[id] + inlinks[id] +
                 response[id] + words[id];
    }
    return total;
}

// The structure report's columns read once through the index.
std::uint64_t plainStructurePass(const URLStore& store, const RowIndex& rows) {
    const auto depth = store.depth();
    const auto inlinks = store.inlinks();
    const auto outlinks = store.outlinks();
    const auto redirects = store.redirectsTo();
    const auto simhash = store.simhash();
    const auto flags = store.flags();
    std::uint64_t total = 0;
    for (const std::uint32_t id : rows) {
        total += depth[id] + (inlinks[id] == 0) + (outlinks[id] == 0) + redirects[id].rawValue + simhash[id] +
                 flags[id].rawValue;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const char* only = argc > 2 ? argv[2] : "";
    const bool runTree = std::strcmp(only, "report") != 0;
    const bool runReport = std::strcmp(only, "tree") != 0;
    std::printf("records: %lld (times: best of %d runs, thread CPU ms)\n", static_cast<long long>(records), kRuns);
    const URLStore store = SyntheticCrawl::build({records, 3, " | Vezurodevura"}, SyntheticCrawl::standardSeed);
    const RowIndex rows = RowIndex::identityUpTo(store.count());
    std::printf("rows: %lld\n\n", static_cast<long long>(store.count()));

    if (runTree) {
    const PathTree::Options treeOptions(64, 1, PathTree::ChildOrder::urlCountDescending);
    std::int64_t nodes = 0;
    const double treeMs = bestMs([&] {
        const PathTree tree = PathTree::build(store, rows, treeOptions);
        nodes = tree.nodeCount();
    }, kRuns);
    const double pathFloorMs = bestMs([&] { sink = sink + plainPathPass(store, rows); }, kRuns);
    std::printf("path tree            %8.1f ms   goal  300.0 ms  %-6s  plain pass %6.1f ms  (%lld nodes)\n", treeMs,
                verdict(treeMs, 300.0), pathFloorMs, static_cast<long long>(nodes));

    }

    if (runReport) {
    const StructureReport::Options reportOptions(20, 2, 3, 512);
    StructureReport report;
    const double reportMs = bestMs([&] { report = StructureReport::build(store, rows, reportOptions); }, kRuns);
    const double structureFloorMs = bestMs([&] { sink = sink + plainStructurePass(store, rows); }, kRuns);
    std::int64_t clustered = 0;
    for (const auto& cluster : report.duplicateClusters) clustered += cluster.count();
    std::printf("structure report     %8.1f ms   goal 1000.0 ms  %-6s  plain pass %6.1f ms\n", reportMs,
                verdict(reportMs, 1000.0), structureFloorMs);
    std::printf("  truncatedBuckets %lld, clusters %zu (%lld rows, largest %lld), chains %zu, cycles %lld, "
                "longest %lld, redirects %lld, orphans %lld, dead ends %lld\n",
                static_cast<long long>(report.truncatedBuckets), report.duplicateClusters.size(),
                static_cast<long long>(clustered),
                static_cast<long long>(report.duplicateClusters.empty() ? 0 : report.duplicateClusters[0].count()),
                report.chains.size(), static_cast<long long>(report.cycleCount),
                static_cast<long long>(report.longestChain), static_cast<long long>(report.redirectCount),
                static_cast<long long>(report.orphans.count()), static_cast<long long>(report.deadEnds.count()));

    const double clustersMs = bestMs([&] { sink = sink + DuplicateClusterReport::build(store, rows, reportOptions).clusters.size(); }, kRuns);
    std::printf("  of which duplicateClusters %.1f ms\n", clustersMs);
    }

    std::printf("\npeak resident memory: %.0f MiB\n", peakRSSMiB());
    return static_cast<int>(sink & 0);
}
