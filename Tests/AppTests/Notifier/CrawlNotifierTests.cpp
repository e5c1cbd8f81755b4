// The crawl-end notifier against a real session bus (the test runs under dbus-run-session): a
// notification service owned by a second connection of this process or by the separate fake
// server program, no service at all, a service that never answers, and no bus. Also the
// scheduled start of the program while a desktop instance owns the application's bus name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <optional>
#include <string_view>
#include <vector>

#include <Documents/DocumentOpening.h>
#include <System/CrawlNotifier.h>

using pelmora::CrawlNotifier;

namespace {

// Plays the desktop's notification service. The class info sets the interface name on the bus, and
// the public slots become its methods, so their names and parameter types must match what a client
// calls. QDBusContext gives a slot access to the call it is serving, which the silent mode needs.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Posted {
        QString application, title, body, desktopEntry;
    };
    // In order of arrival; calls left unanswered are not recorded.
    std::vector<Posted> posted;
    bool silent = false;  // keep every call waiting, like a hung service
    bool markup = false;  // reads markup in bodies
    // Lets a test see whether a notifier asks again or remembers the answer.
    int capabilityQueries = 0;

public slots:
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& title,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)replaces, (void)icon, (void)actions, (void)timeout;
        if (silent) {
            // Tells Qt to send no reply when the slot returns, so the 0 below never reaches the
            // caller, whose call stays open until it gives up.
            setDelayedReply(true);  // never answered
            return 0;
        }
        // A missing hint becomes an empty string, which the test of the desktop entry would
        // notice.
        posted.push_back({application, title, body, hints.value(QStringLiteral("desktop-entry")).toString()});
        // Taken after the push, so the ids start at 1.
        return static_cast<uint>(posted.size());
    }
    // Answers in silent mode as well; only posting and the server query are left hanging.
    QStringList GetCapabilities() {
        ++capabilityQueries;
        return markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                      : QStringList{QStringLiteral("body")};
    }
    // Qt sends the return value first and then the reference parameters as further values of the
    // same reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        if (silent) {
            setDelayedReply(true);
            return {};
        }
        vendor = QStringLiteral("Test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

// Runs the probe and waits on the event loop for its end; false when it never ended.
bool probe(CrawlNotifier& notifier, int ms = 20000) {
    bool ended = false;
    // The callback may already run inside this call when the availability is known; the loop below
    // then does not turn at all.
    notifier.requestAuthorizationIfNeeded([&ended] { ended = true; });
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ended;
}

// Waits on the event loop for `done`'s answer; nullopt when none came within `ms`.
std::optional<bool> deliver(CrawlNotifier& notifier, const QString& title, const QString& body, int ms = 10000) {
    // Keeps "no answer in time" apart from "declined", which a plain bool could not.
    std::optional<bool> answer;
    notifier.notify(title, body, [&answer](bool accepted) { answer = accepted; });
    QElapsedTimer clock;
    clock.start();
    while (!answer && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return answer;
}

class CrawlNotifierBus : public ::testing::Test {
protected:
    // A skip here also keeps the test's body from running, so a machine without a bus reports
    // skipped tests and not failed ones.
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    }
    // The service's own connection, so the notifier's calls really cross the bus.
    QDBusConnection serve(FakeNotifications& service, const QString& name) {
        // Each name opens a connection of its own; a name already in use would give back the
        // existing connection.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        // The object goes up before the service name is taken, so whoever sees the name can
        // already call the object.
        EXPECT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        return bus;
    }
    // Undoes `serve` and needs the same connection name. Giving up the service name matters to the
    // other tests, some of which expect that no service is there. The connection itself closes
    // once the last copy of it is gone.
    void release(QDBusConnection& bus, const QString& name) {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(name);
    }
};

TEST_F(CrawlNotifierBus, AcceptedNotificationCarriesTitleAndBodyAndMakesTheNotifierAvailable) {
    FakeNotifications service;
    QDBusConnection bus = serve(service, QStringLiteral("accepting"));
    CrawlNotifier notifier;
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unknown);

    // Sent without a probe beforehand: a successful delivery is enough to settle the availability.
    const auto answer = deliver(notifier, QStringLiteral("Crawl abgeschlossen"), QStringLiteral("1.204 URLs, 3 mit Befund"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    ASSERT_EQ(service.posted.size(), 1u);
    EXPECT_EQ(service.posted[0].application, QStringLiteral("Pelmora"));
    EXPECT_EQ(service.posted[0].title, QStringLiteral("Crawl abgeschlossen"));
    EXPECT_EQ(service.posted[0].body, QStringLiteral("1.204 URLs, 3 mit Befund"));
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::available);
    EXPECT_FALSE(notifier.unavailableReason().has_value());
    release(bus, QStringLiteral("accepting"));
}

TEST_F(CrawlNotifierBus, WithoutAServiceTheNotificationIsDeclinedWithAReason) {
    CrawlNotifier notifier;
    int changes = 0;
    QObject::connect(&notifier, &CrawlNotifier::availabilityChanged, [&changes] { ++changes; });

    // The second round fails in the same way and leaves the availability as it was, which is why
    // one signal is expected for two refusals.
    for (int round = 0; round < 2; ++round) {
        const auto answer = deliver(notifier, QStringLiteral("Crawl abgeschlossen"), QStringLiteral("5 URLs"));
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(*answer);
    }
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unavailable);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("kein Mitteilungsdienst in dieser Sitzung"));
    EXPECT_EQ(changes, 1) << "an unchanged availability signals nothing";
}

