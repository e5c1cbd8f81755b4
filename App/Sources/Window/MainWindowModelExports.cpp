// The window's exports of its current view: the export sheet's folder export, the headless
// export of the scripting command, and the toolbar's single-file exports. All of them read the
// grid's current rows (filter, search and sort applied), never every row of the store.
#include <QDir>

#include <filesystem>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <Export/ExportCoordinator.h>
#include <Window/MainWindowModel.h>
#include <System/ScriptingError.h>
#include <Inspector/SerpEditStore.h>
#include <Structure/StructureController.h>

namespace pelmora {

QString MainWindowModel::crawlSourceName() const {
    if (mode_ == Mode::synthetic || startURL_.isEmpty()) return QStringLiteral("Testbestand");
    return startURL_;
}

namespace {

ExportCoordinator::FolderExportInput exportInput(const MainWindowModel& model) {
    ExportCoordinator::FolderExportInput input;
    input.store = model.store();
    input.index = model.index();
    input.pageFindings = model.pageFindings();
    input.linkGraph = model.linkGraph();
    input.duplicates = model.structureController().duplicateClusters();
    input.segments = model.crawlSettingsStore().settings().segmentationRules();
    input.crawlSource = model.crawlSourceName().toStdString();
    return input;
}

}  // namespace

void MainWindowModel::exportCurrentView() {
    exportCoordinator_->exportSelection(exportInput(*this));
}

void MainWindowModel::exportCurrentView(const QString& folder) {
    const std::filesystem::path target(QDir::cleanPath(folder).toStdString());
    std::filesystem::create_directories(target);
    tessel::exporting::ExportPreset preset = exportCoordinator_->currentPreset();
    // An empty selection still exports something useful: the full table.
    if (preset.reportIDs.empty()) preset.includesFullTable = true;
    const auto result = ExportCoordinator::writeSelection(
        preset, exportInput(*this), exportCoordinator_->includeDuplicates(), exportCoordinator_->format(), target,
        exportCoordinator_->clock()(), exportCoordinator_->presetRunner());
    if (result.fileCount == 0) throw ScriptingError::exportWroteNothing();
}

void MainWindowModel::exportGraph(tessel::exporting::GraphExport::Format format) {
    exportCoordinator_->exportGraph(store_, index_, pageFindings_, linkGraph_, format);
}

void MainWindowModel::exportLookerStudio() {
    exportCoordinator_->exportLookerStudio(store_, index_, pageFindings_);
}

void MainWindowModel::exportSitemap() {
    exportCoordinator_->exportSitemap(store_, startURL_);
}

void MainWindowModel::exportSerpSuggestions() {
    exportCoordinator_->exportSerpSuggestions(serpEditStore_->allEntries(*store_));
}

}  // namespace pelmora
