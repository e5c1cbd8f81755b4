// The window's comparison, three figures:
// - loading the comparison state from a 1,000,000-row project document (findings included):
//   wall ms, bytes read through read(), bytes of the store part mapped, beside the document's
//   size: only the store part may be touched;
// - DiffCoordinator::run for 200,000 x 200,000 rows on the GUI thread (as while a crawl still
//   appends to the store): wall ms of the block;
// - DiffCoordinator::run for 1,000,000 x 1,000,000 rows on the worker, as the window compares:
//   the longest gap between two turns of the GUI thread's event loop meanwhile and, beside its
//   goal of 100 ms, that gap less the time the thread waited for a CPU (other programs' load);
//   the wall ms until the result is published;
// - the comparison pane's list over 1,000,000 missing rows: data() calls per scroll step, beside
//   the rows visible and the roles one row reads.
// Run by hand from a release build: build/app/bin/bench_diff_window
#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QIdentityProxyModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselNet/Clock.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

#include <Common/FileDialogs.h>
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffListModel.h>
#include <Comparison/DiffView.h>
#include "common/BenchSupport.h"
#include "common/GUIGapProbe.h"

namespace {

using tessel::fixtures::SyntheticCrawl;
using tessel::store::URLStore;

// Bytes this process has read through read()/pread() so far (/proc/self/io rchar).
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

double wallMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::shared_ptr<URLStore> crawlOfRows(std::int64_t rows, std::uint64_t seed) {
    SyntheticCrawl::Profile profile;
    profile.recordCount = rows * 2 / 3;  // query variants come on top of the records
    return std::make_shared<URLStore>(SyntheticCrawl::build(profile, seed));
}

// No panel is ever shown here.
class NoDialogs final : public pelmora::FileDialogs {
public:
    std::optional<QString> saveFile(const QString&, const QString&, const QStringList&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QStringList&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
};

// Counts data() calls on their way to the list model.
class CountingProxy final : public QIdentityProxyModel {
public:
    mutable long long calls = 0;
    QVariant data(const QModelIndex& index, int role) const override {
        ++calls;
        return QIdentityProxyModel::data(index, role);
    }
};

void loadFigures(const QTemporaryDir& folder, pelmora::DiffCoordinator& coordinator) {
    const auto store = crawlOfRows(1'000'000, SyntheticCrawl::standardSeed);
    tessel::store::PageFindings findings;
    findings.reserveRows(store->count());
    for (std::int64_t row = 0; row < store->count(); ++row) findings.appendRow({.metaKeywordsCount = 1});
    const std::string path = folder.filePath(QStringLiteral("gross.tessel")).toStdString();
    tessel::store::CrawlSnapshot::write(*store, findings, tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full),
                                        std::nullopt, path);
    const auto directory = tessel::store::CrawlSnapshot::directory(path);
    const long long before = bytesRead();
    const double ms = wallMs([&] { coordinator.load(QString::fromStdString(path), QStringLiteral("gross.tessel")); });
    const long long read = bytesRead() - before;
    std::printf("load 1,000,000-row document (%lld rows): %8.1f ms   read() %lld bytes   store part mapped %llu bytes   "
                "document %llu bytes (goal: store part only, findings %llu bytes untouched)\n",
                static_cast<long long>(coordinator.previousRowCount()), ms, read,
                static_cast<unsigned long long>(directory.parts[0].length),
                static_cast<unsigned long long>(std::filesystem::file_size(path)),
                static_cast<unsigned long long>(directory.parts[1].length));
}

void runFigures(const QTemporaryDir& folder, pelmora::DiffCoordinator& coordinator) {
    const auto live = crawlOfRows(200'000, SyntheticCrawl::standardSeed);
    const auto staging = crawlOfRows(200'000, SyntheticCrawl::nextBatchSeed(SyntheticCrawl::standardSeed));
    const std::string path = folder.filePath(QStringLiteral("live.tessel")).toStdString();
    tessel::store::CrawlSnapshot::write(*live, tessel::store::PageFindings{},
                                        tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full), std::nullopt, path);
    coordinator.load(QString::fromStdString(path), QStringLiteral("live.tessel"));
    const auto here = pelmora::DiffCoordinator::RunOn::here;
    const double same = wallMs([&] { coordinator.run(live, here); });
    const double other = wallMs([&] { coordinator.run(staging, here); });
    std::printf("run(against) on the GUI thread (a crawl still running) %lld x %lld rows: same crawl %8.1f ms, "
                "another crawl %8.1f ms of block (no fixed goal; the busy text shows meanwhile)\n  status: %s\n",
                static_cast<long long>(live->count()), static_cast<long long>(staging->count()), same, other,
                coordinator.status().value_or(QString()).toStdString().c_str());
}

void workerFigures(const QTemporaryDir& folder, pelmora::DiffCoordinator& coordinator) {
    const auto live = crawlOfRows(1'000'000, SyntheticCrawl::standardSeed);
    const auto staging = crawlOfRows(1'000'000, SyntheticCrawl::nextBatchSeed(SyntheticCrawl::standardSeed));
    const std::string path = folder.filePath(QStringLiteral("million-live.tessel")).toStdString();
    tessel::store::CrawlSnapshot::write(*live, tessel::store::PageFindings{},
                                        tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full), std::nullopt, path);
    coordinator.load(QString::fromStdString(path), QStringLiteral("million-live.tessel"));

    tessel::bench::GUIGapProbe probe;
    bool over = false;
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    probe.start();
    coordinator.run(staging, pelmora::DiffCoordinator::RunOn::worker, [&] {
        over = true;
        loop.quit();
    });
    if (!over) loop.exec();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The turn that published the result counts too.
    QApplication::processEvents();
    const tessel::bench::GUIGapProbe::Gaps gaps = probe.stop();
    std::printf("run(against) on the worker %lld x %lld rows: longest GUI-thread gap %8.1f ms (%.1f ms of it waiting "
                "for a CPU), longest gap less its CPU wait %8.1f ms (goal: <= 100 ms), result after %8.1f ms\n"
                "  status: %s\n",
                static_cast<long long>(live->count()), static_cast<long long>(staging->count()), gaps.longestMs,
                gaps.cpuWaitOfLongestMs, gaps.longestOwnMs, wall,
                coordinator.status().value_or(QString()).toStdString().c_str());
}

void scrollFigures(const QTemporaryDir& folder, pelmora::DiffCoordinator& coordinator) {
    // 1,000,000 rows before, one after: every earlier row is missing.
    auto previous = std::make_shared<URLStore>();
    for (int i = 0; i < 1'000'000; ++i) {
        URLStore::Incoming row;
        row.host = "shop.test";
        row.path = "/seite/" + std::to_string(i);
        row.statusCode = 200;
        previous->append(row);
    }
    const std::string path = folder.filePath(QStringLiteral("million.tessel")).toStdString();
    tessel::store::CrawlSnapshot::write(*previous, tessel::store::PageFindings{},
                                        tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full), std::nullopt, path);
    coordinator.load(QString::fromStdString(path), QStringLiteral("million.tessel"));
    auto current = std::make_shared<URLStore>();
    URLStore::Incoming only;
    only.host = "shop.test";
    only.path = "/anders";
    only.statusCode = 200;
    current->append(only);
    coordinator.run(current, pelmora::DiffCoordinator::RunOn::here);