TEST_F(CrawlNotifierBus, AServiceThatNeverAnswersIsGivenUpAfterTheReplyTimeout) {
    FakeNotifications service;
    // Set before the service appears on the bus, so no call can be answered by accident.
    service.silent = true;
    QDBusConnection bus = serve(service, QStringLiteral("silent"));
    CrawlNotifier notifier;

    // The helper waits 10 seconds longer than the notifier's own timeout; with a shorter wait the
    // test would give up first and see no answer.
    const auto answer = deliver(notifier, QStringLiteral("Crawl abgeschlossen"), QStringLiteral("5 URLs"),
                                CrawlNotifier::replyTimeoutMS + 10000);
    ASSERT_TRUE(answer.has_value()) << "the window must not wait for ever";
    EXPECT_FALSE(*answer);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("der Mitteilungsdienst antwortet nicht"));
    release(bus, QStringLiteral("silent"));
}

TEST_F(CrawlNotifierBus, ABodyIsEscapedOnlyForAServiceThatReadsMarkupAndNamesTheDesktopEntry) {
    FakeNotifications service;
    QDBusConnection bus = serve(service, QStringLiteral("markup"));
    const QString body = QStringLiteral("<b>Shop</b> & Co: 3 URLs");

    CrawlNotifier plain;
    ASSERT_EQ(deliver(plain, QStringLiteral("t"), body), true);
    // The first notifier has its answer by now and escapes nothing. The change is seen only by a
    // notifier that has not asked yet, hence the new one below.
    service.markup = true;
    CrawlNotifier marked;
    ASSERT_EQ(deliver(marked, QStringLiteral("t"), body), true);
    ASSERT_EQ(deliver(marked, QStringLiteral("t"), body), true);

    ASSERT_EQ(service.posted.size(), 3u);
    EXPECT_EQ(service.posted[0].body, body);
    // Only `<`, `>` and `&` change here, and each is escaped once: the `&` of `&lt;` is not
    // escaped again.
    EXPECT_EQ(service.posted[1].body, QStringLiteral("&lt;b&gt;Shop&lt;/b&gt; &amp; Co: 3 URLs"));
    EXPECT_EQ(service.posted[1].desktopEntry, QStringLiteral("org.pelmora.Pelmora"));
    // Three deliveries but two queries: one by `plain`, one by `marked` for both of its messages.
    EXPECT_EQ(service.capabilityQueries, 2) << "asked once per notifier";
    release(bus, QStringLiteral("markup"));
}

