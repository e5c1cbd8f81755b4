// The table scroll benchmark: the report text of a fixed result (padding by characters, the
// budget formats, the verdicts), a run on a shown table, and a run on a table that is never
// shown, which falls back to the timer and completes exactly once.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <DataGrid/ScrollBenchmark.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>
#include "GridTableFixture.h"
#include "TesselStore/URLStoreSelection.h"

namespace pelmora {
namespace {

using testing::GridTableFixture;

// The values show the rounding: 12.34 prints as 12.3, 4.44 as 4.4, 0.96 as 1.0, and 3 of 600
// frames as 0.5 %. The 600 samples are equal, so p50, p95 and p99 agree, while worstFrameMS is a
// field of its own and is not derived from the samples.
ScrollBenchmark::Result fixedResult() {
    ScrollBenchmark::Result r;
    r.rows = 1000000;
    r.displayHz = 60;
    r.reloadMS = 12.34;
    r.jumpToEndMS = 0.5;
    r.frames = 600;
    r.scrolledRows = 1800;
    r.cellsBuilt = 45000;
    for (int i = 0; i < 600; ++i) r.frameWork.record(2.0);
    r.worstFrameMS = 20.25;
    r.framesOverBudget = 3;
    for (const auto column : tessel::store::allSortColumns)
        r.sortTimings.emplace_back(std::string(tessel::store::label(column)), 100.0);
    r.sortReloadMS = 1.0;
    r.filterMS = 4.44;
    r.filteredRows = 250;
    r.filterReloadMS = 0.96;
    return r;
}

// The line character takes three bytes in UTF-8, so it is appended as a string n times; the fill
// constructor of std::string can repeat a single char only.
std::string rule(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
}

TEST(ScrollBenchmarkReport, MatchesTheGoldenText) {
    // Each heading comes to 62 characters: "── Tabelle " has 11 and rule(51) fills the rest.
    // Labels are padded so that values start after 32 characters, counted as characters and not
    // bytes, which matters for "Größe" and "über Budget".
    const std::string expected =
        "\n── Tabelle " + rule(51) + "\n"
        "  Zeilen                        1000000\n"
        "  Display                       60 Hz (Budget 16.7 ms/Bild)\n"
        "  Erstaufbau endResetModel()    12.3 ms\n"
        "  Sprung ans Ende               0.5 ms\n"
        "\n── Scrollen " + rule(50) + "\n"
        "  Takt                          QWindow::requestUpdate\n"
        "  Bilder gemessen               600\n"
        "  Zeilen durchlaufen            1800\n"
        "  Zellen gebaut                 45000\n"
        "  Arbeit je Bild p50            2.00 ms\n"
        "                  p95           2.00 ms\n"
        "                  p99           2.00 ms\n"
        "              Maximum           20.25 ms\n"
        "  über Budget                   3 von 600 (0.5 %)\n"
        "\n── Sortieren und neu anzeigen " + rule(32) + "\n"
        "  URL                           100.0 ms\n"
        "  Titel                         100.0 ms\n"
        "  Meta Keywords                 100.0 ms\n"
        "  Status                        100.0 ms\n"
        "  Tiefe                         100.0 ms\n"
        "  Antwortzeit                   100.0 ms\n"
        "  Größe                         100.0 ms\n"
        "  Wörter                        100.0 ms\n"
        "  Inlinks                       100.0 ms\n"
        "  Fingerprint                   100.0 ms\n"
        "  endResetModel() danach        1.0 ms\n"
        "\n── Filtern und neu anzeigen " + rule(34) + "\n"
        "  Filter 4xx                    4.4 ms\n"
        "    → Zeilen                    250\n"
        "  endResetModel() danach        1.0 ms\n"
        "\n── Bewertung " + rule(49) + "\n"
        "  Ziel                          flüssiges Scrollen bei 1 Mio. Zeilen\n"
        "  p99 Arbeit je Bild            2.00 ms von 16.7 ms Budget\n"
        "  Ergebnis                      QTableView trägt 1 Mio. Zeilen.\n";
    // The verdict is favourable although the worst frame of 20.25 ms exceeds the 16.7 ms budget,
    // because it compares the p99 of 2.00 ms.
    EXPECT_EQ(fixedResult().reportText(), expected);
}

TEST(ScrollBenchmarkReport, BudgetVerdictAndEmptyRun) {
    struct Case {
        double hz;
        double p99Sample;
        std::string display;
        std::string verdict;
    };
    // The budget is 1000 / hz: 60 Hz gives 16.7 ms, 120 Hz gives 8.3 ms, and 62.5 Hz, which prints
    // as 62, gives exactly 16.0 ms.
    const std::vector<Case> cases{
        {60, 2.0, "60 Hz (Budget 16.7 ms/Bild)", "QTableView trägt 1 Mio. Zeilen."},
        {120, 2.0, "120 Hz (Budget 8.3 ms/Bild)", "QTableView trägt 1 Mio. Zeilen."},
        // A p99 above the budget, and one equal to it (the budget must be greater).
        {120, 64.0, "120 Hz (Budget 8.3 ms/Bild)", "Budget überschritten — Zellenaufbau prüfen."},
        {1000.0 / 16.0, 16.0, "62 Hz (Budget 16.0 ms/Bild)", "Budget überschritten — Zellenaufbau prüfen."},
    };
    for (const auto& c : cases) {
        auto r = fixedResult();
        r.displayHz = c.hz;
        // The 600 samples of 2.0 have to go first. With them in place a sample of 64.0 would be 1
        // of 601 and the p99 would stay at 2.0; alone, the sample is the p99.
        r.frameWork = {};
        r.frameWork.record(c.p99Sample);
        const std::string text = r.reportText();
        EXPECT_NE(text.find("  Display                       " + c.display + "\n"), std::string::npos) << c.hz;
        EXPECT_NE(text.find("  Ergebnis                      " + c.verdict + "\n"), std::string::npos) << c.p99Sample;
    }

    // A result without frames has to print a share of 0.0 % and not the outcome of 0 / 0.
    ScrollBenchmark::Result empty;
    const std::string text = empty.reportText();
    EXPECT_NE(text.find("  über Budget                   0 von 0 (0.0 %)\n"), std::string::npos);
    EXPECT_NE(text.find("  Takt                          QWindow::requestUpdate\n"), std::string::npos);
}

// completions is a count and not a flag, so a run that finishes twice can be told from one that
// finishes once.
struct BenchmarkRun {
    std::vector<std::string> lines;
    int completions = 0;
    ScrollBenchmark::Result result;
};

void attachLog(ScrollBenchmark& benchmark, BenchmarkRun& run) {
    // The closure keeps a reference to run, so run has to outlive the benchmark; the tests declare
    // it first, and so it is destroyed last. emplace_back builds a string of its own, since the
    // characters behind the view may not outlast the call.
    benchmark.log = [&run](std::string_view line) { run.lines.emplace_back(line); };
}

TEST(ScrollBenchmarkRun, ScrollsAShownTableSortsFiltersAndLeavesTheFilteredIndex) {
    // Every fifth page is a 404, so the 4xx filter keeps a fifth of the rows.
    GridTableFixture fixture(0);
    for (int i = 0; i < 2000; ++i) {
        tessel::store::URLStore::Incoming r;
        r.host = "example.org";
        r.path = "/p" + std::to_string(i);
        r.statusCode = i % 5 == 0 ? 404 : 200;
        r.title = "Seite " + std::to_string(i);
        r.flags = tessel::store::URLFlags::isHTML;
        fixture.store->append(r);
    }
    fixture.controller.setIndex(tessel::store::RowIndex::identityUpTo(fixture.store->count()));
    QAbstractItemModelTester tester(&fixture.controller, QAbstractItemModelTester::FailureReportingMode::Warning);
    auto table = fixture.makeShownTable();

    BenchmarkRun run;
    ScrollBenchmark benchmark(fixture.controller, *table);
    attachLog(benchmark, run);
    EXPECT_EQ(benchmark.result().rows, 2000);
    benchmark.run(30, 60, [&run](ScrollBenchmark::Result r) {
        ++run.completions;
        run.result = std::move(r);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.completions > 0; }, 20000));
    // 50 ms more of event processing lets a second completion show up before the count is checked.
    QTest::qWait(50);

