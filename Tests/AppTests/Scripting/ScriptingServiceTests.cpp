// The scripting and shortcut commands on a real session bus (the binary runs under
// dbus-run-session): the service served as the application serves it, called from a second
// connection of this process (and once through gdbus), acting on a real window model that
// crawls the generated site on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>

#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "TesselNetTests/Support.h"
#include <Common/Preferences.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Documents/DocumentOpening.h>
#include <System/ScriptingBridge.h>
#include <System/ScriptingService.h>
#include <Window/MainWindowModel.h>
#include <Toolbar/MainToolbar.h>
#include <Window/MainWindowView.h>

using pelmora::DocumentOpening;
using pelmora::MainWindowModel;
using pelmora::ScriptingBridge;
using pelmora::ScriptingService;
using tessel::engine::test::GeneratedSiteServer;

namespace {

// The two interfaces offer the same work in different forms. A crawl through this one answers with
// a record of url, rows and problems, while the actions answer with a sentence.
const QString scripting = QStringLiteral("org.pelmora.Pelmora.Scripting");
const QString actions = QStringLiteral("org.pelmora.Pelmora.Actions");

// The application's side: the bus name and object, served once for the whole binary.
struct Service {
    // Lives as long as the served object does; serve() receives its address, so it must stay where
    // it is.
    QObject host;
    // Collects the documents handed over in all tests of the binary, so a test that checks it has
    // to clear it first.
    std::vector<QUrl> opened;
    // Stays false when serving failed. The tests assert it first, since every later call would
    // otherwise fail for a reason that has nothing to do with the command.
    bool served = false;
    Service() {
        // The handler keeps a pointer to this object, so a Service must not be copied or moved;
        // service() holds the single instance.
        served = DocumentOpening::serve(QDBusConnection::sessionBus(), &host, [this](const QList<QUrl>& urls) {
            opened.insert(opened.end(), urls.begin(), urls.end());
        });
    }
};

// Created at the first call from a test and not during static initialisation, and then shared,
// since a bus name can be served only once.
Service& service() {
    static Service instance;
    return instance;
}

// A connection of its own makes the calls travel over the bus as those of a foreign program would.
// Qt delivers calls to a service on the same connection locally, which would leave the transport
// and its types untested.
QDBusConnection caller() {
    static const QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("script-caller"));
    return connection;
}

// Sends without waiting, as a script would, with no reply time-out.
QDBusPendingCall send(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(DocumentOpening::serviceName, DocumentOpening::objectPath, interface, method);
    call.setArguments(arguments);
    return caller().asyncCall(call, INT_MAX);
}

// The service answers from this same thread, so the wait has to let events run. Blocking in
// waitForFinished() would keep the service from ever handling the call.
QDBusMessage answer(const QDBusPendingCall& pending) {
    EXPECT_TRUE(pelmora::testing::waitUntil([&pending] { return pending.isFinished(); }, 120000));
    return pending.reply();
}

// For commands whose answer is all that matters. Tests that have to act while a command is still
// running use send() and answer() separately.
QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments) {
    return answer(send(interface, method, arguments));
}

// The reply must be an error with the service's own error name, and the text must match exactly.
// The assertion leaves only this helper, so the calling test goes on to its next check.
void expectFailure(const QDBusMessage& reply, const QString& text) {
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << reply.arguments().value(0).toString().toStdString();
    EXPECT_EQ(reply.errorName(), ScriptingService::errorName);
    EXPECT_EQ(reply.errorMessage(), text);
}

using pelmora::testing::LinkedSite;
using pelmora::testing::NoGreenService;

