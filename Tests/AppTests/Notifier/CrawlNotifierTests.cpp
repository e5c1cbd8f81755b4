// The crawl-end notifier against a real session bus (the test runs under dbus-run-session): a
// notification service owned by a second connection of this process, no service at all, a
// service that never answers, and no bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include <System/CrawlNotifier.h>

using pelmora::CrawlNotifier;

namespace {

class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Posted {
        QString application, title, body;
    };
    std::vector<Posted> posted;
    bool silent = false;  // keep every call waiting, like a hung service

public slots:
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& title,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)replaces, (void)icon, (void)actions, (void)hints, (void)timeout;
        if (silent) {
            setDelayedReply(true);  // never answered
            return 0;
        }
        posted.push_back({application, title, body});
        return static_cast<uint>(posted.size());
    }
};

// Waits on the event loop for `done`'s answer; nullopt when none came within `ms`.
std::optional<bool> deliver(CrawlNotifier& notifier, const QString& title, const QString& body, int ms = 10000) {
    std::optional<bool> answer;
    notifier.notify(title, body, [&answer](bool accepted) { answer = accepted; });
    QElapsedTimer clock;
    clock.start();
    while (!answer && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return answer;
}

class CrawlNotifierBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    }
    // The service's own connection, so the notifier's calls really cross the bus.
    QDBusConnection serve(FakeNotifications& service, const QString& name) {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        EXPECT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        return bus;
    }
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
    service.silent = true;
    QDBusConnection bus = serve(service, QStringLiteral("silent"));
    CrawlNotifier notifier;

    const auto answer = deliver(notifier, QStringLiteral("Crawl abgeschlossen"), QStringLiteral("5 URLs"),
                                CrawlNotifier::replyTimeoutMS + 10000);
    ASSERT_TRUE(answer.has_value()) << "the window must not wait for ever";
    EXPECT_FALSE(*answer);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("der Mitteilungsdienst antwortet nicht"));
    release(bus, QStringLiteral("silent"));
}

TEST(CrawlNotifierWithoutBus, DeclinesLaterWithTheReasonNoSession) {
    CrawlNotifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    bool answered = false;
    notifier.notify(QStringLiteral("t"), QStringLiteral("b"), [&answered](bool accepted) {
        EXPECT_FALSE(accepted);
        answered = true;
    });
    EXPECT_FALSE(answered) << "the answer comes from the event loop, as from a real reply";
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_EQ(notifier.availability(), CrawlNotifier::Availability::unavailable);
    EXPECT_EQ(notifier.unavailableReason(), QStringLiteral("keine D-Bus-Sitzung"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CrawlNotifierTests.moc"