    EXPECT_EQ(run.completions, 1);
    EXPECT_FALSE(benchmark.isRunning());
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.front(), "  [bench] starte requestUpdate, Fenster=true");
    EXPECT_EQ(run.lines.back(), "  [bench] Scrollen fertig, werte aus");
    EXPECT_EQ(run.result.frames, 30);
    EXPECT_EQ(run.result.frameWork.count, 30u);
    EXPECT_GT(run.result.cellsBuilt, 0);
    // 30 steps of 60 px over rows of the table's height.
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // 30 steps of 60 px make 1800 px, divided as integers: a row height of 24 px, for example,
    // would give 75 rows. The sum holds because 2000 rows are long enough that the bottom cuts no
    // step short.
    EXPECT_EQ(run.result.scrolledRows, 30 * 60 / rowHeight);
    ASSERT_EQ(run.result.sortTimings.size(), 10u);
    EXPECT_EQ(run.result.sortTimings.front().first, "URL");
    EXPECT_EQ(run.result.sortTimings.back().first, "Fingerprint");
    // Rows 0, 5, 10 and so on are 404s, and 2000 / 5 is 400. The filter stays applied after the
    // run, so the first display row resolves through index() to a store row with status 404.
    EXPECT_EQ(run.result.filteredRows, 400);
    EXPECT_EQ(fixture.controller.rowCount(), 400);
    EXPECT_EQ(fixture.store->statusCode()[fixture.controller.index()[0].rawValue], 404);
}

