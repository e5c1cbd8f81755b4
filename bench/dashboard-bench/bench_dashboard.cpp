// The overview dashboard over a 1,000,000-row synthetic crawl, offscreen:
// - Segmentation::metrics with 10 path-prefix rules over every row of the grid's index;
// - one full refresh of a shown dashboard (tile and card texts, bars, chart series, segments),
//   as the window runs it up to four times a second during a crawl;
// both beside the 250 ms publish period. The statistics themselves (OverviewStats::compute,
// the model's part of each tick) are printed for reference.
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/Segmentation.h>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <Overview/CrawlAnalysis.h>
#include <Overview/OverviewView.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

namespace store = tessel::store;
using tessel::fixtures::SyntheticCrawl;

constexpr double publishMs = 250;
constexpr std::int64_t records = 1'000'000;
constexpr int runs = 5;

// Pairs a category name with the prefix "/" + name, without a closing slash. It reads categories 0
// to 9, so the fixture must offer at least ten.
std::vector<store::Segmentation::Rule> tenRules() {
    std::vector<store::Segmentation::Rule> rules;
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string category(SyntheticCrawl::categories[i]);
        rules.push_back({category, "/" + category});
    }
    return rules;
}

}  // namespace

int main(int argc, char** argv) {
    const tessel::bench::OffscreenApplication application(argc, argv);
    // Comes after the application object because Qt takes up the environment's locale on Unix when
    // that object is built; a German one, for example, would make printf write 3,5 instead of 3.5.
    std::setlocale(LC_NUMERIC, "C");

    SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto urls = std::make_shared<store::URLStore>(SyntheticCrawl::build(profile, SyntheticCrawl::standardSeed));
    // The store's own count, which need not equal the number of records asked for. The index, the
    // findings and the graph below are sized by it.
    const std::int64_t rows = urls->count();
    const std::vector<store::Segmentation::Rule> rules = tenRules();

    const store::RowIndex all = store::RowIndex::identityUpTo(rows);
    // Collects a value from the measured calls and is printed at the end, so their results are
    // used and the work cannot be dropped as dead code.
    std::int64_t sink = 0;
    const double segments = tessel::bench::bestMs(
        [&] {
            for (const auto& entry : store::Segmentation::metrics(*urls, all, rules)) sink += entry.urls;
        },
        runs);
    std::printf("Segmentation::metrics, 10 rules over %lld rows: %.1f ms  %s beside the %.0f ms publish period\n",
                static_cast<long long>(rows), segments, tessel::bench::verdict(segments, publishMs), publishMs);

    const double stats = tessel::bench::bestMs([&] { sink += pelmora::OverviewStats::compute(*urls).total; }, runs);
    std::printf("(for reference: OverviewStats::compute over %lld rows: %.1f ms)\n", static_cast<long long>(rows),
                stats);

    pelmora::MainWindowModel::Environment environment;
    environment.timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::MainWindowModel model(environment);
    auto findings = std::make_shared<store::PageFindings>();
    findings->reserveRows(rows);
    // One empty entry per store row keeps the findings as long as the store, so a row number is
    // valid in both.
    for (std::int64_t row = 0; row < rows; ++row) findings->appendRow({});
    auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
    graph->finalizeIndex(rows);
    model.adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
    // Handles what adopting the crawl has queued now, so that it does not run inside a timed
    // round.
    QCoreApplication::processEvents();
    pelmora::CrawlSettings settings = model.crawlSettingsStore().settings();
    settings.segments.clear();
    // The same ten rules as in the first measurement, so the refresh covers the same segments.
    for (const auto& rule : rules) settings.segments.push_back({.name = rule.name, .pathPrefix = rule.pathPrefix});
    model.crawlSettingsStore().setSettings(settings);
    // The statistics are computed before the timing starts; the refresh figure therefore leaves
    // their cost out.
    model.setOverview(pelmora::OverviewStats::compute(*urls));

    pelmora::OverviewView view(model);
    view.resize(1100, 2400);
    view.show();
    // The first showing brings its own layout and painting, which are finished here, ahead of the
    // timed rounds.
    QCoreApplication::processEvents();
    const double refresh = tessel::bench::bestMs(
        [&] {
            view.refresh();
            // Belongs inside the timed part: widget updates only queue a paint event, and the
            // painting happens when events are processed.
            QCoreApplication::processEvents();
        },
        runs);
    std::printf("one full dashboard refresh at %lld rows (texts, bars, chart data, segments): %.1f ms  %s beside the "
                "%.0f ms publish period\n",
                static_cast<long long>(rows), refresh, tessel::bench::verdict(refresh, publishMs), publishMs);
    std::printf("(checksum %lld)\n", static_cast<long long>(sink % 1000));
    return 0;
}
