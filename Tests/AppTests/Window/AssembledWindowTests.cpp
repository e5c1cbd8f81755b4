// The assembled main window driven as a user drives it: one table of controls, each with the
// effect it must have on the window's model and on the visible widgets. The window is the real
// MainWindowView with its real model and operations on the offscreen platform; its data set
// comes from a live crawl of the loopback test site started from the toolbar. Pauses run on a
// manual timer; only the crawl's workers and the loopback server run in real time.
//
// A control whose effect belongs to a view or sheet that has not landed yet is a row marked
// with that later work: the row says what the control does today, and the work that gives it
// its effect replaces the row.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselEngine/CrawlJournal.h>
#include <TesselIntegrations/RequestEncoding.h>
#include <TesselNet/Clock.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/PathTree.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "ConfirmationTestSupport.h"
#include "ExportTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "SettingsTestSupport.h"
#include "TesselEngineTests/GeneratedSite.h"
#include "TesselIntegrationsTests/FakeService.h"
#include "WindowTestSupport.h"
#include "Updates/UpdateTestSupport.h"
#include <PelmoraCommands.h>
#include <Updates/UpdateController.h>
#include <Common/ElidedLabel.h>
#include <Common/Preferences.h>
#include <Common/RecordingDesktop.h>
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffListModel.h>
#include <Comparison/DiffView.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <CrawlSources/RecoveryView.h>
#include <DataGrid/GridView.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <Common/UnavailableContent.h>
#include <Overview/LinkMapCard.h>
#include <Overview/OverviewView.h>
#include <Overview/OverviewWidgets.h>
#include <Common/ChromeText.h>
#include <DataGrid/TesselTableView.h>
#include <Documents/DokumentEmpfang.h>
#include <Export/ExportCoordinator.h>
#include <Export/ExportSheetView.h>
#include <Inspector/InspectorFindingsSection.h>
#include <Inspector/InspectorHeader.h>
#include <Inspector/InspectorTabPicker.h>
#include <Inspector/InspectorView.h>
#include <Inspector/SerpEditStore.h>
#include <Inspector/SerpPreviewSection.h>
#include <Integrations/InspectorIntegrationsSection.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <Integrations/IntegrationsView.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <ListMode/ListCrawlView.h>
#include <Inspector/ProblemRuleSettingsView.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Reports/ReportTableModel.h>
#include <Reports/ReportsController.h>
#include <Reports/ReportsView.h>
#include <Reports/SitemapPageModel.h>
#include <Reports/SitemapView.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <Semantic/SemanticClusterMap.h>
#include <Semantic/SemanticClusterPane.h>
#include <Semantic/SemanticController.h>
#include <Semantic/SemanticRows.h>
#include <Semantic/SemanticView.h>
#include <Scheduling/CrawlScheduleView.h>
#include <Sidebar/SidebarModel.h>
#include <Sidebar/SidebarView.h>
#include <Structure/DuplicateClusterModel.h>
#include <Structure/DuplicatesView.h>
#include <Structure/PathTreeModel.h>
#include <Structure/StructureController.h>
#include <Structure/StructureView.h>
#include <System/QuickLookController.h>
#include <System/QuickLookWindow.h>
#include <Toolbar/MainToolbar.h>
#include <Window/MainWindowView.h>
#include <Common/ManualTaskTimer.h>
#include <Window/SheetPresenter.h>
#include <Window/ViewRegistry.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::engine::test::GeneratedSiteServer;
using tessel::store::URLStore;
using Service = tessel::integrations::IntegrationService;

using pelmora::testing::NoGreenService;

// One control of the window and what it must do.
struct Step {
    // Appears in the trace of a failed check, so it names the control the way the user finds it.
    const char* control;
    // Empty, or the later work that gives this control its effect (the row is then replaced).
    const char* laterIssue;
    // Operates the control and may also prepare what it needs, such as the answer to a file dialog
    // that the click will open.
    std::function<void()> act;
    // Runs directly after act and does the waiting for workers itself. Some checks also put back
    // what the next row needs.
    std::function<void()> expect;
};

