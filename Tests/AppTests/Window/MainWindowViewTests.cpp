// The assembled main window on the offscreen platform: the recovery sheet after the first
// show, the centre pane per selection, the crawl-log panel and the shared view settings, the
// seven sheets and their queue, the window's tasks and the first-show start, the due plan run
// by one window, and the registries a closed window leaves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <QApplication>
#include <QPushButton>
#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include <Comparison/DiffView.h>
#include <DataGrid/GridView.h>
#include <DataGrid/TesselTableView.h>
#include <CrawlLog/CrawlLogPanel.h>
#include <CrawlLog/CrawlLogViewState.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <Scheduling/CrawlScheduleView.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <Documents/DokumentEmpfang.h>
#include <Toolbar/MainToolbar.h>
#include <Inspector/InspectorView.h>
#include <Window/MainWindowView.h>
#include <Common/ManualTaskTimer.h>
#include <Export/ExportSheetView.h>
#include <Inspector/ProblemRuleSettingsView.h>
#include <Integrations/IntegrationsView.h>
#include <ListMode/ListCrawlView.h>
#include <CrawlSources/RecoveryView.h>
#include <Overview/OverviewView.h>
#include <Reports/ReportsView.h>
#include <Reports/SitemapView.h>
#include <Semantic/SemanticView.h>
#include <System/ScriptingBridge.h>
#include <Window/SheetPresenter.h>
#include <Sidebar/SidebarView.h>
#include <Structure/DuplicatesView.h>
#include <Structure/StructureView.h>
#include <Window/ViewRegistry.h>
#include "SettingsTestSupport.h"
#include <Updates/CrawlWache.h>
#include "WindowTestSupport.h"
#include "ConfirmationTestSupport.h"

namespace pelmora {
namespace {

// Texts a user reads in `root` (labels, buttons, help, placeholders, actions) that cite the
// code or internal documents: "CONCEPT.md §5.5", "Spike A", "StructureReport.Options.x",
// class names such as "OverviewView".
QStringList internalReferences(const QWidget& root) {
    // The match is case-sensitive, so the ordinary word "Overview" passes while "OverviewView" is
    // caught. The expression is static and is built once, although the helper runs for many
    // selections and sheets.
    static const QRegularExpression internal(QStringLiteral(
        R"(\.md\b|§|\bSpike [A-Z]\b|\b[A-Z][A-Za-z]+\.[A-Z][A-Za-z]+\.[a-z]|\b[A-Z][A-Za-z]*(View|Sheet|Controller)\b)"));
    QStringList found;
    const auto check = [&](const QString& text) {
        if (internal.match(text).hasMatch()) found << text;
    };
    // findChildren returns descendants without the starting widget, so the root is put in first.
    // Otherwise its own window title and tooltip would go unchecked.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
    for (const QWidget* widget : widgets) {
        check(widget->toolTip());
        check(widget->windowTitle());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) check(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) check(button->text());
        if (const auto* field = qobject_cast<const QLineEdit*>(widget)) check(field->placeholderText());
        // Actions are not widgets and do not turn up in the search above, so they are reached
        // through the widgets that carry them. A text shared by several widgets may be listed more
        // than once, which does no harm, as callers compare with an empty list.
        for (const QAction* action : widget->actions()) {
            check(action->text());
            check(action->toolTip());
        }
    }
    return found;
}

// Shared setup for the window tests. The timer, the dialogs and the data home are members and so
// outlive the windows, which are locals of the test bodies. That matters because each window built
// by makeWindow receives the timer and a plain pointer to the dialogs.
class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences and received documents are shared by the whole process. Whatever an earlier
        // test left there would change what a new window loads or opens.
        testing::clearPreferences();
        DokumentEmpfang::shared().vergessen();
    }
    void TearDown() override {
        // The dispatcher is shared too, so a plan source set by one test must not be found by the
        // windows of the next.
        CrawlPlanDispatch::shared().setSource(nullptr);
        DokumentEmpfang::shared().vergessen();
    }

    // A window over a manual timer whose operations are `operations` (recording when null).
    std::unique_ptr<MainWindowView> makeWindow(testing::RecordingOperations* operations, bool runSchedule = false,
                                               std::function<void()> quit = {}) {
        // Builds the window without showing it. The model may be touched before the first show,
        // which tests use to set the mode or the address in time. Passing null leaves the
        // makeOperations option unset.
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.dialogs = &dialogs;
        options.runSchedule = runSchedule;
        options.quit = std::move(quit);
        if (operations != nullptr) {
            options.makeOperations = [operations](MainWindowModel&, CrawlSettingsHost&) {
                // The window owns what it is given: hand it a forwarder to the test's recorder.
                struct Forward final : WindowOperations {
                    // The forwarder holds a reference, so the recorder has to outlive the window.
                    // Tests therefore declare their operations before the window, as locals are
                    // destroyed in reverse order.
                    testing::RecordingOperations& to;
                    explicit Forward(testing::RecordingOperations& t) : to(t) {}
                    void startCrawl(bool n) override { to.startCrawl(n); }
                    void togglePauseCrawl() override { to.togglePauseCrawl(); }
                    void cancelCrawl() override { to.cancelCrawl(); }
                    void applyProfile(const std::optional<std::string>& id) override { to.applyProfile(id); }
                    void recoverJournal(const JournalStore::Zurueckgelassen& j) override { to.recoverJournal(j); }
                    void exportPendingURLs(const JournalStore::Zurueckgelassen& j) override { to.exportPendingURLs(j); }
                    void discardJournal(const JournalStore::Zurueckgelassen& j) override { to.discardJournal(j); }
                    void exportLookerStudio() override { to.exportLookerStudio(); }
                    void exportSitemap() override { to.exportSitemap(); }
                    void exportGraph(MainToolbar::GraphFormat f) override { to.exportGraph(f); }
                    void exportSerpSuggestions() override { to.exportSerpSuggestions(); }
                    void saveCrawlSnapshot() override { to.saveCrawlSnapshot(); }
                    void trackLoad(const WindowTaskHandle& t) override { to.trackLoad(t); }
                    void runScheduler(const WindowTaskHandle& t) override { to.runScheduler(t); }
                    void runDueScheduleIfAny(const WindowTaskHandle& t, std::function<void()> f) override {
                        // The completion callback is passed on, not called here. The recorder
                        // decides when the run counts as ended, and with it when the window may
                        // quit.
                        to.runDueScheduleIfAny(t, std::move(f));
                    }
                };
                return std::make_unique<Forward>(*operations);
            };
        }
        QSettings settings;
        // The settings are read afresh for each window, so a window made later starts with what an
        // earlier one stored.
        return std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
    }

    // Shows the window and lets the work that follows the first show run. The fatal assertion
    // needs a function returning void; it leaves just this helper, and the calling test carries on
    // after it.
    static void showAndSettle(MainWindowView& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testing::pumpEvents(20);
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    testing::PrivateDataHome data;
};

