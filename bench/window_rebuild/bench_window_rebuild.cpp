// The window's synchronous rebuild with a search text and a sort column, over synthetic crawls
// of about 50,000 and 1,000,000 rows, printed beside computeIndex() on the identity path (no
// filter, search or sort) for the same rows. Above 50,000 rows such a rebuild is deferred by
// 50 ms and its sort runs on a worker; this figure is what it would cost the GUI thread at once.
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <memory>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

#include <Window/MainWindowModel.h>
#include "common/BenchSupport.h"

namespace {

void measure(std::int64_t records) {
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto store = std::make_shared<tessel::store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    auto findings = std::make_shared<tessel::store::PageFindings>();
    findings->reserveRows(store->count());
    for (std::int64_t row = 0; row < store->count(); ++row) {
        findings->appendRow({.metaKeywordsCount = 1});
    }
    const std::int64_t rows = store->count();

    pelmora::MainWindowModel model;
    model.adoptCrawl(store, findings, std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full),
                     {}, {}, QStringLiteral("Bestand"));

    const double identityMs = tessel::bench::bestMs([&] { (void)model.computeIndex(); }, 5);

    model.setSearchText(QStringLiteral("1"));
    model.setSortColumn(tessel::store::URLStore::SortColumn::title);
    std::int64_t shown = 0;
    const double performMs = tessel::bench::bestMs(
        [&] {
            model.perform(QStringLiteral("Messung"));
            shown = model.index().count();
        },
        5);

    std::printf("%9lld rows: perform(search \"1\" + sort by title) %8.1f ms (%lld rows shown)   "
                "computeIndex() identity %7.2f ms   ratio %6.1fx\n",
                static_cast<long long>(rows), performMs, static_cast<long long>(shown), identityMs,
                identityMs > 0 ? performMs / identityMs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    std::setlocale(LC_NUMERIC, "C");

    std::printf("window rebuild (no fixed goal: the deferred path keeps large costly rebuilds off the GUI "
                "thread's typing path)\n");
    measure(50'000);
    measure(1'000'000);
    return 0;
}
