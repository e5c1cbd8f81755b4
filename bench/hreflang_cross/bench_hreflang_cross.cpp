// The hreflang cross analysis over synthetic crawls of 10,000 and 100,000 pages with 5
// alternates each (and 1,000,000 with --large): the times and their ratios, beside the goal of
// at most 12 for ten times the rows (one pass with hash-map lookups gives about 10 plus what the
// larger working set costs in cache misses; a ratio near 100 would mean a quadratic step).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TesselExport/HreflangReports.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

using namespace tessel;

namespace {

struct Crawl {
    store::URLStore store;
    store::PageFindings findings;
};

// Pages in groups of five language versions that name each other (one with another code's
// case, one group in ten with a target outside the crawl).
void build(Crawl& crawl, std::int64_t pages) {
    static const char* const codes[] = {"de", "en", "fr", "it", "es"};
    bench::Random random{0xBEEF};
    for (std::int64_t i = 0; i < pages; ++i) {
        store::URLStore::Incoming row;
        row.host = "example.test";
        row.path = "/" + std::string(codes[i % 5]) + "/seite-" + std::to_string(i / 5);
        row.statusCode = random.chance(3) ? 404 : 200;
        row.flags = store::URLFlags::isHTML;
        const store::URLID id = crawl.store.append(row);
        crawl.store.setLinkCounts(id, random.chance(5) ? 0 : 3, 3);
    }
    for (std::int64_t i = 0; i < pages; ++i) {
        const std::int64_t group = i / 5;
        std::vector<store::HreflangInput> alternates;
        for (int k = 0; k < 5; ++k) {
            std::string target = "https://example.test/" + std::string(codes[k]) + "/seite-" +
                                 std::to_string(group % 10 == 9 && k == 4 ? group + pages : group);
            alternates.push_back({k == 1 && i % 7 == 0 ? "EN-gb" : codes[k], std::move(target)});
        }
        crawl.findings.appendRow({.hreflang = {alternates}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const std::int64_t sizes[3] = {10'000, 100'000, 1'000'000};
    const int steps = large ? 3 : 2;
    double ms[3] = {0, 0, 0};
    for (int s = 0; s < steps; ++s) {
        std::size_t count = 0;
        Crawl crawl;
        build(crawl, sizes[s]);
        const store::RowIndex index = store::RowIndex::identityUpTo(crawl.store.count());
        ms[s] = bench::bestMs(
            [&] { count = exporting::HreflangCrossAnalysis::findings(crawl.store, crawl.findings, index).size(); },
            s == 2 ? 2 : 5);
        std::printf("%lld pages x 5 alternates: %.1f ms (%zu findings)\n", static_cast<long long>(sizes[s]), ms[s],
                    count);
    }
    for (int s = 1; s < steps; ++s) {
        const double ratio = ms[s] / ms[s - 1];
        std::printf("ratio %lld/%lld rows %.1f   goal <= 12 (%s)\n", static_cast<long long>(sizes[s]),
                    static_cast<long long>(sizes[s - 1]), ratio, bench::verdict(ratio, 12));
    }
    return 0;
}
