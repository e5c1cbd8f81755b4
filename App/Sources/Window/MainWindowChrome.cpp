/*
 * Copies the model's current values into plain state structs and hands those to the sidebar, the
 * toolbar and the recovery sheet as a whole, so no view has to merge partial updates. Each bind
 * function fills its view first and then connects the signals that trigger a refill. In the other
 * direction a view's request ends in a model setter or a window operation, and what it changes
 * returns to the view through the model's own signals. The connected lambdas hold references, so
 * the objects they use must stay alive while signals can still arrive.
 */
#include <Window/MainWindowChrome.h>

#include <TesselEngine/CrawlSession.h>

#include <algorithm>

#include <Common/Confirmation.h>
#include <Comparison/DiffCoordinator.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Inspector/SerpEditStore.h>
#include <Window/MainWindowModel.h>
#include <Sidebar/SidebarView.h>
#include <Structure/StructureController.h>
#include <Window/UnsavedCrawl.h>
#include <Window/WindowOperations.h>

namespace pelmora {

// Both the toolbar's state and the start request go through this one rule, so the enabled button
// and the action cannot disagree about what may start.
bool canStartCrawl(const MainWindowModel& model) { return model.canStartCrawl(); }

SidebarState sidebarState(const MainWindowModel& model) {
    SidebarState state;
    state.total = model.counts().total;
    state.problems = model.counts().problems;
    state.problemsTotal = model.counts().problemsTotal;
    // Nothing until loaded: the rows show "–" until the tree and the clusters are there.
    const StructureController& structure = model.structureController();
    if (structure.tree()) state.structureNodes = structure.tree()->nodeCount();
    // The flag separates "not loaded" from "loaded and none found": with the flag set an empty
    // cluster list gives 0, without it the field stays unset.
    if (structure.duplicatesLoaded()) {
        state.duplicateClusters = static_cast<std::int64_t>(structure.duplicateClusters().size());
    }
    state.comparison = model.diffCoordinator().counts();
    // Without an earlier crawl's name the field keeps its default, so the sidebar can tell "no
    // name" from a name.
    if (const auto& name = model.diffCoordinator().previousName()) state.previousName = name->toStdString();
    return state;
}

ToolbarState toolbarState(const MainWindowModel& model) {
    ToolbarState state;
    state.synthetic = model.mode() == MainWindowModel::Mode::synthetic;
    state.startURL = model.startURL().toStdString();
    state.plannedRecords = model.plannedRecords();
    state.crawlProgress = model.crawlProgress();
    state.isCrawlPaused = model.isCrawlPaused();
    // The source pointer is checked first because synthetic crawls and an idle window may have no
    // live source, and the session is asked for only through it. Without a session there is
    // nothing to pause.
    state.canPause = model.liveSource() != nullptr && model.liveSource()->activeSession() != nullptr;
    state.canStartCrawl = canStartCrawl(model);
    state.total = model.counts().total;
    state.hasSerpDrafts = model.serpEditStore().hasDrafts();
    // The graph is held by pointer, so a missing one counts as zero edges instead of being
    // dereferenced.
    state.edgeCount = model.linkGraph() ? model.linkGraph()->edgeCount() : 0;
    // Only id and name are copied, in the store's order: the picker shows the name and sends the
    // id back through profileChosen.
    for (const CrawlProfile& profile : model.profileStore().profiles()) {
        state.profiles.emplace_back(profile.id, profile.name);
    }
    state.activeProfileID = model.profileStore().activeID();
    state.memoryText = model.memoryText();
    state.cpuText = model.cpuText();
    return state;
}

// Builds one row per journal in the same order. The directory goes into the row because journalOf
// later uses it as the key to find the journal again.
std::vector<RecoveryEntry> recoveryEntries(const std::vector<JournalStore::Zurueckgelassen>& journals) {
    std::vector<RecoveryEntry> entries;
    entries.reserve(journals.size());
    for (const JournalStore::Zurueckgelassen& journal : journals) {
        entries.push_back(RecoveryEntry::of(journal.directory, journal.name, journal.recovered));
    }
    return entries;
}

void bindSidebar(SidebarView& sidebar, MainWindowModel& model) {
    sidebar.setState(sidebarState(model));
    sidebar.setSelection(model.selection());
    // One refresh serves several signals and rereads everything, so it does not matter which
    // member changed or in what order the signals arrive.
    const auto refresh = [&sidebar, &model] { sidebar.setState(sidebarState(model)); };
    QObject::connect(&model, &MainWindowModel::countsChanged, &sidebar, refresh);
    StructureController* structure = &model.structureController();
    QObject::connect(structure, &StructureController::treeChanged, &sidebar, refresh);
    QObject::connect(structure, &StructureController::duplicateClustersChanged, &sidebar, refresh);
    // The state reads both the cluster list and the loaded flag, so both need a signal: if the
    // list is filled while the flag is still false, the count appears only with the flag's change.
    QObject::connect(structure, &StructureController::duplicatesLoadedChanged, &sidebar, refresh);
    QObject::connect(&model, &MainWindowModel::selectionChanged, &sidebar,
                     [&sidebar, &model] { sidebar.setSelection(model.selection()); });
    const auto comparisonChanged = [&sidebar, &model] { sidebar.setState(sidebarState(model)); };
    QObject::connect(&model.diffCoordinator(), &DiffCoordinator::resultChanged, &sidebar, comparisonChanged);
    QObject::connect(&model.diffCoordinator(), &DiffCoordinator::previousNameChanged, &sidebar, comparisonChanged);
    // Goes to select and not to setSelection: the plain setter stores the item and signals, while
    // select also brings the grid's rows in line with the new filter.
    QObject::connect(&sidebar, &SidebarView::selectionRequested, &model,
                     [&model](const std::optional<SidebarItem>& item) { model.select(item); });
    QObject::connect(&sidebar, &SidebarView::ruleSettingsRequested, &model,
                     [&model] { model.setShowProblemRuleSettingsSheet(true); });
}

void bindToolbar(MainToolbar& toolbar, MainWindowModel& model, WindowOperations& operations) {
    // Setting the live source emits no signal, so canPause is reread only when one of the signals
    // below fires, for example on a progress report.
    const auto refresh = [&toolbar, &model] { toolbar.setState(toolbarState(model)); };
    refresh();
    QObject::connect(&model, &MainWindowModel::modeChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::crawlProgressChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::countsChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::linkGraphChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::startURLChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::plannedRecordsChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::isCrawlPausedChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::memoryTextChanged, &toolbar, refresh);
    QObject::connect(&model, &MainWindowModel::cpuTextChanged, &toolbar, refresh);
    QObject::connect(&model.profileStore(), &CrawlProfileStore::profilesChanged, &toolbar, refresh);
    QObject::connect(&model.profileStore(), &CrawlProfileStore::activeIDChanged, &toolbar, refresh);
    QObject::connect(&model.serpEditStore(), &SerpEditStore::editsChanged, &toolbar, refresh);

    // The edit comes back as startURLChanged and refreshes the toolbar with the same text. The
    // round ends there, because setStartURL signals only when the text differs.
    QObject::connect(&toolbar, &MainToolbar::startURLEdited, &model,
                     [&model](const QString& text) { model.setStartURL(text); });
    QObject::connect(&toolbar, &MainToolbar::modeChosen, &model, [&model](bool synthetic) {
        model.setMode(synthetic ? MainWindowModel::Mode::synthetic : MainWindowModel::Mode::live);
    });
    QObject::connect(&toolbar, &MainToolbar::plannedRecordsChosen, &model,
                     [&model](std::int64_t records) { model.setPlannedRecords(records); });

    // Crawl controls and the profile picker.
    QObject::connect(&toolbar, &MainToolbar::startCrawlRequested, &model, [&toolbar, &model, &operations] {
        // The order matters: the start rule is tested before the question, so nobody is asked to
        // give up a crawl for an address that cannot start. The argument true requests the
        // notification at the end and marks the crawl as one the user watches.
        if (canStartCrawl(model) && mayDropCrawl(model, &toolbar, CrawlDrop::newCrawl)) operations.startCrawl(true);
    });
    // The model is the context object, so the connection ends with the model or the toolbar. It
    // does not follow the lifetime of operations, which is captured by reference and has to
    // outlast the connection.
    QObject::connect(&toolbar, &MainToolbar::togglePauseRequested, &model,
                     [&operations] { operations.togglePauseCrawl(); });
    QObject::connect(&toolbar, &MainToolbar::cancelCrawlRequested, &model, [&operations] { operations.cancelCrawl(); });
    // An empty id is passed on as well: it means "no profile" and clears the active one.
    QObject::connect(&toolbar, &MainToolbar::profileChosen, &model,
                     [&operations](const std::optional<std::string>& id) { operations.applyProfile(id); });

    // Sheet flags.
    QObject::connect(&toolbar, &MainToolbar::integrationsRequested, &model,
                     [&model] { model.setShowIntegrationsSheet(true); });
    QObject::connect(&toolbar, &MainToolbar::crawlSettingsRequested, &model,
                     [&model] { model.setShowCrawlSettingsSheet(true); });
    QObject::connect(&toolbar, &MainToolbar::scheduleRequested, &model, [&model] { model.setShowScheduleSheet(true); });
    QObject::connect(&toolbar, &MainToolbar::listCrawlRequested, &model,
                     [&model] { model.setShowListCrawlSheet(true); });
    QObject::connect(&toolbar, &MainToolbar::exportSheetRequested, &model, [&model] { model.setShowExportSheet(true); });
    QObject::connect(&toolbar, &MainToolbar::recoveryRequested, &model, [&model] {
        // The list first, so the sheet opens on the journals present now.
        model.setAbandonedJournals(JournalStore::abandoned());
        model.setShowRecoverySheet(true);
    });

    // Exports.
    QObject::connect(&toolbar, &MainToolbar::lookerStudioRequested, &model,
                     [&operations] { operations.exportLookerStudio(); });
    QObject::connect(&toolbar, &MainToolbar::sitemapRequested, &model, [&operations] { operations.exportSitemap(); });
    QObject::connect(&toolbar, &MainToolbar::graphExportRequested, &model,
                     [&operations](MainToolbar::GraphFormat format) { operations.exportGraph(format); });
    QObject::connect(&toolbar, &MainToolbar::serpSuggestionsRequested, &model,
                     [&operations] { operations.exportSerpSuggestions(); });
    QObject::connect(&toolbar, &MainToolbar::saveCrawlRequested, &model, [&operations] { operations.saveCrawlSnapshot(); });
}

namespace {

// The model's journal behind a row of the sheet; nothing when the list changed meanwhile.
std::optional<JournalStore::Zurueckgelassen> journalOf(const MainWindowModel& model, const RecoveryEntry& entry) {
    const auto& journals = model.abandonedJournals();
    // Only the directory is compared, so a row still finds its journal after a rescan has read the
    // other details afresh.
    const auto found = std::find_if(journals.begin(), journals.end(), [&entry](const auto& journal) {
        return journal.directory == entry.directory;
    });
    if (found == journals.end()) return std::nullopt;
    // Returns a copy on purpose. The questions below run while the list may be replaced, and
    // discarding a journal rebuilds the list, which would leave a reference into it dangling.
    return *found;
}

}  // namespace

void bindRecoverySheet(RecoveryView& sheet, MainWindowModel& model, WindowOperations& operations) {
    sheet.setJournals(recoveryEntries(model.abandonedJournals()));
    sheet.setLastOperation(model.lastOperation());
    // The list signals on every assignment, so a rescan refills the rows even when it finds the
    // same journals.
    QObject::connect(&model, &MainWindowModel::abandonedJournalsChanged, &sheet,
                     [&sheet, &model] { sheet.setJournals(recoveryEntries(model.abandonedJournals())); });
    QObject::connect(&model, &MainWindowModel::lastOperationChanged, &sheet, &RecoveryView::setLastOperation);
    QObject::connect(&sheet, &RecoveryView::rescanRequested, &model,
                     [&model] { model.setAbandonedJournals(JournalStore::abandoned()); });
    QObject::connect(&sheet, &RecoveryView::openRequested, &model,
                     [&sheet, &model, &operations](const RecoveryEntry& entry) {
                         auto journal = journalOf(model, entry);
                         // A row whose journal has gone is dropped before the question appears.
                         // When the user declines, nothing has been changed yet.
                         if (journal && mayDropCrawl(model, &sheet, CrawlDrop::recovery)) {
                             operations.recoverJournal(*journal);
                         }
                     });
    QObject::connect(&sheet, &RecoveryView::exportPendingRequested, &model,
                     [&model, &operations](const RecoveryEntry& entry) {
                         if (auto journal = journalOf(model, entry)) operations.exportPendingURLs(*journal);
                     });
    QObject::connect(&sheet, &RecoveryView::discardRequested, &model,
                     [&sheet, &model, &operations](const RecoveryEntry& entry) {
                         auto journal = journalOf(model, entry);
                         if (!journal) return;
                         // The checkpoint is the only copy of that crawl.
                         Confirmation::Question question;
                         // For a journal with 12345 stored rows the detail reads "Sein Prüfpunkt
                         // mit 12.345 Zeilen wird gelöscht." under a German locale, since
                         // formatCount groups by the user's locale.
                         question.text = QStringLiteral("Das Journal \u201E") + QString::fromStdString(journal->name) +
                                         QStringLiteral("\u201C verwerfen?");
                         question.detail = QStringLiteral("Sein Prüfpunkt mit ") +
                                           MainWindowModel::formatCount(journal->recovered.manifest.storeRows) +
                                           QStringLiteral(" Zeilen wird gelöscht.");
                         question.offersSave = false;
                         // Only the explicit discard answer goes on; every other outcome of the
                         // question keeps the journal on disk.
                         if (Confirmation::ask(&sheet, question) != Confirmation::Answer::discard) return;
                         operations.discardJournal(*journal);
                     });
}

}  // namespace pelmora
