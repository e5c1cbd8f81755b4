// Documents from the desktop: which arguments are documents, and the hand-over to a running
// instance over a private D-Bus daemon started by the test.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

#include "AppTestSupport.h"
#include "PrivateBusSupport.h"
#include <Documents/DocumentOpening.h>

namespace pelmora {
namespace {

TEST(DocumentArguments, OnlyAStartWithoutSwitchesCarriesDocuments) {
    const QString cwd = QDir::currentPath();
    struct Case {
        std::vector<std::string> arguments;
        QList<QUrl> expected;
    };
    // Paths with blanks or umlauts are taken literally, while a file: address keeps its percent
    // encoding. A relative path is resolved against the current folder. One switch anywhere is
    // enough to drop the documents, even when it follows a valid path.
    const std::vector<Case> cases = {
        {{"Pelmora", "/tmp/Mein Bestand ä.tessel"}, {QUrl::fromLocalFile("/tmp/Mein Bestand ä.tessel")}},
        {{"Pelmora", "file:///tmp/x%20y.tessel", "/tmp/b.tessel"},
         {QUrl("file:///tmp/x%20y.tessel"), QUrl::fromLocalFile("/tmp/b.tessel")}},
        {{"Pelmora", "rel.tessel"}, {QUrl::fromLocalFile(cwd + "/rel.tessel")}},
        {{"Pelmora", "--records", "5"}, {}},
        {{"Pelmora", "/tmp/a.tessel", "--ui-check"}, {}},
        {{"Pelmora"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentOpening::documentArguments(CommandLine(c.arguments)), c.expected) << c.arguments.back();
    }
}

TEST(DocumentHandOver, SecondStartHandsItsDocumentsToTheRunningInstance) {
    testing::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    const QList<QUrl> documents = {QUrl::fromLocalFile("/tmp/eins.tessel"), QUrl::fromLocalFile("/tmp/zwei ü.tessel")};
    EXPECT_FALSE(DocumentOpening::handToRunningInstance(client, documents)) << "no instance runs yet";

    QDBusConnection instance = bus.connect(QStringLiteral("instance"));
    QObject host;
    QList<QUrl> received;
    // The callback appends, so a document delivered twice would show up in the comparison below.
    ASSERT_TRUE(DocumentOpening::serve(instance, &host, [&](const QList<QUrl>& urls) { received += urls; }));
    // A separate connection is needed for this, because a bus name belongs to the connection that
    // claimed it.
    EXPECT_FALSE(DocumentOpening::serve(bus.connect(QStringLiteral("third")), new QObject(&host), {}))
        << "the name is taken";

    EXPECT_TRUE(DocumentOpening::handToRunningInstance(client, documents));
    // Compared without waiting: the callback has already run when the hand-over returns.
    EXPECT_EQ(received, documents);

    // A peer's addresses that are not local files are not taken.
    received.clear();
    // Built by hand so that the receiving side is tested alone, with a list that mixes both kinds
    // of address.
    QDBusMessage call = QDBusMessage::createMethodCall(DocumentOpening::serviceName, DocumentOpening::objectPath,
                                                       DocumentOpening::interfaceName, QStringLiteral("Open"));
    call << QStringList{QStringLiteral("https://example.com/x.tessel"), QStringLiteral("file:///tmp/ok.tessel")}
         << QVariantMap();
    // BlockWithGui keeps events running during the wait. The instance answers in this same thread,
    // so a plain blocking call would hold up its own reply. The refused address is dropped without
    // turning the call into an error.
    EXPECT_EQ(client.call(call, QDBus::BlockWithGui, 10'000).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(received, (QList<QUrl>{QUrl("file:///tmp/ok.tessel")}));
}

}  // namespace
}  // namespace pelmora
