// The comparison inside the assembled window: the toolbar's save reaches the coordinator's
// panel, the comparison pane sits in the centre for the four comparison rows, and a replaced
// data set takes the comparison result with it (pane, badges and export alike).
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "SettingsTestSupport.h"
#include "WindowTestSupport.h"
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffView.h>
#include <Sidebar/SidebarModel.h>
#include <Sidebar/SidebarView.h>
#include <Toolbar/MainToolbar.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>
#include <Common/ManualTaskTimer.h>
#include <Window/ViewRegistry.h>

namespace pelmora {
namespace {

using tessel::store::URLStore;

// Numbers the paths from zero, so a row's id equals the number in its path: rows(1234, "/p/") puts
// "/p/1233" at id 1233, which the load-back check relies on.
std::shared_ptr<URLStore> rows(int count, const std::string& prefix) {
    auto store = std::make_shared<URLStore>();
    for (int i = 0; i < count; ++i) store->append(testing::exportPage(prefix + std::to_string(i), "shop.test"));
    return store;
}

class ComparisonWindowTest : public ::testing::Test {
protected:
    // Preferences are cleared before the view settings are loaded from QSettings, so a window
    // starts without what an earlier test stored. The plan loop stays off and dialogs are answered
    // from a script.
    void SetUp() override {
        testing::clearPreferences();
        ASSERT_TRUE(folder.isValid());
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.dialogs = &dialogs;
        options.runSchedule = false;
        QSettings settings;
        window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        testing::pumpEvents(10);
    }
    // The window goes first, so preferences it may still write while closing are cleared as well.
    void TearDown() override {
        window.reset();
        testing::clearPreferences();
    }

    MainWindowModel& model() { return window->model(); }
    // Takes over the store with empty findings and an empty link graph, then runs the event loop
    // so that views have followed before the caller checks them.
    void adopt(std::shared_ptr<URLStore> store) {
        model().adoptCrawl(std::move(store), std::make_shared<tessel::store::PageFindings>(),
                           std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full), {}, {},
                           QStringLiteral("Test"));
        testing::pumpEvents(5);
    }
    // Writes the rows as a document into the temporary folder and returns its path. The file lasts
    // as long as the fixture's folder.
    QString document(const char* name, const URLStore& store) {
        const QString path = folder.filePath(QString::fromUtf8(name));
        tessel::store::CrawlSnapshot::write(store, tessel::store::PageFindings{},
                                            tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full),
                                            std::nullopt, path.toStdString());
        return path;
    }
    // The cast gives null when the centre shows another kind of view, so a null check on the
    // result also checks which view is shown.
    DiffView* pane() const { return qobject_cast<DiffView*>(window->centreView()); }
    // Reads the count texts as the sidebar displays them, in row order. The test compares this
    // list with one built in the order of allDiffCategories, so the two orders have to agree.
    QStringList badges() const {
        const SidebarModel& sidebar = window->sidebar()->sidebarModel();
        QStringList out;
        for (int i = 0; i < 4; ++i) {
            out << sidebar.index(i, 0, sidebar.sectionIndex(SidebarModel::diff))
                       .data(SidebarModel::CountTextRole)
                       .toString();
        }
        return out;
    }

    // Members are destroyed in reverse order. The window stands last because its environment holds
    // a plain pointer to the dialogs, which must outlive it.
    QTemporaryDir folder;
    testing::ScriptedDialogs dialogs;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::PrivateDataHome data;
    std::unique_ptr<MainWindowView> window;
};

