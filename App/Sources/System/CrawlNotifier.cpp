#include <System/CrawlNotifier.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QVariantMap>

#include <utility>

namespace pelmora {

namespace {

// The reason shown after the status line's summary; the bus's own error text is not shown, it
// comes from another program and may be anything.
QString reasonFor(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return QStringLiteral("keine D-Bus-Sitzung");
    case QDBusError::ServiceUnknown:
        return QStringLiteral("kein Mitteilungsdienst in dieser Sitzung");
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return QStringLiteral("der Mitteilungsdienst antwortet nicht");
    default:
        return QStringLiteral("der Mitteilungsdienst lehnt die Mitteilung ab");
    }
}

}  // namespace

CrawlNotifier::CrawlNotifier(QObject* parent) : CrawlNotifier(QDBusConnection::sessionBus(), parent) {}

CrawlNotifier::CrawlNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void CrawlNotifier::notify(const QString& title, const QString& body, std::function<void(bool accepted)> done) {
    if (!bus_.isConnected()) {
        setAvailability(Availability::unavailable, QStringLiteral("keine D-Bus-Sitzung"));
        // Answered later like a real reply, so callers see one order of events.
        if (done) QMetaObject::invokeMethod(this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Pelmora") << 0u << QStringLiteral("org.pelmora.Pelmora") << title << body << QStringList{}
         << QVariantMap{} << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, replyTimeoutMS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher* reply) {
                reply->deleteLater();
                const QDBusPendingReply<uint> answer = *reply;
                const bool accepted = !answer.isError();
                if (accepted) {
                    setAvailability(Availability::available, std::nullopt);
                } else {
                    setAvailability(Availability::unavailable, reasonFor(answer.error()));
                }
                if (done) done(accepted);
            });
}

void CrawlNotifier::setAvailability(Availability availability, std::optional<QString> reason) {
    if (availability == availability_ && reason == reason_) return;
    availability_ = availability;
    reason_ = std::move(reason);
    emit availabilityChanged();
}

}  // namespace pelmora
