// Figures of the comparison keys and the structural matching cascade on two synthetic crawls,
// for 200,000 and 1,000,000 rows per side, printed side by side beside what they are held
// against:
// - FacetBuilder::build: ms and ns per row (a linear pass: ns per row should not grow with
//   the row count), for the cascade's request (titles) and for every group;
// - heap allocations during one build, beside the expected O(hosts + result arrays): the
//   count must not grow with the rows;
// - ms per structural stage (exact path, redirect resolution, canonical), with the set-up;
// - bByURLKey probes per pending live row in each stage, beside the expected 1 (canonical may
//   add one per live row that has a canonical of its own).
// Both sides are the same synthetic crawl, so most rows match by address, the staging 301s go
// to the redirect stage and the 404/500 rows reach the canonical stage.
// Timings are the best of three runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_diff_matching

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TesselDiff/MatchingCascade.h"
#include "TesselDiff/RowFacets.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "common/AllocationCounter.h"
#include "common/BenchSupport.h"

using namespace tessel::diff;
using tessel::bench::bestMs;
using tessel::bench::threadCpuMs;
using tessel::fixtures::SyntheticCrawl;
using tessel::store::URLStore;

namespace {

struct StageFigures {
    const char* name = "";
    double ms = 1e300;
    std::int64_t pendingBefore = 0;
    std::int64_t probes = 0;
    std::int64_t matched = 0;
};

struct SizeFigures {
    std::int64_t rows = 0;
    std::int64_t hosts = 0;
    double buildTitlesMs = 0;
    double buildAllMs = 0;
    std::uint64_t allocationsTitles = 0;
    std::uint64_t allocationsAll = 0;
    double setupMs = 1e300;
    std::vector<StageFigures> stages;
};

URLStore crawlOfRows(std::int64_t rows) {
    // About 1.5 rows per record (query variants come on top of the records).
    SyntheticCrawl::Profile profile;
    profile.recordCount = rows * 2 / 3;
    return SyntheticCrawl::build(profile, SyntheticCrawl::standardSeed);
}

std::uint64_t allocationsDuring(const URLStore& store, const FacetBuilder::Request& request) {
    const std::uint64_t before = tessel::bench::allocations.load();
    RowFacets f = FacetBuilder::build(store, HostMapping::identity(), MatchingConfig::structuralOnly().pathNormalization,
                                      request);
    const std::uint64_t count = tessel::bench::allocations.load() - before;
    if (f.urlKey.size() != static_cast<std::size_t>(store.count())) std::abort();
    return count;
}

SizeFigures measure(std::int64_t wantedRows) {
    const URLStore live = crawlOfRows(wantedRows);
    const URLStore staging = crawlOfRows(wantedRows);
    SizeFigures out;
    out.rows = live.count();
    out.hosts = live.hosts().count();
    const PathNormalization normalization = MatchingConfig::structuralOnly().pathNormalization;
    const FacetBuilder::Request titles{true, false, false};
    const FacetBuilder::Request all{true, true, true};
    out.buildTitlesMs =
        bestMs([&] { (void)FacetBuilder::build(staging, HostMapping::identity(), normalization, titles); }, 3);
    out.buildAllMs = bestMs([&] { (void)FacetBuilder::build(staging, HostMapping::identity(), normalization, all); }, 3);
    out.allocationsTitles = allocationsDuring(staging, titles);
    out.allocationsAll = allocationsDuring(staging, all);

    const MatchingConfig& config = MatchingConfig::structuralOnly();
    for (int round = 0; round < 3; ++round) {
        double start = threadCpuMs();
        CascadeRun run(live, staging, HostMapping::identity(), config);
        out.setupMs = std::min(out.setupMs, threadCpuMs() - start);
        struct Stage {
            const char* name;
            void (CascadeRun::*fn)();
        };
        const Stage stages[] = {{"exact path", &CascadeRun::stageExactPath},
                                {"redirect", &CascadeRun::stageRedirect},
                                {"canonical", &CascadeRun::stageCanonical}};
        out.stages.resize(std::size(stages));
        for (std::size_t i = 0; i < std::size(stages); ++i) {
            StageFigures& f = out.stages[i];
            f.name = stages[i].name;
            f.pendingBefore = static_cast<std::int64_t>(run.pending.size());
            const std::int64_t probesBefore = run.urlKeyProbes;
            start = threadCpuMs();
            (run.*stages[i].fn)();
            run.compact();
            f.ms = std::min(f.ms, threadCpuMs() - start);
            f.probes = run.urlKeyProbes - probesBefore;
            f.matched = f.pendingBefore - static_cast<std::int64_t>(run.pending.size());
        }
    }
    return out;
}

}  // namespace