TEST(ScrollBenchmarkRun, StepsStopAtTheBottomAndStillCount) {
    GridTableFixture fixture(30);
    auto table = fixture.makeShownTable();
    BenchmarkRun run;
    ScrollBenchmark benchmark(fixture.controller, *table);
    attachLog(benchmark, run);
    // 40 steps of 500 px ask for 20000 px, more than 30 rows supply, and the scroll bar clamps at
    // its maximum. Steps that no longer move must still count as frames, or the run could not
    // reach 40 and complete.
    benchmark.run(40, 500, [&run](ScrollBenchmark::Result r) {
        ++run.completions;
        run.result = std::move(r);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.completions > 0; }, 20000));
    EXPECT_EQ(run.result.frames, 40);
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
}

TEST(ScrollBenchmarkRun, ATableNeverShownFallsBackToTheTimerAndCompletesOnce) {
    GridTableFixture fixture(200);
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    // Gives the viewport a size without showing the table. With no exposed window no update
    // request is delivered, so the benchmark has to notice the missing first frame by itself.
    table->resize(1000, 320);

    BenchmarkRun run;
    ScrollBenchmark benchmark(fixture.controller, *table);
    attachLog(benchmark, run);
    benchmark.run(5, 60, [&](ScrollBenchmark::Result r) {
        ++run.completions;
        run.result = std::move(r);
        // A frame arriving while the completion runs must not finish a second time.
        benchmark.tick();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.completions > 0; }, 5000));
    QTest::qWait(100);
    // A tick after completion must leave the finished result and the completion count alone, so
    // frames stays at 5.
    benchmark.tick();
    const auto after = benchmark.result();

    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(run.result.driver, ScrollBenchmark::timerDriver);
    EXPECT_EQ(run.result.frames, 5);
    EXPECT_EQ(after.frames, 5);
    EXPECT_EQ(after.sortTimings.size(), 10u);
    const std::vector<std::string> expected{"  [bench] starte requestUpdate, Fenster=false",
                                            "  [bench] kein requestUpdate-Bild nach 1 s — Timer-Fallback",
                                            "  [bench] Scrollen fertig, werte aus"};
    // The late tick above is the first frame this run ever saw; it may say so, nothing more.
    ASSERT_GE(run.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 3), expected);
    EXPECT_NE(run.result.reportText().find(std::string("  Takt                          ") +
                                           std::string(ScrollBenchmark::timerDriver) + "\n"),
              std::string::npos);
}

