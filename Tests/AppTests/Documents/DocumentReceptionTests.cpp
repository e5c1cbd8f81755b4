// A document opened from outside while the application runs: a second start hands it over the
// session bus (a dbus-daemon of the test's own), the application's receipt takes it, and the
// real window group chooses the window. Whatever the windows hold stays; the document's window
// comes to the front.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "PrivateBusSupport.h"
#include "WindowTestSupport.h"
#include <BenchmarkDelegate.h>
#include <Documents/DocumentOpening.h>
#include <Documents/DokumentEmpfang.h>
#include <ModeRegistry.h>
#include <PelmoraScene.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>

namespace pelmora {
namespace {

// A project document of `rows` pages.
QString writeDocument(const QTemporaryDir& dir, const QString& name, std::int64_t rows) {
    tessel::store::URLStore store;
    tessel::store::PageFindings findings;
    for (std::int64_t i = 0; i < rows; ++i) {
        tessel::store::URLStore::Incoming row;
        row.host = "dokument.test";
        row.path = "/d-" + std::to_string(i);
        row.statusCode = 200;
        row.flags = tessel::store::URLFlags::isHTML;
        store.append(row);
        findings.appendRow({});
    }
    const QString path = QDir(dir.path()).filePath(name);
    tessel::store::CrawlSnapshot::write(store, findings, *testing::makeGraph(rows, {}), std::nullopt,
                                        QFile::encodeName(path).toStdString());
    return path;
}

struct Case {
    const char* name;
    // Rows of each window's crawl, in the order the windows open (the last is shown last);
    // 0: the window holds none.
    std::vector<std::int64_t> crawls;
    // The window the user brought to the front before the document came.
    std::size_t front;
    // Where the document must land; crawls.size(): a window of its own.
    std::size_t target;
};

TEST(DocumentFromOutside, GoesToAWindowWithoutACrawlOrANewOneAndComesToTheFront) {
    const Case cases[] = {
        {"every window holds an unsaved crawl", {3, 4}, 1, 2},
        {"the window shown last holds one, the one behind it is empty", {0, 4}, 1, 0},
        {"both empty: the one in front, not the one shown last", {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateBus bus;
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        testing::PrivateDataHome data;
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString document = writeDocument(folder, QStringLiteral("Bestand.tessel"), 5);
        DokumentEmpfang::shared().vergessen();

        // The running instance: its window group and its answer on the bus, as the program's
        // entry sets them up.
        PelmoraScene scene(CommandLine({"Pelmora"}));
        ModeRegistry modes;
        BenchmarkDelegate delegate(CommandLine({"Pelmora"}), modes);
        QObject host;
        ASSERT_TRUE(DocumentOpening::serve(bus.connect(QStringLiteral("instanz")), &host,
                                           [&delegate](const QList<QUrl>& urls) { delegate.applicationOpen(urls); }));
        std::vector<MainWindowView*> views;
        for (std::size_t i = 0; i < c.crawls.size(); ++i) {
            auto* view = qobject_cast<MainWindowView*>(scene.openWindow());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
            views.push_back(view);
        }
        testing::pumpEvents(50);  // each window's first-show work (the journal scan) is done
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (c.crawls[i] == 0) continue;
            const std::string journal = testing::PrivateDataHome::writeJournal(
                "beispiel.de-2025010" + std::to_string(i + 1) + "-080000", c.crawls[i]);
            views[i]->model().recoverJournal(testing::PrivateDataHome::listed(journal));
            ASSERT_TRUE(views[i]->model().hasUnsavedCrawl());
        }
        views[c.front]->activateWindow();
        ASSERT_TRUE(testing::waitUntil([&] { return views[c.front]->isActiveWindow(); }));

        // The second start with the document.
        ASSERT_TRUE(DocumentOpening::handToRunningInstance(bus.connect(QStringLiteral("zweiterStart")),
                                                           {QUrl::fromLocalFile(document)}));
        ASSERT_TRUE(testing::waitUntil([&] { return DokumentEmpfang::shared().ausstehend().empty(); }));

        const std::vector<QWidget*> windows = scene.windows();
        ASSERT_EQ(windows.size(), c.target < c.crawls.size() ? c.crawls.size() : c.crawls.size() + 1);
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (i == c.target) continue;
            EXPECT_EQ(views[i]->model().store()->count(), c.crawls[i]) << "window " << i << " kept what it held";
            if (c.crawls[i] > 0) {
                EXPECT_TRUE(views[i]->model().hasUnsavedCrawl());
            }
        }
        auto* target = qobject_cast<MainWindowView*>(windows[c.target]);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->model().store()->count(), 5);
        EXPECT_EQ(target->model().lastOperation(), QStringLiteral("Geöffnet: Bestand.tessel (5 Zeilen)."));
        EXPECT_TRUE(testing::waitUntil([&] { return target->isActiveWindow(); })) << "the document's window is in front";
        DokumentEmpfang::shared().vergessen();
    }
}

}  // namespace
}  // namespace pelmora
