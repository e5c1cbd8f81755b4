// The reports and sitemap panes over a 1,000,000-row synthetic crawl:
// - every catalogue report through the window's ReportsController: the first run, which builds
//   the shared report context, beside the warm runs that reuse it (the crawl-path report builds
//   a context of its own, with a focus row), and the longest gap between two turns of the GUI
//   thread's event loop over all those runs (a 1 ms timer), beside its goal of 100 ms: the runs
//   compute on a worker;
// - publishing a 2,000 × 10 report into the pane (table model, estimated widths, first paint),
//   beside a 16.7 ms frame;
// - the sitemap reconciliation of 50,000 addresses (the controller's lastBuildMS), beside one
//   pass over the store's hash column;
// - the first paint of the sitemap panel with at least 1,000,000 "Gecrawlt, aber in keiner
//   Sitemap" rows, beside a 16.7 ms frame.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/NormalizedURL.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselExport/ReportCatalog.h>
#include <TesselExport/SiteReports.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

#include <Reports/ReportsController.h>
#include <Reports/ReportsView.h>
#include <Reports/SitemapController.h>
#include <Reports/SitemapView.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

namespace store = tessel::store;
namespace ex = tessel::exporting;
using tessel::fixtures::SyntheticCrawl;

constexpr double frameMs = 16.7;
constexpr double gapGoalMs = 100;
constexpr std::int64_t records = 1'000'000;
constexpr std::int64_t edgesPerRow = 4;
constexpr std::size_t sitemapAddresses = 50'000;
constexpr std::uint32_t missingRows = 1'000'000;

