// The toolbar of the assembled main window as the pointer meets it: in every crawl state of a
// live crawl of the loopback test site, a click at the centre of where each button is drawn
// reaches that button, the buttons stay where they were drawn before, and a click where "■" was
// drawn before the crawl cancels it. Both toolbar display styles, at the window's smallest and a
// wide size.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <TesselNet/Clock.h>

#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "SettingsTestSupport.h"
#include "TesselEngineTests/GeneratedSite.h"
#include "WindowTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <Common/Preferences.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <Documents/DokumentEmpfang.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <Toolbar/MainToolbar.h>
#include <Window/MainWindowView.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::engine::test::GeneratedSiteServer;

struct Look {
    const char* name;
    Qt::ToolButtonStyle style;
    int width;
};

class ToolbarPlacesTest : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        testing::clearPreferences();
        DokumentEmpfang::shared().vergessen();
        // The green-hosting check goes to a closed loopback port.
        Preferences().setString(Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
        timer->setClock(clock);
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.clock = clock;
        options.environment.dialogs = &dialogs;
        options.runSchedule = false;
        QSettings settings;
        window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
        window->model().crawlSettingsStore().setSettings(testing::quickSettings());
        window->setToolButtonStyle(GetParam().style);
        window->resize(GetParam().width, MainWindowView::minimumContentHeight);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        testing::pumpEvents(20);
    }
    void TearDown() override {
        server.release();
        window.reset();
        CrawlPlanDispatch::shared().setSource(nullptr);
        DokumentEmpfang::shared().vergessen();
        Preferences().remove(Preferences::greenCheckBaseURLKey);
        testing::clearPreferences();
    }

    MainWindowModel& model() { return window->model(); }
    MainToolbar& toolbar() { return *window->toolbar(); }

    bool settle(const std::function<bool()>& done, int timeoutMs = 60000) {
        return testing::settleWithManualTime(*timer, done, timeoutMs);
    }

    // The toolbar's buttons by their title, each with the widget that draws it.
    std::vector<std::pair<QString, QWidget*>> buttons() {
        MainToolbar& bar = toolbar();
        return {
            {QStringLiteral("Crawlen"), bar.widgetForAction(bar.crawlAction())},
            {QStringLiteral("Anhalten/Fortsetzen"), bar.widgetForAction(bar.pauseAction())},
            {QStringLiteral("Abbrechen"), bar.widgetForAction(bar.cancelAction())},
            {QStringLiteral("Einstellungen"), bar.settingsButton()},
            {QStringLiteral("Crawl-Einstellungen…"), bar.widgetForAction(bar.crawlSettingsAction())},
            {QStringLiteral("Geplante Crawls…"), bar.widgetForAction(bar.scheduleAction())},
            {QStringLiteral("Liste crawlen…"), bar.widgetForAction(bar.listCrawlAction())},
            {QStringLiteral("Exportieren"), bar.exportButton()},
            {QStringLiteral("Inspector"), bar.widgetForAction(bar.inspectorAction())},
            {QStringLiteral("Crawl-Log"), bar.widgetForAction(bar.crawlLogAction())},
        };
    }

    // Where each button is drawn, in window coordinates; only what the user can see (a button
    // in the toolbar's overflow menu is not drawn).
    std::map<QString, QRect> drawnPlaces() {
        toolbar().layout()->activate();
        testing::pumpEvents(5);
        std::map<QString, QRect> places;
        for (const auto& [title, button] : buttons()) {
            if (button == nullptr || !button->isVisible()) continue;
            places[title] = QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        }
        return places;
    }

    // The widget the window delivers a click at `point` (window coordinates) to.
    QWidget* widgetAt(QPoint point) { return window->childAt(point); }

    // Checks that every drawn button is what a click at its centre reaches, and that each stays
    // where `before` had it.
    void expectPlaces(const char* state, const std::map<QString, QRect>& before) {
        SCOPED_TRACE(state);
        const std::map<QString, QRect> now = drawnPlaces();
        for (const auto& [title, button] : buttons()) {
            const auto drawn = now.find(title);
            if (drawn == now.end()) continue;
            QWidget* hit = widgetAt(drawn->second.center());
            EXPECT_EQ(hit, button) << title.toStdString() << " drawn at " << drawn->second.x() << ","
                                   << drawn->second.y() << " reached "
                                   << (hit != nullptr ? hit->metaObject()->className() : "nothing");
        }
        for (const auto& [title, place] : before) {
            const auto drawn = now.find(title);
            ASSERT_NE(drawn, now.end()) << title.toStdString() << " is no longer drawn";
            EXPECT_EQ(drawn->second, place) << title.toStdString() << " moved from x " << place.x() << " w "
                                            << place.width() << " to x " << drawn->second.x() << " w "
                                            << drawn->second.width();
        }
    }

    // A left click at `point` of the window, given only when the widget there draws `title`: a
    // click on another button could open one of the toolbar's menus, which waits for the user.
    void clickAt(const std::map<QString, QRect>& places, const QString& title) {
        const QPoint point = places.at(title).center();
        QWidget* hit = widgetAt(point);
        QWidget* meant = nullptr;
        for (const auto& [name, button] : buttons()) {
            if (name == title) meant = button;
        }
        ASSERT_EQ(hit, meant) << "a click where " << title.toStdString() << " was drawn reaches "
                              << (hit != nullptr ? hit->metaObject()->className() : "nothing");
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window.get(), point));
        testing::pumpEvents(5);
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    testing::ScriptedDialogs dialogs;
    testing::PrivateDataHome data;
    GeneratedSiteServer server{testing::siteOf(40)};
    std::unique_ptr<MainWindowView> window;
};

