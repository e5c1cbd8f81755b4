// The inspector column of the assembled main window: everything it draws is either inside the
// column or reachable by scrolling, in every tab and at every width the column may have, and a
// width the user drags it to is the width the next window starts with.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include "WindowTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <Documents/DokumentEmpfang.h>
#include <Inspector/InspectorHeader.h>
#include <Inspector/InspectorTab.h>
#include <Inspector/InspectorTabPicker.h>
#include <Inspector/InspectorView.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <Window/MainWindowView.h>

namespace pelmora {
namespace {

namespace store = tessel::store;

// Builds real windows whose operations are recorded instead of carried out. Preferences, received
// documents and the plan dispatch are shared by the whole process, so they are reset around each
// test.
class InspectorColumnTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearPreferences();
        DokumentEmpfang::shared().vergessen();
    }
    void TearDown() override {
        // The dispatch outlives the windows, so no source set during this test may remain for the
        // next one.
        CrawlPlanDispatch::shared().setSource(nullptr);
        DokumentEmpfang::shared().vergessen();
        testing::clearPreferences();
    }

    std::unique_ptr<MainWindowView> makeWindow(int width) {
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.dialogs = &dialogs;
        options.runSchedule = false;
        // The window owns the operations it gets and destroys them with itself, whereas the
        // recorder belongs to the fixture and serves several windows. The small forwarding object
        // is what the window may destroy.
        options.makeOperations = [this](MainWindowModel&, CrawlSettingsHost&) {
            struct Forward final : WindowOperations {
                testing::RecordingOperations& to;
                explicit Forward(testing::RecordingOperations& t) : to(t) {}
                void startCrawl(bool n) override { to.startCrawl(n); }
                // The commands with an empty body have no effect in these tests; only the start of
                // a crawl, the load tracking and the two scheduler calls reach the recorder.
                void togglePauseCrawl() override {}
                void cancelCrawl() override {}
                void applyProfile(const std::optional<std::string>&) override {}
                void recoverJournal(const JournalStore::Zurueckgelassen&) override {}
                void exportPendingURLs(const JournalStore::Zurueckgelassen&) override {}
                void discardJournal(const JournalStore::Zurueckgelassen&) override {}
                void exportLookerStudio() override {}
                void exportSitemap() override {}
                void exportGraph(MainToolbar::GraphFormat) override {}
                void exportSerpSuggestions() override {}
                void saveCrawlSnapshot() override {}
                void trackLoad(const WindowTaskHandle& t) override { to.trackLoad(t); }
                void runScheduler(const WindowTaskHandle& t) override { to.runScheduler(t); }
                void runDueScheduleIfAny(const WindowTaskHandle& t, std::function<void()> f) override {
                    to.runDueScheduleIfAny(t, std::move(f));
                }
            };
            return std::make_unique<Forward>(operations);
        };
        // Read anew for each window, which is how a width stored by one window reaches the next.
        QSettings settings;
        auto window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
        window->resize(width, 800);
        window->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        testing::pumpEvents(20);
        return window;
    }