// A window names its site, so two windows read apart; with no usable address it has no title of
// its own.
TEST_F(MainWindowViewTest, TheTitleNamesTheSiteWithItsPort) {
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    MainWindowModel& model = window->model();
    struct Case {
        const char* start;
        const char* title;
    };
    for (const Case& c : {Case{"http://127.0.0.1:18403/", "127.0.0.1:18403"}, Case{"https://www.Shop.test/a", "www.shop.test"},
                          Case{"", ""}, Case{"http://127.0.0.2:18404/x", "127.0.0.2:18404"}}) {
        model.setStartURL(QString::fromUtf8(c.start));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.title)) << c.start;
    }
}

TEST_F(MainWindowViewTest, RecoverySheetOpensAfterTheFirstShowOnlyWithAnAbandonedJournal) {
    {
        // The inner scope destroys the first window before the journal is written, so the second
        // window alone can find it.
        testing::RecordingOperations operations;
        const auto window = makeWindow(&operations);
        showAndSettle(*window);
        EXPECT_FALSE(window->model().showRecoverySheet());
        EXPECT_EQ(window->sheets()->openDialog(), nullptr);
    }
    const std::string journal = testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 4);
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    showAndSettle(*window);
    EXPECT_TRUE(window->model().showRecoverySheet());
    auto* sheet = qobject_cast<RecoveryView*>(window->sheets()->openDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Window modality blocks the window the sheet belongs to and leaves other main windows usable.
    // The parent check below makes sure that it is attached to the right one.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window.get());
    ASSERT_EQ(sheet->journals().size(), 1u);
    EXPECT_EQ(sheet->journals().front().directory, journal);

    // Closing the sheet must also lower the model's flag. A flag left raised would claim an open
    // sheet while the presenter has none.
    sheet->closeButton()->click();
    testing::pumpEvents(10);
    EXPECT_FALSE(window->model().showRecoverySheet());
    EXPECT_EQ(window->sheets()->openDialog(), nullptr);
}

TEST_F(MainWindowViewTest, AnOpenedJournalIsNotOfferedAtTheNextStartButStaysListed) {
    struct Case {
        const char* name;
        bool anotherUnopened;
        bool offered;
    };
    const Case cases[] = {
        {"only the opened journal", false, false},
        {"and one not opened yet", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own data home, so a journal written for one case is not listed in the
        // next.
        testing::PrivateDataHome home;
        const std::string opened = testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 3);
        {
            testing::RecordingOperations operations;
            const auto first = makeWindow(&operations);
            showAndSettle(*first);
            ASSERT_TRUE(first->model().showRecoverySheet());
            // The recovery goes through the model directly and loads the three rows, which is what
            // marks the journal as opened. The scope then ends the first window, as quitting the
            // application would.
            first->model().recoverJournal(testing::PrivateDataHome::listed(opened));
            EXPECT_EQ(first->model().store()->count(), 3);
        }
        // This journal is written after the first window is gone, so no window has opened it. It
        // alone has to be enough to bring the offer back.
        if (c.anotherUnopened) testing::PrivateDataHome::writeJournal("beispiel.de-20250102-080000", 2);

        // The next start.
        testing::RecordingOperations operations;
        const auto next = makeWindow(&operations);
        showAndSettle(*next);
        EXPECT_EQ(next->model().showRecoverySheet(), c.offered);
        EXPECT_EQ(next->sheets()->openDialog() != nullptr, c.offered);
        // Still there for "Offene URLs sichern…" and "Verwerfen".
        EXPECT_TRUE(std::filesystem::exists(opened));
        const auto listed = JournalStore::abandoned();
        ASSERT_EQ(listed.size(), c.anotherUnopened ? 2u : 1u);
        // The opened journal is expected last: with two of them the newer one, dated 20250102,
        // comes first. With a single journal the last entry is the only one, so the same lines
        // serve both cases.
        EXPECT_TRUE(listed.back().geoeffnet);
        EXPECT_EQ(listed.back().directory, opened);
    }
}

