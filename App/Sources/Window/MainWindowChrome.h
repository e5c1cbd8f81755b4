// Ties the main window's chrome (sidebar, toolbar, recovery sheet) to the window's
// MainWindowModel: each view is handed the model's state again whenever a member it shows
// changes, and each request of a view becomes a window operation (WindowOperations) or raises
// the model's sheet flag. The views themselves know nothing of the model.
//
// Where the model has no data yet for a view (the structure controller's tree and clusters,
// the comparison's result), the view shows its "not loaded" state.
//
// GUI thread only. Connections live as long as the view, the model and the operations do.
#pragma once

#include <vector>

#include <CrawlSources/JournalStore.h>
#include <Toolbar/MainToolbar.h>
#include <CrawlSources/RecoveryView.h>
#include <Sidebar/SidebarModel.h>

namespace pelmora {

class MainWindowModel;
class SidebarView;
class WindowOperations;

// Synthetic mode, or a start address that normalises under the crawl policy.
bool canStartCrawl(const MainWindowModel& model);

// What the sidebar shows of the model.
SidebarState sidebarState(const MainWindowModel& model);
// What the toolbar shows of the model.
ToolbarState toolbarState(const MainWindowModel& model);
// The sheet's rows of the model's abandoned journals, in their order.
std::vector<RecoveryEntry> recoveryEntries(const std::vector<JournalStore::Zurueckgelassen>& journals);

void bindSidebar(SidebarView& sidebar, MainWindowModel& model);
// "Crawlen" over an unsaved crawl asks first (mayDropCrawl).
void bindToolbar(MainToolbar& toolbar, MainWindowModel& model, WindowOperations& operations);
// Every appearance of the sheet rescans the journal folder through JournalStore::abandoned(),
// which never lists the journal of a running crawl. "Öffnen" over an unsaved crawl and
// "Verwerfen" of a journal ask first (Confirmation).
void bindRecoverySheet(RecoveryView& sheet, MainWindowModel& model, WindowOperations& operations);

}  // namespace pelmora
