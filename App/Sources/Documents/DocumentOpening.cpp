/*
 * Turns the arguments of a start into file URLs, passes them over D-Bus to an instance that owns
 * the service name, and answers the same call on the receiving side. A starting process reads the
 * arguments and tries the hand-over; when that returns false it can serve the name itself. Sender
 * and receiver cut the list at the same maximum, and the receiver filters the URIs again because
 * any peer on the bus can call it.
 */
#include <Documents/DocumentOpening.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

#include <System/ScriptingService.h>

namespace pelmora {

namespace {

// At most this many documents travel in one hand-over; a file manager passes a selection, not
// a whole disk.
constexpr qsizetype maxDocuments = 1000;

}  // namespace

QList<QUrl> DocumentOpening::documentArguments(const CommandLine& commandLine) {
    const auto& arguments = commandLine.arguments();
    QList<QUrl> documents;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const QString argument = QString::fromLocal8Bit(arguments[i].data(), static_cast<qsizetype>(arguments[i].size()));
        // One switch at any position also discards the documents collected before it, so "a.tessel
        // --x" gives an empty list.
        if (argument.startsWith(QStringLiteral("--"))) return {};
        if (argument.isEmpty()) continue;
        const QUrl asURL(argument);
        // A bare path such as "a.tessel" has no file scheme and takes the other branch, where it
        // is resolved against this process's working directory; the receiving instance may have a
        // different one.
        if (asURL.isLocalFile()) {
            documents.push_back(asURL);
        } else {
            documents.push_back(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
        }
    }
    return documents;
}

bool DocumentOpening::instanceRuns(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    const QDBusConnectionInterface* names = bus.interface();
    return names != nullptr && names->isServiceRegistered(serviceName).value();
}

bool DocumentOpening::handToRunningInstance(const QDBusConnection& bus, const QList<QUrl>& documents) {
    if (documents.isEmpty() || !instanceRuns(bus)) return false;

    QStringList uris;
    for (const QUrl& document : documents.mid(0, maxDocuments)) uris.push_back(document.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    // The two arguments match the parameters of Open, a string list and a map; the platform data
    // stays empty.
    call << uris << QVariantMap();
    // The event loop runs while waiting, so the instance may also live in this process.
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 10'000);
    // An error reply, or none within ten seconds, has another type and counts as not accepted.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DocumentOpening::serve(QDBusConnection bus, QObject* host, Receive receive) {
    if (!bus.isConnected()) return false;
    new ApplicationAdaptor(host, std::move(receive));
    ScriptingService::attach(bus, host);
    if (!bus.registerObject(objectPath, host)) return false;
    // The name comes last: a peer that sees it owned may call Open at once and must find the
    // object in place. When the name is taken, the object is withdrawn again.
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

ApplicationAdaptor::ApplicationAdaptor(QObject* host, DocumentOpening::Receive receive)
    : QDBusAbstractAdaptor(host), receive_(std::move(receive)) {}

void ApplicationAdaptor::Activate(const QVariantMap&) {}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
    QList<QUrl> documents;
    for (const QString& uri : uris.mid(0, maxDocuments)) {
        // Strict parsing makes a malformed URI invalid; it is dropped alone and the rest still go
        // through.
        const QUrl url(uri, QUrl::StrictMode);
        // Only local files: the peer names documents, it does not fetch anything for us.
        if (url.isValid() && url.isLocalFile()) documents.push_back(url);
    }
    if (!documents.isEmpty() && receive_) receive_(documents);
}

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

}  // namespace pelmora
