// A synthetic crawl of 1,000,000 rows (batches of 20,000) in a window model, once with the
// overview selected (the live index is the identity over the rows) and once with a findings
// rule selected (every report filters all rows again): the GUI thread's time in the live
// refreshes beside the crawl's wall time until the source returned and until the crawl's end
// (evaluation, final rebuild and loads included).
//
// Goal: the live refreshes take at most a tenth of the source's wall time, so the window stays
// responsive while rows arrive.
//
// With --rendered [pages] (default 2,000): the assembled window (shown offscreen) crawls the
// realistic generated site on 127.0.0.1 with rendering "Immer" through the real rendering
// service and headless Chromium, and a 1 ms timer measures the gaps between two turns of the
// GUI thread's event loop from the start to the crawl's end: the longest beside its goal of
// 100 ms, how many passed 100 ms and 1 s, and the five longest with when they happened; and,
// beside the same goal, the longest gap less the time the thread stood ready for a CPU that
// other programs held (a loaded machine's share, not the window's).
//
//   bench_window_crawl                    the synthetic crawls
//   bench_window_crawl --rendered [pages] the rendered crawl of the generated site
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>
#include <Common/Preferences.h>
#include <Sidebar/SidebarItem.h>
#include "GeneratedSite.h"
#include "common/BenchSupport.h"
#include "common/GUIGapProbe.h"

