// A synthetic crawl of 1,000,000 rows (batches of 20,000) in a window model, once with the
// overview selected (the live index is the identity over the rows) and once with a findings
// rule selected (every report filters all rows again): the GUI thread's time in the live
// refreshes beside the crawl's wall time until the source returned and until the crawl's end
// (evaluation, final rebuild and loads included).
//
// Goal: the live refreshes take at most a tenth of the source's wall time, so the window stays
// responsive while rows arrive.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <memory>

#include <Window/MainWindowModel.h>
#include <Common/Preferences.h>
#include <Sidebar/SidebarItem.h>
#include "common/BenchSupport.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own, and the green-hosting check to a closed loopback port.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    std::setlocale(LC_NUMERIC, "C");
    pelmora::Preferences().setString(pelmora::Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));

    std::printf("window crawl: synthetic, %lld rows in batches of %lld\n", static_cast<long long>(records),
                static_cast<long long>(pelmora::MainWindowModel::syntheticBatchSize));
    measure("overview selected", pelmora::SidebarItem::overview());
    measure("findings rule selected", pelmora::SidebarItem::problem("securityHeaders"));
    return 0;
}