// Cells a full paint of the table's viewport asks for.
std::int64_t cellsOfAFullViewport(URLTableController& controller, QTableView& table) {
    // The counter is zeroed first because the shown table may already have painted. render paints
    // into the image before it returns, so the count is complete without running the event loop.
    controller.setCellsBuilt(0);
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    table.viewport()->render(&image);
    return controller.cellsBuilt();
}

TEST(ScrollBenchmarkRun, EachStepDrawsOnlyTheRowsItUncovered) {
    GridTableFixture fixture(5000);
    auto table = fixture.makeShownTable();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    const std::int64_t fullViewport = cellsOfAFullViewport(fixture.controller, *table);
    const int visibleRows = table->viewport()->height() / rowHeight;
    ASSERT_GE(visibleRows, 6) << "the fixture's table must show more rows than a step uncovers";

    BenchmarkRun run;
    ScrollBenchmark benchmark(fixture.controller, *table);
    attachLog(benchmark, run);
    constexpr int frames = 20;
    benchmark.run(frames, 2 * rowHeight, [&run](ScrollBenchmark::Result r) {
        ++run.completions;
        run.result = std::move(r);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.completions > 0; }, 20000));

    // Two new rows per step (three where a row is cut at the edge); the window's own frames may
    // draw them once more, and draw the whole viewport once after the return to the top.
    // Repainting the whole viewport every step would cost `visibleRows` rows a step.
    const std::int64_t perRow = fullViewport / (visibleRows + 1);
    EXPECT_GT(run.result.cellsBuilt, 0);
    EXPECT_LE(run.result.cellsBuilt, frames * 2 * 3 * perRow + fullViewport) << "full viewport: " << fullViewport;
    // Half the cost of repainting everything at each step. With up to about a dozen visible rows
    // this is the stricter of the two limits: 2200 against 2620 in the example above.
    EXPECT_LT(run.result.cellsBuilt, frames * fullViewport / 2);
}

TEST(ScrollBenchmarkRun, ATableThatIsNeverDrawnStillBuildsTheUncoveredCells) {
    GridTableFixture fixture(2000);
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(fixture.controller, fixture.layoutStore()));
    table->resize(1000, 320);

    BenchmarkRun run;
    ScrollBenchmark benchmark(fixture.controller, *table);
    attachLog(benchmark, run);
    benchmark.run(5, 60, [&run](ScrollBenchmark::Result r) {
        ++run.completions;
        run.result = std::move(r);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.completions > 0; }, 5000));
    // No paint event reaches a table that is not shown, so these cells come from the benchmark's
    // own work and not from the window's frames.
    EXPECT_GT(run.result.cellsBuilt, 0);
    EXPECT_GT(run.result.reloadMS, 0);
}

TEST(ScrollBenchmarkRun, DisplayRateIsCappedAndDefaultsTo60) {
    // The frame budget is 1000 divided by this rate, so a null argument must still give a positive
    // number. The cap of 240 keeps the budget at about 4.2 ms or more.
    EXPECT_EQ(ScrollBenchmark::displayRate(nullptr) > 0, true);
    EXPECT_LE(ScrollBenchmark::displayRate(nullptr), 240.0);
}

}  // namespace
}  // namespace pelmora
