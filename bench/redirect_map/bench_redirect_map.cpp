// Figures of redirect-map generation and rendering, printed beside what they are held against:
// - generating a map from 100,000 entries in 1,000 candidate groups (plus 10,000 unmapped
//   sources): ms, and the folding comparisons beside candidates x (entries + unmapped), the
//   bound the folding must not exceed (each candidate scans both lists once);
// - rendering a map of 100,000 rules in each of the five formats: ms and MB per format, side
//   by side (no goal of their own: the five are compared with each other).
// Timings are the best of three runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_redirect_map

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TesselDiff/RedirectFormat.h"
#include "TesselDiff/RedirectMapGenerator.h"
#include "common/BenchSupport.h"

using namespace tessel::diff;
using tessel::bench::bestMs;

namespace {

constexpr int kGroups = 1000;
constexpr int kPerGroup = 100;
constexpr int kUnmapped = 10000;

RedirectMapGenerator generatorWith(bool folds) {
    RedirectMapGenerator::Options options;
    options.foldsPatterns = folds;
    return RedirectMapGenerator(HostMapping::identity(), PathNormalization{true, false, false}, options);
}

// Group g rewrites /bereich-g/... to /neu/bereich-g/...; every 10th group has one entry that
// points elsewhere, so its candidate is dropped; unmapped sources lie below some prefixes.
std::vector<RedirectEntry> foldableEntries() {
    std::vector<RedirectEntry> entries;
    entries.reserve(static_cast<std::size_t>(kGroups) * kPerGroup);
    for (int g = 0; g < kGroups; ++g) {
        const std::string from = "/bereich-" + std::to_string(g);
        const std::string to = "/neu/thema-" + std::to_string(g);
        for (int i = 0; i < kPerGroup; ++i) {
            const std::string tail = "/seite-" + std::to_string(i) + (i % 3 == 0 ? "/detail" : "");
            const bool elsewhere = g % 10 == 0 && i == kPerGroup - 1;
            entries.push_back({"example.test", from + tail, "example.test", (elsewhere ? "/anders" : to) + tail, 0.95,
                               MatchStage::redirectResolution});
        }
    }
    return entries;
}

std::vector<std::string> unmappedSources() {
    std::vector<std::string> out;
    out.reserve(kUnmapped);
    for (int i = 0; i < kUnmapped; ++i) {
        out.push_back(i % 100 == 0 ? "/bereich-" + std::to_string(i / 100) + "/verloren" : "/weg/" + std::to_string(i));
    }
    return out;
}

// 100,000 literal rules, a few case variants among them, plus query strings and escapes.
RedirectMap renderMap() {
    std::vector<RedirectEntry> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        std::string from = "/katalog/artikel-" + std::to_string(i) + (i % 7 == 0 ? ".html?farbe=rot" : "");
        if (i % 50 == 1) from = "/Katalog/artikel-" + std::to_string(i - 1);
        entries.push_back({"example.test", from, "example.test", "/shop/p/" + std::to_string(i), 0.97,
                           MatchStage::canonical});
    }
    return generatorWith(false).generate(std::move(entries), {});
}

}  // namespace

int main() {
    std::printf("Redirect-map generation: %d entries in %d candidate groups, %d unmapped sources\n",
                kGroups * kPerGroup, kGroups, kUnmapped);
    const std::vector<RedirectEntry> entries = foldableEntries();
    const std::vector<std::string> unmapped = unmappedSources();
    const RedirectMapGenerator generator = generatorWith(true);
    RedirectMapGenerator::FoldingStatistics statistics;
    RedirectMap folded;
    // The caller hands its entries over (moved): copies made beforehand stay out of the timing.
    std::vector<std::vector<RedirectEntry>> inputs(3, entries);
    const double generateMs = bestMs(
        [&] {
            folded = generator.generate(std::move(inputs.back()), unmapped, &statistics);
            inputs.pop_back();
        },
        3);
    const std::int64_t bound =
        statistics.candidates * static_cast<std::int64_t>(folded.entries.size() + unmapped.size());
    std::size_t patterns = 0;
    for (const RedirectRule& r : folded.rules) patterns += r.kind == RedirectRule::Kind::prefixPattern;
    std::printf("  generate: %.1f ms  (%zu rules, %zu patterns, %zu collisions)\n", generateMs, folded.rules.size(),
                patterns, folded.collisions.size());
    std::printf("  folding comparisons: %lld   goal: <= candidates x (entries + unmapped) = %lld x %zu = %lld   %s\n",
                static_cast<long long>(statistics.comparisons), static_cast<long long>(statistics.candidates),
                folded.entries.size() + unmapped.size(), static_cast<long long>(bound),
                statistics.comparisons <= bound ? "ok" : "MISSES");

    const RedirectMap map = renderMap();
    std::printf("\nRendering %zu rules (best of 3, thread CPU)\n", map.rules.size());
    std::printf("  %-28s %10s %10s\n", "format", "ms", "MB");
    const ExportOptions options;
    for (const RedirectFormat format : allRedirectFormats) {
        std::string text;
        const double ms = bestMs([&] { text = map.exportAs(format, options); }, 3);
        std::printf("  %-28s %10.1f %10.2f\n", std::string(label(format)).c_str(), ms,
                    static_cast<double>(text.size()) / 1e6);
    }
    return 0;
}