// A window holding a crawl no document keeps: each way it could go asks first, and only
// "Verwerfen", or "Sichern…" with the document written, lets it go.
TEST_F(MainWindowViewTest, AnUnsavedCrawlGoesOnlyAfterTheQuestion) {
    using Answer = Confirmation::Answer;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The three ways to lose the crawl: starting a new one, closing the window, and opening
    // another journal over it.
    enum class Control { crawl, close, recoveryOpen };
    struct Case {
        const char* name;
        Control control;
        Answer answer;
        std::optional<QString> saveAs;  // the save dialog's answer after "Sichern…"
        bool goes;
    };
    const QString document = folder.filePath(QStringLiteral("gesichert.tessel"));
    const Case cases[] = {
        {"„Crawlen“, Abbrechen", Control::crawl, Answer::cancel, std::nullopt, false},
        {"„Crawlen“, Verwerfen", Control::crawl, Answer::discard, std::nullopt, true},
        {"„Crawlen“, Sichern…, Dialog abgebrochen", Control::crawl, Answer::save, std::nullopt, false},
        {"„Crawlen“, Sichern… in eine Datei", Control::crawl, Answer::save, document, true},
        {"Fenster schliessen, Abbrechen", Control::close, Answer::cancel, std::nullopt, false},
        {"Fenster schliessen, Verwerfen", Control::close, Answer::discard, std::nullopt, true},
        {"Wiederherstellung „Öffnen“, Abbrechen", Control::recoveryOpen, Answer::cancel, std::nullopt, false},
        {"Wiederherstellung „Öffnen“, Verwerfen", Control::recoveryOpen, Answer::discard, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateDataHome home;
        // The document from an earlier case would make the existence check below pass without
        // anything having been saved.
        QFile::remove(document);
        const std::string held = testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 3);
        testing::RecordingOperations operations;
        const auto window = makeWindow(&operations);
        showAndSettle(*window);
        // The journal for this case exists before the window does, so the recovery sheet opens by
        // itself. It is dismissed here so that it does not stand in the way of the control being
        // tested.
        if (QDialog* offered = window->sheets()->openDialog()) offered->reject();
        testing::pumpEvents(5);
        MainWindowModel& model = window->model();
        model.recoverJournal(testing::PrivateDataHome::listed(held));
        // The loads after the recovery hold the crawl controls until they end.
        ASSERT_TRUE(testing::waitUntil([&] {
            // The loads pause on the manual timer, so waiting alone would never finish them. Each
            // poll moves the timer on by 10 ms until the progress is gone.
            timer->advance(std::chrono::milliseconds(10));
            return !model.crawlProgress();
        }));
        // The crawl action needs an address to start from. It is set before the assertions that
        // establish the starting point: an unsaved crawl and an enabled "Crawlen".
        model.setStartURL(QStringLiteral("https://beispiel.de/"));
        ASSERT_TRUE(model.hasUnsavedCrawl());
        ASSERT_TRUE(window->toolbar()->crawlAction()->isEnabled());
        // Written after the first journal was recovered, so that the recovery case has a second
        // journal to open over the crawl that is held.
        const std::string other = testing::PrivateDataHome::writeJournal("beispiel.de-20250102-080000", 2);

        testing::ScriptedConfirmations confirmations{c.answer};
        // Saving leads on to a file dialog, so its answer is queued just for that choice. An empty
        // optional stands for a dialog the user cancelled, which must keep the crawl as well.
        if (c.answer == Answer::save) dialogs.answers.push_back(c.saveAs);
        // Each control has its own sign that the crawl was let go: a recorded start, a window no
        // longer visible, or a recorded recovery.
        bool went = false;
        switch (c.control) {
        case Control::crawl:
            window->toolbar()->crawlAction()->trigger();
            went = operations.count("startCrawl(notify)") == 1;
            break;
        case Control::close:
            window->close();
            testing::pumpEvents(5);
            went = !window->isVisible();
            break;
        case Control::recoveryOpen: {
            // The list is read again because the second journal appeared after the window had
            // looked for journals. Without it the sheet would have no row with a button for that
            // journal.
            model.setAbandonedJournals(JournalStore::abandoned());
            model.setShowRecoverySheet(true);
            testing::pumpEvents(5);
            auto* sheet = qobject_cast<RecoveryView*>(window->sheets()->openDialog());
            ASSERT_NE(sheet, nullptr);
            sheet->buttonFor(other, QStringLiteral("Öffnen"))->click();
            // The earlier recovery was called on the model and bypassed the recorder, so a count
            // of 1 can come only from this button.
            went = operations.count("recoverJournal") == 1;
            break;
        }
        }
        // Exactly one question is allowed. None would lose the crawl silently, and a second would
        // mean that two places ask about the same step.
        ASSERT_EQ(confirmations.asked.size(), 1u);
        EXPECT_EQ(confirmations.asked[0].text, QStringLiteral("Der Crawl in diesem Fenster ist nicht gesichert."));
        EXPECT_TRUE(confirmations.asked[0].offersSave);
        EXPECT_EQ(went, c.goes);
        // The operations are merely recorded, so neither a start nor a recovery replaces the three
        // rows. The question itself must not clear the store either.
        EXPECT_EQ(model.store()->count(), 3) << "the crawl is still there whatever the answer";
        // Holds for the one case that names a file. After the cancelled save dialog there is no
        // document to look for and the crawl stays unsaved.
        if (c.saveAs) {
            EXPECT_TRUE(QFile::exists(*c.saveAs));
            EXPECT_EQ(model.lastOperation(), QStringLiteral("Gesichert: gesichert.tessel (3 Zeilen)."));
            EXPECT_FALSE(model.hasUnsavedCrawl());
            // Saved now: the next "Crawlen" asks nothing.
            window->toolbar()->crawlAction()->trigger();
            // Two starts are recorded now: the one let through after saving and the one just
            // triggered. The number of questions stays at 1.
            EXPECT_EQ(operations.count("startCrawl(notify)"), 2);
            EXPECT_EQ(confirmations.asked.size(), 1u);
        }
    }
}

