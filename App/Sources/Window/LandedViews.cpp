// The views this build hosts in its main windows. A view's change adds its registration here;
// every other kind shows its placeholder.
#include <QObject>

#include <optional>
#include <string>

#include <DataGrid/GridView.h>
#include <DataGrid/TesselTableView.h>
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffView.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <Export/ExportCoordinator.h>
#include <Export/ExportSheetView.h>
#include <Inspector/InspectorView.h>
#include <Inspector/ProblemRuleSettingsView.h>
#include <Integrations/IntegrationsView.h>
#include <Common/FileDialogs.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <ListMode/ListCrawlView.h>
#include <Overview/OverviewView.h>
#include <Window/MainWindowChrome.h>
#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <CrawlSources/RecoveryView.h>
#include <Structure/DuplicatesView.h>
#include <Reports/ReportsController.h>
#include <Reports/ReportsView.h>
#include <Reports/SitemapController.h>
#include <Reports/SitemapView.h>
#include <Scheduling/CrawlScheduleView.h>
#include <Semantic/SemanticView.h>
#include <Structure/StructureController.h>
#include <Structure/StructureView.h>
#include <Window/ViewRegistry.h>

namespace pelmora {

namespace {

// Builds the complete state afresh each time, so the grid never has to work out which of the
// values changed.
GridPaneState gridState(const MainWindowModel& model) {
    GridPaneState state;
    state.selection = model.selection();
    state.searchText = model.searchText();
    state.sortColumn = model.sortColumn();
    state.sortAscending = model.sortAscending();
    // The count comes from the row index and not from the store, so it follows the index that the
    // model rebuilds for its operations.
    state.rowCount = static_cast<std::int64_t>(model.index().count());
    state.busy = model.busy();
    state.lastOperation = model.lastOperation();
    return state;
}

// Control runs in a circle: the grid calls the actions, these change the model, and the model's
// signals push a new state back into the grid. The actions hold the model by reference, so it must
// outlive the grid.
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
    // Signals report only later changes, so the first state has to be set by hand.
    refresh();
    // Every model value that gridState reads needs its signal in this list, or the grid keeps
    // showing the old one. With the grid as context object, Qt drops the connections when it is
    // destroyed, so the captured pointer is not used after that.
    QObject::connect(&model, &MainWindowModel::selectionChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::searchTextChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::sortColumnChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::sortAscendingChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::indexChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::busyChanged, grid, refresh);
    QObject::connect(&model, &MainWindowModel::lastOperationChanged, grid, refresh);
    return grid;
}

// The structure panes follow the window's store: a new data set, or rows a crawl appends.
template <class Pane>
void followStore(Pane* pane, MainWindowModel& model) {
    // Pane needs a refresh member that can serve as a slot for both signals. The pane is the
    // receiver, so the connections end with it.
    QObject::connect(&model, &MainWindowModel::storeChanged, pane, &Pane::refresh);
    QObject::connect(&model, &MainWindowModel::countsChanged, pane, &Pane::refresh);
}

// The site's own row of a path-tree page: the path as stored, else the path without its query
// and closing slash, as the tree's segments read it.
std::optional<tessel::store::URLID> pageRow(const tessel::store::URLStore* store, const std::string& path) {
    // Without a store there is no row to find, and the caller then leaves the focus alone.
    if (store == nullptr) return std::nullopt;
    const auto flags = store->flags();
    // Reduces a stored path to the form used by the tree: "/shop/?page=2" loses its query, then
    // its closing slash, and becomes "/shop". The root "/" stays, because the loop stops at one
    // character.
    const auto trimmed = [](std::string text) {
        if (const auto query = text.find('?'); query != std::string::npos) text.resize(query);
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    // Remembers the first row that matches only after trimming, as a fallback for when no row
    // matches exactly.
    std::optional<tessel::store::URLID> loose;
    // Walks the rows in order and stops early only at an exact match, so the cost of a lookup
    // grows with the size of the store.
    for (std::int64_t r = 0; r < store->count(); ++r) {
        const tessel::store::URLID id{static_cast<std::uint32_t>(r)};
        // A page on another host can have the same path, so external rows must not be candidates.
        if (flags[id.rawValue].contains(tessel::store::URLFlags::external)) continue;
        const std::string stored = store->path(id);
        if (stored == path) return id;
        // The loop goes on after a loose match because an exact one may follow. For "/shop", with
        // "/shop/" in row 3 and "/shop" in row 7, the result is 7; without row 7 it is 3. Only the
        // stored path is trimmed, not the one asked for.
        if (!loose && trimmed(stored) == path) loose = id;
    }
    return loose;
}

// The pane reaches the model only through the controller and these callbacks. They look up the
// store at each call instead of keeping it, since the model can replace it while the pane is open.
QWidget* makeStructure(const ViewContext& context) {
    MainWindowModel& model = context.model;
    StructurePaneActions actions;
    // A window without a data set has no store; it counts as zero rows, so the pane needs no null
    // check of its own.
    actions.rowCount = [&model] { return model.store() ? model.store()->count() : std::int64_t{0}; };
    actions.loadIfNeeded = [&model](std::stop_token stop) { model.loadStructureIfNeeded({}, std::move(stop)); };
    actions.loadDeeper = [&model] { model.loadDeeperStructure(); };
    actions.loadFullDepth = [&model] { model.loadFullDepthStructure(); };
    actions.showPage = [&model](const std::string& path) {
        // The tree knows pages by path while the model focuses rows, so the path is resolved
        // first. A path without a row of its own, such as a mere folder, changes nothing.
        if (const auto row = pageRow(model.store().get(), path)) model.focus(*row);
    };
    auto* view = new StructureView(model.structureController(), std::move(actions), context.alsTreemap, context.parent);
    followStore(view, model);
    return view;
}

// Works on the same structure controller as makeStructure, so both panes share its state; only the
// load operation and the callbacks differ.
QWidget* makeDuplicates(const ViewContext& context) {
    MainWindowModel& model = context.model;
    DuplicatesPaneActions actions;
    // Handing out a shared pointer keeps the store alive while the pane works on it, even if the
    // model switches to another one meanwhile. The conversion to const leaves the pane with read
    // access only.
    actions.store = [&model] { return std::shared_ptr<const tessel::store::URLStore>(model.store()); };
    actions.loadIfNeeded = [&model](std::stop_token stop) { model.loadDuplicatesIfNeeded({}, std::move(stop)); };
    actions.focus = [&model](tessel::store::URLID row) { model.focus(row); };
    auto* view = new DuplicatesView(model.structureController(), std::move(actions), context.parent);
    followStore(view, model);
    return view;
}

// The pane starts embedding, search and clustering through the model instead of calling the
// controller for them, so the window's model stays in charge of these operations.
QWidget* makeSemantic(const ViewContext& context) {
    MainWindowModel& model = context.model;
    SemanticPaneWindow window;
    window.storeRows = [&model] { return model.store() ? model.store()->count() : std::int64_t{0}; };
    window.ensureEmbedded = [&model] { model.semanticEnsureEmbedded(); };
    window.search = [&model] { model.semanticSearch(); };
    window.cluster = [&model] { model.semanticCluster(); };
    window.focus = [&model](tessel::store::URLID id) { model.focus(id); };
    auto* view = new SemanticView(model.semanticController(), std::move(window), context.parent);
    followStore(view, model);
    return view;
}

QWidget* makeOverview(const ViewContext& context) {
    return new OverviewView(context.model, context.linkMapDarstellung, context.parent);
}

QWidget* makeInspector(const ViewContext& context) {
    return new InspectorView(context.model, context.inspectorTab, context.parent);
}

// Store and link graph can each be absent, independently of one another, and each then counts as
// zero. Running a report goes through the model, which knows the selected one.
QWidget* makeReports(const ViewContext& context) {
    MainWindowModel& model = context.model;
    ReportsPaneSource source;
    source.storeRows = [&model] { return model.store() ? model.store()->count() : std::int64_t{0}; };
    source.linkEdges = [&model] { return model.linkGraph() ? model.linkGraph()->edgeCount() : std::int64_t{0}; };
    source.run = [&model] { model.runSelectedReport(); };
    auto* view = new ReportsView(model.reportsController(), std::move(source), context.parent);
    // A live crawl's rows arrive with the index; a new data set brings a new store and graph.
    QObject::connect(&model, &MainWindowModel::storeChanged, view, &ReportsView::refresh);
    // This pane listens to indexChanged where followStore would use countsChanged, and it also
    // needs the link graph's signal for its edge count. That is why followStore is not used here.
    QObject::connect(&model, &MainWindowModel::indexChanged, view, &ReportsView::refresh);
    QObject::connect(&model, &MainWindowModel::linkGraphChanged, view, &ReportsView::refresh);
    return view;
}

QWidget* makeSitemap(const ViewContext& context) {
    MainWindowModel& model = context.model;
    SitemapPaneSource source;
    // The return type is spelled out so that the model's store pointer converts to a pointer to
    // const; a deduced type would be that of the model's own pointer.
    source.store = [&model]() -> std::shared_ptr<const tessel::store::URLStore> { return model.store(); };
    source.focus = [&model](tessel::store::URLID id) { model.focus(id); };
    return new SitemapView(model.sitemapController(), std::move(source), context.parent);
}

QWidget* makeDiff(const ViewContext& context) {
    MainWindowModel& model = context.model;
    DiffPaneWindow window;
    window.store = [&model] { return std::shared_ptr<const tessel::store::URLStore>(model.store()); };
    window.total = [&model] { return model.counts().total; };
    window.compare = [&model] { model.runDiff(); };
    // The category is optional in the context; a caller that gives none gets the pane opened on
    // the missing pages.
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
    // The sheet keeps the callback beyond this call, so it captures the coordinator itself and not
    // the context, which is only a parameter here.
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
    // Creation and wiring are two steps: the constructor gets only the parent, and the sheet must
    // be bound to the model and the operations before it is returned.
    auto* sheet = new RecoveryView(context.parent);
    bindRecoverySheet(*sheet, context.model, context.operations);
    return sheet;
}

QDialog* makeSchedule(const ViewContext& context) {
    return new CrawlScheduleView(context.model, ScheduleAgent::Environment::system(), context.parent);
}

QDialog* makeIntegrations(const ViewContext& context) { return new IntegrationsView(context.model, context.parent); }

QDialog* makeProblemRules(const ViewContext& context) {
    MainWindowModel& model = context.model;
    // The sheet edits the same rule store that makeGrid hands to the grid. The callback is how the
    // model hears of a change and can react to it.
    return new ProblemRuleSettingsView(model.problemRuleStore(), [&model] { model.problemRuleSettingsChanged(); },
                                       context.parent);
}

}  // namespace

// Stores factories only, so no view or sheet is built here; each is made when its factory is
// called with a context. Panes are registered as views and return a QWidget, while dialogs are
// registered as sheets and return a QDialog. A new one needs its factory above and its line in the
// matching group.
void registerLandedViews(ViewRegistry& registry) {
    registry.registerView(WindowView::grid, makeGrid);
    registry.registerView(WindowView::overview, makeOverview);
    registry.registerView(WindowView::structure, makeStructure);
    registry.registerView(WindowView::duplicates, makeDuplicates);
    registry.registerView(WindowView::inspector, makeInspector);
    registry.registerView(WindowView::reports, makeReports);
    registry.registerView(WindowView::semantic, makeSemantic);
    registry.registerView(WindowView::sitemap, makeSitemap);
    registry.registerView(WindowView::diff, makeDiff);
    registry.registerSheet(WindowSheet::listCrawl, makeListCrawl);
    registry.registerSheet(WindowSheet::crawlSettings, makeCrawlSettings);
    registry.registerSheet(WindowSheet::exportSheet, makeExportSheet);
    registry.registerSheet(WindowSheet::schedule, makeSchedule);
    registry.registerSheet(WindowSheet::recovery, makeRecovery);
    registry.registerSheet(WindowSheet::problemRules, makeProblemRules);
    registry.registerSheet(WindowSheet::integrations, makeIntegrations);
}

}  // namespace pelmora
