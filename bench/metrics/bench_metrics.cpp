// Histogram recording, nearest search and threshold clustering.
// Run: build/app/bin/bench_metrics  (figures are printed beside their goals)
#include <benchmark/benchmark.h>

#include <random>

#include "TesselCore/LatencyHistogram.h"
#include "TesselCore/Semantic.h"

using namespace tessel::core;

namespace {

// The seed fixes the sequence, so repeated runs of one build work on the same vectors.
std::vector<SemanticItem> randomItems(size_t count, size_t dimensions, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<SemanticItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        items[i].id = "https://shop.test/p/" + std::to_string(i);
        items[i].vector.resize(dimensions);
        for (auto& x : items[i].vector) x = normal(rng);
    }
    return items;
}

void BM_HistogramRecord(benchmark::State& state) {
    LatencyHistogram histogram;
    // Each value is 1.37 times the last plus 0.11: 0.7, 1.069, 1.57 and so on, 39 values up to the
    // limit, then again from 0.7. The recordings thus spread over several orders of magnitude, and
    // none is above 200000.
    double value = 0.7;
    for (auto _ : state) {
        histogram.record(value);
        value = value * 1.37 + 0.11;
        if (value > 200000) value = 0.7;
    }
    benchmark::DoNotOptimize(histogram);
    state.counters["goal_ns_per_call"] = 50;
}
BENCHMARK(BM_HistogramRecord);

void BM_Nearest50k(benchmark::State& state) {
    auto items = randomItems(50'000, 1'536, 7);
    // Another seed than the items': with 7 the query would equal the first item. Both are built
    // before the loop, outside the measured time.
    auto query = randomItems(1, 1'536, 8)[0].vector;
    for (auto _ : state) {
        auto hits = SemanticSearch::nearest(query, items, 10);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_Nearest50k)->Unit(benchmark::kMillisecond);

void BM_Cluster2000x1536(benchmark::State& state) {
    auto items = randomItems(2'000, 1'536, 9);
    for (auto _ : state) {
        auto clusters = SemanticClustering::clusters(items, 0.2);
        benchmark::DoNotOptimize(clusters);
    }
    state.counters["goal_s"] = 10;
}
// One pass is fixed here, as the library would otherwise choose the number of repetitions itself.
BENCHMARK(BM_Cluster2000x1536)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
