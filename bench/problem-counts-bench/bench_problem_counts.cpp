// The window's problem counters over a synthetic crawl of 1,000,000 rows, with and without the
// findings rules, beside the 250 ms live-refresh period: without findings the count runs on the
// GUI thread up to four times a second while a crawl runs.
#include <QApplication>

#include <clocale>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/PageFindings.h>

#include <Window/MainWindowModel.h>
#include "common/BenchSupport.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    // QApplication took the locale from the environment; the figures keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");

    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 1'000'000;
    auto store = std::make_shared<tessel::store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    auto findings = std::make_shared<tessel::store::PageFindings>();
    findings->reserveRows(store->count());
    for (std::int64_t row = 0; row < store->count(); ++row) {
        findings->appendRow({.metaKeywordsCount = row % 7 == 0 ? 2 : 1});
    }

    pelmora::MainWindowModel model;
    model.setStore(store);
    model.setPageFindings(findings);
    std::printf("problem counts over a %lld-row synthetic crawl (goal: below the 250 ms live refresh)\n",
                static_cast<long long>(store->count()));

    constexpr double livePeriodMs = 250;
    for (const bool includeFindings : {false, true}) {
        std::int64_t total = 0;
        const double ms = tessel::bench::bestMs([&] { total = model.computeProblemCounts(includeFindings).problemsTotal; }, 3);
        // The synthetic crawl adds query variants on top of its records; the count is linear in
        // the rows, so the figure per 1,000,000 rows is the one compared with the goal.
        const double perMillion = ms * 1e6 / static_cast<double>(store->count());
        std::printf("computeProblemCounts(%-5s) %9.1f ms, %9.1f ms per 1,000,000 rows  %s  (rows with a problem: %lld)\n",
                    includeFindings ? "true" : "false", ms, perMillion,
                    includeFindings ? "(after a data set, not periodic)"
                                    : (perMillion < livePeriodMs ? "ok" : "MISSES"),
                    static_cast<long long>(total));
    }
    return 0;
}
