// The views this build hosts in its main windows. A view's change adds its registration here;
// every other kind shows its placeholder.
#include <QObject>

#include <DataGrid/GridView.h>
#include <DataGrid/TesselTableView.h>
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffView.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <Export/ExportCoordinator.h>
#include <Export/ExportSheetView.h>
#include <Common/FileDialogs.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <ListMode/ListCrawlView.h>
#include <Window/MainWindowChrome.h>
#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <CrawlSources/RecoveryView.h>
#include <Structure/StructureController.h>
#include <Window/ViewRegistry.h>

namespace pelmora {

namespace {

GridPaneState gridState(const MainWindowModel& model) {
    GridPaneState state;
    state.selection = model.selection();
    state.searchText = model.searchText();
    state.sortColumn = model.sortColumn();
    state.sortAscending = model.sortAscending();
    state.rowCount = static_cast<std::int64_t>(model.index().count());
    state.busy = model.busy();
    state.lastOperation = model.lastOperation();
    return state;
}

QWidget* makeGrid(const ViewContext& context) {
    MainWindowModel& model = context.model;
    GridPaneActions actions;
    // The model's operations, not its setters: each decides whether the row index is rebuilt.
    actions.select = [&model](std::optional<SidebarItem> item) { model.select(std::move(item)); };
    actions.searchTextChanged = [&model](const QString& text) { model.changeSearchText(text); };
    actions.runSearchNow = [&model] { model.runSearchNow(); };
    actions.clearSort = [&model] { model.clearSort(); };
    auto* grid = new GridView(model.controller(), model.presenter(), &model.problemRuleStore(), std::move(actions),
                              ColumnLayoutStore{}, context.parent);
    const auto refresh = [grid, &model] { grid->setState(gridState(model)); };
    refresh();
    QObject::connect(&model, &MainWindowModel::selectionChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::searchTextChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::sortColumnChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::sortAscendingChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::indexChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::busyChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::lastOperationChanged, grid, refresh);
    return grid;
}

QWidget* makeDiff(const ViewContext& context) {
    MainWindowModel& model = context.model;
    DiffPaneWindow window;
    window.store = [&model] { return std::shared_ptr<const tessel::store::URLStore>(model.store()); };
    window.total = [&model] { return model.counts().total; };
    window.compare = [&model] { model.runDiff(); };
    auto* pane = new DiffView(model.diffCoordinator(), context.category.value_or(DiffCategory::missing),
                              std::move(window), context.parent);
    QObject::connect(&model, &MainWindowModel::storeChanged, pane, &DiffView::refresh);
    QObject::connect(&model, &MainWindowModel::countsChanged, pane, &DiffView::refresh);
    return pane;
}

QDialog* makeCrawlSettings(const ViewContext& context) {
    return new CrawlSettingsView(context.settingsHost, FileDialogs::system(), context.parent);
}

QDialog* makeListCrawl(const ViewContext& context) {
    ExportCoordinator& exports = context.model.exportCoordinator();
    return new ListCrawlView(
        context.model.listCrawlCoordinator(), FileDialogs::system(),
        [&exports](const tessel::engine::Verification::Summary& summary) { exports.exportVerification(summary); },
        context.parent);
}

QDialog* makeExportSheet(const ViewContext& context) {
    MainWindowModel& model = context.model;
    return new ExportSheetView(model.exportCoordinator(),
                               static_cast<qsizetype>(model.structureController().duplicateClusters().size()),
                               [&model] { model.exportCurrentView(); }, context.parent);
}

QDialog* makeRecovery(const ViewContext& context) {
    auto* sheet = new RecoveryView(context.parent);
    bindRecoverySheet(*sheet, context.model, context.operations);
    return sheet;
}

}  // namespace

void registerLandedViews(ViewRegistry& registry) {
    registry.registerView(WindowView::grid, makeGrid);
    registry.registerView(WindowView::diff, makeDiff);
    registry.registerSheet(WindowSheet::listCrawl, makeListCrawl);
    registry.registerSheet(WindowSheet::crawlSettings, makeCrawlSettings);
    registry.registerSheet(WindowSheet::exportSheet, makeExportSheet);
    registry.registerSheet(WindowSheet::recovery, makeRecovery);
}

}  // namespace pelmora
