// ViewRegistry: the views a main window hosts, by kind: the centre pane's views, the inspector
// column and the seven sheets. A view kind that no feature has registered yet gets a
// placeholder with the view's German title, so the window is complete and testable before every view
// exists; a feature makes its view appear by registering its factory (LandedViews.cpp).
//
// Factories are called on the GUI thread with the window's one model and operations; a view
// made for the centre pane or a sheet belongs to the window (its parent) from then on.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

#include <Common/Binding.h>
#include <Sidebar/SidebarItem.h>

namespace pelmora {

class CrawlSettingsHost;
class MainWindowModel;
class WindowOperations;

// The centre pane's views, the inspector column and, as one kind each, the window's sheets.
enum class WindowView : std::uint8_t {
    overview,
    structure,
    duplicates,
    semantic,
    sitemap,
    reports,
    diff,
    grid,
    inspector,
};
inline constexpr std::size_t windowViewCount = 9;

// The seven sheets, in the order the window attaches them.
enum class WindowSheet : std::uint8_t {
    listCrawl,
    exportSheet,
    problemRules,
    crawlSettings,
    schedule,
    integrations,
    recovery,
};
inline constexpr std::size_t windowSheetCount = 7;
inline constexpr std::array<WindowSheet, windowSheetCount> allWindowSheets{
    WindowSheet::listCrawl,     WindowSheet::exportSheet, WindowSheet::problemRules, WindowSheet::crawlSettings,
    WindowSheet::schedule,      WindowSheet::integrations, WindowSheet::recovery,
};

// The class name of each view ("OverviewView", "CrawlSettingsView", …): a placeholder's
// identity for tests, never shown.
QString viewName(WindowView view);
QString sheetName(WindowSheet sheet);
// The German title a placeholder shows ("Übersicht", "Crawl-Einstellungen", …).
QString viewTitle(WindowView view);
QString sheetTitle(WindowSheet sheet);
// The centre view a sidebar selection shows; none shows the overview.
WindowView centreViewFor(const std::optional<SidebarItem>& selection);

// What a view is built with.
struct ViewContext {
    MainWindowModel& model;
    WindowOperations& operations;
    CrawlSettingsHost& settingsHost;
    QWidget* parent = nullptr;
    // The comparison category of a diff selection.
    std::optional<DiffCategory> category;
    // Persisted view settings: the overview's link-map grouping, the structure view's
    // presentation, the inspector's tab.
    Binding<QString> linkMapDarstellung;
    Binding<bool> alsTreemap;
    Binding<QString> inspectorTab;
};

class ViewRegistry {
public:
    using ViewFactory = std::function<QWidget*(const ViewContext&)>;
    // A sheet is a dialog; the window opens it window-modal and deletes it once it finished.
    using SheetFactory = std::function<QDialog*(const ViewContext&)>;

    // The process's registry with the views that have landed.
    static ViewRegistry& shared();

    void registerView(WindowView view, ViewFactory factory);
    void registerSheet(WindowSheet sheet, SheetFactory factory);
    bool hasView(WindowView view) const;
    bool hasSheet(WindowSheet sheet) const;

    // The registered view, else a placeholder naming it. Never null.
    QWidget* makeView(WindowView view, const ViewContext& context) const;
    QDialog* makeSheet(WindowSheet sheet, const ViewContext& context) const;

    // The property every placeholder carries: the name of the view it stands for. The
    // placeholder shows the German title and that the view is not available yet; a centre
    // placeholder also shows the window's status (lastOperation).
    static constexpr const char* placeholderProperty = "platzhalterFuer";
    static QWidget* placeholderView(const QString& name, QWidget* parent, const QString& title = {});
    static QDialog* placeholderSheet(const QString& name, QWidget* parent, const QString& title = {});
    static QString notYetAvailable(const QString& title);

private:
    std::array<ViewFactory, windowViewCount> views_;
    std::array<SheetFactory, windowSheetCount> sheets_;
};

// Registers every view that has landed (LandedViews.cpp).
void registerLandedViews(ViewRegistry& registry);

}  // namespace pelmora
