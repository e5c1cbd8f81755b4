// Worst cases of the fuzzy matching stages and the cost of the relaunch diff's categorisation,
// each printed beside the bound it is held against:
// - 1,000,000 staging rows with one equal fingerprint (1,000 live rows sharing it): the
//   largest bucket (<= simhashBucketLimit 64), the saturated buckets (= the 4 bands), stage ms;
// - 100,000 staging slugs sharing one token, each longer than the compare limit (1,000 live
//   rows): postings length (<= 500), edit-distance calls per live row (<= 200), bytes per call
//   (<= 96), stage ms;
// - heap allocations per live row in both stages, beside ~0 (working sets reused);
// - categorisation of 1,000,000 matched pairs: ms.
// Timings in thread CPU time. Run by hand from a release build: build/app/bin/bench_diff_fuzzy

#include <cstdint>
#include <cstdio>
#include <string>

#include "TesselDiff/MatchingCascade.h"
#include "TesselDiff/RelaunchDiff.h"
#include "common/AllocationCounter.h"
#include "common/BenchSupport.h"

using namespace tessel::diff;
using tessel::bench::threadCpuMs;
using tessel::store::URLFlags;
using tessel::store::URLStore;

namespace {

// Replaces the whole set of stages, so the structural ones are off unless the caller names them.
// The other settings stay those of structuralOnly().
MatchingConfig withStages(std::set<MatchStage> stages) {
    MatchingConfig config = MatchingConfig::structuralOnly();
    config.enabledStages = std::move(stages);
    return config;
}

// The title doubles as the h1, so a changed title changes both. A simhash of 0 stands for a row
// without a fingerprint, and `html` = false leaves all flags unset.
void addRow(URLStore& store, const std::string& path, std::uint64_t simhash, const std::string& title = {},
            bool html = true) {
    URLStore::Incoming in;
    in.host = "example.test";
    in.path = path;
    in.title = title;
    in.h1 = title;
    in.statusCode = 200;
    in.flags = html ? URLFlags::isHTML : URLFlags();
    in.simhash = simhash;
    store.append(in);
}

struct StageRun {
    double ms = 0;
    std::uint64_t allocations = 0;
};

// Runs one stage through its member pointer. The braces evaluate from left to right, so the clock
// is read before the counter. compact() follows outside both figures, but callers depend on it:
// only then does pending.size() tell how many rows are still unmatched.
template <class Stage>
StageRun timeStage(CascadeRun& run, Stage stage) {
    const std::uint64_t before = tessel::bench::allocations.load();
    const double start = threadCpuMs();
    (run.*stage)();
    StageRun out{threadCpuMs() - start, tessel::bench::allocations.load() - before};
    run.compact();
    return out;
}

// Rows with the same fingerprint agree in every band, so all of them crowd into one bucket per
// band and those four should fill up.
void fingerprintWorstCase() {
    constexpr std::uint64_t print = 0x5A5A'1234'ABCD'0F0FULL;
    URLStore live, staging;
    for (int i = 0; i < 1'000'000; ++i) addRow(staging, "/s" + std::to_string(i), print);
    for (int i = 0; i < 1'000; ++i) addRow(live, "/l" + std::to_string(i), print);
    URLStore idle;  // live rows without a fingerprint: the stage builds its index and visits nobody
    for (int i = 0; i < 1'000; ++i) addRow(idle, "/l" + std::to_string(i), 0);
    CascadeRun indexOnly(idle, staging, HostMapping::identity(), withStages({MatchStage::contentFingerprint}));
    const std::uint64_t indexAllocations = timeStage(indexOnly, &CascadeRun::stageFingerprint).allocations;
    CascadeRun run(live, staging, HostMapping::identity(), withStages({MatchStage::contentFingerprint}));
    // Has to be read before the stage runs, because matched rows leave `pending`; the difference
    // later gives the matched count.
    const std::size_t liveRows = run.pending.size();
    StageRun stage = timeStage(run, &CascadeRun::stageFingerprint);
    // Both runs index the same staging rows, so what remains is the cost of visiting the live
    // rows. The counts are unsigned: the full run must not allocate less than the index-only run,
    // or the difference wraps round.
    stage.allocations -= indexAllocations;
    std::printf("fingerprint: 1,000,000 staging rows with one fingerprint, %zu live rows\n", liveRows);
    // The bound 64 is written out here and does not follow the configured bucket limit; a change
    // there needs one here too.
    std::printf("  largest bucket            %10lld   bound <= 64 %s\n",
                static_cast<long long>(run.fuzzy.largestFingerprintBucket),
                run.fuzzy.largestFingerprintBucket <= 64 ? "ok" : "MISSES");
    std::printf("  saturated buckets         %10lld   expected = bands (4) %s\n",
                static_cast<long long>(run.saturatedBuckets), run.saturatedBuckets == 4 ? "ok" : "MISSES");
    std::printf("  matched                   %10zu\n", liveRows - run.pending.size());
    std::printf("  stage ms                  %10.2f\n", stage.ms);
    std::printf("  allocations per live row  %10.3f   expected ~0 (index alone: %llu)\n",
                static_cast<double>(stage.allocations) / static_cast<double>(liveRows),
                static_cast<unsigned long long>(indexAllocations));
}

// The tail makes the slugs long: "common-0-" plus 120 letters is 129 characters. The folders /n/
// and /o/ and the x before the live number keep any live path from equalling a staging path, so
// pairs can only be found by similarity.
void slugWorstCase() {
    const std::string tail(120, 'q');
    URLStore live, staging;
    for (int i = 0; i < 100'000; ++i) addRow(staging, "/n/common-" + std::to_string(i) + "-" + tail, 0);
    for (int i = 0; i < 1'000; ++i) addRow(live, "/o/common-x" + std::to_string(i) + "-" + tail, 0);
    URLStore idle;  // live rows that are not HTML: the stage builds its postings and visits nobody
    for (int i = 0; i < 1'000; ++i) addRow(idle, "/o/common-x" + std::to_string(i) + "-" + tail, 0, {}, false);
    CascadeRun indexOnly(idle, staging, HostMapping::identity(), withStages({MatchStage::slugSimilarity}));
    const std::uint64_t indexAllocations = timeStage(indexOnly, &CascadeRun::stageSlug).allocations;
    CascadeRun run(live, staging, HostMapping::identity(), withStages({MatchStage::slugSimilarity}));
    const std::size_t liveRows = run.pending.size();
    StageRun stage = timeStage(run, &CascadeRun::stageSlug);
    stage.allocations -= indexAllocations;
    // An average over the live rows, so a single row above 200 calls can go unnoticed in it.
    const double callsPerRow = static_cast<double>(run.fuzzy.editDistanceCalls) / static_cast<double>(liveRows);
    std::printf("slug: 100,000 staging slugs sharing one token, %zu live rows\n", liveRows);
    std::printf("  longest postings          %10lld   bound <= 500 %s\n", static_cast<long long>(run.fuzzy.largestPostings),
                run.fuzzy.largestPostings <= 500 ? "ok" : "MISSES");
    std::printf("  edit distances per row    %10.1f   bound <= 200 %s\n", callsPerRow,
                callsPerRow <= 200 ? "ok" : "MISSES");
    std::printf("  bytes per edit distance   %10lld   bound <= 96 %s\n",
                static_cast<long long>(run.fuzzy.largestEditDistanceBytes),
                run.fuzzy.largestEditDistanceBytes <= 96 ? "ok" : "MISSES");
    std::printf("  matched                   %10zu\n", liveRows - run.pending.size());
    std::printf("  stage ms                  %10.2f\n", stage.ms);
    std::printf("  allocations per live row  %10.3f   expected ~0 (index alone: %llu)\n",
                static_cast<double>(stage.allocations) / static_cast<double>(liveRows),
                static_cast<unsigned long long>(indexAllocations));
}

// Both sides hold the same paths, so the rows pair by address and the cost measured is that of
// sorting the pairs into categories.
void categorisation() {
    URLStore live, staging;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::string path = "/p" + std::to_string(i);
        addRow(live, path, 0, "Seite " + std::to_string(i));
        // Every seventh row gets the title of its successor: row 7 is "Seite 7" live and "Seite 8"
        // in staging, while row 8 is "Seite 8" on both sides. That makes 142,858 changed titles in
        // a million.
        addRow(staging, path, 0, "Seite " + std::to_string(i % 7 == 0 ? i + 1 : i));
    }
    const RelaunchDiff diff(HostMapping::identity(), MatchingConfig::structuralOnly());
    CascadeRun run(live, staging, HostMapping::identity(), MatchingConfig::structuralOnly());
    run.execute();
    const MatchingResult result = run.result();
    double best = 1e300;
    std::size_t regressions = 0;
    for (int round = 0; round < 3; ++round) {
        // categorize() takes its input by move, so each round needs a fresh copy. It is made
        // before the clock starts, and `result` stays whole for the match count printed at the
        // end.
        MatchingResult copy = result;
        const double start = threadCpuMs();
        const DiffResult r = diff.categorize(std::move(copy), live, staging);
        best = std::min(best, threadCpuMs() - start);
        regressions = r.retained.size();
    }
    std::printf("categorisation of %zu matched pairs (%zu retained): %.1f ms\n", result.matches.size(), regressions, best);
}

}  // namespace

// Each case builds its own stores and frees them on return, so the million-row sets of different
// cases are not in memory together.
int main() {
    fingerprintWorstCase();
    slugWorstCase();
    categorisation();
    std::printf("(allocations count operator new%s)\n", tessel::bench::countsMalloc ? " and malloc" : "");
    return 0;
}