TEST_P(ToolbarPlacesTest, AClickWhereAButtonIsDrawnReachesItInEveryCrawlState) {
    QTest::keyClicks(toolbar().addressField(), QString::fromStdString(server.address("/")));
    testing::pumpEvents(5);
    ASSERT_TRUE(toolbar().crawlAction()->isEnabled());
    const std::map<QString, QRect> idle = drawnPlaces();
    for (const char* title : {"Crawlen", "Anhalten/Fortsetzen", "Abbrechen"}) {
        ASSERT_TRUE(idle.count(QString::fromUtf8(title))) << title << " is not drawn in the idle window";
    }
    expectPlaces("idle", idle);

    // "Crawlen", clicked where it is drawn; the site holds its answers so the crawl stays.
    server.holdAfter(6);
    clickAt(idle, QStringLiteral("Crawlen"));
    ASSERT_TRUE(model().crawlProgress()) << "the click did not start the crawl";
    // The toolbar learns of the running session with the crawl's next progress, not at once.
    ASSERT_TRUE(settle([&] {
        return model().liveSource() && model().liveSource()->activeSession() && toolbar().pauseAction()->isEnabled();
    })) << "the crawl never offered its pause";
    testing::pumpEvents(5);
    expectPlaces("crawling", idle);

    clickAt(idle, QStringLiteral("Anhalten/Fortsetzen"));
    ASSERT_TRUE(model().isCrawlPaused()) << "the click did not pause the crawl";
    EXPECT_EQ(toolbar().pauseAction()->text(), QStringLiteral("Fortsetzen"));
    expectPlaces("paused", idle);

    clickAt(idle, QStringLiteral("Anhalten/Fortsetzen"));
    ASSERT_FALSE(model().isCrawlPaused()) << "the click did not resume the crawl";
    expectPlaces("resumed", idle);

    clickAt(idle, QStringLiteral("Anhalten/Fortsetzen"));
    ASSERT_TRUE(model().isCrawlPaused());
    // Where "■" was drawn before the crawl: the paused crawl ends, it does not go on.
    clickAt(idle, QStringLiteral("Abbrechen"));
    EXPECT_FALSE(model().crawlProgress()) << "the click where ■ was drawn did not cancel the crawl";
    EXPECT_TRUE(model().lastOperation().startsWith(QStringLiteral("Crawl abgebrochen: ")))
        << model().lastOperation().toStdString();
    server.release();
    ASSERT_TRUE(settle([&] { return !model().liveSource() || !model().liveSource()->activeSession(); }));
    testing::pumpEvents(5);
    expectPlaces("cancelled", idle);
}

INSTANTIATE_TEST_SUITE_P(Looks, ToolbarPlacesTest,
                         ::testing::Values(Look{"symbolsOnlySmallest", Qt::ToolButtonIconOnly,
                                                MainWindowView::minimumContentWidth},
                                           Look{"titlesSmallest", Qt::ToolButtonTextBesideIcon,
                                                MainWindowView::minimumContentWidth},
                                           Look{"titlesWide", Qt::ToolButtonTextBesideIcon, 1700},
                                           Look{"followStyleWide", Qt::ToolButtonFollowStyle, 1700}),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmora
