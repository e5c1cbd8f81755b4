// A crawl a script asks for over the session bus (a dbus-daemon of the test's own) while the
// application's real window group runs: it never replaces the user's unsaved crawl. It goes to
// a window without a crawl, or to a new one, which then is the script's window; a script's own
// earlier result is replaced in place, as the scripting commands have always done.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <climits>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "PrivateBusSupport.h"
#include "TesselNetTests/Support.h"
#include "WindowTestSupport.h"
#include <BenchmarkDelegate.h>
#include <Common/Preferences.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Documents/DocumentOpening.h>
#include <Documents/DokumentEmpfang.h>
#include <ModeRegistry.h>
#include <PelmoraScene.h>
#include <System/ScriptingBridge.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>

namespace pelmora {
namespace {

constexpr int sitePages = 3;

using pelmora::testing::LinkedSite;
using pelmora::testing::NoGreenService;

// What a window holds before the script's call.
enum class Holds { nothing, usersJournal, usersCrawl, scriptsResult };

struct Case {
    const char* name;
    const char* interface;
    const char* method;
    std::vector<Holds> windows;  // in the order they open: the last is the script's window
    std::size_t target;          // windows.size(): a new window
};

TEST(ScriptedCrawlFromOutside, NeverReplacesTheUsersUnsavedCrawl) {
    const char* scripting = "org.pelmora.Pelmora.Scripting";
    const char* actions = "org.pelmora.Pelmora.Actions";
    const Case cases[] = {
        {"a recovered journal stays: a new window", scripting, "Crawl", {Holds::usersJournal}, 1},
        {"the user's crawl stays: a new window", scripting, "Crawl", {Holds::usersCrawl}, 1},
        {"the shortcut action alike", actions, "WebsiteCrawlen", {Holds::usersCrawl}, 1},
        {"a window without a crawl takes it", scripting, "Crawl", {Holds::nothing, Holds::usersJournal}, 0},
        {"the script's own result is replaced in place", scripting, "Crawl", {Holds::scriptsResult}, 0},
    };
    const LinkedSite site(sitePages);
    const NoGreenService noGreen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateBus bus;
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        testing::PrivateDataHome data;
        DokumentEmpfang::shared().vergessen();

        // The running instance: its window group and its service on the bus, as the entry sets them up.
        PelmoraScene scene(CommandLine({"Pelmora"}));
        ModeRegistry modes;
        BenchmarkDelegate delegate(CommandLine({"Pelmora"}), modes);
        QObject host;
        ASSERT_TRUE(DocumentOpening::serve(bus.connect(QStringLiteral("instanz")), &host,
                                           [&delegate](const QList<QUrl>& urls) { delegate.applicationOpen(urls); }));
        const QDBusConnection caller = bus.connect(QStringLiteral("skript"));
        const auto crawl = [&](const char* interface, const char* method) {
            QDBusMessage message = QDBusMessage::createMethodCall(DocumentOpening::serviceName, DocumentOpening::objectPath,
                                                                  QString::fromLatin1(interface), QString::fromLatin1(method));
            message.setArguments({site.address(), QVariantMap()});
            const QDBusPendingCall pending = caller.asyncCall(message, INT_MAX);
            EXPECT_TRUE(testing::waitUntil([&] { return pending.isFinished(); }, 120'000));
            return pending.reply();
        };

        std::vector<MainWindowView*> views;
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            auto* view = qobject_cast<MainWindowView*>(scene.openWindow());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
            view->model().crawlSettingsStore().setSettings(testing::quickSettings());
            views.push_back(view);
        }
        testing::pumpEvents(50);  // each window's first-show work (the journal scan) is done
        std::vector<std::int64_t> held;
        for (std::size_t i = 0; i < views.size(); ++i) {
            MainWindowModel& model = views[i]->model();
            switch (c.windows[i]) {
            case Holds::nothing: break;
            case Holds::usersJournal:
                model.recoverJournal(testing::PrivateDataHome::listed(
                    testing::PrivateDataHome::writeJournal("beispiel.de-2025010" + std::to_string(i + 1) + "-080000", 5)));
                break;
            case Holds::usersCrawl:
                model.setStartURL(site.address() + QStringLiteral("seite-1"));
                model.startCrawl(true);
                ASSERT_TRUE(testing::waitUntil([&] { return !model.crawlProgress(); }, 120'000));
                break;
            case Holds::scriptsResult:
                ASSERT_EQ(crawl(scripting, "Crawl").type(), QDBusMessage::ReplyMessage);
                break;
            }
            if (c.windows[i] != Holds::nothing) {
                ASSERT_TRUE(model.hasUnsavedCrawl());
            }
            held.push_back(model.store()->count());
        }
        ASSERT_EQ(ScriptingBridge::shared().model.data(), &views.back()->model());

        const QDBusMessage reply = crawl(c.interface, c.method);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

        const std::vector<QWidget*> windows = scene.windows();
        ASSERT_EQ(windows.size(), c.target < c.windows.size() ? c.windows.size() : c.windows.size() + 1);
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (i == c.target) continue;
            EXPECT_EQ(views[i]->model().store()->count(), held[i]) << "window " << i << " kept what it held";
            if (c.windows[i] != Holds::nothing) {
                EXPECT_TRUE(views[i]->model().hasUnsavedCrawl());
            }
        }
        auto* target = qobject_cast<MainWindowView*>(windows[c.target]);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->model().store()->count(), sitePages);
        EXPECT_EQ(target->model().startURL(), site.address());
        // The script's next command (an export) finds the crawl it asked for.
        EXPECT_EQ(ScriptingBridge::shared().model.data(), &target->model());
        DokumentEmpfang::shared().vergessen();
    }
}

}  // namespace
}  // namespace pelmora