std::shared_ptr<store::LinkGraph> makeGraph(std::int64_t rows) {
    auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
    graph->reserve(rows * edgesPerRow);
    graph->reserveRows(rows);
    static const std::string anchors[] = {"Mehr erfahren", "Zum Produkt", "hier", "Startseite", "Kontakt"};
    SyntheticCrawl::Generator rng(SyntheticCrawl::standardSeed);
    const auto n = static_cast<std::uint64_t>(rows);
    for (std::uint64_t from = 0; from < n; ++from) {
        for (std::int64_t k = 0; k < edgesPerRow; ++k) {
            const std::uint64_t x = rng.next();
            // A third of the links go to the first thousand rows (navigation, hubs).
            const std::uint64_t to = x % 3 == 0 ? (x >> 8) % std::min<std::uint64_t>(n, 1000) : (x >> 8) % n;
            graph->addEdge(store::URLID{static_cast<std::uint32_t>(from)}, store::URLID{static_cast<std::uint32_t>(to)},
                           anchors[(x >> 32) % 5], store::LinkGraph::Kind::anchor, store::LinkGraph::RelFlags());
        }
    }
    graph->finalizeIndex(rows);
    return graph;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchReports(const std::shared_ptr<store::URLStore>& urls, const std::shared_ptr<store::PageFindings>& findings,
                  const std::shared_ptr<store::LinkGraph>& graph) {
    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::ReportsController controller(timer);
    const pelmora::ReportsController::Request request{
        .store = urls,
        .index = store::RowIndex::identityUpTo(urls->count()),
        .pageFindings = findings,
        .linkGraph = graph,
        .focusURL = store::URLID{static_cast<std::uint32_t>(urls->count() / 2)},
        .greenHosts = {},
        .greenHostsRevision = 0,
    };
    // A timer that wants every millisecond: the gaps between its turns are what a user waits.
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    double longestGap = 0;
    double runGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        runGap = std::max(runGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    std::string longestGapID;
    const auto run = [&](const std::string& id) {
        controller.setSelectedReportID(id);
        bool over = false;
        QEventLoop loop;
        runGap = 0;
        ticker.start();
        last = Clock::now();
        controller.run(request, [&] {
            over = true;
            loop.quit();
        });
        timer->advance(pelmora::ReportsController::pause);
        if (!over) loop.exec();
        // The turn that published the result counts too.
        QCoreApplication::processEvents();
        ticker.stop();
        if (runGap > longestGap) {
            longestGap = runGap;
            longestGapID = id;
        }
        return controller.lastBuildMS();
    };

    std::printf("every catalogue report through the controller (%lld rows, %lld edges)\n",
                static_cast<long long>(urls->count()), static_cast<long long>(graph->edgeCount()));
    std::vector<double> warm;
    double first = 0;
    double crawlPathFirst = 0;
    double slowest = 0;
    std::string slowestID;
    for (const ex::AnyNamedReport& report : ex::ReportCatalog::all()) {
        const bool crawlPath = report.id == ex::CrawlPathReport::id;
        const double ms = run(report.id);
        const bool building = crawlPath || &report == &ex::ReportCatalog::all().front();
        std::printf("  %-28s %10.1f ms  %7lld rows%s\n", report.id.c_str(), ms,
                    static_cast<long long>(controller.totalRowCount()), building ? "  (builds its context)" : "");
        if (crawlPath) {
            crawlPathFirst = ms;
        } else if (building) {
            first = ms;
        } else {
            warm.push_back(ms);
            if (ms > slowest) {
                slowest = ms;
                slowestID = report.id;
            }
        }
    }
    const double again = run(ex::ReportCatalog::all().front().id);
    std::printf("  first run, building the shared context:  %10.1f ms\n", first);
    std::printf("  the same report again, context kept:     %10.1f ms\n", again);
    std::printf("  warm runs: median %.1f ms, slowest %.1f ms (%s), over %zu reports\n", median(warm), slowest,
                slowestID.c_str(), warm.size());
    std::printf("  crawl-path, building its focus context:  %10.1f ms\n", crawlPathFirst);
    std::printf("  longest GUI-thread gap over every run:   %10.1f ms (%s)  goal <= %.0f ms: %s\n", longestGap,
                longestGapID.c_str(), gapGoalMs, tessel::bench::verdict(longestGap, gapGoalMs));
}

void benchReportTable() {
    // 2,000 rows of 10 texts of address length: what the pane receives from a cut report.
    std::vector<std::string> columns;
    for (int c = 0; c < 10; ++c) columns.push_back("Spalte " + std::to_string(c));
    ex::ReportTable rows;
    for (int r = 0; r < 2000; ++r) {
        ex::ReportRow row;
        for (int c = 0; c < 10; ++c) row.push_back("https://bench.test/kategorie/" + std::to_string(r * 10 + c));
        rows.push_back(std::move(row));
    }
    double reportMs = 0;  // the report's own share, on the worker: copying its texts
    ex::AnyNamedReport wide{"breit", "Breit", "2.000 × 10", columns, [&rows, &reportMs](const ex::ReportContext&) {
                                const double start = tessel::bench::threadCpuMs();
                                ex::ReportTable copy = rows;
                                reportMs = tessel::bench::threadCpuMs() - start;
                                return copy;
                            }};

    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::ReportsController controller(
        pelmora::ReportsController::Environment{.timer = timer, .buildContext = {}, .catalogue = {wide}});
    auto tiny = std::make_shared<store::URLStore>();
    tiny->append(store::URLStore::Incoming{});
    pelmora::ReportsPaneSource source;
    source.storeRows = [] { return std::int64_t{1}; };
    source.linkEdges = [] { return std::int64_t{0}; };
    pelmora::ReportsView view(controller, source);
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();

    // The GUI thread's CPU time from the run to the painted pane: the report itself runs on the
    // worker, and the wait for it sleeps in the event loop. The best of five runs, each after a
    // reset that empties the table.
    QSize size;
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        controller.reset();
        QCoreApplication::processEvents();
        const double started = tessel::bench::threadCpuMs();
        bool over = false;
        QEventLoop loop;
        controller.run({.store = tiny,
                        .index = store::RowIndex::identityUpTo(1),
                        .pageFindings = nullptr,
                        .linkGraph = nullptr,
                        .focusURL = std::nullopt,
                        .greenHosts = {},
                        .greenHostsRevision = 0},
                       [&] {
                           over = true;
                           loop.quit();
                       });
        timer->advance(pelmora::ReportsController::pause);
        if (!over) loop.exec();
        size = view.grab().size();
        best = std::min(best, tessel::bench::threadCpuMs() - started);
    }
    std::printf("report table, 2,000 × 10: model, widths and first paint %.1f ms  %s against a %.1f ms frame"
                "  (report itself %.1f ms, %dx%d px)\n",
                best, tessel::bench::verdict(best, frameMs), frameMs, reportMs, size.width(), size.height());
}

void benchSitemap(const std::shared_ptr<store::URLStore>& urls) {
    // One pass over the hash column: the floor of any comparison keyed by it.
    std::uint64_t sink = 0;
    const double pass = tessel::bench::bestMs(
        [&] {
            const auto hashes = urls->urlHash();
            for (std::int64_t row = 0; row < urls->count(); ++row) sink += hashes[static_cast<std::size_t>(row)];
        },
        3);

    // Addresses of crawled rows, spread over the store.
    std::vector<tessel::core::NormalizedURL> listed;
    const std::int64_t step = urls->count() / static_cast<std::int64_t>(sitemapAddresses);
    for (std::size_t i = 0; i < sitemapAddresses; ++i) {
        const auto id = store::URLID{static_cast<std::uint32_t>(static_cast<std::int64_t>(i) * step)};
        listed.push_back(tessel::core::URLNormalizer::normalize(urls->absoluteString(id), tessel::core::NormalizationPolicy::crawl()));
    }
    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::SitemapController controller(timer);
    controller.adopt(listed, {});
    controller.evaluateIfNeeded(urls);
    timer->advance(pelmora::SitemapController::pause);
    // The synthetic rows are keyed by their path's hash, not by the address, so no address meets
    // its row: every lookup misses, which costs a probe sequence like a hit.
    std::printf("sitemap reconciliation, %zu addresses over %lld rows: %.1f ms beside one pass over the hash column "
                "%.2f ms (%.0f×)  [%zu unreached, %zu not listed]\n",
                listed.size(), static_cast<long long>(urls->count()), controller.lastBuildMS(), pass,
                pass > 0 ? controller.lastBuildMS() / pass : 0.0, controller.result()->nichtErreicht.size(),
                controller.result()->fehltInSitemap.size());

    // Exactly a million rows in "Gecrawlt, aber in keiner Sitemap": the first million of the
    // store, as a comparison whose sitemap lists none of them would report them.
    pelmora::SitemapController panelData(
        timer, [](const std::vector<tessel::core::NormalizedURL>& addresses, const store::URLStore&) {
            tessel::engine::SitemapReconciliation::Result result;
            result.nichtErreicht = addresses;
            result.fehltInSitemap.reserve(missingRows);
            for (std::uint32_t row = 0; row < missingRows; ++row) result.fehltInSitemap.push_back(store::URLID{row});
            return result;
        });
    panelData.adopt({tessel::core::URLNormalizer::normalize("https://nicht-gecrawlt.test/",
                                                           tessel::core::NormalizationPolicy::crawl())},
                    {});
    panelData.evaluateIfNeeded(urls);
    timer->advance(pelmora::SitemapController::pause);
    pelmora::SitemapPaneSource source;
    source.store = [urls]() -> std::shared_ptr<const store::URLStore> { return urls; };
    source.focus = [](store::URLID) {};
    // The best of five: construction, layout of the first batch and the first paint.
    QSize size;
    const double firstPaint = tessel::bench::bestMs(
        [&] {
            pelmora::SitemapView view(panelData, source);
            view.resize(1000, 800);
            view.show();
            size = view.grab().size();
        },
        5);
    std::printf("sitemap panel, first paint with %zu missing rows: %.1f ms  %s against a %.1f ms frame (%dx%d px)\n",
                panelData.result()->fehltInSitemap.size(), firstPaint, tessel::bench::verdict(firstPaint, frameMs),
                frameMs, size.width(), size.height());

    // The whole synthetic crawl unlisted, as the real comparison reports it.
    controller.adopt({tessel::core::URLNormalizer::normalize("https://nicht-gecrawlt.test/",
                                                            tessel::core::NormalizationPolicy::crawl())},
                     {});
    controller.evaluateIfNeeded(urls);
    timer->advance(pelmora::SitemapController::pause);
    const double wholeCrawl = tessel::bench::bestMs(
        [&] {
            pelmora::SitemapView view(controller, source);
            view.resize(1000, 800);
            view.show();
            size = view.grab().size();
        },
        5);
    std::printf("sitemap panel, first paint with all %zu rows of the crawl missing: %.1f ms  %s against a %.1f ms "
                "frame\n",
                controller.result()->fehltInSitemap.size(), wholeCrawl, tessel::bench::verdict(wholeCrawl, frameMs),
                frameMs);
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink % 1000));
}

}  // namespace

int main(int argc, char** argv) {
    const tessel::bench::OffscreenApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto urls = std::make_shared<store::URLStore>(SyntheticCrawl::build(profile, SyntheticCrawl::standardSeed));
    auto findings = std::make_shared<store::PageFindings>();
    findings->reserveRows(urls->count());
    for (std::int64_t row = 0; row < urls->count(); ++row) findings->appendRow({});
    const auto graph = makeGraph(urls->count());

    benchReports(urls, findings, graph);
    benchReportTable();
    benchSitemap(urls);
    return 0;
}