TEST_F(CrawlNotifierBus, TheProbeFindsTheFakeNotificationServerAvailable) {
    // The build defines the path; it is empty when the server program was not built.
    if (std::string_view(PELMORA_FAKE_NOTIFICATION_SERVER).empty()) GTEST_SKIP() << "no fake server program built";
    QProcess server;
    server.start(QStringLiteral(PELMORA_FAKE_NOTIFICATION_SERVER), {QStringLiteral("30")});
    ASSERT_TRUE(server.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    const auto served = [] {
        // A started process does not yet own the name, so the test asks the bus itself until the
        // name appears.
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    };
    while (!served() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(served());

    CrawlNotifier notifier;
    ASSERT_TRUE(probe(notifier));
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::available);
    // Known now: a second call asks nothing and ends at once.
    bool again = false;
    // No events are processed between this call and the check, so the callback must have run
    // inside the call.
    notifier.requestAuthorizationIfNeeded([&again] { again = true; });
    EXPECT_TRUE(again);
    server.kill();
    // Waits for the process to end, so that it does not linger into the tests that expect no
    // service.
    server.waitForFinished();
}

TEST_F(CrawlNotifierBus, TheProbeWithoutAServiceNamesTheMissingService) {
    CrawlNotifier notifier;
    ASSERT_TRUE(probe(notifier));
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unavailable);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("kein Mitteilungsdienst in dieser Sitzung"));
}

TEST_F(CrawlNotifierBus, AServiceThatNeverAnswersTheProbeIsGivenUpAfterItsPatienceWhileTheGUIThreadRuns) {
    FakeNotifications service;
    service.silent = true;
    QDBusConnection bus = serve(service, QStringLiteral("silent-probe"));
    CrawlNotifier notifier;
    int ticks = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&ticks] { ++ticks; });
    // The timer fires only while the event loop runs, so its ticks measure whether the probe
    // leaves this thread free.
    beat.start(100);
    QElapsedTimer clock;
    clock.start();

    // Two callers: the second joins the running probe.
    int ended = 0;
    notifier.requestAuthorizationIfNeeded([&ended] { ++ended; });
    ASSERT_TRUE(probe(notifier));
    // Both callers are told when the one probe ends, and the first exactly once.
    EXPECT_EQ(ended, 1);
    // The 100 ms of slack allow for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), CrawlNotifier::probePatienceMS - 100);
    // 20 ticks of 100 ms stand for about two seconds in which the loop kept turning.
    EXPECT_GE(ticks, 20) << "the wait must not block the GUI thread";
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unavailable);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("der Mitteilungsdienst antwortet nicht"));
    release(bus, QStringLiteral("silent-probe"));
}

TEST_F(CrawlNotifierBus, AScheduledStartWhileTheDesktopInstanceRunsEndsAtOnceSuccessfully) {
    if (std::string_view(PELMORA_PROGRAM).empty()) GTEST_SKIP() << "no program built";
    QDBusConnection instance = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("instance"));
    // This connection plays the running desktop instance merely by owning the application's bus
    // name; it offers no object.
    ASSERT_TRUE(instance.registerService(pelmora::DocumentOpening::serviceName));
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An empty folder as configuration home keeps the started program away from the settings of
    // whoever runs the test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELMORA_PROGRAM), {QStringLiteral("--run-schedule")});
    ASSERT_TRUE(program.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("Pelmora läuft bereits"));
    instance.unregisterService(pelmora::DocumentOpening::serviceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("instance"));
}

TEST(CrawlNotifierWithoutBus, TheProbeSaysThereIsNoSession) {
    // A connection name that was never opened gives an unconnected object, so this case can be
    // tested even where a session bus exists. That is also why it does not use the fixture, which
    // would skip it without a bus.
    CrawlNotifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    ASSERT_TRUE(probe(notifier));
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("keine D-Bus-Sitzung"));
}

TEST(CrawlNotifierWithoutBus, DeclinesLaterWithTheReasonNoSession) {
    CrawlNotifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    bool answered = false;
    // The callback must not run before `notify` has returned, so a caller meets the same order of
    // events with and without a bus.
    notifier.notify(QStringLiteral("t"), QStringLiteral("b"), [&answered](bool accepted) {
        EXPECT_FALSE(accepted);
        answered = true;
    });
    EXPECT_FALSE(answered) << "the answer comes from the event loop, as from a real reply";
    // A single pass over the pending events must be enough, as there is no reply to wait for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unavailable);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("keine D-Bus-Sitzung"));
}

}  // namespace

int main(int argc, char** argv) {
    // Created before any test runs, because the D-Bus connections, timers and waiting loops need
    // an application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CrawlNotifierTests.moc"
