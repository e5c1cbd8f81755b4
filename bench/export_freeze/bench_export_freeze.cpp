// The folder export's pauses of the GUI thread: after its 50 ms pause the export writes on a
// worker over the rows of the moment it started. Measured for the full table of a
// 1,000,000-row synthetic crawl as XLSX (the costliest format): the longest gap between two
// ticks of a 5 ms GUI timer from the confirmation until the outcome shows, beside the 100 ms
// goal, and the writer's own time for the same table into a file, whose bytes the export's
// file must equal. Run with an optional row count.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <TesselExport/ExportSink.h>
#include <TesselExport/TableExporter.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

#include <Export/ExportCoordinator.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

// Answers every folder dialog with one folder.
class FixedFolder final : public pelmora::FileDialogs {
public:
    explicit FixedFolder(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> saveFile(const QString&, const QString&, const QStringList&, const QString&) override {
        return {};
    }
    std::optional<QString> openFile(const QString&, const QStringList&, const QString&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&) override { return folder_; }

private:
    QString folder_;
};

double wallMs(const std::function<void()>& work) {
    const auto start = tessel::bench::Clock::now();
    work();
    return tessel::bench::seconds(start) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;

    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto store = std::make_shared<tessel::store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    const auto rows = tessel::store::RowIndex::identityUpTo(store->count());

    QTemporaryDir scratch;
    FixedFolder dialogs(scratch.filePath(QStringLiteral("Export")));
    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::ExportCoordinator coordinator(dialogs, timer);
    coordinator.setFormat(tessel::exporting::TableFormat::xlsx);
    coordinator.setIncludeFullTable(true);

    pelmora::ExportCoordinator::FolderExportInput input;
    input.store = store;
    input.index = rows;
    input.pageFindings = std::make_shared<tessel::store::PageFindings>();
    input.linkGraph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);
    input.crawlSource = "Testbestand";
    const auto started = tessel::bench::Clock::now();
    // The confirmation (which takes the rows' frozen copy) and the pause's end (which starts the
    // worker) run inside the measurement, as the window's event loop would run them.
    QTimer::singleShot(0, &coordinator, [&] {
        coordinator.exportSelection(std::move(input));
        timer->advance(pelmora::ExportCoordinator::exportPause);
    });
    bool begun = false;
    const double freezeMs = tessel::bench::longestGUIGapMs([&] {
        begun = begun || coordinator.isExporting();
        return begun && !coordinator.isExporting();
    });
    const double totalMs = tessel::bench::seconds(started) * 1e3;
    const QString outcome = coordinator.lastMessage().value_or(QStringLiteral("(keine Meldung)"));

    const auto columns = coordinator.fullTableColumns();
    const std::string direct = scratch.filePath(QStringLiteral("direkt.xlsx")).toStdString();
    const double writerMs = wallMs([&] {
        tessel::exporting::FileExportSink sink(direct);
        tessel::exporting::TableExporter::writeStoreTable(tessel::exporting::TableFormat::xlsx, columns, *store, rows,
                                                          sink);
    });

    std::printf("folder export, full table as XLSX, %lld rows, %zu columns: %s\n",
                static_cast<long long>(store->count()), columns.size(), outcome.toUtf8().constData());
    QFile exported(scratch.filePath(QStringLiteral("Export/alle-urls.xlsx")));
    QFile alone(QString::fromStdString(direct));
    const bool same = exported.open(QIODevice::ReadOnly) && alone.open(QIODevice::ReadOnly) &&
                      exported.readAll() == alone.readAll();
    std::printf("  longest GUI pause %10.0f ms   (goal 100 ms) %s; outcome after %.0f ms\n", freezeMs,
                tessel::bench::verdict(freezeMs, 100.0), totalMs);
    std::printf("  XLSX writer alone, same table    %10.0f ms; exported file %s the writer's bytes\n", writerMs,
                same ? "equals" : "DIFFERS FROM");
    return 0;
}
