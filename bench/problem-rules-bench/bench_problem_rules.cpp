// The 22 problem rules over a synthetic crawl of 1,000,000 rows: milliseconds per rule beside
// one plain pass that reads a 16-bit column for every row, and the heap allocations of the
// column rules at 100,000 and at 1,000,000 base rows (they must not grow with the row count).
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>

#include <ProblemRules/ProblemRule.h>
#include "common/AllocationCounter.h"
#include "common/BenchSupport.h"

namespace {

using tessel::store::RowIndex;

// Rules that test columns row by row, without per-row objects.
const std::set<std::string> columnRules = {"titleTooLong",   "securityHeaders",      "invalidHead",
                                           "uncrawlableLinks", "insecureForms",       "metaKeywordsMultiple",
                                           "readabilityVeryDifficult", "readabilityDifficult", "lowTextRatio",
                                           "highCarbon"};

}  // namespace

int main() {
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 1'000'000;
    const auto store = tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed);
    tessel::store::PageFindings findings;
    findings.reserveRows(store.count());
    for (std::int64_t row = 0; row < store.count(); ++row) {
        findings.appendRow({.metaKeywordsCount = row % 7 == 0 ? 2 : 1});
    }
    // The synthetic crawl adds query variants on top of its records: the base is its first
    // million rows.
    const RowIndex all = RowIndex::identityUpTo(std::min<std::int64_t>(store.count(), 1'000'000));
    const RowIndex tenth = RowIndex::identityUpTo(100'000);
    std::printf("problem rules over %lld base rows of a %lld-row synthetic crawl\n", static_cast<long long>(all.count()),
                static_cast<long long>(store.count()));

    std::uint64_t sink = 0;
    const double plainMs = tessel::bench::bestMs(
        [&] {
            const auto widths = store.titlePixelWidth();
            std::uint64_t sum = 0;
            for (const std::uint32_t row : all) {
                sum += widths[row];
            }
            sink += sum;
        },
        5);
    std::printf("%-26s %9.2f ms (the reference: one 16-bit column read per row)\n", "plain pass", plainMs);

    std::printf("%-26s %9s %8s %14s %14s\n", "rule", "ms", "rows", "allocs 100k", "allocs 1M");
    for (const pelmora::ProblemRule& rule : pelmora::ProblemRule::all()) {
        const std::int64_t threshold = rule.defaultThreshold.value_or(0);
        std::int64_t matched = 0;
        const double ms = tessel::bench::bestMs(
            [&] { matched = rule.apply(all, store, findings, threshold).count(); }, 3);
        if (columnRules.contains(rule.id)) {
            const auto before = tessel::bench::allocations.load();
            sink += static_cast<std::uint64_t>(rule.apply(tenth, store, findings, threshold).count());
            const auto atTenth = tessel::bench::allocations.load() - before;
            const auto beforeAll = tessel::bench::allocations.load();
            sink += static_cast<std::uint64_t>(rule.apply(all, store, findings, threshold).count());
            const auto atAll = tessel::bench::allocations.load() - beforeAll;
            std::printf("%-26s %9.2f %8lld %14llu %14llu %s\n", rule.id.c_str(), ms, static_cast<long long>(matched),
                        static_cast<unsigned long long>(atTenth), static_cast<unsigned long long>(atAll),
                        atAll <= atTenth ? "ok" : "GROWS");
        } else {
            std::printf("%-26s %9.2f %8lld\n", rule.id.c_str(), ms, static_cast<long long>(matched));
        }
    }
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