    pelmora::DiffPaneWindow window;
    window.store = [current] { return std::shared_ptr<const URLStore>(current); };
    window.total = [] { return std::int64_t{1}; };
    pelmora::DiffView view(coordinator, pelmora::DiffCategory::missing, window);
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    auto* tree = qobject_cast<QTreeView*>(view.list());
    CountingProxy proxy;
    proxy.setSourceModel(view.listModel());
    const double setModelMs = wallMs([&] {
        tree->setModel(&proxy);
        QApplication::processEvents();
    });
    (void)view.grab();
    const int rowHeight = tree->sizeHintForRow(0) > 0 ? tree->sizeHintForRow(0) : tree->visualRect(proxy.index(0, 0)).height();
    const int visible = rowHeight > 0 ? tree->viewport()->height() / rowHeight + 1 : 0;
    constexpr int steps = 50;
    proxy.calls = 0;
    for (int step = 0; step < steps; ++step) {
        tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        (void)view.grab();
    }
    const double perStep = static_cast<double>(proxy.calls) / steps;
    std::printf("list of %d missing rows: %6.1f data() calls per page scroll, %d rows visible, %.1f calls per visible "
                "row (goal: proportional to the visible rows, not to the list; a row reads 7 roles, the style its own "
                "7)   model set in %.1f ms\n",
                proxy.rowCount(), perStep, visible, visible > 0 ? perStep / visible : 0.0, setModelMs);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir folder;
    NoDialogs dialogs;
    pelmora::DiffCoordinator coordinator(dialogs, tessel::net::SteadyClock::shared());
    loadFigures(folder, coordinator);
    runFigures(folder, coordinator);
    workerFigures(folder, coordinator);
    scrollFigures(folder, coordinator);
    return 0;
}