TEST_F(MainWindowViewTest, DiscardingAJournalAsksAndOnlyVerwerfenRemovesIt) {
    using Answer = Confirmation::Answer;
    for (const Answer answer : {Answer::cancel, Answer::discard}) {
        testing::PrivateDataHome home;
        // The row count has four digits so that the question must show German digit grouping: 1234
        // has to read "1.234".
        const std::string journal = testing::PrivateDataHome::writeJournal("beispiel.de-20250101-080000", 1234);
        testing::RecordingOperations operations;
        const auto window = makeWindow(&operations);
        showAndSettle(*window);
        auto* sheet = qobject_cast<RecoveryView*>(window->sheets()->openDialog());
        ASSERT_NE(sheet, nullptr);
        testing::ScriptedConfirmations confirmations{answer};
        sheet->buttonFor(journal, QStringLiteral("Verwerfen"))->click();
        ASSERT_EQ(confirmations.asked.size(), 1u);
        EXPECT_EQ(confirmations.asked[0].text,
                  QStringLiteral("Das Journal \u201Ebeispiel.de-20250101-080000\u201C verwerfen?"));
        EXPECT_EQ(confirmations.asked[0].detail, QStringLiteral("Sein Prüfpunkt mit 1.234 Zeilen wird gelöscht."));
        // A journal that is to be thrown away offers no saving in its question, unlike an unsaved
        // crawl, so the user has two choices here and not three.
        EXPECT_FALSE(confirmations.asked[0].offersSave);
        // The recorded call is what counts: cancelling must not reach the operation at all, and
        // discarding must reach it once.
        EXPECT_EQ(operations.count("discardJournal"), answer == Answer::discard ? 1 : 0);
    }
}

TEST_F(MainWindowViewTest, CentrePaneFollowsTheSelectionAndTheModelIsMadeOnce) {
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    // The spy is attached before the first show and still catches one signal, so the model is made
    // after construction. It must then stay the same object through the selections below, as the
    // closing checks confirm.
    QSignalSpy made(window.get(), &MainWindowView::modelMade);
    showAndSettle(*window);
    MainWindowModel* model = &window->model();
    EXPECT_EQ(window->modelIfMade(), model);
    EXPECT_EQ(made.count(), 1);

    struct Row {
        std::optional<SidebarItem> selection;
        QString view;
    };
    // The inspector column is the real inspector, made once: selections never replace it.
    QPointer<QWidget> inspector = window->inspector();
    ASSERT_NE(qobject_cast<InspectorView*>(inspector.data()), nullptr);
    EXPECT_FALSE(inspector->property(ViewRegistry::placeholderProperty).isValid());
    const Row rows[] = {
        {std::nullopt, QStringLiteral("OverviewView")},
        {SidebarItem::overview(), QStringLiteral("OverviewView")},
        {SidebarItem::structure(), QStringLiteral("StructureView")},
        {SidebarItem::duplicates(), QStringLiteral("DuplicatesView")},
        {SidebarItem::semantic(), QStringLiteral("SemanticView")},
        {SidebarItem::sitemap(), QStringLiteral("SitemapView")},
        {SidebarItem::reports(), QStringLiteral("ReportsView")},
        {SidebarItem::diff(DiffCategory::redirects), QStringLiteral("DiffView")},
        {SidebarItem::allURLs(), QStringLiteral("GridView")},
        {SidebarItem::problem("5xx"), QStringLiteral("GridView")},
        {SidebarItem::slice(tessel::store::URLStore::Filter::all()), QStringLiteral("GridView")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view.toStdString());
        // Held weakly so that the check at the end of the pass can see whether the old view was
        // deleted. No events are pumped in between, so the selection change has to delete it at
        // once and not leave it to the event loop.
        QPointer<QWidget> before = window->centreView();
        model->setSelection(row.selection);
        QWidget* centre = window->centreView();
        ASSERT_NE(centre, nullptr);
        if (row.view == QStringLiteral("GridView")) {
            EXPECT_NE(qobject_cast<GridView*>(centre), nullptr);
        } else if (row.view == QStringLiteral("OverviewView")) {
            EXPECT_NE(qobject_cast<OverviewView*>(centre), nullptr);
            EXPECT_FALSE(centre->property(ViewRegistry::placeholderProperty).isValid());
        } else if (row.view == QStringLiteral("StructureView")) {
            EXPECT_NE(qobject_cast<StructureView*>(centre), nullptr);
        } else if (row.view == QStringLiteral("DuplicatesView")) {
            EXPECT_NE(qobject_cast<DuplicatesView*>(centre), nullptr);
        } else if (row.view == QStringLiteral("ReportsView")) {
            EXPECT_NE(qobject_cast<ReportsView*>(centre), nullptr);
            EXPECT_FALSE(centre->property(ViewRegistry::placeholderProperty).isValid());
        } else if (row.view == QStringLiteral("SemanticView")) {
            EXPECT_NE(qobject_cast<SemanticView*>(centre), nullptr);
            EXPECT_FALSE(centre->property(ViewRegistry::placeholderProperty).isValid());
        } else if (row.view == QStringLiteral("SitemapView")) {
            EXPECT_NE(qobject_cast<SitemapView*>(centre), nullptr);
            EXPECT_FALSE(centre->property(ViewRegistry::placeholderProperty).isValid());
        } else if (row.view == QStringLiteral("DiffView")) {
            ASSERT_NE(qobject_cast<DiffView*>(centre), nullptr);
            // Having the right view type is not enough for a comparison: the view must also show
            // the category carried by the selection, here the redirects.
            EXPECT_EQ(qobject_cast<DiffView*>(centre)->category(), row.selection->category());
        } else {
            EXPECT_EQ(centre->property(ViewRegistry::placeholderProperty).toString(), row.view);
            // The user reads the view's German title, never the class name behind it.
            for (const QLabel* label : centre->findChildren<QLabel*>()) {
                EXPECT_FALSE(label->text().contains(QStringLiteral("View"))) << label->text().toStdString();
            }
            const auto* text = centre->findChild<QLabel*>(QStringLiteral("platzhalterText"));
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->text().endsWith(QStringLiteral("“ ist in dieser Version noch nicht verfügbar.")));
        }
        EXPECT_TRUE(centre->isVisible());
        // The whole window is searched and not just the centre, so toolbar, sidebar and inspector
        // texts are checked in each selection state too.
        EXPECT_EQ(internalReferences(*window), QStringList());
        // Any change replaces the view.
        if (before != nullptr && row.selection != SidebarItem::overview()) {
            EXPECT_TRUE(before.isNull());
        }
    }
    EXPECT_EQ(&window->model(), model);
    EXPECT_EQ(made.count(), 1);
    EXPECT_EQ(window->inspector(), inspector.data());
    EXPECT_EQ(window->findChildren<InspectorView*>().size(), 1u);
    EXPECT_EQ(window->findChildren<MainWindowModel*>().size(), 0u);  // owned by the window, not a child
}