int main() {
    const std::int64_t sizes[] = {200'000, 1'000'000};
    std::vector<SizeFigures> figures;
    for (std::int64_t rows : sizes) figures.push_back(measure(rows));

    std::printf("Comparison keys and structural matching (same synthetic crawl on both sides)\n");
    std::printf("%-46s %16s %16s\n", "", "200k rows", "1M rows");
    std::printf("%-46s %16lld %16lld\n", "rows per side", static_cast<long long>(figures[0].rows),
                static_cast<long long>(figures[1].rows));
    std::printf("%-46s %16lld %16lld\n", "hosts", static_cast<long long>(figures[0].hosts),
                static_cast<long long>(figures[1].hosts));
    auto line = [&](const char* label, double a, double b, const char* goal) {
        std::printf("%-46s %16.2f %16.2f   %s\n", label, a, b, goal);
    };
    auto perRow = [](double ms, std::int64_t rows) { return ms * 1e6 / static_cast<double>(rows); };
    line("build (titles) ms", figures[0].buildTitlesMs, figures[1].buildTitlesMs, "");
    line("build (titles) ns per row", perRow(figures[0].buildTitlesMs, figures[0].rows),
         perRow(figures[1].buildTitlesMs, figures[1].rows), "goal: linear, equal ns/row at both sizes");
    line("build (all groups) ms", figures[0].buildAllMs, figures[1].buildAllMs, "");
    line("build (all groups) ns per row", perRow(figures[0].buildAllMs, figures[0].rows),
         perRow(figures[1].buildAllMs, figures[1].rows), "goal: linear, equal ns/row at both sizes");
    for (int all = 0; all < 2; ++all) {
        char goal[160];
        // Per host: three plan arrays and the mapped host's text; per requested array one, the
        // token list's growth and a few working buffers: independent of the row count.
        const std::int64_t bound = 4 * figures[1].hosts + 2 * 11 + 16;
        std::snprintf(goal, sizeof goal, "expected O(hosts + arrays), <= %lld at any row count",
                      static_cast<long long>(bound));
        const std::uint64_t a = all ? figures[0].allocationsAll : figures[0].allocationsTitles;
        const std::uint64_t b = all ? figures[1].allocationsAll : figures[1].allocationsTitles;
        std::printf("%-46s %16llu %16llu   %s %s\n", all ? "heap allocations in build (all groups)" : "heap allocations in build (titles)",
                    static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), goal,
                    (static_cast<std::int64_t>(b) <= bound && a == b) ? "ok" : "MISSES");
    }
    line("cascade set-up ms (facets of both sides, index)", figures[0].setupMs, figures[1].setupMs, "");
    for (std::size_t i = 0; i < figures[0].stages.size(); ++i) {
        const StageFigures& a = figures[0].stages[i];
        const StageFigures& b = figures[1].stages[i];
        std::string label = std::string("stage ") + a.name + " ms";
        line(label.c_str(), a.ms, b.ms, "");
        label = std::string("stage ") + a.name + " pending / matched";
        std::printf("%-46s %7lld/%-8lld %7lld/%-8lld\n", label.c_str(), static_cast<long long>(a.pendingBefore),
                    static_cast<long long>(a.matched), static_cast<long long>(b.pendingBefore),
                    static_cast<long long>(b.matched));
        label = std::string("stage ") + a.name + " probes per live row";
        auto ratio = [](const StageFigures& f) {
            return f.pendingBefore ? static_cast<double>(f.probes) / static_cast<double>(f.pendingBefore) : 0.0;
        };
        std::printf("%-46s %16.3f %16.3f   expected 1 %s\n", label.c_str(), ratio(a), ratio(b),
                    (ratio(a) <= 1.0 && ratio(b) <= 1.0) || std::string(a.name) == "canonical" ? "ok" : "MISSES");
    }
    std::printf("(allocations count operator new%s)\n", tessel::bench::countsMalloc ? " and malloc" : "");
    return 0;
}