    // A crawl of two pages with long texts, the first one selected.
    static void adoptAndSelect(MainWindowModel& model) {
        auto urls = std::make_shared<store::URLStore>();
        auto findings = std::make_shared<store::PageFindings>();
        for (int i = 0; i < 2; ++i) {
            store::URLStore::Incoming page;
            // Host, path and title are far longer than the column is wide. A label that asked for
            // its full text width would push the content beyond the column, which is what the
            // first test looks for.
            page.host = "www.ein-recht-langer-hostname-fuer-den-test.example";
            page.path = "/kategorie/unterkategorie/ein-sehr-langer-pfad-mit-vielen-woertern-" + std::to_string(i);
            page.title = "Ein Titel, der breiter ist als die Spalte des Inspectors, mit vielen Wörtern";
            page.metaDescription = "Eine Beschreibung";
            page.statusCode = 200;
            page.flags = store::URLFlags::isHTML;
            // One entry in the findings for each page, in the same order, and the graph is
            // finalized for the same two rows.
            urls->append(page);
            findings->appendRow({});
        }
        auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
        graph->finalizeIndex(2);
        model.adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
        // Id 0 is the page appended first; it can be selected only after the crawl has been
        // adopted.
        model.setSelectedID(store::URLID{0});
        settle();
    }
    // One layout pass can change size hints and so post new layout requests for the widgets around
    // it. The requests are therefore delivered in several rounds, so that nested layouts have come
    // to rest before anything is measured.
    static void settle() {
        testing::pumpEvents(5);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    testing::PrivateDataHome data;
    testing::RecordingOperations operations;
};

// Where a widget of the inspector is drawn, in the window's coordinates.
QRect inWindow(const QWidget* widget, const QWidget* window) {
    // The window must be an ancestor of the widget, as mapTo requires. The rectangle has the
    // widget's full size, including parts that a parent cuts off, so an overhang shows up in the
    // comparison.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST_F(InspectorColumnTest, EverythingTheInspectorDrawsLiesInItsColumnOrScrolls) {
    struct Case {
        const char* name;
        int window;
        int column;  // 0: the column as a new window has it
        bool fits;   // all of every tab fits the column, no scrolling sideways
    };
    // Covers both ends of the column's range as well as the width a new window gives it. The
    // narrowest column is paired with the smallest window and the widest with the wide one.
    const Case cases[] = {
        {"smallest window, new column", MainWindowView::minimumContentWidth, 0, true},
        {"wide window, new column", 1700, 0, true},
        {"smallest window, narrowest column", MainWindowView::minimumContentWidth, InspectorView::columnMinimumWidth, true},
        {"wide window, widest column", 1700, InspectorView::columnMaximumWidth, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow(c.window);
        adoptAndSelect(window->model());
        auto* inspector = qobject_cast<InspectorView*>(window->inspector());
        ASSERT_NE(inspector, nullptr);
        if (c.column != 0) {
            QList<int> sizes = window->splitter()->sizes();
            // The centre pane takes up the difference, so the total stays the same and the
            // splitter has nothing to redistribute: with 1000 and 300, a column of 400 leaves the
            // centre 900. The line must come first, as it needs the old width of the column.
            sizes[1] += sizes[2] - c.column;
            sizes[2] = c.column;
            window->splitter()->setSizes(sizes);
            settle();
            EXPECT_EQ(inspector->width(), c.column);
        } else if (c.window > MainWindowView::minimumContentWidth) {
            // An exact width is expected only where there is plenty of room; in the smallest
            // window the bounds checked below are enough.
            EXPECT_EQ(inspector->width(), InspectorView::columnIdealWidth);
        }
        for (InspectorTab tab : allInspectorTabs) {
            SCOPED_TRACE(static_cast<int>(tab));
            inspector->setTab(tab);
            settle();
            // Measured again for each tab, after the layout has settled, since another tab's
            // content might change the column's width.
            const QRect column = inWindow(inspector, window.get());
            EXPECT_LE(column.right(), window->rect().right()) << "the column runs past the window's edge";
            EXPECT_LE(inWindow(inspector->rowPage(), window.get()).right(), column.right());
            QScrollArea* scroll = inspector->scrollArea();
            QWidget* content = scroll->widget();
            // What does not fit the column is there to scroll to.
            if (content->width() > scroll->viewport()->width()) {
                EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible()) << "content " << content->width()
                                                                        << " cut at " << scroll->viewport()->width();
            }
            // Stricter than the check before, which accepts content that is too wide as long as a
            // scroll bar leads to it. Here the need to scroll sideways is itself a failure.
            if (c.fits) {
                EXPECT_LE(content->width(), scroll->viewport()->width());
                EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            }
        }
    }
}

TEST_F(InspectorColumnTest, ADraggedWidthIsTheWidthOfTheWindowsOpenedAfter) {
    struct Case {
        const char* name;
        int drag;  // how far the divider before the inspector moves, to the right when positive
        int expected;
    };
    // The inspector lies to the right of its divider, so moving that to the left widens it: -120
    // gives the ideal width plus 120. The other two drags go past a bound and must stop there, at
    // the minimum after 200 and at the maximum after -600.
    const Case cases[] = {
        {"wider", -120, InspectorView::columnIdealWidth + 120},
        {"narrower than the column may be", 200, InspectorView::columnMinimumWidth},
        {"wider than the column may be", -600, InspectorView::columnMaximumWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has stored its width, and the window below must start with the ideal
        // one.
        testing::clearPreferences();
        {
            // Lives in a block of its own, so it is destroyed before the next window opens and the
            // width can pass between them only through the settings.
            auto window = makeWindow(1700);
            auto* inspector = window->inspector();
            ASSERT_EQ(inspector->width(), InspectorView::columnIdealWidth);
            // The dividers dragged with the mouse, as the user drags them: the sidebar's first,
            // which leaves the inspector's width unstored.
            const auto drag = [](QWidget* handle, int by) {
                // Positions are relative to the handle, so the distance to drag is simply added to
                // its centre.
                const QPoint from = handle->rect().center();
                QTest::mousePress(handle, Qt::LeftButton, {}, from);
                QTest::mouseMove(handle, from + QPoint(by, 0));
                QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(by, 0));
                settle();
            };
            // A splitter's handle i lies before its widget i: 1 is the divider between sidebar and
            // centre, 2 the one before the inspector.
            drag(window->splitter()->handle(1), 20);
            EXPECT_FALSE(QSettings().contains(QStringLiteral("org.pelmora.Inspector.width")));
            drag(window->splitter()->handle(2), c.drag);
            EXPECT_EQ(inspector->width(), c.expected);
        }
        auto next = makeWindow(1700);
        EXPECT_EQ(next->inspector()->width(), c.expected) << "the next window forgot the width";
    }
    // A stored width that is no number, or out of the column's bounds, gives a column within them.
    for (const auto& [stored, expected] :
         std::vector<std::pair<QVariant, int>>{{QStringLiteral("breit"), InspectorView::columnIdealWidth},
                                               {99999, InspectorView::columnMaximumWidth},
                                               {-5, InspectorView::columnMinimumWidth}}) {
        SCOPED_TRACE(stored.toString().toStdString());
        // Replaces whatever the drags or the round before have stored. Text that is no number
        // falls back to the ideal width, while a number out of bounds is brought to the nearer
        // bound: 99999 to the maximum, -5 to the minimum.
        QSettings().setValue(QStringLiteral("org.pelmora.Inspector.width"), stored);
        auto window = makeWindow(1700);
        EXPECT_EQ(window->inspector()->width(), expected);
    }
}

}  // namespace
}  // namespace pelmora
