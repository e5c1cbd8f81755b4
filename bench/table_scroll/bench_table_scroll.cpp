// Table scroll benchmark: a synthetic crawl of 1,000,000 rows (or the count given) in the URL
// grid, a window of 1240 x 760, 600 frames of 60 px. Prints the German report, whose
// "Bewertung" puts the p99 work per frame beside the frame budget (goal: below it, 16.7 ms at
// 60 Hz). Run it offscreen (QT_QPA_PLATFORM=offscreen) or on a display (xvfb-run).
//
// Usage: bench_table_scroll [records]
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <DataGrid/ScrollBenchmark.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>
#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/RowIndex.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long long records = argc > 1 ? std::atoll(argv[1]) : 1000000;

    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto store = std::make_shared<tessel::store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    pelmora::URLTableController controller(store, tessel::store::RowIndex::identityUpTo(store->count()));
    // Layout saved under a throw-away path: the benchmark must not change the user's grid.
    QTemporaryDir layoutDir;
    std::unique_ptr<pelmora::TesselTableView> table(pelmora::URLTableController::makeTableView(
        controller, pelmora::ColumnLayoutStore(layoutDir.filePath(QStringLiteral("grid.ini")))));
    table->resize(1240, 760);
    table->show();

    pelmora::ScrollBenchmark benchmark(controller, *table);
    int exitCode = 1;
    QTimer::singleShot(300, [&] {
        benchmark.run(600, 60, [&](pelmora::ScrollBenchmark::Result result) {
            const std::string report = result.reportText();
            std::fwrite(report.data(), 1, report.size(), stdout);
            std::printf("\ngoal: p99 work per frame %.2f ms below the budget %.1f ms: %s\n",
                        result.frameWork.percentile(0.99), result.frameBudgetMS(),
                        result.frameBudgetMS() > result.frameWork.percentile(0.99) ? "met" : "MISSED");
            exitCode = 0;
            QTimer::singleShot(0, &app, &QApplication::quit);
        });
    });
    app.exec();
    return exitCode;
}