// Builds a real window for each test and offers two kinds of helpers: those that act as a user
// does, by clicks on visible rows, and those that compute the expected numbers directly from the
// store. The shared members stand at the end and are declared so that what the window uses
// outlives it.
class AssembledWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the window is built, because the window reads its view settings from the
        // stored preferences.
        testing::clearPreferences();
        // The document reception is shared by the whole process. Documents queued by another test
        // must not open in this window.
        DokumentEmpfang::shared().vergessen();
        ASSERT_TRUE(exportFolder.isValid());
        timer->setClock(clock);
        // The environment carries everything that would leave the test: time, file dialogs, the
        // desktop and the outside services. The dialogs and the desktop are handed over as plain
        // pointers to members of the fixture.
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.clock = clock;
        options.environment.dialogs = &dialogs;
        options.environment.desktop = &desktop;
        // The window's outside services are a loopback fake, its credentials in memory.
        options.environment.integrations = [this] {
            IntegrationsCoordinator::Setup setup;
            // The same credential store stays in the hands of the test, so a row can sign in to a
            // service before the sheet is opened.
            setup.credentials = integrationCredentials;
            setup.transport = tessel::integrations::test::loopbackTransport();
            for (tessel::core::NormalizedURL* host :
                 {&setup.hosts.accounts, &setup.hosts.oauthToken, &setup.hosts.searchConsole,
                  &setup.hosts.analyticsData, &setup.hosts.pageSpeedInsights, &setup.hosts.chromeUXReport}) {
                *host = integrationService.base();
            }
            // The coordinator waits on the same manual timer as the window, so one settle call
            // moves both on.
            setup.timer = timer;
            return std::make_unique<IntegrationsCoordinator>(std::move(setup));
        };
        options.runSchedule = false;
        QSettings settings;
        window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
        // The quick settings go into the store of the finished window. The first row of the table
        // sets them once more, with a sitemap added.
        window->model().crawlSettingsStore().setSettings(testing::quickSettings());
        window->show();
        // The rows send mouse events to widgets and ask whether they are visible, which needs a
        // window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        testing::pumpEvents(20);
    }
    void TearDown() override {
        // A crawl may still wait for a page the server holds back. The pages are released first,
        // so that the window does not have to end with workers stuck in a request.
        server.release();
        // The window goes before the shared objects are reset and the preferences cleared.
        // Whatever it stores while closing is then removed as well.
        window.reset();
        CrawlPlanDispatch::shared().setSource(nullptr);
        DokumentEmpfang::shared().vergessen();
        // The table saves a profile; later tests start from no profiles.
        testing::clearPreferences();
    }

    MainWindowModel& model() { return window->model(); }
    MainToolbar& toolbar() { return *window->toolbar(); }

    // Runs the event loop and moves the manual time on in small steps until `done` holds.
    bool settle(const std::function<bool()>& done, int timeoutMs = 60000) {
        // The callers assert the result, because the checks after a wait would be meaningless if
        // the state had not been reached.
        return testing::settleWithManualTime(*timer, done, timeoutMs);
    }

    // This and the similar pane helpers return null when the centre shows another kind of view. A
    // check against null therefore also proves which pane is open.
    GridView* grid() const { return qobject_cast<GridView*>(window->centreView()); }
    StructureView* structurePane() const { return qobject_cast<StructureView*>(window->centreView()); }
    OverviewView* overviewPane() const { return qobject_cast<OverviewView*>(window->centreView()); }
    // The count the sidebar shows beside `item` ("–" until loaded).
    QString sidebarCount(const SidebarItem& item) const {
        return window->sidebar()->sidebarModel().indexOf(item).data(SidebarModel::CountTextRole).toString();
    }
    DiffView* diffPane() const { return qobject_cast<DiffView*>(window->centreView()); }
    int gridRows() const {
        // The view is looked up anew on each call, since the centre view is replaced when the
        // selection changes. A missing grid gives -1, which cannot be mistaken for a grid with 0
        // rows.
        GridView* shown = grid();
        return shown != nullptr && shown->table() != nullptr ? shown->table()->model()->rowCount() : -1;
    }
    // Finds a control of the filter bar by its object name and type. The result is null when no
    // grid is shown, so a row using it without a check relies on an earlier row having left the
    // grid open.
    template <class Widget>
    Widget* inGrid(const char* name) const {
        return grid() != nullptr ? grid()->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    // The status line after a row-index rebuild: the operation and the rows it left (the time it
    // took follows and is not compared).
    static QString statusLine(const QString& operation, std::int64_t rows) {
        // The text ends behind the second separator, so a count cannot match just the beginning of
        // a longer one. The number is written without grouping, which fits the counts below 1000
        // that the small test site produces.
        return operation + QStringLiteral(" \u00B7 ") + QString::number(rows) + QStringLiteral(" Zeilen \u00B7 ");
    }
    bool showsStatus(const QString& operation, std::int64_t rows) {
        const bool shown = model().lastOperation().startsWith(statusLine(operation, rows));
        // The failure is recorded here with the actual line, so callers may ignore the return
        // value.
        if (!shown) ADD_FAILURE() << "status line: " << model().lastOperation().toStdString();
        return shown;
    }
    // The status line the centre pane shows, when it shows one.
    QLabel* shownStatus() const {
        // A label that exists but is hidden counts as not shown.
        auto* status = window->centreView()->findChild<QLabel*>(QStringLiteral("lastOperation"));
        return status != nullptr && status->isVisible() ? status : nullptr;
    }
    InspectorView* inspector() const { return qobject_cast<InspectorView*>(window->inspector()); }
    // A click on the grid's row that shows store row `id`.
    void clickGridRow(tessel::store::URLID id) {
        TesselTableView* table = grid()->table();
        // The index maps positions to store rows and may be filtered or sorted, so the position of
        // a store row has to be searched for.
        for (std::int64_t position = 0; position < model().index().count(); ++position) {
            if (model().index()[position] != id) continue;
            const QModelIndex cell = table->model()->index(static_cast<int>(position), 0);
            // Only a cell inside the viewport has a rectangle that a click can hit, hence the
            // scrolling before the rectangle is asked for.
            table->scrollTo(cell);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
            testing::pumpEvents(5);
            return;
        }
        // Reached when a filter hides the row. The failure is not fatal, so the caller goes on and
        // its own checks fail too.
        ADD_FAILURE() << "row " << id.rawValue << " is not in the grid";
    }
    // The first redirecting row: it breaks the "3xx" rule, so the inspector has findings.
    tessel::store::URLID redirectingRow() {
        const URLStore& store = *model().store();
        // Takes the first match in store order. Repeated calls therefore name the same page as
        // long as the store is not replaced, and act and expect can each ask for it.
        for (std::int64_t row = 0; row < store.count(); ++row) {
            const int status = store.statusCode()[static_cast<std::size_t>(row)];
            if (status >= 300 && status <= 399) return tessel::store::URLID{static_cast<std::uint32_t>(row)};
        }
        // Without any redirect the result is none, which the first row using it asserts against.
        return tessel::store::URLID::none;
    }

    ReportsView* reportsPane() const { return qobject_cast<ReportsView*>(window->centreView()); }
    SemanticView* semanticPane() const { return qobject_cast<SemanticView*>(window->centreView()); }
    SitemapView* sitemapPane() const { return qobject_cast<SitemapView*>(window->centreView()); }
    QString placeholderShown() const {
        // An empty string means the view carries no placeholder mark, so the pane is the real one.
        return window->centreView()->property(ViewRegistry::placeholderProperty).toString();
    }

    // A click on the sidebar's row of `item`, as the user makes it.
    void clickSidebar(const SidebarItem& item) {
        SidebarView& sidebar = *window->sidebar();
        const QModelIndex index = sidebar.sidebarModel().indexOf(item);
        // A fatal check leaves only this helper. The loop over the steps notices it and stops
        // before the next part runs.
        ASSERT_TRUE(index.isValid());
        sidebar.scrollTo(index);
        // The click goes to the viewport, since in Qt item views the viewport is the widget that
        // receives the mouse events and the rectangles are in its coordinates.
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, sidebar.visualRect(index).center());
        testing::pumpEvents(5);
    }

    // A click on the grid header's section titled `title`.
    void clickHeader(const QString& title) {
        TesselTableView* table = grid()->table();
        QHeaderView* header = table->horizontalHeader();
        for (int section = 0; section < header->count(); ++section) {
            if (table->model()->headerData(section, Qt::Horizontal).toString() != title) continue;
            // Scrolls sideways until the column is visible, using the cell in row 0. The grid
            // therefore needs at least one row.
            table->scrollTo(table->model()->index(0, section));
            // The middle of the section in viewport coordinates. The edges are avoided because a
            // press there would resize the column instead of sorting by it.
            const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        ADD_FAILURE() << "no column " << title.toStdString();
    }

    // The toolbar's export entry; the link graph's formats sit in its submenu.
    QAction* exportEntry(const QString& title) {
        // Direct entries are tried first, then the submenus one level down. The result is null
        // when no entry has the title.
        if (QAction* entry = toolbar().exportEntry(title)) return entry;
        for (QAction* action : toolbar().exportMenu()->actions()) {
            if (action->menu() == nullptr) continue;
            for (QAction* inner : action->menu()->actions()) {
                if (inner->text() == title) return inner;
            }
        }
        return nullptr;
    }
    QAction* settingsEntry(const QString& title) {
        // Reads the menu at the time of the call, so entries added by a change to the profiles are
        // found. The match is by the exact text.
        for (QAction* action : toolbar().settingsMenu()->actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    }

    // Rows of the window's store that pass `keep`.
    std::int64_t storeRows(const std::function<bool(const URLStore&, tessel::store::URLID)>& keep) {
        // Counts by walking the store itself, without the index or the filters of the window. The
        // expected numbers then do not come from the code they are compared with.
        const URLStore& store = *model().store();
        std::int64_t n = 0;
        for (std::int64_t row = 0; row < store.count(); ++row) {
            n += keep(store, tessel::store::URLID{static_cast<std::uint32_t>(row)}) ? 1 : 0;
        }
        return n;
    }
    std::int64_t statusRows(int lower, int upper) {
        return storeRows([&](const URLStore& store, tessel::store::URLID id) {
            const int status = store.statusCode()[id.rawValue];
            // Both ends belong to the range: 300 to 399 covers the whole class of redirects.
            return status >= lower && status <= upper;
        });
    }
    // Rows whose path or title holds `needle` (ASCII letters of the stored text lowered).
    std::int64_t searchRows(const std::string& needle) {
        // Lowers only A to Z and leaves umlauts as they are. The needle is not lowered, so callers
        // have to pass it in lower case.
        const auto lowered = [](std::string text) {
            for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            return text;
        };
        return storeRows([&](const URLStore& store, tessel::store::URLID id) {
            // A row matching in both path and title counts once, as it also appears once in the
            // grid.
            return lowered(store.path(id)).find(needle) != std::string::npos ||
                   lowered(store.title(id)).find(needle) != std::string::npos;
        });
    }
    // Zero stands both for an empty store and for a window that has none yet.
    std::int64_t total() { return model().store() ? model().store()->count() : 0; }

    // A journal under the journal root whose checkpoint holds `rows` pages and `pending` open
    // addresses.
    static std::string writeJournal(const std::string& name, int rows, int pending) {
        const std::string directory = JournalStore::root() + "/" + name;
        tessel::engine::CrawlJournal::Manifest manifest;
        manifest.generation = 1;
        // Has to be the number of rows appended to the store below; the manifest and the stored
        // rows describe the same checkpoint.
        manifest.storeRows = rows;
        // The open addresses exist only in the manifest and have no store row. They are what the
        // recovery sheet can save to a text file.
        for (int i = 0; i < pending; ++i) {
            manifest.pending.emplace_back(
                tessel::core::NormalizedURL{"https", "beispiel.de", std::nullopt, "/offen/" + std::to_string(i),
                                            std::nullopt},
                std::uint8_t{1}, false);
        }
        URLStore store;
        for (int i = 0; i < rows; ++i) store.append(testing::exportPage("/s/" + std::to_string(i), "beispiel.de"));
        tessel::store::PageFindings findings;
        // The checkpoint is complete on disk when the function returns, so the returned directory
        // can be offered by the next recovery sheet that opens.
        tessel::engine::CrawlJournal(directory).write(store, findings, manifest);
        return directory;
    }

    // Null both when no sheet is open and when another kind of sheet is, so it also tells that the
    // recovery sheet has closed.
    RecoveryView* recoverySheet() const { return qobject_cast<RecoveryView*>(window->sheets()->openDialog()); }
    QDialog* openSheet() const { return window->sheets()->openDialog(); }
    IntegrationsView* integrationsSheet() const { return qobject_cast<IntegrationsView*>(openSheet()); }
    // The card of the tab shown (a tab's content left behind may wait for its deletion).
    InspectorIntegrationsSection* integrationsCard() const {
        if (inspector() == nullptr) return nullptr;
        // Several cards can exist for a moment, as the content of a tab left behind may still be
        // waiting for deletion. The visible one is the current one.
        for (auto* card : inspector()->findChildren<InspectorIntegrationsSection*>()) {
            if (card->isVisible()) return card;
        }
        return nullptr;
    }
    QString openPlaceholder() const {
        return openSheet() != nullptr ? openSheet()->property(ViewRegistry::placeholderProperty).toString() : QString();
    }
    // Closes the open sheet as its close button would.
    void closeSheet() {
        // Does nothing when no sheet is open. The events are run afterwards, so the model's flag
        // for the sheet can follow before the caller checks it.
        if (QDialog* sheet = openSheet()) sheet->reject();
        testing::pumpEvents(5);
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    // Answers are queued by the rows before the click that opens a dialog, and the dialogs asked
    // for are recorded. A row that opens a file dialog without queuing an answer would have
    // nothing to choose.
    testing::ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    tessel::integrations::test::FakeService integrationService;
    std::shared_ptr<tessel::integrations::InMemoryCredentialStore> integrationCredentials =
        std::make_shared<tessel::integrations::InMemoryCredentialStore>();
    // Declared ahead of the window, so it is in place when the window is built and still there
    // when it closes.
    testing::PrivateDataHome data;
    NoGreenService noGreenService;
    // Forty generated pages, with more addresses around them: the first crawl is expected to end
    // with more than 40 rows.
    GeneratedSiteServer server{testing::siteOf(40)};
    QTemporaryDir exportFolder;
    // Declared last, so it would be destroyed first even without TearDown; it uses the dialogs,
    // the desktop and the services above through pointers and references.
    std::unique_ptr<MainWindowView> window;
};

// The "Hilfe" menu of the window with a started update controller whose feed is a closed
// loopback port, so no check can reach further.
struct UpdateMenu {
    explicit UpdateMenu(MainWindowView& window) : window_(window) {
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "Info.plist";
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the controller below reads it.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>CFBundleVersion</key><string>0.1</string>"
                               "<key>UpdateFeedURL</key><string>http://127.0.0.1:9/appcast.xml</string>"
                               "<key>UpdatePublicEDKey</key><string>" +
                                   testing::TestKey().publicBase64() + "</string></dict></plist>\n";
        UpdateController::Start start;
        start.metadataFile = file;
        auto recording = std::make_unique<testing::RecordingDriver>();
        // The plain pointer is taken before ownership moves into the start values. It stays usable
        // as long as the controller keeps the driver, and the rows read the recorded errors
        // through it.
        driver = recording.get();
        start.driver = std::move(recording);
        start.environment = SignedFeedUpdater::Environment::system();
        // Answers that no package manager knows the program, so this question does not depend on
        // the machine running the test.
        start.environment.packageKnows = [](const std::filesystem::path&) { return false; };
        // Reports a failed restart instead of performing one, so a test run cannot start another
        // program.
        start.environment.relaunch = [](const std::filesystem::path&, const std::vector<std::string>&) {
            return std::optional<QString>(QStringLiteral("kein Neustart im Test"));
        };
        // The controller is the one shared by the process, which is where the menu looks for it.
        // It has to exist before the menu action is used.
        UpdateController::gemeinsam = new UpdateController(std::move(start));
        EXPECT_EQ(UpdateController::gemeinsam->startfehler(), std::nullopt);
    }
    ~UpdateMenu() {
        // The shared pointer is emptied after the deletion, so another test does not find a
        // controller whose driver and folder have gone.
        delete UpdateController::gemeinsam.data();
        UpdateController::gemeinsam = nullptr;
    }

    PelmoraCommands& menu() {
        // Built at the first use and then kept, so both update rows operate the same menu and
        // their errors add up in one driver.
        if (!commands) commands = new PelmoraCommands(window_, {});
        return *commands;
    }

    MainWindowView& window_;
    QTemporaryDir folder;
    testing::RecordingDriver* driver = nullptr;
    PelmoraCommands* commands = nullptr;
};

// One long session and not separate cases: each row starts from the state the previous one left.
// Order matters throughout; for instance the comparison loads the document saved before it, and
// the last crawl replaces rows that the recovery brought in. New rows have to fit into that
// sequence.
TEST_F(AssembledWindowTest, EveryControlReachesItsOperationAndChangesWhatTheWindowShows) {
    // A local object, so it ends before TearDown closes the window it refers to.
    UpdateMenu updates(*window);
    // Watches the sidebar model during all rows and ends the run if a signal or an index breaks
    // the rules of Qt's item models.
    QAbstractItemModelTester sidebarTester(&window->sidebar()->sidebarModel(),
                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto file = [this](const char* name) { return exportFolder.filePath(QString::fromLatin1(name)); };
    const auto exists = [](const QString& path) { return std::filesystem::exists(path.toStdString()); };
    const ProblemRule* redirects = ProblemRule::rule("3xx");
    ASSERT_NE(redirects, nullptr);
    // The variables from here on carry values from act to expect, or from one row to a later one.
    // The steps capture them by reference, so they have to be declared before the table.
    std::string recoverable, withPending, discarded;
    // Lives only around the rows that expect a question. It has to be created before the click and
    // is kept until expect has read what was asked.
    std::unique_ptr<testing::ScriptedConfirmations> questions;
    std::int64_t rowsBefore = 0;
    std::optional<std::string> profileID;
    // The page a click is expected to select. It is noted before the click, because the click
    // replaces the pane in which it could be looked up.
    std::optional<tessel::store::URLID> focusTarget;
    int inspectorWidthBefore = 0;
    tessel::integrations::test::FakeService embeddings;
    // The same vector comes back for each request, so the pages are all equally similar. The
    // cluster row below depends on this when it expects a single cluster.
    embeddings.answer("POST", "/api/embed", tessel::integrations::test::FakeAnswer::json(R"({"embeddings":[[1,0,0]]})"));

    const std::vector<Step> steps = {
        // ---- crawl controls ----
        {"Adressfeld und „Crawlen“", "",
         [&] {
             // The site's sitemap as an extra one: the sitemap pane has something to reconcile.
             CrawlSettings settings = testing::quickSettings();
             // Adds the sitemap by its address, so the sitemap pane has something to compare with
             // the crawled pages much later in the table.
             settings.explicitSitemapURLs = {server.address("/sitemap.xml")};
             model().crawlSettingsStore().setSettings(settings);
             QTest::keyClicks(toolbar().addressField(), QString::fromStdString(server.address("/")));
             // The server holds back pages after 12 requests, which keeps the crawl alive for the
             // pause, close and update rows that follow. It has to be set before the crawl starts,
             // or the small site might already be finished.
             server.holdAfter(12);
             toolbar().crawlAction()->trigger();
         },
         [&] {
             // The address was typed into the field, so this shows that the text reached the
             // model.
             EXPECT_EQ(model().startURL().toStdString(), server.address("/"));
             EXPECT_TRUE(model().crawlProgress());
             EXPECT_TRUE(toolbar().cancelAction()->isVisible() || toolbar().cancelAction()->isEnabled());
             // Pausing is possible only some time after the start, so the next row would click a
             // disabled action without this wait.
             ASSERT_TRUE(settle([&] { return toolbar().pauseAction()->isEnabled(); }));
         }},
        {"„Anhalten“", "", [&] { toolbar().pauseAction()->trigger(); },
         [&] {
             EXPECT_TRUE(model().isCrawlPaused());
             // The same action serves for pausing and resuming and changes its text; the later row
             // that resumes triggers it again.
             EXPECT_EQ(toolbar().pauseAction()->text(), QStringLiteral("Fortsetzen"));
         }},
        {"Fenster schliessen während des Crawls: „Abbrechen“", "",
         [&] {
             // The answer is prepared before the window is closed, since closing asks the question
             // right away.
             questions = std::make_unique<testing::ScriptedConfirmations>(
                 std::initializer_list<Confirmation::Answer>{Confirmation::Answer::cancel});
             window->close();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_EQ(questions->asked.size(), 1u);
             EXPECT_EQ(questions->asked[0].text, QStringLiteral("In diesem Fenster läuft ein Crawl."));
             // Answering with cancel must leave both alone: the window is still open and the crawl
             // still has its progress.
             EXPECT_TRUE(window->isVisible());
             EXPECT_TRUE(model().crawlProgress());
             // Gives the scripted answers up, so the next row that asks a question starts with its
             // own list.
             questions.reset();
         }},
        {"Hilfe › „Nach Updates suchen…“ während des Crawls", "", [&] { updates.menu().updateAction()->trigger(); },
         [&] {
             // The refusal arrives as an error with code 1, and the driver has not seen a check
             // begin. The request therefore ended before the feed was asked.
             ASSERT_EQ(updates.driver->errors.size(), 1u);
             EXPECT_EQ(updates.driver->errors[0].code, 1);
             EXPECT_EQ(updates.driver->errors[0].description,
                       QStringLiteral("Während eines laufenden Crawls wird nicht aktualisiert. Bitte nach dem Crawl "
                                      "erneut suchen."));
             EXPECT_FALSE(updates.driver->saw("check started"));
         }},
        {"„Fortsetzen“", "",
         [&] {
             // Resumes first and releases the held pages second, so the crawl is running again
             // when the answers come in. Without the release it would stay at the held requests
             // and the wait below would run out.
             toolbar().pauseAction()->trigger();
             server.release();
         },
         [&] {
             EXPECT_FALSE(model().isCrawlPaused());
             ASSERT_TRUE(settle([&] { return !model().crawlProgress(); }));
             // More rows than generated pages, since the crawl also records addresses such as
             // redirects.
             EXPECT_GT(total(), 40);
             EXPECT_EQ(model().counts().total, total());
             EXPECT_TRUE(toolbar().crawlAction()->isEnabled());
         }},

        {"„Crawlen“ über dem ungesicherten Crawl: „Abbrechen“", "",
         [&] {
             // Kept to prove that the crawl was not started over: a new one would begin with other
             // rows.
             rowsBefore = total();
             questions = std::make_unique<testing::ScriptedConfirmations>(
                 std::initializer_list<Confirmation::Answer>{Confirmation::Answer::cancel});
             toolbar().crawlAction()->trigger();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_EQ(questions->asked.size(), 1u);
             EXPECT_EQ(questions->asked[0].text, QStringLiteral("Der Crawl in diesem Fenster ist nicht gesichert."));
             // Unlike the deletions later in the table, this question offers saving, because the
             // rows could still be put into a document.
             EXPECT_TRUE(questions->asked[0].offersSave);
             EXPECT_FALSE(model().crawlProgress());
             EXPECT_EQ(total(), rowsBefore);
             questions.reset();
         }},
        {"Hilfe › „Nach Updates suchen…“ nach dem Crawl", "", [&] { updates.menu().updateAction()->trigger(); },
         [&] {
             // Allowed now: the check runs (its feed is a closed loopback port) and ends with another error.
             EXPECT_TRUE(updates.driver->saw("check started"));
             // Two errors in all: the refusal during the crawl is still in the list of the same
             // driver, and the failed check adds the second.
             ASSERT_TRUE(settle([&] { return updates.driver->errors.size() == 2; }));
             // The closed port gives another error than the refusal, which shows that the check
             // got as far as the feed.
             EXPECT_NE(updates.driver->errors[1].code, 1);
         }},

        // ---- sidebar: every kind of entry ----
        {"Seitenleiste „Alle URLs“", "", [&] { clickSidebar(SidebarItem::allURLs()); },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             ASSERT_NE(grid(), nullptr);
             // The row count of the table model is compared with the store, so the number does not
             // come from the index that filled the grid.
             EXPECT_EQ(gridRows(), total());
         }},
        // ---- inspector ----
        {"Raster: eine Zeile wählen zeigt sie im Inspector", "",
         [&] {
             ASSERT_NE(inspector(), nullptr);
             // Checked before the click, so the header seen afterwards is proven to come from the
             // selection.
             EXPECT_TRUE(inspector()->emptyState()->isVisible());
             ASSERT_NE(redirectingRow(), tessel::store::URLID::none);
             clickGridRow(redirectingRow());
         },
         [&] {
             EXPECT_EQ(model().selectedID(), redirectingRow());
             ASSERT_NE(inspector()->header(), nullptr);
             EXPECT_EQ(inspector()->header()->pathLabel()->fullText(),
                       QString::fromStdString(model().store()->path(redirectingRow())));
             EXPECT_TRUE(inspector()->statusEdge()->isVisible());
             // The row's loads run in the inspector's task.
             ASSERT_NE(inspector()->rowTask(), nullptr);
             // The task belongs to the selected row and has to be alive while the row stays
             // selected. A later row checks that it is gone when the selection is.
             EXPECT_FALSE(inspector()->rowTask()->isCancelled());
         }},
        {"Inspector: „Vollständige URL kopieren“", "", [&] { inspector()->header()->copyButton()->click(); },
         [&] {
             // The clipboard is that of the recording desktop, so the test does not touch the one
             // of the machine.
             EXPECT_EQ(desktop.clipboard(), QString::fromStdString(model().store()->absoluteString(redirectingRow())));
         }},
        {"Inspector: Befunde-Zeile öffnet den Reiter „Befunde“", "",
         [&] {
             ASSERT_NE(inspector()->header()->findingsLine(), nullptr);
             inspector()->header()->findingsLine()->click();
             testing::pumpEvents(5);
         },
         [&] {
             // The chosen tab is stored as a preference under its own name, so it is checked in
             // the settings as well as on the screen.
             EXPECT_EQ(QSettings().value(QStringLiteral("org.pelmora.Inspector.tab")).toString(), QStringLiteral("befunde"));
             EXPECT_TRUE(inspector()->picker()->segment(InspectorTab::befunde)->isChecked());
             EXPECT_TRUE(inspector()->findingsSection()->isVisible());
         }},
        {"Inspector: Reiter „Übersicht“ in der Auswahl", "",
         [&] {
             inspector()->picker()->segment(InspectorTab::uebersicht)->click();
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(QSettings().value(QStringLiteral("org.pelmora.Inspector.tab")).toString(),
                       QStringLiteral("uebersicht"));
             EXPECT_FALSE(inspector()->findingsSection()->isVisible());
         }},
        {"Inspector: die Trennlinie vor der Spalte ziehen", "",
         [&] {
             inspectorWidthBefore = inspector()->width();
             // In a QSplitter, handle i lies before widget i, and handle 0 is hidden. Handle 2 is
             // thus the line between the centre and the inspector.
             QWidget* handle = window->splitter()->handle(2);
             const QPoint from = handle->rect().center();
             // Press, move and release are sent one by one, as the splitter follows the mouse only
             // while the button is held. Moving 30 pixels to the right takes 30 pixels from the
             // inspector.
             QTest::mousePress(handle, Qt::LeftButton, {}, from);
             QTest::mouseMove(handle, from + QPoint(30, 0));
             QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(30, 0));
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(inspector()->width(), inspectorWidthBefore - 30);
             // Kept for the windows opened after.
             EXPECT_EQ(QSettings().value(QStringLiteral("org.pelmora.Inspector.width")).toInt(), inspector()->width());
         }},
        {"Inspector: Regelzeile „Weiterleitungen“ filtert das Raster", "",
         [&] {
             // The findings section was hidden by the earlier row that chose the overview tab, so
             // it is brought back before its rule button is clicked.
             inspector()->picker()->segment(InspectorTab::befunde)->click();
             testing::pumpEvents(5);
             auto* rule = inspector()->findingsSection()->findChild<QAbstractButton*>(QStringLiteral("rule:3xx"));
             ASSERT_NE(rule, nullptr);
             rule->click();
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::problem("3xx"));
             EXPECT_EQ(gridRows(), statusRows(300, 399));
             // The new rows come without a selection: the inspector is empty again.
             EXPECT_TRUE(inspector()->emptyState()->isVisible());
             // No row, no task: the loads of the row selected before must not go on for an
             // inspector that shows nothing.
             EXPECT_EQ(inspector()->rowTask(), nullptr);
             clickSidebar(SidebarItem::allURLs());  // the sidebar's own row comes next
         }},
        {"Seitenleiste Problemregel „Weiterleitungen“", "", [&] { clickSidebar(SidebarItem::problem("3xx")); },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::problem("3xx"));
             // Guards the comparisons below, which would also hold for a site without redirects
             // and an empty grid.
             ASSERT_GT(statusRows(300, 399), 0);
             EXPECT_EQ(model().index().count(), statusRows(300, 399));
             EXPECT_EQ(gridRows(), statusRows(300, 399));
             // The title is built with the threshold now in force, because the text of a rule can
             // contain it. The redirect rule comes from the lookup at the top of the test.
             showsStatus(QStringLiteral("Filter: ") + QString::fromStdString(redirects->displayTitle(
                                                          model().problemRuleStore().threshold(*redirects))),
                         statusRows(300, 399));
         }},
        {"Seitenleiste „Übersicht“", "", [&] { clickSidebar(SidebarItem::overview()); },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::overview());
             ASSERT_NE(overviewPane(), nullptr);
             EXPECT_EQ(placeholderShown(), QString());
             // Its rows are all rows again, and the first tile counts them.
             EXPECT_EQ(model().index().count(), total());
             const auto tiles = overviewPane()->findChildren<overview::Tile*>();
             ASSERT_FALSE(tiles.empty());
             EXPECT_EQ(tiles.front()->label(), QStringLiteral("URLs"));
             // Formatted the way the tile does it, so the comparison also holds for counts that
             // are grouped.
             EXPECT_EQ(tiles.front()->value(), chrome::groupedCount(static_cast<std::int64_t>(total())));
         }},
        {"Übersicht: Verlinkung, Darstellung „Seiten“", "",
         [&] {
             LinkMapCard* card = overviewPane()->linkMap();
             ASSERT_NE(card, nullptr);
             // Shown with the overview: the stored presentation is asked for at once.
             ASSERT_TRUE(settle([&] { return !model().linkMapCache().isLoading() && !model().linkMapCache().map().isEmpty(); }));
             // The presentation before the click: pages grouped by the first level of their path.
             // It is checked so that the change to single pages below is a real change.
             EXPECT_EQ(model().linkMapCache().map().grouping, tessel::store::LinkMap::Grouping::sections(1));
             card->choice(OverviewView::LinkMapDarstellung::seiten)->click();
         },
         [&] {
             LinkMapCard* card = overviewPane()->linkMap();
             EXPECT_EQ(QSettings().value(QStringLiteral("uebersicht.verlinkung")).toString(), QStringLiteral("seiten"));
             // Waits for the grouping as well as for the end of loading. Directly after the click
             // the cache may not have begun, and the old map would pass for the new one.
             ASSERT_TRUE(settle([&] { return !model().linkMapCache().isLoading() && model().linkMapCache().map().grouping.isPages(); }));
             // Compares just the first sentence, which is 41 characters long; the rest of the
             // explanation is not fixed here.
             EXPECT_EQ(card->explanation()->text().left(41), QStringLiteral("Die am stärksten verlinkten Einzelseiten."));
             // The card has to draw the map that is in the cache, not the one it was given before
             // the switch.
             EXPECT_EQ(card->mapView()->map(), model().linkMapCache().map());
             EXPECT_TRUE(card->summary().contains(QStringLiteral(" Knoten · ")));
             EXPECT_FALSE(card->noEdges()->isVisibleTo(card));
         }},
        {"Übersicht: Legendenzeile „2xx“ der Status-Verteilung", "",
         [&] {
             // All legend rows share one object name, so the right one is found by the text of its
             // label.
             overview::ClickableRow* twoHundreds = nullptr;
             for (auto* row : overviewPane()->findChildren<overview::ClickableRow*>(QStringLiteral("legendRow"))) {
                 const auto* label = row->findChild<QLabel*>(QStringLiteral("legendLabel"));
                 if (label != nullptr && label->text() == QStringLiteral("2xx")) twoHundreds = row;
             }
             ASSERT_NE(twoHundreds, nullptr);
             QTest::mouseClick(twoHundreds, Qt::LeftButton);
             // The pane changes after the click and not inside it, so the wait is for the grid to
             // replace the overview.
             testing::waitUntil([&] { return grid() != nullptr; });
         },
         [&] {
             ASSERT_NE(grid(), nullptr);
             EXPECT_EQ(model().selection(), SidebarItem::slice(URLStore::Filter::status(200, 299)));
             EXPECT_EQ(model().index().count(), statusRows(200, 299));
             EXPECT_EQ(gridRows(), statusRows(200, 299));
             // Fewer rows than the whole store, so the slice really filters. Without this the row
             // would also pass on a site where each page answers with 2xx.
             EXPECT_LT(gridRows(), total());
             ASSERT_NE(inGrid<QToolButton>("sliceReset"), nullptr);
             EXPECT_TRUE(inGrid<QToolButton>("sliceReset")->isVisibleTo(grid()));
         }},
        {"Filterleiste „Ausschnitt aufheben“", "", [&] { inGrid<QToolButton>("sliceReset")->click(); },
         [&] {
             // Removing the slice leads back to all rows and not to the overview the slice came
             // from.
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(gridRows(), total());
         }},

        // ---- site structure ----
        {"Übersicht: Verlinkung, zweiter Klick auf eine Seite wählt sie im Raster", "",
         [&] {
             // The pages presentation chosen earlier is stored, so the overview opens with it
             // again and each node stands for a single page.
             clickSidebar(SidebarItem::overview());
             ASSERT_NE(overviewPane(), nullptr);
             ASSERT_TRUE(settle([&] { return !model().linkMapCache().isLoading(); }));
             LinkMapView* view = overviewPane()->linkMap()->mapView();
             const std::vector<QPointF> points = view->bildpunkte();
             for (std::size_t i = 0; i < points.size(); ++i) {
                 // Nodes can cover each other. A point is clicked only if the hit test returns the
                 // same node for it, otherwise the expected page would be the wrong one.
                 if (view->knotenBei(points[i]) != i) continue;
                 focusTarget = model().linkMapCache().map().nodes[i].representative;
                 // The first click focuses the node, the second on the same node selects its page
                 // in the grid. Both use the same rounded point.
                 QTest::mouseClick(view, Qt::LeftButton, {}, points[i].toPoint());
                 QTest::mouseClick(view, Qt::LeftButton, {}, points[i].toPoint());
                 break;
             }
             // If no node can be hit the loop ends without a click, and the row stops here instead
             // of waiting for a grid.
             ASSERT_TRUE(focusTarget.has_value());
         },
         [&] {
             ASSERT_TRUE(settle([&] { return grid() != nullptr; }));
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(model().selectedID(), focusTarget);
             focusTarget.reset();
         }},
        {"Seitenleiste „Struktur“", "", [&] { clickSidebar(SidebarItem::structure()); },
         [&] {
             ASSERT_NE(structurePane(), nullptr);
             // The tree is not requested by opening the pane. It was loaded after the crawl, which
             // is why the sidebar can show its count already.
             ASSERT_NE(model().structureController().tree(), nullptr);  // loaded after the crawl
             EXPECT_FALSE(structurePane()->showsPlaceholder());
             const auto& tree = *model().structureController().tree();
             EXPECT_EQ(sidebarCount(SidebarItem::structure()), QString::number(tree.nodeCount()));
             // The model has one top-level row for each child of the root. The root itself is
             // counted in the sidebar but is not a row of the list.
             EXPECT_EQ(structurePane()->listModel()->rowCount(),
                       static_cast<int>(tree.children(tessel::store::PathTree::root).size()));
             EXPECT_TRUE(structurePane()->headerText()->text().contains(QStringLiteral(" Knoten, bis Ebene 2 · ")));
         }},
        {"Struktur: „Tiefer laden“", "", [&] { structurePane()->deeperButton()->click(); },
         [&] {
             // Visible directly after the click: the load waits for its pause on the manual timer,
             // which has not moved yet.
             EXPECT_TRUE(structurePane()->busyIndicator()->isVisible());
             ASSERT_TRUE(settle([&] { return !model().structureController().isLoadingTree(); }));
             // One click goes two levels deeper, from the first 2 to 4.
             EXPECT_EQ(model().structureController().loadedDepth(), 4);
             EXPECT_TRUE(structurePane()->headerText()->text().contains(QStringLiteral(" Knoten, bis Ebene 4 · ")));
         }},
        {"Struktur: „Volle Tiefe“", "", [&] { structurePane()->fullDepthButton()->click(); },
         [&] {
             ASSERT_TRUE(settle([&] { return !model().structureController().isLoadingTree(); }));
             // With nothing left to load, both buttons that lead deeper disappear, and the header
             // names the full depth instead of a level.
             EXPECT_FALSE(model().structureController().treeMayGoDeeper());
             EXPECT_TRUE(structurePane()->headerText()->text().contains(QStringLiteral(" Knoten, volle Tiefe · ")));
             EXPECT_FALSE(structurePane()->deeperButton()->isVisible());
             EXPECT_FALSE(structurePane()->fullDepthButton()->isVisible());
             EXPECT_EQ(sidebarCount(SidebarItem::structure()),
                       QString::number(model().structureController().tree()->nodeCount()));
         }},
        {"Struktur: Darstellung „Treemap“", "", [&] { structurePane()->treemapChoice()->click(); },
         [&] {
             ASSERT_NE(structurePane()->treemap(), nullptr);
             // The choice is stored as a yes or no: true for the treemap, false for the list.
             EXPECT_TRUE(QSettings().value(QStringLiteral("struktur.darstellung")).toBool());
             testing::pumpEvents(5);
             EXPECT_FALSE(structurePane()->treemap()->tiles().empty());
             // Returns to the list and so also tests the way back. The stored choice then does not
             // stay on the treemap.
             structurePane()->listChoice()->click();
             EXPECT_FALSE(QSettings().value(QStringLiteral("struktur.darstellung")).toBool());
         }},
        {"Seitenleiste „Duplikate“ und ein Mitglied eines Clusters", "",
         [&] { clickSidebar(SidebarItem::duplicates()); },
         [&] {
             auto* pane = qobject_cast<DuplicatesView*>(window->centreView());
             ASSERT_NE(pane, nullptr);
             ASSERT_TRUE(model().structureController().duplicatesLoaded());  // loaded after the crawl
             const auto& clusters = model().structureController().duplicateClusters();
             EXPECT_EQ(sidebarCount(SidebarItem::duplicates()), QString::number(clusters.size()));
             // The generated pages repeat their texts, so there has to be at least one cluster;
             // the clicks below rely on it.
             ASSERT_FALSE(clusters.empty()) << "the test site repeats its page texts";
             QTreeView* list = pane->list();
             const QModelIndex first = pane->listModel()->index(0, 0);
             // The first click opens the cluster, since the rectangle of a member exists only when
             // its parent is expanded.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
             // Row 1 below the cluster is its second member, which is why members[1] is the page
             // expected in the grid.
             const QModelIndex member = pane->listModel()->index(1, 0, first);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(member).center());
             testing::pumpEvents(5);
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(model().selectedID(), clusters[0].members[1]);
             ASSERT_NE(grid(), nullptr);
         }},
        // ---- reports and sitemap panes ----
        {"Seitenleiste „Reports“, Auswahl „Green Hosting“ und „Auswerten“", "",
         [&] {
             clickSidebar(SidebarItem::reports());
             ReportsView* pane = reportsPane();
             ASSERT_NE(pane, nullptr);
             EXPECT_EQ(pane->content(), ReportsView::Content::notRun);
             // Found by the identifier stored with the entry and not by its text, so a change to
             // the wording or the order does not matter.
             const int position = pane->picker()->findData(QStringLiteral("green-hosting"));
             ASSERT_GE(position, 0);
             pane->picker()->setCurrentIndex(position);
             // Setting the index in code does not send activated, which Qt reserves for a choice
             // by the user. The signal is sent by hand so that the pane reacts as it would to one.
             emit pane->picker()->activated(position);
             pane->runButton()->click();
         },
         [&] {
             EXPECT_EQ(model().reportsController().selectedReportID(), "green-hosting");
             // Waits for the report by its identifier: the controller may be idle before the run
             // begins, and an idle check would pass too early.
             ASSERT_TRUE(settle([&] { return model().reportsController().loadedReportID() == "green-hosting"; }));
             ReportsView* pane = reportsPane();
             ASSERT_NE(pane, nullptr);
             EXPECT_EQ(pane->content(), ReportsView::Content::table);
             EXPECT_EQ(pane->tableModel()->rowCount(), static_cast<int>(model().reportsController().rows().size()));
             EXPECT_GT(pane->tableModel()->rowCount(), 0);
             EXPECT_TRUE(pane->footer()->text().endsWith(QStringLiteral(" Zeilen")));
         }},
        {"Seitenleiste „Sitemap“ und eine Zeile „Gecrawlt, aber in keiner Sitemap“", "",
         [&] {
             clickSidebar(SidebarItem::sitemap());
             ASSERT_NE(sitemapPane(), nullptr);
             // The comparison of sitemap and crawl is computed after the pane opens, so the list
             // is read only once its state says there are results.
             ASSERT_TRUE(settle([&] { return sitemapPane()->state() == SitemapView::State::results; }));
             EXPECT_EQ(sitemapPane()->headerCount()->text(), QStringLiteral("3 URLs in der Sitemap"));
             SitemapPageModel& page = *sitemapPane()->pageModel();
             // The section titles are rows of the same list, so the first page of a section is the
             // row after its title.
             const QModelIndex first = page.index(page.titleRow(QStringLiteral("Gecrawlt, aber in keiner Sitemap")) + 1, 0);
             // Shows that the row stands for a page. A title or a note in that place would carry
             // no page number.
             ASSERT_TRUE(first.data(SitemapPageModel::URLIDRole).isValid());
             focusTarget = tessel::store::URLID{first.data(SitemapPageModel::URLIDRole).value<quint32>()};
             QListView* list = sitemapPane()->list();
             list->scrollTo(first);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             ASSERT_NE(grid(), nullptr);
             EXPECT_EQ(model().selectedID(), focusTarget);
             // The jump from the sitemap pane goes to the full grid, with no filter left behind.
             EXPECT_EQ(gridRows(), total());
         }},

        // ---- semantic pane (embeddings from the loopback stand-in of an Ollama server) ----
        {"Seitenleiste „Semantik“, „Vektorisieren“, „Suchen“ und ein Treffer", "",
         [&] {
             clickSidebar(SidebarItem::semantic());
             SemanticView* pane = semanticPane();
             ASSERT_NE(pane, nullptr);
             EXPECT_FALSE(pane->showsPlaceholder());
             QTest::keyClicks(pane->baseURLField(), QString::fromStdString(embeddings.base().absoluteString()));
             pane->embedButton()->click();
             ASSERT_TRUE(settle([&] { return !model().semanticController().isBusy(); }));
             // Without embedded pages the search has nothing to compare. The status is added to
             // the message because it holds the reason for a failed request.
             ASSERT_FALSE(model().semanticController().embeddedPages().empty())
                 << model().semanticController().status().value_or(QString()).toStdString();
             QTest::keyClicks(pane->queryField(), QStringLiteral("Seite"));
             pane->searchButton()->click();
             ASSERT_TRUE(settle([&] { return !model().semanticController().isBusy(); }));
             ASSERT_FALSE(pane->hitRows().empty());
             // The last hit is taken, and its page is read before the click, as the click leads
             // away from this pane and its rows go with it.
             focusTarget = pane->hitRows().back()->id();
             QTest::mouseClick(pane->hitRows().back(), Qt::LeftButton);
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(model().semanticController().settings().baseURL, embeddings.base().absoluteString());
             EXPECT_FALSE(embeddings.requests().empty());
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             ASSERT_NE(grid(), nullptr);
             EXPECT_EQ(model().selectedID(), focusTarget);
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Ausgewählt aus Nebenansicht")))
                 << model().lastOperation().toStdString();
         }},
        {"Semantik: „Cluster“, „Cluster bilden“ und ein Mitglied der Liste", "",
         [&] {
             clickSidebar(SidebarItem::semantic());
             SemanticView* pane = semanticPane();
             ASSERT_NE(pane, nullptr);
             pane->modusButton(SemanticView::Modus::cluster)->click();
             // The clusters are formed from the vectors of the row before; nothing is embedded
             // again here.
             pane->clusterPane()->clusterButton()->click();
             ASSERT_TRUE(settle([&] { return !model().semanticController().clusters().empty(); }));
             testing::pumpEvents(5);
             // Every page has the same vector here: one cluster of all of them.
             ASSERT_EQ(pane->clusterPane()->groups().size(), 1u);
             SemanticClusterGroup* group = pane->clusterPane()->groups().front();
             // A group shows its members only after its header has been clicked.
             QTest::mouseClick(group->header(), Qt::LeftButton);
             ASSERT_FALSE(group->memberRows().empty());
             focusTarget = group->memberRows().front()->id();
             QTest::mouseClick(group->memberRows().front(), Qt::LeftButton);
             testing::pumpEvents(5);
         },
         [&] {
             const std::size_t pages = model().semanticController().embeddedPages().size();
             // The one cluster must hold all embedded pages, which follows from their equal
             // vectors.
             EXPECT_EQ(model().semanticController().clusters().front().members.size(), pages);
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(model().selectedID(), focusTarget);
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Ausgewählt aus Nebenansicht")));
         }},
        {"Semantik: ein Punkt der Clusterkarte", "",
         [&] {
             clickSidebar(SidebarItem::semantic());
             SemanticView* pane = semanticPane();
             ASSERT_NE(pane, nullptr);
             pane->modusButton(SemanticView::Modus::cluster)->click();
             testing::pumpEvents(5);
             SemanticClusterMap* map = pane->clusterPane()->map();
             ASSERT_FALSE(map->points().empty());
             // A mouse event needs whole pixels, so the position of the point is rounded.
             const QPoint click = map->points().front().toPoint();
             // Equal vectors can put points on top of each other, so the expected page is the one
             // nearest to the rounded click and not simply the first. The map's own search is used
             // to settle ties the same way.
             focusTarget = map->nodes()[*SemanticClusterMap::nearestPoint(map->points(), click)].id;
             QTest::mouseClick(map, Qt::LeftButton, {}, click);
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(model().selectedID(), focusTarget);
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Ausgewählt aus Nebenansicht")));
         }},

        // ---- search ----
        {"Suchfeld: tippen (verzögert)", "",
         [&] { QTest::keyClicks(inGrid<QLineEdit>("searchField"), QStringLiteral("p/1")); },
         [&] {
             // The text is in the model with the last keystroke, whereas the filtering waits for
             // the pause.
             EXPECT_EQ(model().searchText(), QStringLiteral("p/1"));
             // Nothing before the pause after the last keystroke ...
             EXPECT_EQ(gridRows(), total());
             // Moves the manual time by exactly one pause. Three keystrokes have been made, but a
             // single search for the whole text is due.
             timer->advance(MainWindowModel::searchDebounce);
             testing::pumpEvents(5);
             // ... then once, with the whole text.
             ASSERT_GT(searchRows("p/1"), 0);
             // Some rows but not all have to match, otherwise an ignored search or an empty result
             // could pass.
             ASSERT_LT(searchRows("p/1"), total());
             EXPECT_EQ(model().index().count(), searchRows("p/1"));
             EXPECT_EQ(gridRows(), searchRows("p/1"));
             showsStatus(QStringLiteral("Suche \u201Ep/1\u201C"), searchRows("p/1"));
         }},
        {"Suchfeld: Zeilenschaltung", "",
         [&] {
             // Continues the text of the previous row, p/1, to p/10. The keystroke starts a new
             // pause, which the return key then has to cut short.
             QTest::keyClicks(inGrid<QLineEdit>("searchField"), QStringLiteral("0"));
             QTest::keyClick(inGrid<QLineEdit>("searchField"), Qt::Key_Return);
         },
         [&] {
             // At once, without the pause.
             EXPECT_EQ(model().index().count(), searchRows("p/10"));
             EXPECT_EQ(gridRows(), searchRows("p/10"));
             showsStatus(QStringLiteral("Suche \u201Ep/10\u201C"), searchRows("p/10"));
             // A marker in the status line: if the delayed search still ran, it would overwrite it
             // within the two pauses that follow.
             model().setLastOperation(QStringLiteral("danach"));
             timer->advance(MainWindowModel::searchDebounce * 2);
             testing::pumpEvents(5);
             EXPECT_EQ(model().lastOperation(), QStringLiteral("danach"));  // the pending one was dropped
         }},
        {"Suchfeld: Escape leert", "", [&] { QTest::keyClick(inGrid<QLineEdit>("searchField"), Qt::Key_Escape); },
         [&] {
             EXPECT_EQ(model().searchText(), QString());
             timer->advance(MainWindowModel::searchDebounce);
             testing::pumpEvents(5);
             // An empty search has its own wording in the status line and brings back all rows.
             showsStatus(QStringLiteral("Suche gelöscht"), total());
             EXPECT_EQ(gridRows(), total());
         }},

        // ---- sort ----
        {"Spaltenkopf „Status“", "", [&] { clickHeader(QStringLiteral("Status")); },
         [&] {
             ASSERT_TRUE(model().sortColumn().has_value());
             // Only the beginning is compared, because either the running or the finished sort may
             // be showing and the column's name follows.
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Sortiere nach ")));
             ASSERT_NE(inGrid<QPushButton>("clearSort"), nullptr);
             EXPECT_TRUE(inGrid<QPushButton>("clearSort")->isVisibleTo(grid()));
         }},
        {"Filterleiste „Sortierung aufheben“", "", [&] { inGrid<QPushButton>("clearSort")->click(); },
         [&] {
             EXPECT_FALSE(model().sortColumn().has_value());
             showsStatus(QStringLiteral("Sortierung aufgehoben"), total());
             EXPECT_FALSE(inGrid<QPushButton>("clearSort")->isVisibleTo(grid()));
             // The arrow in the header has to go too, or the header would claim an order the rows
             // no longer have.
             EXPECT_FALSE(grid()->table()->horizontalHeader()->isSortIndicatorShown());
         }},

        // ---- Quick Look ----
        {"Leertaste im Raster: Quick Look der gewählten Zeile", "",
         [&] {
             // Selected through the model, as the row is about the key and not about choosing a
             // page. The first store row exists after any crawl.
             model().setSelectedID(tessel::store::URLID{0});
             QTest::keyClick(grid()->table(), Qt::Key_Space);
         },
         [&] {
             // The page is fetched anew from the loopback server. The status first reports the
             // loading, so the wait also asks for the text that only a finished answer has.
             ASSERT_TRUE(settle([&] { return model().quickLook().status() && !model().quickLook().isLoading() &&
                                             model().quickLook().status()->contains(QStringLiteral(" — HTTP ")); }));
             EXPECT_TRUE(model().quickLook().status()->contains(QStringLiteral(" Byte, jetzt geholt (")))
                 << model().quickLook().status()->toStdString();
             ASSERT_NE(model().quickLook().window(), nullptr);
             EXPECT_TRUE(model().quickLook().window()->isVisible());
             // Closed here, because an open second window could take the keys and the focus meant
             // for the main one.
             model().quickLook().window()->close();  // the later rows drive the main window
         }},

        // ---- profiles ----
        {"Einstellungen › Profil", "",
         [&] {
             CrawlProfile profile;
             profile.name = "Schnell";
             // A new profile brings its own identifier; it is kept to compare with the active one
             // later.
             profileID = profile.id;
             // The menu lists the stored profiles, so the entry looked up in the next line exists
             // only after this call.
             model().profileStore().setProfiles({profile});
             settingsEntry(QStringLiteral("Schnell"))->trigger();
         },
         [&] { EXPECT_EQ(model().profileStore().activeID(), profileID); }},
        {"Einstellungen › „Kein Profil“", "", [&] { settingsEntry(QStringLiteral("Kein Profil"))->trigger(); },
         [&] { EXPECT_EQ(model().profileStore().activeID(), std::nullopt); }},

        // ---- exports ----
        {"„Exportieren…“ und der Hauptknopf der Export-Sheet", "",
         [&] {
             exportEntry(QStringLiteral("Exportieren…"))->trigger();
             testing::pumpEvents(5);
             auto* sheet = qobject_cast<ExportSheetView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             // The sheet opens with nothing chosen; the full table gives the export a file to write.
             sheet->fullTableToggle()->setChecked(true);
             // Queued before the button is clicked, since the folder dialog is answered inside the
             // click.
             dialogs.answers.push_back(exportFolder.path());
             sheet->exportButton()->click();
         },
         [&] {
             EXPECT_TRUE(model().showExportSheet());
             // Two waits: first for a file to appear, then for the export to end. A file exists as
             // soon as writing starts and says nothing about the end.
             ASSERT_TRUE(settle([&] { return !testing::folderEntries(exportFolder.path()).empty(); }));
             ASSERT_TRUE(settle([&] { return !model().exportCoordinator().isExporting(); }));
             auto* sheet = qobject_cast<ExportSheetView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             testing::pumpEvents(5);
             // Where the user looks: not below the end of the scrolled list.
             EXPECT_TRUE(sheet->messageLabel()->text().contains(QStringLiteral(" exportiert.")))
                 << sheet->messageLabel()->text().toStdString();
             // A visible label can still lie outside the scrolled area. Its visible region is
             // empty then, so this checks that the user can really see it.
             EXPECT_FALSE(sheet->messageLabel()->visibleRegion().isEmpty());
             EXPECT_EQ(model().lastOperation(), sheet->messageLabel()->text());
             // The sheet stays open after an export. It is closed here so that the next rows find
             // no sheet, and the model has to follow.
             closeSheet();
             EXPECT_FALSE(model().showExportSheet());
         }},
        {"„Für Looker Studio…“", "",
         [&] {
             dialogs.answers.push_back(file("looker.csv"));
             exportEntry(QStringLiteral("Für Looker Studio…"))->trigger();
         },
         [&] {
             EXPECT_TRUE(settle([&] { return exists(file("looker.csv")); }));
             // The toolbar's export has no sheet: the status line says it.
             EXPECT_EQ(model().lastOperation(), model().exportCoordinator().lastMessage().value_or(QString()));
             EXPECT_TRUE(model().lastOperation().contains(QStringLiteral("looker.csv")))
                 << model().lastOperation().toStdString();
         }},
        {"„XML-Sitemap…“", "",
         [&] {
             // The sitemap export writes into a folder, so an empty one is created first; any
             // entry found in it afterwards comes from the export.
             std::filesystem::create_directory(file("sitemap").toStdString());
             dialogs.answers.push_back(file("sitemap"));
             exportEntry(QStringLiteral("XML-Sitemap…"))->trigger();
         },
         [&] { EXPECT_TRUE(settle([&] { return !testing::folderEntries(file("sitemap")).empty(); })); }},
        {"„Linkgraph…“ › GraphML", "",
         [&] {
             // A graph without links could be written as well, but the file would prove little.
             ASSERT_GT(model().linkGraph()->edgeCount(), 0);
             dialogs.answers.push_back(file("graph.graphml"));
             exportEntry(QStringLiteral("GraphML (Gephi, Cytoscape, yEd)…"))->trigger();
         },
         [&] { EXPECT_TRUE(settle([&] { return exists(file("graph.graphml")); })); }},
        {"„Linkgraph…“ › DOT", "",
         [&] {
             dialogs.answers.push_back(file("graph.dot"));
             exportEntry(QStringLiteral("DOT (Graphviz)…"))->trigger();
         },
         [&] { EXPECT_TRUE(settle([&] { return exists(file("graph.dot")); })); }},
        {"„SERP-Vorschläge…“: ein Entwurf im Inspector schaltet den Export frei", "",
         [&] {
             // Without a draft there is nothing to export, so the entry has to be disabled first;
             // this makes the later check for an enabled entry meaningful.
             EXPECT_FALSE(exportEntry(QStringLiteral("SERP-Vorschläge…"))->isEnabled());
             clickGridRow(redirectingRow());
             inspector()->setTab(InspectorTab::uebersicht);
             testing::pumpEvents(5);
             SerpPreviewSection* serp = inspector()->serpPreview();
             ASSERT_NE(serp, nullptr);
             // The switch's title, clicked as the user clicks it.
             QTest::mouseClick(serp->editSwitchTitle(), Qt::LeftButton);
             ASSERT_TRUE(serp->editing());
             // The cursor goes to the end so that the typed text is added to the title and does
             // not land in front of it.
             serp->titleField()->moveCursor(QTextCursor::End);
             QTest::keyClicks(serp->titleField(), " neu");
             testing::pumpEvents(5);
             // Asserted before the trigger, because Qt ignores a trigger on a disabled action and
             // the queued file answer would be left for a later row.
             ASSERT_TRUE(exportEntry(QStringLiteral("SERP-Vorschläge…"))->isEnabled());
             dialogs.answers.push_back(file("serp.csv"));
             exportEntry(QStringLiteral("SERP-Vorschläge…"))->trigger();
         },
         [&] {
             EXPECT_TRUE(model().serpEditStore().isEdited(redirectingRow()));
             EXPECT_TRUE(settle([&] { return exists(file("serp.csv")); }));
         }},
        {"„Crawl sichern…“", "",
         [&] {
             // An older failure stands in the status line until something newer ends.
             model().setLastOperation(QStringLiteral("Konnte alt.tessel nicht lesen: kaputt"));
             // The file is used again: the comparison further down loads it as its earlier state.
             dialogs.answers.push_back(file("gesichert.tessel"));
             exportEntry(QStringLiteral("Crawl sichern…"))->trigger();
         },
         [&] {
             const QString saved = QStringLiteral("Gesichert: gesichert.tessel (") + MainWindowModel::formatCount(total()) +
                                   QStringLiteral(" Zeilen).");
             EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Crawl sichern"));
             EXPECT_EQ(model().diffCoordinator().status(), saved);
             EXPECT_TRUE(exists(file("gesichert.tessel")));
             // The older failure has been replaced, and the status of the saving coordinator and
             // that of the window carry the same text.
             EXPECT_EQ(model().lastOperation(), saved);
             ASSERT_TRUE(settle([&] { return !model().busy(); }));
             ASSERT_NE(shownStatus(), nullptr);
             EXPECT_EQ(shownStatus()->text(), saved);
             // Saving clears the mark for unsaved rows. The recovery later sets it again, which
             // the last row of the table checks.
             EXPECT_FALSE(model().hasUnsavedCrawl());
         }},

        // ---- comparison ----
        {"Seitenleiste „Fehlend“", "", [&] { clickSidebar(SidebarItem::diff(DiffCategory::missing)); },
         [&] {
             ASSERT_NE(diffPane(), nullptr);
             EXPECT_EQ(diffPane()->category(), DiffCategory::missing);
             EXPECT_TRUE(diffPane()->showsPlaceholder());
             // With no earlier state loaded there is nothing to compare, so the button stays
             // disabled until the next row has loaded one.
             EXPECT_FALSE(diffPane()->compareButton()->isEnabled());
         }},
        {"Vergleich „Vergleichsstand…“", "",
         [&] {
             dialogs.answers.push_back(file("gesichert.tessel"));
             diffPane()->loadButton()->click();
         },
         [&] {
             EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Vergleichsstand öffnen"));
             // The loaded file was saved from this very crawl, so the row count equals that of the
             // current store.
             EXPECT_EQ(model().diffCoordinator().previousRowCount(), total());
             EXPECT_EQ(diffPane()->statusLabel()->text(), QStringLiteral("gesichert.tessel: ") +
                                                              MainWindowModel::formatCount(total()) +
                                                              QStringLiteral(" Zeilen geladen."));
             EXPECT_TRUE(diffPane()->removeButton()->isVisible());
             EXPECT_TRUE(diffPane()->compareButton()->isEnabled());
         }},
        {"Vergleich „Vergleichen“", "", [&] { diffPane()->compareButton()->click(); },
         [&] {
             // Waits for the result and for the window to be free again, because the list and the
             // counts below are filled from the finished comparison.
             ASSERT_TRUE(settle([&] { return model().diffCoordinator().result() != nullptr && !model().busy(); }));
             // The list, its hit count and the sidebar's badge agree.
             EXPECT_FALSE(diffPane()->showsPlaceholder());
             // The number in the list is the reference. The result, the hit count and the badge of
             // the sidebar are all compared with it, whatever its value.
             const int missing = diffPane()->listModel()->rowCount();
             EXPECT_EQ(static_cast<std::size_t>(missing), model().diffCoordinator().result()->missing.size());
             EXPECT_EQ(diffPane()->hitCountLabel()->text(), QString::number(missing) + QStringLiteral(" Treffer"));
             const SidebarModel& sidebar = window->sidebar()->sidebarModel();
             EXPECT_EQ(sidebar.indexOf(SidebarItem::diff(DiffCategory::missing)).data(SidebarModel::CountTextRole),
                       QString::number(missing));
             EXPECT_TRUE(model().diffCoordinator().status()->startsWith(QStringLiteral("Verglichen in ")));
             EXPECT_TRUE(diffPane()->redirectMapButton()->isEnabled());
         }},
        {"Vergleich „Redirect-Map…“", "",
         [&] {
             std::filesystem::create_directory(file("redirects").toStdString());
             dialogs.answers.push_back(file("redirects"));
             diffPane()->redirectMapButton()->click();
         },
         [&] {
             // One file for each of the five formats. The folder was created empty by this row, so
             // no other file is counted.
             EXPECT_EQ(testing::folderEntries(file("redirects")).size(), 5u);
             EXPECT_TRUE(model().diffCoordinator().status()->endsWith(QStringLiteral(" in 5 Formaten geschrieben.")))
                 << model().diffCoordinator().status()->toStdString();
         }},
        {"Vergleich „Entfernen“", "", [&] { diffPane()->removeButton()->click(); },
         [&] {
             // Removing the earlier state releases its store and takes the pane back to the
             // placeholder it started with.
             EXPECT_EQ(model().diffCoordinator().previousStore(), nullptr);
             EXPECT_TRUE(diffPane()->showsPlaceholder());
             EXPECT_FALSE(diffPane()->removeButton()->isVisible());
         }},

        // ---- sheets ----
        {"„Crawl-Einstellungen…“ und „Fertig“", "",
         [&] {
             toolbar().crawlSettingsAction()->trigger();
             testing::pumpEvents(5);
             ASSERT_NE(qobject_cast<CrawlSettingsView*>(openSheet()), nullptr);
             // The button is found by its label, since the sheet is reached through its general
             // dialog type here.
             for (QPushButton* button : openSheet()->findChildren<QPushButton*>()) {
                 if (button->text() == QStringLiteral("Fertig")) button->click();
             }
             testing::pumpEvents(5);
         },
         [&] {
             // The flag of the model and the open dialog are two separate states, and closing has
             // to reset both.
             EXPECT_FALSE(model().showCrawlSettingsSheet());
             EXPECT_EQ(openSheet(), nullptr);
         }},
        {"„Liste crawlen…“ und „Crawlen“", "",
         [&] {
             toolbar().listCrawlAction()->trigger();
             testing::pumpEvents(5);
             auto* sheet = qobject_cast<ListCrawlView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             // Typed line by line: QTest has no key for a bare line feed inside a text.
             QPlainTextEdit* editor = sheet->findChild<QPlainTextEdit*>(QStringLiteral("listeneditor"));
             ASSERT_NE(editor, nullptr);
             // The two addresses are pages of the generated site, so the list crawl gets real
             // answers from the same server.
             QTest::keyClicks(editor, QString::fromStdString(server.address("/p/1.html")));
             QTest::keyClick(editor, Qt::Key_Return);
             QTest::keyClicks(editor, QString::fromStdString(server.address("/p/2.html")));
             sheet->findChild<QPushButton*>(QStringLiteral("crawlen"))->click();
         },
         [&] {
             // The summary appears once the list has been worked through. The sheet stays open
             // during the crawl and is closed only afterwards.
             ASSERT_TRUE(settle([&] { return model().listCrawlCoordinator().summary().has_value(); }));
             closeSheet();
             EXPECT_FALSE(model().showListCrawlSheet());
         }},
        {"„Geplante Crawls…“ und „Plan hinzufügen“", "",
         [&] {
             toolbar().scheduleAction()->trigger();
             testing::pumpEvents(5);
             auto* sheet = qobject_cast<CrawlScheduleView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             // No plan may exist yet, as the next checks expect exactly one after the click.
             EXPECT_TRUE(sheet->showsEmptyState());
             sheet->addButton()->click();
         },
         [&] {
             EXPECT_TRUE(model().showScheduleSheet());
             ASSERT_EQ(model().scheduleStore().schedules().size(), 1u);
             // A copy, so the plan can still be read when the store changes.
             const CrawlSchedule added = model().scheduleStore().schedules()[0];
             // A new plan takes over the address that was typed in the first row of the table.
             EXPECT_EQ(added.startURL, model().startURL().toStdString());
             auto* sheet = qobject_cast<CrawlScheduleView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             EXPECT_NE(sheet->rowFor(added.id), nullptr);
         }},
        {"Geplante Crawls: „Entfernen“, erst „Abbrechen“, dann „Löschen“, und „Fertig“", "",
         [&] {
             auto* sheet = qobject_cast<CrawlScheduleView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             ASSERT_EQ(model().scheduleStore().schedules().size(), 1u);
             // The identifier is copied because the plan it belongs to is deleted in this row.
             const std::string id = model().scheduleStore().schedules()[0].id;
             // Two answers for two clicks, used in this order: the first question is cancelled,
             // the second confirmed.
             questions = std::make_unique<testing::ScriptedConfirmations>(std::initializer_list<Confirmation::Answer>{
                 Confirmation::Answer::cancel, Confirmation::Answer::discard});
             sheet->rowFor(id)->findChild<QToolButton*>(QStringLiteral("entfernen"))->click();
             testing::pumpEvents(5);
             EXPECT_EQ(model().scheduleStore().schedules().size(), 1u) << "kept after „Abbrechen“";
             ASSERT_NE(sheet->rowFor(id), nullptr);
             // The row is looked up again instead of being kept, since the sheet may have rebuilt
             // its rows in between.
             sheet->rowFor(id)->findChild<QToolButton*>(QStringLiteral("entfernen"))->click();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_EQ(questions->asked.size(), 2u);
             EXPECT_EQ(questions->asked[0].discardLabel, QStringLiteral("Löschen"));
             // A plan cannot be saved anywhere before it is deleted, so this question has no save
             // answer.
             EXPECT_FALSE(questions->asked[0].offersSave);
             EXPECT_TRUE(model().scheduleStore().schedules().empty());
             questions.reset();
             auto* sheet = qobject_cast<CrawlScheduleView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             sheet->doneButton()->click();
             testing::pumpEvents(5);
             EXPECT_FALSE(model().showScheduleSheet());
             EXPECT_EQ(openSheet(), nullptr);
         }},
        {"Einstellungen › „Anbindungen…“", "",
         [&] {
             // Signed in to Search Console before the sheet opens: it reads the stored credentials.
             integrationCredentials->save(
                 tessel::integrations::IntegrationCredential::oauth({"token", std::nullopt, std::nullopt}),
                 Service::searchConsole);
             settingsEntry(QStringLiteral("Anbindungen…"))->trigger();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_NE(integrationsSheet(), nullptr);
             EXPECT_TRUE(model().showIntegrationsSheet());
             // The stored credentials make the button offer a new sign-in. It is still disabled,
             // because signing in also needs the client ID that the next row types.
             EXPECT_EQ(integrationsSheet()->row(Service::searchConsole).signIn->text(), QStringLiteral("Neu anmelden"));
             EXPECT_FALSE(integrationsSheet()->row(Service::searchConsole).signIn->isEnabled()) << "no client ID yet";
         }},
        {"Anbindungen: „OAuth-Client-ID“", "",
         [&] { QTest::keyClicks(integrationsSheet()->clientIDField(), QStringLiteral("1-test.apps.example")); },
         [&] {
             // The text reaches the settings while it is being typed; no save button is involved.
             // The sign-in buttons become usable for the same reason.
             EXPECT_EQ(model().integrations().settings().clientID, "1-test.apps.example");
             EXPECT_TRUE(integrationsSheet()->row(Service::analytics).signIn->isEnabled());
         }},
        {"Anbindungen: „Anmelden…“ und „Anmeldung abbrechen“", "",
         [&] {
             // The opener does nothing, so no browser appears and the sign-in stays waiting for an
             // answer until it is cancelled.
             model().integrations().setBrowserOpener([](const QUrl&) {});
             integrationsSheet()->row(Service::analytics).signIn->click();
             // The cancel button is shown only while a sign-in is under way; clicking it earlier
             // would have no sign-in to end.
             ASSERT_TRUE(settle([&] { return !integrationsSheet()->cancelSignInButton()->isHidden(); }));
             integrationsSheet()->cancelSignInButton()->click();
         },
         [&] {
             ASSERT_TRUE(settle([&] { return !model().integrations().isBusy(); }));
             EXPECT_EQ(model().integrations().status(), QStringLiteral("Die Anmeldung wurde abgebrochen."));
             EXPECT_TRUE(integrationsSheet()->cancelSignInButton()->isHidden());
         }},
        {"Anbindungen: PageSpeed-Schlüssel und „Sichern“", "",
         [&] {
             const IntegrationsView::ServiceRow& psi = integrationsSheet()->row(Service::pageSpeedInsights);
             QTest::keyClicks(psi.key, QStringLiteral("psi-key"));
             psi.save->click();
         },
         [&] {
             // Unlike the sign-in services, this one is authorised by a stored key alone.
             EXPECT_TRUE(model().integrations().authorized().contains(Service::pageSpeedInsights));
             // The field does not show the stored key; its placeholder says that there is one.
             EXPECT_EQ(integrationsSheet()->row(Service::pageSpeedInsights).key->placeholderText(),
                       QStringLiteral("Schlüssel hinterlegt — neu eintragen"));
         }},
        {"Anbindungen: Property und „Search Console und GA4 holen“", "",
         [&] {
             const std::string property = server.address("/");
             // The property is an address itself and has to be percent-encoded to fit into one
             // segment of the path. The answer holds two rows: the start page, which the store
             // knows, and an address it does not know.
             integrationService.answer("POST",
                                       "/webmasters/v3/sites/" +
                                           tessel::integrations::RequestEncoding::percentEncoded(property) +
                                           "/searchAnalytics/query",
                                       tessel::integrations::test::FakeAnswer::json(
                                           R"({"rows":[{"keys":[")" + property +
                                           R"("],"clicks":412,"impressions":9100,"ctr":0.045,"position":8.3},)"
                                           R"({"keys":[")" +
                                           server.address("/gibt-es-nicht") +
                                           R"("],"clicks":7,"impressions":80,"ctr":0.08,"position":30}]})"));
             QTest::keyClicks(integrationsSheet()->row(Service::searchConsole).extra, QString::fromStdString(property));
             // The answer was scripted before this click, so the fake already knows the request
             // when it arrives.
             integrationsSheet()->fetchButton()->click();
         },
         [&] {
             ASSERT_TRUE(settle([&] { return !model().integrations().isBusy(); }));
             // One of the two returned rows matches a store row and is kept. The other is counted
             // as unmatched, which gives 1 / 0 for Search Console and GA4.
             EXPECT_EQ(model().integrations().data().searchConsole().size(), 1u);
             EXPECT_EQ(integrationsSheet()->matchedValue()->text(), QStringLiteral("Search Console 1, GA4 0"));
             EXPECT_FALSE(integrationsSheet()->unmatchedRow()->isHidden());
             EXPECT_EQ(integrationsSheet()->unmatchedValue()->text(), QStringLiteral("1 / 0"));
             EXPECT_EQ(integrationsSheet()->statusLabel()->text(),
                       QStringLiteral("Search Console: 1 zugeordnet, 1 ohne Zeile"));
         }},
        {"Anbindungen: „Als CSV…“", "",
         [&] {
             dialogs.answers.push_back(file("anbindungen.csv"));
             integrationsSheet()->csvButton()->click();
         },
         [&] {
             // The dialog has to propose the file name by itself; the answer queued in act would
             // hide a wrong proposal.
             EXPECT_EQ(dialogs.asked.back().proposedName, QStringLiteral("anbindungen.csv"));
             EXPECT_TRUE(settle([&] { return exists(file("anbindungen.csv")); }));
         }},
        {"Anbindungen: „Abmelden“ bei Search Console", "",
         [&] { integrationsSheet()->row(Service::searchConsole).signOut->click(); },
         [&] {
             // Signing out removes the service from the authorised ones. The button goes back to
             // its first wording and the sign-out button disappears.
             EXPECT_FALSE(model().integrations().authorized().contains(Service::searchConsole));
             EXPECT_EQ(integrationsSheet()->row(Service::searchConsole).signIn->text(), QStringLiteral("Anmelden…"));
             EXPECT_TRUE(integrationsSheet()->row(Service::searchConsole).signOut->isHidden());
         }},
        {"Anbindungen: „Schliessen“", "",
         [&] {
             integrationsSheet()->closeButton()->click();
             testing::pumpEvents(5);
         },
         [&] {
             EXPECT_EQ(openSheet(), nullptr);
             EXPECT_FALSE(model().showIntegrationsSheet());
         }},
        {"Inspector › Technik: „Feldwerte für diese URL holen“", "",
         [&] {
             // Scripted here for the card of the inspector, which asks for the values of a single
             // page. The key for the service was stored in an earlier row.
             integrationService.answer("GET", "/pagespeedonline/v5/runPagespeed",
                                       tessel::integrations::test::FakeAnswer::json(
                                           R"({"loadingExperience":{"metrics":{"LARGEST_CONTENTFUL_PAINT_MS":)"
                                           R"({"percentile":2100,"category":"FAST"}}}})"));
             clickSidebar(SidebarItem::allURLs());
             clickGridRow(redirectingRow());
             inspector()->setTab(InspectorTab::technik);
             // The card is created with the content of the tab, so it is waited for until a
             // visible one exists.
             ASSERT_TRUE(settle([&] { return integrationsCard() != nullptr; }));
             ASSERT_NE(integrationsCard()->fetchButton(), nullptr);
             EXPECT_EQ(integrationsCard()->fetchButton()->text(), QStringLiteral("Feldwerte für diese URL holen"));
             integrationsCard()->fetchButton()->click();
         },
         [&] {
             ASSERT_TRUE(settle([&] { return !model().integrations().isBusy(); }));
             // The values are kept under the number of the store row, which is how the card finds
             // them for the selected page.
             EXPECT_TRUE(model().integrations().data().pageSpeed().contains(redirectingRow()));
             ASSERT_NE(integrationsCard(), nullptr);
             ASSERT_NE(integrationsCard()->fetchButton(), nullptr);
             // The changed wording shows that the card has noticed the stored values and now
             // offers to fetch them again.
             EXPECT_EQ(integrationsCard()->fetchButton()->text(), QStringLiteral("Feldwerte neu holen"));
         }},
        {"Seitenleiste: Regeleinstellungen", "problem-rule settings sheet",
         [&] {
             window->sidebar()->ruleSettingsButton()->click();
             testing::pumpEvents(5);
         },
         [&] {
             auto* sheet = qobject_cast<ProblemRuleSettingsView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             // A switch in the sheet reaches the window's rules and its sidebar counts.
             const ProblemRuleSettingsView::Row* redirectRow = sheet->row("3xx");
             ASSERT_NE(redirectRow, nullptr);
             redirectRow->enabled->click();
             testing::pumpEvents(5);
             // One click switches the rule off in the store at once, without waiting for the sheet
             // to be closed.
             EXPECT_FALSE(model().problemRuleStore().settings().at("3xx").enabled);
             // A disabled rule is missing from the counts altogether; it is not listed with 0.
             EXPECT_FALSE(model().counts().problems.contains("3xx"));
             sheet->row("3xx")->reset->click();
             testing::pumpEvents(5);
             EXPECT_TRUE(model().counts().problems.contains("3xx"));
         }},
        {"Regeleinstellungen: „Auf Vorgaben zurücksetzen“, erst „Abbrechen“, dann „Zurücksetzen“", "",
         [&] {
             auto* sheet = qobject_cast<ProblemRuleSettingsView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             // Switches one rule off again, so there is a setting of the user's own that the reset
             // can remove.
             sheet->row("3xx")->enabled->click();
             testing::pumpEvents(5);
             ASSERT_FALSE(model().problemRuleStore().settings().at("3xx").enabled);
             // Borrows the variable to hold the number of changed rules, which the question has to
             // name.
             rowsBefore = static_cast<std::int64_t>(model().problemRuleStore().settings().size());
             questions = std::make_unique<testing::ScriptedConfirmations>(std::initializer_list<Confirmation::Answer>{
                 Confirmation::Answer::cancel, Confirmation::Answer::discard});
             sheet->button(QStringLiteral("Auf Vorgaben zurücksetzen"))->click();
             testing::pumpEvents(5);
             // The first click was answered with cancel, so the changed setting has to be still
             // there.
             EXPECT_FALSE(model().problemRuleStore().settings().empty()) << "kept after „Abbrechen“";
             sheet->button(QStringLiteral("Auf Vorgaben zurücksetzen"))->click();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_EQ(questions->asked.size(), 2u);
             EXPECT_EQ(questions->asked[0].text, QStringLiteral("Alle Regeln auf Vorgaben zurücksetzen?"));
             EXPECT_EQ(questions->asked[0].detail,
                       QStringLiteral("Die eigenen Einstellungen von ") + MainWindowModel::formatCount(rowsBefore) +
                           (rowsBefore == 1 ? QStringLiteral(" Regel gehen verloren.")
                                            : QStringLiteral(" Regeln gehen verloren.")));
             EXPECT_EQ(questions->asked[0].discardLabel, QStringLiteral("Zurücksetzen"));
             // Defaults are expressed by having no stored setting, so a full reset leaves the map
             // empty and the rule counts again.
             EXPECT_TRUE(model().problemRuleStore().settings().empty());
             EXPECT_TRUE(model().counts().problems.contains("3xx"));
             questions.reset();
             auto* sheet = qobject_cast<ProblemRuleSettingsView*>(openSheet());
             ASSERT_NE(sheet, nullptr);
             sheet->button(QStringLiteral("Fertig"))->click();
             testing::pumpEvents(5);
             EXPECT_EQ(openSheet(), nullptr);
             EXPECT_FALSE(model().showProblemRuleSettingsSheet());
         }},

        // ---- interrupted crawls ----
        {"„Unterbrochene Crawls…“", "",
         [&] {
             // Three journals for three purposes: one with three rows to open, one with two open
             // addresses to save and one to discard. They are written before the sheet opens,
             // because it lists what it finds then.
             recoverable = writeJournal("beispiel.de-20250101-080000", 3, 0);
             withPending = writeJournal("beispiel.de-20250102-080000", 1, 2);
             discarded = writeJournal("beispiel.de-20250103-080000", 1, 0);
             exportEntry(QStringLiteral("Unterbrochene Crawls…"))->trigger();
             testing::pumpEvents(5);
         },
         [&] {
             ASSERT_NE(recoverySheet(), nullptr);
             EXPECT_EQ(recoverySheet()->journals().size(), 3u);
         }},
        {"Wiederherstellung: „Offene URLs sichern…“", "",
         [&] {
             dialogs.answers.push_back(file("offen.txt"));
             // The button is chosen by the directory of the journal, as the same label can occur
             // once for each entry.
             recoverySheet()->buttonFor(withPending, QStringLiteral("Offene URLs sichern…"))->click();
         },
         [&] {
             EXPECT_TRUE(exists(file("offen.txt")));
             // Names the two addresses from the manifest, not the single page in the store of that
             // journal.
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("2 offene URLs nach offen.txt")));
             EXPECT_NE(recoverySheet(), nullptr);
         }},
        {"Wiederherstellung: „Verwerfen“, erst „Abbrechen“, dann „Verwerfen“", "",
         [&] {
             questions = std::make_unique<testing::ScriptedConfirmations>(std::initializer_list<Confirmation::Answer>{
                 Confirmation::Answer::cancel, Confirmation::Answer::discard});
             recoverySheet()->buttonFor(discarded, QStringLiteral("Verwerfen"))->click();
             // The question is answered inside the click, so the folder can be checked between the
             // two clicks without waiting.
             EXPECT_TRUE(std::filesystem::exists(discarded)) << "kept after „Abbrechen“";
             recoverySheet()->buttonFor(discarded, QStringLiteral("Verwerfen"))->click();
         },
         [&] {
             ASSERT_EQ(questions->asked.size(), 2u);
             EXPECT_EQ(questions->asked[0].text,
                       QStringLiteral("Das Journal \u201Ebeispiel.de-20250103-080000\u201C verwerfen?"));
             questions.reset();
             EXPECT_FALSE(std::filesystem::exists(discarded));
             // One of three is gone. The journal still to be opened by the next row must be among
             // the two that stay.
             EXPECT_EQ(recoverySheet()->journals().size(), 2u);
             EXPECT_EQ(model().lastOperation(), QStringLiteral("Verworfen: beispiel.de-20250103-080000"));
         }},
        {"Wiederherstellung: „Öffnen“", "",
         [&] {
             recoverySheet()->buttonFor(recoverable, QStringLiteral("Öffnen"))->click();
             testing::pumpEvents(5);
         },
         [&] {
             // The crawled rows have been replaced by the three from the checkpoint, in the store,
             // the counts and the grid alike.
             EXPECT_EQ(total(), 3);
             EXPECT_EQ(model().counts().total, 3);
             EXPECT_EQ(model().selection(), SidebarItem::allURLs());
             EXPECT_EQ(gridRows(), 3);
             EXPECT_TRUE(model().lastOperation().startsWith(
                 QStringLiteral("Wiederhergestellt: 3 Zeilen aus beispiel.de-20250101-080000")))
                 << model().lastOperation().toStdString();
             // Opening closes the sheet by itself, while saving and discarding leave it open.
             EXPECT_EQ(openSheet(), nullptr);
             EXPECT_TRUE(std::filesystem::exists(recoverable));  // the journal stays until discarded
             // The structure and duplicates of the recovered rows load after it, as after a crawl.
             ASSERT_TRUE(settle([&] { return !model().crawlProgress(); }));
             // The count beside the structure entry must belong to the new tree and not to that of
             // the crawl before.
             EXPECT_EQ(sidebarCount(SidebarItem::structure()),
                       QString::number(model().structureController().tree()->nodeCount()));
         }},

        // ---- panels ----
        {"„Inspector“", "", [&] { toolbar().inspectorAction()->trigger(); },
         [&] {
             // Both panels are open until here, so one trigger of each action hides them. The
             // setting is checked along with the widget.
             EXPECT_FALSE(window->viewSettings().inspectorVisible);
             EXPECT_FALSE(window->inspector()->isVisible());
         }},
        {"„Crawl-Log“", "", [&] { toolbar().crawlLogAction()->trigger(); },
         [&] {
             EXPECT_FALSE(window->viewSettings().crawlLogVisible);
             // The log panel is gone when switched off, whereas the inspector merely becomes
             // invisible.
             EXPECT_EQ(window->crawlLogPanel(), nullptr);
         }},

        // ---- a second crawl, stopped ----
        {"„Crawlen“ und „Abbrechen“", "",
         [&] {
             // The limit counts all requests since the server started, so it is set three above
             // the present number. The new crawl gets three answers and then hangs, which leaves
             // time to cancel it.
             server.holdAfter(server.requestCount() + 3);
             // The recovered rows are in no document: the crawl replaces them only after "Verwerfen".
             ASSERT_TRUE(model().hasUnsavedCrawl());
             questions = std::make_unique<testing::ScriptedConfirmations>(
                 std::initializer_list<Confirmation::Answer>{Confirmation::Answer::discard});
             toolbar().crawlAction()->trigger();
             // Waits until the crawl has a session, so the cancelling reaches a crawl that is
             // really running and not one still being prepared.
             ASSERT_TRUE(settle([&] { return model().liveSource() && model().liveSource()->activeSession(); }));
             toolbar().cancelAction()->trigger();
         },
         [&] {
             EXPECT_EQ(questions->asked.size(), 1u);
             questions.reset();
             // Checked without a wait: cancelling has to free the window at once, although the
             // held requests have not been answered.
             EXPECT_FALSE(model().crawlProgress());
             EXPECT_TRUE(toolbar().crawlAction()->isEnabled());
             // The status says the crawl was cancelled.
             EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Crawl abgebrochen: ")))
                 << model().lastOperation().toStdString();
             // Released only after the checks, so the crawl could not have finished normally in
             // the meantime.
             server.release();
         }},
    };

    for (const Step& step : steps) {
        // The name of the control goes into each failure message of the row, including those from
        // the helpers. A row that waits for later work is marked in the trace.
        SCOPED_TRACE(std::string(step.control) +
                     (*step.laterIssue != '\0' ? std::string(" [effect arrives with: ") + step.laterIssue + "]" : ""));
        step.act();
        // A fatal check inside a step leaves only that step's function. Without this test the loop
        // would go on with a window in an unknown state and report errors that are only
        // consequences.
        if (::testing::Test::HasFatalFailure()) return;
        step.expect();
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace pelmora
