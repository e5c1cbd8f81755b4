// The folder export's GUI freeze: after its 50 ms pause the export writes every file on the
// GUI thread. Measured for the full table of a 1,000,000-row synthetic crawl as XLSX (the
// costliest format), printed beside the XLSX writer's own time for the same table into a file.
// No fixed goal of its own: the freeze should stay close to the writer's time (what the
// coordinator adds is the context and the folder bookkeeping). Run with an optional row count.
#include <QApplication>
#include <QTemporaryDir>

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
#include <Window/ManualTaskTimer.h>
#include "common/BenchSupport.h"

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
    coordinator.exportSelection(std::move(input));
    // The wake after the pause runs every write: that call is the freeze.
    const double freezeMs = wallMs([&] { timer->advance(pelmora::ExportCoordinator::exportPause); });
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
    std::printf("  GUI freeze after the 50 ms pause %10.0f ms\n", freezeMs);
    std::printf("  XLSX writer alone, same table    %10.0f ms   freeze/writer %.2fx (goal: close to 1)\n", writerMs,
                writerMs > 0 ? freezeMs / writerMs : 0.0);
    return 0;
}