TEST_F(MainWindowViewTest, CrawlLogOffRemovesDividerAndPanelAndOnRestoresTheStoredHeight) {
    {
        QSettings settings;
        // Stored before the window is made, because the window takes its panel height from the
        // settings it loads. 333 has to come from there to be seen at all.
        CrawlLogViewState(settings).setHeight(333);
    }
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    showAndSettle(*window);
    ASSERT_NE(window->crawlLogPanel(), nullptr);
    ASSERT_NE(window->crawlLogDivider(), nullptr);
    EXPECT_EQ(window->crawlLogPanel()->height(), 333);

    window->toolbar()->crawlLogAction()->trigger();
    testing::pumpEvents(10);
    // The panel is removed and not merely hidden: the accessors return null and no panel is left
    // among the window's children.
    EXPECT_EQ(window->crawlLogPanel(), nullptr);
    EXPECT_EQ(window->crawlLogDivider(), nullptr);
    EXPECT_TRUE(window->findChildren<CrawlLogPanel*>().isEmpty());
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("org.pelmora.CrawlLog.visible")).toBool());
    // Hiding the panel must not store a height of 0 or drop the key, since switching it on again
    // takes the height from here.
    EXPECT_EQ(settings.value(QStringLiteral("org.pelmora.CrawlLog.height")).toDouble(), 333);

    window->toolbar()->crawlLogAction()->trigger();
    testing::pumpEvents(10);
    ASSERT_NE(window->crawlLogPanel(), nullptr);
    EXPECT_NE(window->crawlLogDivider(), nullptr);
    EXPECT_EQ(window->crawlLogPanel()->height(), 333);
    EXPECT_TRUE(settings.value(QStringLiteral("org.pelmora.CrawlLog.visible")).toBool());
}

TEST_F(MainWindowViewTest, ViewSettingsAreStoredUnderTheirKeysAndSharedByASecondWindow) {
    // A registered overview and structure view that write their settings.
    ViewRegistry registry;
    // The regular views are registered first and the two below replace theirs. In the opposite
    // order the regular ones would overwrite the recording factories.
    registerLandedViews(registry);
    QStringList linkMapsRead;
    registry.registerView(WindowView::overview, [&linkMapsRead](const ViewContext& context) {
        // Reads before it writes, so the list shows what each window found on opening, while the
        // write leaves "seiten" for the next window.
        linkMapsRead << context.linkMapDarstellung.get();
        context.linkMapDarstellung.set(QStringLiteral("seiten"));
        return new QWidget(context.parent);
    });
    registry.registerView(WindowView::structure, [](const ViewContext& context) {
        // This factory runs for the first window, where the setting is still false. The second
        // window stays on the overview and never builds the structure view.
        EXPECT_FALSE(context.alsTreemap.get());
        context.alsTreemap.set(true);
        EXPECT_EQ(context.inspectorTab.get(), QStringLiteral("uebersicht"));
        return new QWidget(context.parent);
    });
    {
        QSettings settings;
        settings.setValue(QStringLiteral("uebersicht.verlinkung"), QStringLiteral("galaxie"));  // names nothing
    }
    MainWindowView::Options options;
    options.environment.timer = timer;
    // A plain pointer: the registry is declared before both windows and so outlives them. The
    // options are copied into each window, not moved, because the second needs them as well.
    options.registry = &registry;
    options.runSchedule = false;
    QSettings settings;
    MainWindowView first(MainWindowView::ViewSettings::load(settings), options);
    showAndSettle(first);
    // Selecting the structure builds its view, and the factory then stores the treemap setting
    // that is read back below.
    first.model().setSelection(SidebarItem::structure());

    first.toolbar()->inspectorAction()->trigger();
    first.toolbar()->crawlLogAction()->trigger();
    EXPECT_FALSE(first.inspector()->isVisible());
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("org.pelmora.Inspector.visible")), QVariant(false));
    EXPECT_EQ(settings.value(QStringLiteral("org.pelmora.CrawlLog.visible")), QVariant(false));
    EXPECT_EQ(settings.value(QStringLiteral("uebersicht.verlinkung")).toString(), QStringLiteral("seiten"));
    EXPECT_EQ(settings.value(QStringLiteral("struktur.darstellung")).toBool(), true);
    // These two settings live under their short names, unlike the inspector and crawl-log keys
    // with the "org.pelmora." prefix. Writing them with the prefix would leave existing stored
    // values unread.
    EXPECT_FALSE(settings.contains(QStringLiteral("org.pelmora.uebersicht.verlinkung")));
    EXPECT_FALSE(settings.contains(QStringLiteral("org.pelmora.struktur.darstellung")));

    MainWindowView second(MainWindowView::ViewSettings::load(settings), options);
    showAndSettle(second);
    EXPECT_FALSE(second.viewSettings().inspectorVisible);
    EXPECT_FALSE(second.inspector()->isVisible());
    EXPECT_EQ(second.crawlLogPanel(), nullptr);
    EXPECT_NE(second.modelIfMade(), first.modelIfMade());
    // A stored value that names no grouping read as "bereiche"; the second window reads the
    // first one's choice.
    EXPECT_EQ(linkMapsRead, (QStringList{QStringLiteral("bereiche"), QStringLiteral("seiten")}));

    // A toggle in one window shows in the other.
    second.toolbar()->inspectorAction()->trigger();
    EXPECT_TRUE(first.inspector()->isVisible());
    // A checked state exists only for a checkable action, so the expectation accepts an action
    // that is not checkable.
    EXPECT_TRUE(first.toolbar()->inspectorAction()->isChecked() || !first.toolbar()->inspectorAction()->isCheckable());
}