// Gives each test a window model without a visible window and registers it as the one scripts act
// on. Tests that need menus or window activation build a MainWindowView instead and do not use
// this fixture.
class ScriptingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service().served) << "the service name must be free on the test's own bus";
        model = std::make_unique<MainWindowModel>();
        model->crawlSettingsStore().setSettings(pelmora::testing::quickSettings());
        // The bridge does not own the model. The fixture keeps it alive, and every command sent
        // over the bus ends up at this object.
        ScriptingBridge::shared().model = model.get();
    }
    void TearDown() override {
        model.reset();
        // Destroying the model must clear the bridge by itself. A pointer left behind would send
        // the commands of the next test to a model that is gone.
        ASSERT_TRUE(ScriptingBridge::shared().model.isNull());
    }

    // Sends a crawl and unpacks its record. The nested map arrives as a packed D-Bus argument,
    // hence the qdbus_cast. After an error reply the failure is noted and the test continues with
    // a map that lacks the expected values.
    QVariantMap crawlRecord(const QString& address, const QVariantMap& arguments) {
        const QDBusMessage reply = call(scripting, QStringLiteral("Crawl"), {address, arguments});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    NoGreenService noGreen;
    std::unique_ptr<MainWindowModel> model;
};

TEST(ScriptingServiceWithoutWindow, EveryCommandFailsWithNoWindow) {
    ASSERT_TRUE(service().served);
    // Does not rely on the order of the tests: whatever an earlier one registered is removed here.
    ScriptingBridge::shared().model.clear();
    struct Case {
        QString interface, method;
        QVariantList arguments;
    };
    // Address and folder are well formed in each case, so the absent window is the only thing the
    // commands can complain about.
    const std::vector<Case> cases = {
        {scripting, QStringLiteral("Crawl"), {QStringLiteral("http://127.0.0.1:9/"), QVariantMap()}},
        {scripting, QStringLiteral("Export"), {QStringLiteral("/tmp/nirgends")}},
        {actions, QStringLiteral("WebsiteCrawlen"), {QStringLiteral("http://127.0.0.1:9/"), QVariantMap()}},
        {actions, QStringLiteral("ErgebnisExportieren"), {QStringLiteral("/tmp/nirgends")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        expectFailure(call(c.interface, c.method, c.arguments), QStringLiteral("Pelmora hat kein offenes Fenster."));
    }
    // The export must be refused before it creates its target folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/nirgends")));
}

TEST_F(ScriptingServiceTest, EmptyAddressThroughGdbusFailsAndLeavesTheWindowAlone) {
    // Three values that differ from what the crawl command would set, so any change made before
    // the address is refused would show below.
    model->setStartURL(QStringLiteral("https://vorher.example/"));
    model->setPlannedRecords(77);
    model->setMode(MainWindowModel::Mode::synthetic);

    QProcess gdbus;
    // A separate program makes this call, which shows that the service can be used without Qt on
    // the other side. The two last arguments are an empty address and an empty map of options.
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), DocumentOpening::serviceName,
                 QStringLiteral("--object-path"), DocumentOpening::objectPath, QStringLiteral("--method"),
                 scripting + QStringLiteral(".Crawl"), QString(), QStringLiteral("{}")});
    // Events must run during the wait, because this process is the one that answers gdbus. The
    // test would otherwise wait for a program that waits for the test.
    ASSERT_TRUE(pelmora::testing::waitUntil([&gdbus] { return gdbus.state() == QProcess::NotRunning; }, 60000));
    EXPECT_NE(gdbus.exitCode(), 0);
    const QString said = QString::fromUtf8(gdbus.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("org.pelmora.Pelmora.Error.Script"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Es fehlt die Adresse, die gecrawlt werden soll."))) << said.toStdString();

    EXPECT_EQ(model->startURL(), QStringLiteral("https://vorher.example/"));
    EXPECT_EQ(model->plannedRecords(), 77);
    EXPECT_EQ(model->mode(), MainWindowModel::Mode::synthetic);
    EXPECT_FALSE(model->crawlProgress());
}

TEST_F(ScriptingServiceTest, CrawlOfASyntheticWindowFetchesTheSiteAndEchoesTheAddressAsTyped) {
    const LinkedSite site(3);
    // The window starts in synthetic mode. The command has to switch it to live, or the rows would
    // be generated ones and not the three pages of the site.
    model->setMode(MainWindowModel::Mode::synthetic);
    model->setPlannedRecords(500);
    // Without the slash: the window normalises, the record does not.
    QString typed = site.address();
    // Removes the final slash. The record must return the address in this form, while the window's
    // own start address gets the slash back.
    typed.chop(1);

    // The limit of 10 replaces the 500 set before. The site has only three pages, so the limit is
    // not what ends the crawl and three rows are expected.
    const QVariantMap record = crawlRecord(typed, {{QStringLiteral("maximum"), 10}});
    EXPECT_EQ(record.value(QStringLiteral("url")).toString(), typed);
    EXPECT_EQ(record.value(QStringLiteral("rows")).toLongLong(), 3);
    EXPECT_EQ(record.value(QStringLiteral("rows")).toLongLong(), model->counts().total);
    EXPECT_EQ(record.value(QStringLiteral("problems")).toLongLong(), model->counts().problemsTotal);
    EXPECT_EQ(model->mode(), MainWindowModel::Mode::live);
    EXPECT_EQ(model->plannedRecords(), 10);
    EXPECT_EQ(model->startURL(), typed + QStringLiteral("/"));
}

TEST_F(ScriptingServiceTest, OnlyAPositiveIntegerOfAnyTypeSetsTheLimit) {
    const LinkedSite site(3);
    const QString address = site.address();
    struct Case {
        const char* name;
        QVariant given;
        std::int64_t expected;  // after starting from 777
    };
    // The first five values are not converted: even "10" and 10.0 leave the window's 777 in place.
    // The others are the integer types D-Bus can carry, each with its own number so that a mix-up
    // would be seen.
    const std::vector<Case> cases = {
        {"text", QStringLiteral("10"), 777},
        {"zero", 0, 777},
        {"negative", -5, 777},
        {"floating point", 10.0, 777},
        {"boolean", true, 777},
        {"unsigned 16 bit", QVariant::fromValue(quint16{12}), 12},
        {"unsigned 32 bit", QVariant::fromValue(quint32{13}), 13},
        {"64 bit", QVariant::fromValue(qint64{14}), 14},
        {"unsigned 64 bit", QVariant::fromValue(quint64{15}), 15},
        {"byte", QVariant::fromValue(uchar{16}), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every round, since a valid value of the round before would remain in the
        // window.
        model->setPlannedRecords(777);
        const QVariantMap record = crawlRecord(address, {{QStringLiteral("maximum"), c.given}});
        // An unusable limit is no error: the crawl runs all the same and fetches the three pages.
        EXPECT_EQ(record.value(QStringLiteral("rows")).toLongLong(), 3);
        EXPECT_EQ(model->plannedRecords(), c.expected);
    }
}

TEST_F(ScriptingServiceTest, ExportCreatesTheFolderWithItsParentsAndNeedsACrawlFirst) {
    QTemporaryDir temporary;
    // Three levels that do not exist yet, so the export has to create the parents as well.
    const QString folder = temporary.filePath(QStringLiteral("x/y/z"));
    expectFailure(call(scripting, QStringLiteral("Export"), {folder}),
                  QStringLiteral("Es liegt kein Crawl-Ergebnis vor, das exportiert werden könnte."));
    // Not even the topmost folder may be left behind by a refused export.
    EXPECT_FALSE(QFileInfo::exists(temporary.filePath(QStringLiteral("x"))));

    const LinkedSite site(3);
    crawlRecord(site.address(), {});

    const QDBusMessage reply = call(scripting, QStringLiteral("Export"), {folder});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The answer is the folder as a plain path, which a script can use directly. The second export
    // below is given a URI and must answer with the path too.
    EXPECT_EQ(reply.arguments().value(0).toString(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QDir(folder).isEmpty());

    // A file URI names the same kind of folder; a relative path or nothing names none.
    const QString other = temporary.filePath(QStringLiteral("als-uri"));
    const QDBusMessage byURI = call(scripting, QStringLiteral("Export"), {QUrl::fromLocalFile(other).toString()});
    EXPECT_EQ(byURI.arguments().value(0).toString(), other) << byURI.errorMessage().toStdString();
    EXPECT_TRUE(QFileInfo(other).isDir());
    // With a crawl loaded, a folder that is no folder of this machine is named as the problem.
    const QString tooLong = QStringLiteral("/") + QString(PATH_MAX, QLatin1Char('a'));
    // Each row pairs a target with the exact sentence expected for it. Nothing and blanks count as
    // the same mistake, a URI with a host counts as another machine, and "file:relativ" is treated
    // as a relative path.
    const struct {
        const char* name;
        QString given;
        QString said;
    } unusable[] = {
        {"nothing", QString(), QStringLiteral("Es fehlt der Zielordner für den Export.")},
        {"blanks", QStringLiteral("  "), QStringLiteral("Es fehlt der Zielordner für den Export.")},
        {"relative", QStringLiteral("relativ/ordner"),
         QStringLiteral("Der Ordner muss ein absoluter Pfad sein (etwa /home/ich/Export): relativ/ordner")},
        {"another machine", QStringLiteral("file://fremd.example/x"),
         QStringLiteral("Der Zielordner liegt auf einem anderen Rechner (fremd.example): file://fremd.example/x")},
        {"no file URI", QStringLiteral("file:relativ"), QStringLiteral("Der Ordner muss ein absoluter Pfad sein (etwa /home/ich/Export): file:relativ")},
        {"longer than a path", tooLong,
         QStringLiteral("Der Zielordner ist länger als %1 Byte, die ein Pfad haben kann.").arg(PATH_MAX)},
    };
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.name);
        // Both interfaces must refuse in the same words, so every target is sent through both.
        expectFailure(call(scripting, QStringLiteral("Export"), {c.given}), c.said);
        expectFailure(call(actions, QStringLiteral("ErgebnisExportieren"), {c.given}), c.said);
    }
    // The relative target must not have been resolved against the working directory of the
    // process.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("relativ"))));

    // The writers' own error reaches the caller as it is: a folder below a plain file.
    QFile blocker(temporary.filePath(QStringLiteral("datei")));
    // An ordinary file named like the parent folder makes creating the target impossible, whatever
    // rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = temporary.filePath(QStringLiteral("datei/unter"));
    QString direct;
    try {
        // The export is called directly first to learn the writers' own wording. The test then
        // compares the replies with it and does not repeat a text that depends on the system.
        model->exportCurrentView(blocked);
    } catch (const std::exception& error) {
        direct = QString::fromUtf8(error.what());
    }
    // If the direct export had succeeded, there would be no text to compare with, and the two
    // checks below would mean nothing.
    ASSERT_FALSE(direct.isEmpty());
    expectFailure(call(scripting, QStringLiteral("Export"), {blocked}), direct);
    expectFailure(call(actions, QStringLiteral("ErgebnisExportieren"), {blocked}), direct);
}

TEST_F(ScriptingServiceTest, ActionCrawlAnswersInWordsWithTheDefaultLimit) {
    const LinkedSite site(12);
    // The window's limit of 9 is smaller than the 12 pages. All 12 being fetched proves that the
    // action uses its own default limit when none is given, and not the window's.
    model->setPlannedRecords(9);
    const QDBusMessage reply = call(actions, QStringLiteral("WebsiteCrawlen"), {site.address(), QVariantMap()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(model->counts().total, 12);
    EXPECT_EQ(reply.arguments().value(0).toString(), QStringLiteral("%1 URLs, %2 mit Befund")
                                                         .arg(model->counts().total)
                                                         .arg(model->counts().problemsTotal));
    EXPECT_EQ(model->plannedRecords(), ScriptingService::actionDefaultLimit);

    // The action takes an empty address, and refuses it as the crawl start would, before the
    // window's crawl is touched.
    const QDBusMessage empty = call(actions, QStringLiteral("WebsiteCrawlen"), {QString(), QVariantMap()});
    // The sentence ends with a colon and a blank because the refused address, which is empty,
    // follows there.
    expectFailure(empty, QStringLiteral("Der Crawl ist gescheitert: Keine gültige http(s)-Adresse: "));
    EXPECT_EQ(model->counts().total, 12);
}

TEST(ScriptingServiceWindows, AnActionBringsTheWindowShownLastToTheFront) {
    ASSERT_TRUE(service().served);
    QSettings settings;
    using pelmora::MainWindowView;
    MainWindowView first(MainWindowView::ViewSettings::load(settings));
    MainWindowView second(MainWindowView::ViewSettings::load(settings));
    // The window created last is shown first, so creation order and showing order differ. The
    // bridge must follow the showing order.
    second.show();
    first.show();  // appears last: the scripts' window
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    ASSERT_EQ(ScriptingBridge::shared().model.data(), &first.model());
    // Puts the other window in front, so that the activation checked below can only come from the
    // action.
    second.activateWindow();
    ASSERT_TRUE(pelmora::testing::waitUntil([&second] { return second.isActiveWindow(); }));

    // Raised before the work, also when the work then fails.
    expectFailure(call(actions, QStringLiteral("ErgebnisExportieren"), {QStringLiteral("relativ")}),
                  QStringLiteral("Der Ordner muss ein absoluter Pfad sein (etwa /home/ich/Export): relativ"));
    EXPECT_TRUE(pelmora::testing::waitUntil([&first] { return first.isActiveWindow(); }));
    // Bringing the scripts' window forward has to take the activation away from the other one.
    EXPECT_FALSE(second.isActiveWindow());
}

TEST_F(ScriptingServiceTest, AnAddressNoCrawlCouldStartFromFailsAtOnceAndLeavesTheWindowAsItWas) {
    const LinkedSite site(3);
    // A finished crawl has to be there first, so that a wrongly started one would have something
    // to replace.
    crawlRecord(site.address(), {});
    // Kept for comparison: counts alone would not reveal a store that was exchanged for another
    // with three rows.
    const auto store = model->store();
    const QString startURL = model->startURL();
    ASSERT_EQ(model->counts().total, 3);
    model->setPlannedRecords(777);

    // Builds an address of exactly the given number of bytes. The start is 17 characters, so for
    // 8193 it adds 8176 letters; all of them are ASCII, hence one byte each.
    const auto withLength = [](qsizetype bytes) {
        const QString start = QStringLiteral("http://127.0.0.1/");
        return start + QString(bytes - start.size(), QLatin1Char('a'));
    };
    // The length is passed as text because the message shows it with German digit grouping, 8.193
    // and not 8193.
    const auto tooLong = [](const char* bytes) {
        return QStringLiteral("Der Crawl ist gescheitert: Die Adresse ist mit %1 Byte länger als die 8.192 Byte, "
                              "die ein Crawl annimmt.")
            .arg(QLatin1String(bytes));
    };
    const struct {
        const char* name;
        QString interface, method, address, said;
    } cases[] = {
        {"another scheme", scripting, QStringLiteral("Crawl"), QStringLiteral("ftp://127.0.0.1/"),
         QStringLiteral("Der Crawl ist gescheitert: Keine gültige http(s)-Adresse: ftp://127.0.0.1/")},
        {"blanks", scripting, QStringLiteral("Crawl"), QStringLiteral("   "),
         QStringLiteral("Der Crawl ist gescheitert: Keine gültige http(s)-Adresse:    ")},
        {"a byte over the crawl's URL limit", scripting, QStringLiteral("Crawl"), withLength(8'193), tooLong("8.193")},
        {"ten MB", scripting, QStringLiteral("Crawl"), withLength(10'000'000), tooLong("10.000.000")},
        {"the action too", actions, QStringLiteral("WebsiteCrawlen"), QStringLiteral("ftp://127.0.0.1/"),
         QStringLiteral("Der Crawl ist gescheitert: Keine gültige http(s)-Adresse: ftp://127.0.0.1/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is sent under both option names, so it is present whichever one the interface
        // reads. A refused command must not take it over: the window keeps 777.
        expectFailure(call(c.interface, c.method, {c.address, QVariantMap{{QStringLiteral("maximum"), 5},
                                                                          {QStringLiteral("Obergrenze"), 5}}}),
                      c.said);
        EXPECT_EQ(model->store(), store);
        EXPECT_EQ(model->counts().total, 3);
        EXPECT_EQ(model->startURL(), startURL);
        EXPECT_EQ(model->plannedRecords(), 777);
        // The refusal comes at once, so no crawl may be in progress afterwards either.
        EXPECT_FALSE(model->crawlProgress());
    }
    // An address of exactly the limit is crawled.
    const QString longest = site.address() + QString(8'192 - site.address().size(), QLatin1Char('a'));
    const QDBusMessage reply = call(scripting, QStringLiteral("Crawl"), {longest, QVariantMap()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

TEST_F(ScriptingServiceTest, ACrawlThatFetchedNothingFailsWithTheReasonItsLogGives) {
    const LinkedSite site(1);
    int closedPort = 0;
    {
        // The server lives only inside this block. Its port was free a moment ago and nobody
        // listens there any more, so a connection to it is refused.
        tessel::net::test::LoopbackServer gone;
        gone.start();
        closedPort = gone.port();
    }
    // Four ways to fetch nothing: a closed port, a name under .invalid, which is reserved and
    // never resolves, a TLS handshake with a server that speaks plain HTTP, and the closed port
    // again through the action.
    const struct {
        const char* name;
        QString interface, method, address;
    } cases[] = {
        {"connection refused", scripting, QStringLiteral("Crawl"), QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)},
        {"unknown name", scripting, QStringLiteral("Crawl"), QStringLiteral("http://nirgends.invalid/")},
        {"no TLS where TLS was asked for", scripting, QStringLiteral("Crawl"),
         site.address().replace(QStringLiteral("http:"), QStringLiteral("https:"))},
        {"the action too", actions, QStringLiteral("WebsiteCrawlen"), QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = call(c.interface, c.method, {c.address, QVariantMap()});
        // The window shows the failed crawl as a window crawl does; the script hears the same reason.
        ASSERT_GE(model->counts().total, 1);
        // The reason is taken from the model and not written out here, since its wording depends
        // on the kind of failure. What is checked is that the script's reply and the window's
        // status line both contain it.
        const std::optional<QString> reason = model->crawlFailureReason();
        ASSERT_TRUE(reason);
        EXPECT_FALSE(reason->isEmpty());
        expectFailure(reply, QStringLiteral("Der Crawl ist gescheitert: ") + *reason);
        EXPECT_TRUE(model->lastOperation().contains(*reason)) << model->lastOperation().toStdString();
    }
}

TEST(ScriptingServiceWindows, AScriptsLimitStaysTheWindowsAndTheMenuShowsItChosen) {
    ASSERT_TRUE(service().served);
    const NoGreenService noGreen;
    QSettings settings;
    using pelmora::MainWindowView;
    MainWindowView window(MainWindowView::ViewSettings::load(settings));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MainWindowModel& model = window.model();
    // This window brings its own model, so the settings that the fixture would otherwise make are
    // repeated here.
    model.crawlSettingsStore().setSettings(pelmora::testing::quickSettings());
    const LinkedSite site(3);

    // 100 is not one of the sizes the menu offers by itself, so an entry for it has to be added.
    const QDBusMessage reply = call(scripting, QStringLiteral("Crawl"), {site.address(), QVariantMap{{QStringLiteral("maximum"), 100}}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(model.plannedRecords(), 100);
    QAction* chosen = nullptr;
    QStringList entries;
    for (QAction* action : window.toolbar()->settingsMenu()->actions()) {
        // Other entries of the menu can be checked as well; the ending picks out those that stand
        // for a limit.
        if (action->isChecked() && action->text().endsWith(QStringLiteral(" URLs"))) chosen = action;
        if (action->text().endsWith(QStringLiteral(" URLs"))) entries << action->text();
    }
    ASSERT_NE(chosen, nullptr) << entries.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(chosen->text(), QStringLiteral("100 URLs"));
    // The added entry is sorted in before the larger ones, and the three fixed sizes remain.
    EXPECT_EQ(entries, (QStringList{"100 URLs", "50.000 URLs", "200.000 URLs", "1.000.000 URLs"}));
}

TEST(ScriptingServiceSummary, PlainDigits) {
    // The three values are the address, the number of rows and the number of problems; the address
    // does not appear in the sentence.
    EXPECT_EQ(ScriptingService::actionSummary({QStringLiteral("u"), 12, 3}), QStringLiteral("12 URLs, 3 mit Befund"));
    // The sentence writes 1234567 without grouping, unlike the menu, which shows "1.000.000 URLs".
    EXPECT_EQ(ScriptingService::actionSummary({QStringLiteral("u"), 1234567, 5}), QStringLiteral("1234567 URLs, 5 mit Befund"));
}

TEST_F(ScriptingServiceTest, ActionExportWritesWithoutTheCrawlCheck) {
    const LinkedSite site(3);
    crawlRecord(site.address(), {});
    QTemporaryDir temporary;
    const QString folder = temporary.filePath(QStringLiteral("a/b"));
    const QDBusMessage reply = call(actions, QStringLiteral("ErgebnisExportieren"), {folder});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The action answers with the folder's path, like the Export command, and creates the missing
    // parent as well.
    EXPECT_EQ(reply.arguments().value(0).toString(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ScriptingServiceTest, ALaterCrawlSupersedesTheWaitingOne) {
    // Much larger than the second site, so that the first crawl is still going when the next
    // command arrives.
    GeneratedSiteServer first(pelmora::testing::siteOf(30));
    const LinkedSite second(3);
    // Sent without waiting, because the answer is due only once the second command has taken over.
    const QDBusPendingCall waiting = send(scripting, QStringLiteral("Crawl"), {QString::fromStdString(first.address("/")), QVariantMap()});
    // The first command has started its crawl and waits.
    ASSERT_TRUE(pelmora::testing::waitUntil([this] { return model->crawlProgress().has_value(); }, 60000));
    const QString later = second.address();
    // Must be sent only after the first crawl has started; otherwise there would be nothing to
    // supersede.
    const QDBusPendingCall after = send(scripting, QStringLiteral("Crawl"), {later, QVariantMap()});

    // The command that lost its crawl gets an error and is not left without an answer, nor does it
    // report the rows of the other crawl.
    expectFailure(answer(waiting),
                  QStringLiteral("Der Crawl ist gescheitert: Ein späterer Crawl im selben Fenster hat ihn abgelöst."));
    const QDBusMessage reply = answer(after);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap record = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    // The second record holds the second address and its three pages, so nothing of the first
    // crawl has got into it.
    EXPECT_EQ(record.value(QStringLiteral("url")).toString(), later);
    EXPECT_EQ(record.value(QStringLiteral("rows")).toLongLong(), 3);
}

TEST_F(ScriptingServiceTest, ClosingTheWindowMidCrawlStillAnswers) {
    GeneratedSiteServer server(pelmora::testing::siteOf(30));
    const QDBusPendingCall waiting = send(scripting, QStringLiteral("Crawl"), {QString::fromStdString(server.address("/")), QVariantMap()});
    ASSERT_TRUE(pelmora::testing::waitUntil([this] { return model->crawlProgress().has_value(); }, 60000));
    // Destroys the model while a command is waiting for its crawl. The pending command must not
    // touch the model any more but still has to reply, because the caller set no time limit and
    // would wait without end.
    model.reset();
    expectFailure(answer(waiting), QStringLiteral("Pelmora hat kein offenes Fenster."));
}

TEST_F(ScriptingServiceTest, DocumentsAreStillHandedOverAndTheInterfacesNameTheirParameters) {
    // The list is shared by all tests of the binary; without clearing it, the count of one below
    // could include earlier documents.
    service().opened.clear();
    QTemporaryDir temporary;
    // The file is never created: only the address is handed over, and the handler of this test
    // does nothing but collect it.
    const QUrl document = QUrl::fromLocalFile(temporary.filePath(QStringLiteral("a.pelmora")));
    const QDBusMessage opened = call(DocumentOpening::interfaceName, QStringLiteral("Open"),
                                     {QStringList{document.toString()}, QVariantMap()});
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    ASSERT_EQ(service().opened.size(), 1u);
    EXPECT_EQ(service().opened[0], document);

    const QDBusMessage introspection =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {});
    const QString xml = introspection.arguments().value(0).toString();
    // The interface description is what tools show to someone writing a script, so besides the
    // three interfaces it has to carry the readable parameter names.
    for (const char* part : {"org.pelmora.Pelmora.Scripting", "org.pelmora.Pelmora.Actions", "org.freedesktop.Application",
                             "name=\"Adresse\"", "value=\"Obergrenze\"", "name=\"Zielordner\""}) {
        EXPECT_TRUE(xml.contains(QLatin1String(part))) << part;
    }
}

}  // namespace
