// MainWindowView: one main window. It makes its MainWindowModel the first time the model is
// needed (at the latest when the window is first shown) and keeps it for the window's life; two
// windows never share a model, and rebuilding a part of the window never makes a second one.
//
// Layout: the sidebar (220 to 340, ideally 250 wide) | the detail column: the centre pane
// chosen by the model's selection and, only while the crawl log is shown, a divider and the
// crawl-log panel | the inspector column while it is shown. Above them the toolbar. The window
// never gets smaller than 1080 × 640 and shows no title text.
//
// View settings live in the application's settings and are shared by every window: under the
// "org.pelmora." prefix Inspector.visible, Inspector.width, Inspector.tab, CrawlLog.visible and
// CrawlLog.height; without it uebersicht.verlinkung and struktur.darstellung.
//
// Appearing (shown, not just restored from the task bar) makes the window the target of
// scripting commands, hands it a waiting document, registers its model with the update guard
// and starts its tasks: the load sampler, the scheduling loop, the scheduled run of a
// "--run-schedule" launch (which quits the application after it), the first-show crawl start
// and the scan for abandoned journals. Hiding or closing the window cancels them and leaves the
// update guard. Its seven sheets open while their model flags are raised (SheetPresenter).
//
// GUI thread only.
#pragma once

#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

#include <CrawlLog/CrawlLogPanel.h>
#include <Window/MainWindowModel.h>
#include <Window/ViewRegistry.h>

class QSplitter;
class QVBoxLayout;

namespace pelmora {

class CrawlSettingsStoresHost;
class MainToolbar;
class SheetPresenter;
class SidebarView;
class WindowOperations;

// Tells every window that a shared view setting changed.
class ViewSettingsBus : public QObject {
    Q_OBJECT

public:
    static ViewSettingsBus& shared();

signals:
    void changed();
};

class MainWindowView : public QMainWindow {
    Q_OBJECT

public:
    // The window's view settings, kept in the application's settings.
    struct ViewSettings {
        static constexpr const char* inspectorVisibleKey = "org.pelmora.Inspector.visible";
        static constexpr const char* inspectorTabKey = "org.pelmora.Inspector.tab";
        static constexpr const char* inspectorWidthKey = "org.pelmora.Inspector.width";
        static constexpr const char* linkMapKey = "uebersicht.verlinkung";
        static constexpr const char* treemapKey = "struktur.darstellung";
        bool inspectorVisible = true;
        bool crawlLogVisible = true;
        double crawlLogHeight = 220;
        // The inspector column's width as the user last dragged it, within the column's limits;
        // 0 (as before any drag): the column's ideal width.
        int inspectorWidth = 0;

        static ViewSettings load(QSettings& settings);
        // The overview's link-map grouping: "bereiche", "unterbereiche" or "seiten"; any other
        // stored value reads as "bereiche".
        static QString linkMapDarstellung(QSettings& settings);
    };

    // What a window is made with; the defaults are the real ones, tests give fakes.
    struct Options {
        MainWindowModel::Environment environment;
        // The window's operations over its model; default ModelWindowOperations.
        std::function<std::unique_ptr<WindowOperations>(MainWindowModel&, CrawlSettingsHost&)> makeOperations;
        // Whether the process was launched with "--run-schedule"; default: its arguments.
        std::optional<bool> runSchedule;
        // Ends the application; default QCoreApplication::quit.
        std::function<void()> quit;
        ViewRegistry* registry = nullptr;  // default ViewRegistry::shared()
    };

    static constexpr int minimumContentWidth = 1080;
    static constexpr int minimumContentHeight = 640;

    explicit MainWindowView(ViewSettings settings, QWidget* parent = nullptr);
    MainWindowView(ViewSettings settings, Options options, QWidget* parent = nullptr);
    ~MainWindowView() override;

    const ViewSettings& viewSettings() const noexcept { return settings_; }

    // The window's model, made on first use together with the window's content.
    MainWindowModel& model();
    // The model if it was made, else null.
    MainWindowModel* modelIfMade() const noexcept { return model_.get(); }
    WindowOperations* operations() const noexcept { return operations_.get(); }

    // The parts, for tests and the self-check (null before the model is made).
    SidebarView* sidebar() const noexcept { return sidebar_; }
    MainToolbar* toolbar() const noexcept { return toolbar_; }
    QWidget* centreView() const noexcept { return centre_; }
    QWidget* inspector() const noexcept { return inspector_; }
    CrawlLogPanel* crawlLogPanel() const noexcept { return crawlLogPanel_; }
    QFrame* crawlLogDivider() const noexcept { return divider_; }
    SheetPresenter* sheets() const noexcept { return sheets_; }
    QSplitter* splitter() const noexcept { return splitter_; }

    // Shows or hides the panels, persisting the choice for every window.
    void setInspectorVisible(bool visible);
    void setCrawlLogVisible(bool visible);

signals:
    void modelMade(pelmora::MainWindowModel* model);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContent();
    void rebuildCentre();
    void applyPanels();
    void appear();
    void disappear();
    void startTasks();
    void firstShowStart();
    void scanForRecovery();
    ViewContext viewContext(QWidget* parent) const;

    ViewSettings settings_;
    Options options_;
    ViewRegistry& registry_;
    bool runSchedule_ = false;

    // Declared before the model: destroyed after it, so nothing of the model's tasks outlives
    // what they call.
    std::unique_ptr<CrawlSettingsStoresHost> settingsHost_;
    std::unique_ptr<WindowOperations> operations_;
    std::unique_ptr<MainWindowModel> model_;

    bool appeared_ = false;
    std::vector<WindowTaskHandle> tasks_;

    QSplitter* splitter_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* centreHost_ = nullptr;
    QPointer<QWidget> centre_;
    QPointer<QFrame> divider_;
    QPointer<CrawlLogPanel> crawlLogPanel_;
    QWidget* inspector_ = nullptr;
    SheetPresenter* sheets_ = nullptr;
};

}  // namespace pelmora