TEST_F(ComparisonWindowTest, TheToolbarSavesTheDocumentUnderTheTypedNameAndItLoadsBack) {
    model().setStartURL(QStringLiteral("https://shop.test/start"));
    // A count above 999 makes the status show its thousands separator: 1234 rows read "1.234
    // Zeilen".
    adopt(rows(1234, "/p/"));
    // The answer has to be queued before the action is triggered, because the save panel takes it
    // from this list.
    dialogs.answers.push_back(folder.filePath(QStringLiteral("name.tessel")));
    window->toolbar()->exportEntry(QStringLiteral("Crawl sichern…"))->trigger();
    testing::pumpEvents(5);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Crawl sichern"));
    EXPECT_EQ(dialogs.asked[0].proposedName, QStringLiteral("shop.test.tessel"));
    EXPECT_EQ(model().diffCoordinator().status(), QStringLiteral("Gesichert: name.tessel (1.234 Zeilen)."));

    const auto loaded = tessel::store::CrawlSnapshot::load(folder.filePath(QStringLiteral("name.tessel")).toStdString());
    EXPECT_EQ(loaded.store.count(), 1234);
    EXPECT_EQ(loaded.store.path(tessel::store::URLID{1233}), "/p/1233");
}

TEST_F(ComparisonWindowTest, AReplacedDataSetTakesTheResultWithIt) {
    adopt(rows(6, "/neu/"));
    model().diffCoordinator().load(document("alt.tessel", *rows(5, "/alt/")), QStringLiteral("alt.tessel"));
    model().select(SidebarItem::diff(DiffCategory::added));
    testing::pumpEvents(5);
    ASSERT_NE(pane(), nullptr);
    EXPECT_EQ(window->centreView()->property(ViewRegistry::placeholderProperty).toString(), QString());
    ASSERT_TRUE(pane()->compareButton()->isEnabled());
    pane()->compareButton()->click();
    // The wait covers both the result and the end of the busy state, so the badges and the label
    // are read after the comparison has settled.
    ASSERT_TRUE(testing::waitUntil([&] { return model().diffCoordinator().result() != nullptr && !model().busy(); }));
    EXPECT_FALSE(pane()->showsPlaceholder());
    // Six new rows against five old ones: at least one is new. Badges and hit count say the same.
    const std::optional<DiffCounts> counts = model().diffCoordinator().counts();
    ASSERT_TRUE(counts);
    ASSERT_GT(counts->added, 0);
    QStringList expected;
    for (const DiffCategory category : allDiffCategories) {
        expected << QString::number(diffCategoryCount(category, counts));
    }
    EXPECT_EQ(badges(), expected);
    // The pane was opened for the added pages, whose count is the second entry of
    // allDiffCategories, hence index 1.
    EXPECT_EQ(pane()->hitCountLabel()->text(), expected[1] + QStringLiteral(" Treffer"));
    EXPECT_EQ(window->sidebar()->sidebarModel().footerText(), QStringLiteral("vorher: alt.tessel"));

    // Another document opened in the window: the result would pair its ids with other rows.
    model().oeffneBestand(QUrl::fromLocalFile(document("anders.tessel", *rows(3, "/x/"))));
    testing::pumpEvents(5);
    EXPECT_EQ(model().diffCoordinator().result(), nullptr);
    EXPECT_EQ(badges(), (QStringList{"0", "0", "0", "0"}));
    model().select(SidebarItem::diff(DiffCategory::missing));
    testing::pumpEvents(5);
    ASSERT_NE(pane(), nullptr);
    EXPECT_TRUE(pane()->showsPlaceholder());
    EXPECT_FALSE(pane()->redirectMapButton()->isEnabled());
    // The number of dialogs so far is kept so that the refused export can be shown to open no
    // panel: it must still be the same afterwards.
    const std::size_t asked = dialogs.asked.size();
    model().diffCoordinator().exportRedirectMap(model().store());
    EXPECT_EQ(model().diffCoordinator().status(), QStringLiteral("Erst vergleichen, dann exportieren."));
    EXPECT_EQ(dialogs.asked.size(), asked);
    // The comparison state stays for the next comparison.
    EXPECT_EQ(model().diffCoordinator().previousName(), QStringLiteral("alt.tessel"));
}

}  // namespace
}  // namespace pelmora