TEST_F(MainWindowViewTest, EachFlagShowsItsSheetClosingLowersItAndASecondFlagWaits) {
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    showAndSettle(*window);
    MainWindowModel& model = window->model();
    ASSERT_EQ(window->sheets()->openDialog(), nullptr);

    for (WindowSheet sheet : allWindowSheets) {
        SCOPED_TRACE(sheetName(sheet).toStdString());
        // The flag is raised through the presenter's helper, so one loop can serve the seven
        // sheets. No events are pumped before the dialog is fetched: raising the flag has to open
        // the sheet directly.
        SheetPresenter::setFlag(model, sheet, true);
        QDialog* dialog = window->sheets()->openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(internalReferences(*dialog), QStringList());
        if (sheet == WindowSheet::crawlSettings) {
            EXPECT_NE(qobject_cast<CrawlSettingsView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::recovery) {
            EXPECT_NE(qobject_cast<RecoveryView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::listCrawl) {
            EXPECT_NE(qobject_cast<ListCrawlView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::exportSheet) {
            EXPECT_NE(qobject_cast<ExportSheetView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::schedule) {
            EXPECT_NE(qobject_cast<CrawlScheduleView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::problemRules) {
            EXPECT_NE(qobject_cast<ProblemRuleSettingsView*>(dialog), nullptr);
        } else if (sheet == WindowSheet::integrations) {
            EXPECT_NE(qobject_cast<IntegrationsView*>(dialog), nullptr);
        } else {
            EXPECT_EQ(dialog->property(ViewRegistry::placeholderProperty).toString(), sheetName(sheet));
        }
        // Dismissing lowers exactly this flag.
        dialog->reject();
        testing::pumpEvents(5);
        EXPECT_FALSE(SheetPresenter::flag(model, sheet));
        EXPECT_EQ(window->sheets()->openDialog(), nullptr);
        for (WindowSheet other : allWindowSheets) EXPECT_FALSE(SheetPresenter::flag(model, other));
    }

    // A second flag while a sheet is open waits for it.
    model.setShowScheduleSheet(true);
    model.setShowExportSheet(true);
    EXPECT_EQ(window->sheets()->openSheet(), WindowSheet::schedule);
    int shown = 0;
    // Counting the visible dialogs catches a second sheet that the presenter does not report.
    // Dialogs that exist but are hidden are left out.
    for (QDialog* dialog : window->findChildren<QDialog*>()) shown += dialog->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    // The waiting sheet keeps its flag raised, so the model already says what is wanted although
    // nothing shows yet. After the first sheet is rejected, the same flag belongs to the open one.
    EXPECT_TRUE(model.showExportSheet());
    window->sheets()->openDialog()->reject();
    testing::pumpEvents(5);
    EXPECT_FALSE(model.showScheduleSheet());
    EXPECT_TRUE(model.showExportSheet());
    ASSERT_EQ(window->sheets()->openSheet(), WindowSheet::exportSheet);
    EXPECT_TRUE(window->sheets()->openDialog()->isVisible());

    // A waiting flag lowered meanwhile never opens; lowering the open one closes it.
    model.setShowIntegrationsSheet(true);
    // Raised and lowered behind the open export sheet, so the request must leave the queue.
    // Otherwise closing the export sheet on the next line would bring up a sheet nobody wants any
    // more.
    model.setShowIntegrationsSheet(false);
    model.setShowExportSheet(false);
    testing::pumpEvents(5);
    EXPECT_EQ(window->sheets()->openDialog(), nullptr);
    EXPECT_TRUE(window->sheets()->waiting().empty());
}

TEST_F(MainWindowViewTest, TasksStartInOrderOnAppearingAndAreCancelledOnHiding) {
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    showAndSettle(*window);
    // The size is asserted first because the next lines index into the calls. More calls may
    // follow; just the first two and their order are fixed.
    ASSERT_GE(operations.calls.size(), 2u);
    EXPECT_EQ(operations.calls[0], "trackLoad");
    EXPECT_EQ(operations.calls[1], "runScheduler");
    EXPECT_EQ(operations.count("runDueScheduleIfAny"), 0);  // no "--run-schedule"
    for (const WindowTaskHandle& task : operations.tasks) EXPECT_FALSE(task->isCancelled());
    EXPECT_EQ(ScriptingBridge::shared().model.data(), window->modelIfMade());
    EXPECT_EQ(CrawlWache::fenster(), std::vector<MainWindowModel*>{window->modelIfMade()});

    // Hiding is enough to end the tasks; the window itself is not destroyed. Its model also leaves
    // the update guard's list, so a hidden window is no longer counted there.
    window->hide();
    for (const WindowTaskHandle& task : operations.tasks) EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(CrawlWache::fenster().empty());

    // Showing again starts them again; the update guard holds the model once.
    window->show();
    testing::pumpEvents(10);
    // The totals are 2 because the recorder keeps the calls of the first show. The earlier tasks
    // were cancelled, so the second show needs new ones.
    EXPECT_EQ(operations.count("trackLoad"), 2);
    EXPECT_EQ(operations.count("runScheduler"), 2);
    // Reporting a model that is already listed must not add it twice, or one removal on hiding
    // would leave an entry behind.
    CrawlWache::melde(window->modelIfMade());
    EXPECT_EQ(CrawlWache::fenster().size(), 1u);
}

TEST_F(MainWindowViewTest, FirstShowStartsOnlyAnEmptySyntheticWindowWithoutADocumentOrAScheduledRun) {
    struct Case {
        const char* name;
        bool synthetic;
        bool documentReceived;
        bool runSchedule;
        int starts;
    };
    const Case cases[] = {
        {"live, empty address", false, false, false, 0},
        {"synthetic", true, false, false, 1},
        {"synthetic, document received", true, true, false, 0},
        {"synthetic, --run-schedule", true, false, true, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared in each pass, since a document still waiting from the row before would keep the
        // next synthetic window from starting.
        DokumentEmpfang::shared().vergessen();
        // Received before any window could take it: the document keeps waiting for one.
        if (row.documentReceived) DokumentEmpfang::shared().empfangen({QUrl::fromLocalFile(QStringLiteral("/nicht/da.tessel"))});
        testing::RecordingOperations operations;
        int quits = 0;
        const auto window = makeWindow(&operations, row.runSchedule, [&quits] { ++quits; });
        // Asking for the model here makes it before the first show. The decision to start is taken
        // on that show, so setting the mode afterwards would come too late.
        if (row.synthetic) window->model().setMode(MainWindowModel::Mode::synthetic);
        showAndSettle(*window);
        // The recorder files starts under two names depending on the flag passed. The automatic
        // start must be the notifying kind, and the check below rules out the other.
        EXPECT_EQ(operations.count("startCrawl(notify)"), row.starts);
        EXPECT_EQ(operations.count("startCrawl"), 0);
        // The scheduled run quits the application once it has ended (at once: no plan due).
        EXPECT_EQ(operations.count("runDueScheduleIfAny"), row.runSchedule ? 1 : 0);
        EXPECT_EQ(quits, row.runSchedule ? 1 : 0);
    }
}

TEST_F(MainWindowViewTest, ScheduledRunQuitsOnlyAfterThePlansCrawlEnded) {
    testing::RecordingOperations operations;
    std::function<void()> finish;
    operations.dueSchedule = [&finish](const WindowTaskHandle&, std::function<void()> finished) {
        // The callback is kept and not called, which leaves the scheduled run open for as long as
        // the test likes.
        finish = std::move(finished);
    };
    int quits = 0;
    const auto window = makeWindow(&operations, true, [&quits] { ++quits; });
    showAndSettle(*window);
    ASSERT_TRUE(finish);
    // The window has been shown and the run has begun, but quitting now would cut the plan's crawl
    // short. The count may rise just when the stored callback is called.
    EXPECT_EQ(quits, 0);
    finish();
    EXPECT_EQ(quits, 1);
}

// A plan store with one plan, due until its run is recorded.
class OnePlan final : public CrawlPlanSource {
public:
    std::optional<CrawlSchedule> dueSchedule() const override {
        // Recording the run is what takes the plan off the list. A dispatcher that started the
        // crawl without recording it would be given the same plan at each tick.
        if (ran) return std::nullopt;
        CrawlSchedule plan;
        plan.id = "PLAN-1";
        plan.name = "Nachtlauf";
        plan.startURL = "https://beispiel.de/";
        return plan;
    }
    void recordRun(const std::string& id) override {
        EXPECT_EQ(id, "PLAN-1");
        ran = true;
    }
    // Public so that the test can read it after the dispatch; the shared pointer keeps the object
    // reachable while the dispatcher holds it too.
    bool ran = false;
};

TEST_F(MainWindowViewTest, TwoWindowsRunADuePlanOnceInTheFrontWindow) {
    auto plans = std::make_shared<OnePlan>();
    CrawlPlanDispatch::shared().setSource(plans);
    std::vector<MainWindowModel*> started;
    // These windows get the real operations, so the scheduler runs as it does in use. Only the
    // last step is replaced: the crawl starter notes which model was to crawl and starts nothing.
    const auto realWindow = [&] {
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.runSchedule = false;
        options.makeOperations = [&started](MainWindowModel& model, CrawlSettingsHost& host) {
            auto operations = std::make_unique<ModelWindowOperations>(model, host);
            operations->crawlStarter = [&started](MainWindowModel& crawling, bool) { started.push_back(&crawling); };
            return operations;
        };
        QSettings settings;
        return std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
    };
    const auto first = realWindow();
    const auto second = realWindow();
    showAndSettle(*first);
    showAndSettle(*second);
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.get()));
    testing::pumpEvents(10);
    // The plan goes to the front window, so the test first makes sure which one that is. The
    // second window is used because picking simply the first one made would then be noticed.
    ASSERT_EQ(CrawlPlanDispatch::frontModel(), second->modelIfMade());
    EXPECT_TRUE(started.empty());  // live windows with an empty address start nothing

    // The manual timer has not moved since the windows were shown, so the ticks of both fall due
    // at the same 60 seconds: nothing at 59, and both in the next step.
    timer->advance(std::chrono::seconds(59));
    EXPECT_TRUE(started.empty());
    timer->advance(std::chrono::seconds(1));
    // Both windows tick but one start is allowed. The plan has to be recorded as run before the
    // other window asks, or it would be started twice.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front(), second->modelIfMade());
    EXPECT_TRUE(plans->ran);
    EXPECT_EQ(second->model().startURL(), QStringLiteral("https://beispiel.de/"));
    EXPECT_TRUE(second->model().lastOperation().startsWith(QStringLiteral("Geplanter Crawl \u201ENachtlauf")));

    // Later ticks find nothing due.
    timer->advance(std::chrono::seconds(60));
    // The second full tick finds the plan recorded, so the number of starts does not grow.
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(MainWindowViewTest, ClosingLeavesTheUpdateGuardAndTheBridgeLapsesWithTheModel) {
    testing::RecordingOperations operations;
    auto window = makeWindow(&operations);
    showAndSettle(*window);
    MainWindowModel* model = window->modelIfMade();
    ASSERT_EQ(ScriptingBridge::shared().model.data(), model);
    ASSERT_EQ(CrawlWache::fenster(), std::vector<MainWindowModel*>{model});

    window->close();
    EXPECT_TRUE(CrawlWache::fenster().empty());
    // Closing hides the window while the unique_ptr still owns it, so the model lives on and the
    // bridge still points to it. The guard has already let it go.
    EXPECT_EQ(ScriptingBridge::shared().model.data(), model);  // weakly, while the model lives
    for (const WindowTaskHandle& task : operations.tasks) EXPECT_TRUE(task->isCancelled());
    window.reset();
    // The bridge must not keep the model alive or hold a dangling pointer. Destroying the window
    // destroys the model, and the bridge then reads as null.
    EXPECT_TRUE(ScriptingBridge::shared().model.isNull());
}

TEST_F(MainWindowViewTest, AWaitingDocumentGoesToTheWindowThatAppears) {
    // Two documents arrive before any window: only the newest opens, in the window that appears.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The position in the list gives the age: b.tessel comes last and is therefore the newest, the
    // one the window must try to open.
    DokumentEmpfang::shared().empfangen({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.tessel"))),
                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.tessel")))});
    ASSERT_EQ(DokumentEmpfang::shared().ausstehend().size(), 2u);
    testing::RecordingOperations operations;
    const auto window = makeWindow(&operations);
    // A synthetic window would start its own crawl on the first show. Without this mode the final
    // count of 0 would hold even if the document were ignored.
    window->model().setMode(MainWindowModel::Mode::synthetic);
    showAndSettle(*window);
    EXPECT_TRUE(DokumentEmpfang::shared().ausstehend().empty());
    // The files do not exist: the window's model reports the newest one it tried to open.
    EXPECT_TRUE(window->model().lastOperation().startsWith(QStringLiteral("Konnte b.tessel nicht lesen: ")))
        << window->model().lastOperation().toStdString();
    // Where the user looks: the view a new window shows carries the status, in German.
    QWidget* centre = window->centreView();
    ASSERT_NE(centre, nullptr);
    // Found by its object name, because the text alone could not tell the status label from
    // another label with the same words.
    const auto* status = centre->findChild<QLabel*>(QStringLiteral("lastOperation"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), window->model().lastOperation());
    // Opened for a document: no crawl of its own.
    EXPECT_EQ(operations.count("startCrawl(notify)"), 0);
}

}  // namespace
}  // namespace pelmora

namespace pelmora {
namespace {

TEST(ModelWindowOperationsTest, LoadSamplerWritesTheLoadTextsEverySecondUntilCancelled) {
    auto timer = std::make_shared<ManualTaskTimer>();
    MainWindowModel::Environment environment;
    environment.timer = timer;
    // Declared before the host and the operations, which are built on the model and its stores. As
    // locals go in reverse order, the model outlives both.
    MainWindowModel model(environment);
    CrawlSettingsStoresHost host(model.crawlSettingsStore(), model.profileStore(), model.problemRuleStore());
    ModelWindowOperations operations(model, host);
    QSignalSpy cpu(&model, &MainWindowModel::cpuTextChanged);
    EXPECT_EQ(model.cpuText(), QStringLiteral("\u2013"));

    const WindowTaskHandle task = model.makeTask();
    operations.trackLoad(task);
    // The first sample is due after a full second and not on starting: no text at 999 ms, and one
    // change with the next millisecond.
    timer->advance(std::chrono::milliseconds(999));
    EXPECT_EQ(cpu.count(), 0);
    timer->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cpu.count(), 1);
    EXPECT_TRUE(model.cpuText().endsWith(QStringLiteral(" %")));
    EXPECT_FALSE(model.memoryText().isEmpty());
    EXPECT_EQ(timer->pendingCount(), 1u);  // the next second is waiting

    task->cancel();
    // Five seconds would allow five more samples. The pending pause runs out for a cancelled task
    // and sets up no further one, so nothing is left waiting on the timer.
    timer->advance(std::chrono::seconds(5));
    EXPECT_EQ(timer->pendingCount(), 0u);
}

}  // namespace
}  // namespace pelmora