namespace {

constexpr double gapGoalMs = 100;

constexpr std::int64_t records = 1'000'000;
constexpr double goalShare = 0.10;

void measure(const char* label, const pelmora::SidebarItem& selection) {
    pelmora::MainWindowModel model;
    model.setMode(pelmora::MainWindowModel::Mode::synthetic);
    model.setPlannedRecords(records);
    model.setSelection(selection);

    QElapsedTimer wall;
    wall.start();
    model.startCrawl(false);
    double sourceMs = -1;
    pelmora::MainWindowModel::LiveRefreshCost live;
    while (model.crawlProgress()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (sourceMs < 0 && model.crawlProgress() && model.crawlProgress()->phase == "Werte aus") {
            sourceMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            live = model.liveRefreshCost();
        }
    }
    const double totalMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    const double liveMs = std::chrono::duration<double, std::milli>(live.spent).count();
    const double share = sourceMs > 0 ? liveMs / sourceMs : 0;
    std::printf("%-22s %lld rows: live refreshes %7.1f ms in %lld calls (%.2f ms each) | source %8.1f ms | "
                "crawl to the end %8.1f ms | share %5.1f %% (goal <= %.0f %%: %s)\n",
                label, static_cast<long long>(model.store()->count()), liveMs, static_cast<long long>(live.refreshes),
                live.refreshes > 0 ? liveMs / static_cast<double>(live.refreshes) : 0.0, sourceMs, totalMs,
                share * 100, goalShare * 100, tessel::bench::verdict(share, goalShare));
}

// The rendered crawl of the generated site in the assembled window; the figures of its GUI thread.
int measureRendered(int pages) {
    tessel::engine::test::SiteOptions siteOptions;
    siteOptions.pages = pages;
    siteOptions.profile = tessel::engine::test::SiteProfile::realistic;
    siteOptions.keepsRequestLog = false;
    tessel::engine::test::GeneratedSiteServer site(siteOptions);
    pelmora::MainWindowView::Options options;
    options.runSchedule = false;
    QSettings settings;
    pelmora::MainWindowView window(pelmora::MainWindowView::ViewSettings::load(settings), std::move(options));
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();
    pelmora::MainWindowModel& model = window.model();
    pelmora::CrawlSettings crawlSettings = model.crawlSettingsStore().settings();
    crawlSettings.renderingMode = pelmora::CrawlSettings::RenderingModeSetting::always;
    model.crawlSettingsStore().setSettings(crawlSettings);
    model.setStartURL(QString::fromStdString(site.address("/")));

    // A timer that wants every millisecond: the gaps between its turns are what a user waits.
    using Clock = std::chrono::steady_clock;
    struct Gap {
        double ms;
        double atSeconds;
    };
    std::vector<Gap> gaps;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last).count();
        if (ms > 20) gaps.push_back({ms, std::chrono::duration<double>(last - start).count()});
        last = now;
    });
    ticker.start();
    tessel::bench::GUIGapProbe probe;
    probe.start();
    model.startCrawl(false);
    // Bounded: a crawl that has not ended after 20 minutes is reported as such.
    QElapsedTimer wall;
    wall.start();
    bool ended = false;
    while (wall.elapsed() < 20 * 60 * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (!model.crawlProgress() && model.store()->count() > 0) {
            ended = true;
            break;
        }
    }
    // The turns that publish the crawl's end count too.
    const auto settle = Clock::now();
    while (Clock::now() - settle < std::chrono::milliseconds(500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    ticker.stop();
    const tessel::bench::GUIGapProbe::Gaps split = probe.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::int64_t rendered = 0;
    const tessel::store::URLStore& store = *model.store();
    for (std::int64_t row = 0; row < store.count(); ++row) {
        if (store.flags()[static_cast<std::size_t>(row)].contains(tessel::store::URLFlags::rendered)) ++rendered;
    }
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    const double longest = gaps.empty() ? 0 : gaps.front().ms;
    const auto over = [&](double ms) {
        return std::count_if(gaps.begin(), gaps.end(), [ms](const Gap& gap) { return gap.ms > ms; });
    };
    std::printf("rendered window crawl (rendering \"Immer\"), generated site of %d pages: %lld rows, %lld rendered, "
                "%s after %.1f s\n",
                pages, static_cast<long long>(store.count()), static_cast<long long>(rendered),
                ended ? "ended" : "NOT ENDED", seconds);
    std::printf("  longest GUI-thread gap %8.1f ms  goal <= %.0f ms: %s   (gaps over 100 ms: %ld, over 1 s: %ld)\n",
                longest, gapGoalMs, tessel::bench::verdict(longest, gapGoalMs), static_cast<long>(over(100)),
                static_cast<long>(over(1000)));
    std::printf("  split by the thread's schedstat: longest gap %.1f ms, %.1f ms of it waiting for a CPU; longest gap "
                "less its CPU wait %8.1f ms  goal <= %.0f ms: %s\n",
                split.longestMs, split.cpuWaitOfLongestMs, split.longestOwnMs, gapGoalMs,
                tessel::bench::verdict(split.longestOwnMs, gapGoalMs));
    std::printf("  longest gaps:");
    for (std::size_t i = 0; i < gaps.size() && i < 5; ++i) {
        std::printf("%s %.0f ms at %.1f s", i ? "," : "", gaps[i].ms, gaps[i].atSeconds);
    }
    std::printf("\n");
    return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own, and the green-hosting check to a closed loopback port.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Journals and caches of their own too: removed with the folder.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CACHE_HOME", data.filePath(QStringLiteral("cache")).toUtf8());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    std::setlocale(LC_NUMERIC, "C");
    pelmora::Preferences().setString(pelmora::Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));

    if (argc > 1 && std::strcmp(argv[1], "--rendered") == 0) {
        const int pages = argc > 2 ? std::atoi(argv[2]) : 2000;
        if (pages < 8) {
            std::fprintf(stderr, "usage: bench_window_crawl [--rendered [pages, at least 8]]\n");
            return 2;
        }
        return measureRendered(pages);
    }

    std::printf("window crawl: synthetic, %lld rows in batches of %lld\n", static_cast<long long>(records),
                static_cast<long long>(pelmora::MainWindowModel::syntheticBatchSize));
    measure("overview selected", pelmora::SidebarItem::overview());
    measure("findings rule selected", pelmora::SidebarItem::problem("securityHeaders"));
    return 0;
}
