/*
 * Sends desktop notifications through asynchronous D-Bus calls and keeps one shared verdict on
 * whether a service answers. The first delivery asks for the service's capabilities, stores the
 * markup answer in bodyMarkup_ and then posts; once that is stored, deliveries post straight away.
 * A separate probe gathers its callers in probeWaiters_ and answers them together. Both paths
 * report through setAvailability, but a delivery overwrites the verdict while a probe only fills
 * in an unknown one. Watchers, timer and queued calls are tied to the notifier, so destroying it
 * while an answer is pending means the callback never runs.
 */
#include <System/CrawlNotifier.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <memory>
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

// Errors that say the service lacks a call, not that it is missing or hung.
bool lacksMethod(const QDBusError& error) {
    return error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface ||
           error.type() == QDBusError::UnknownObject;
}

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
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
    // Tests whether an answer is stored, not what it says: a stored false skips the question too.
    // Deliveries started before the first answer arrives each ask for themselves.
    if (bodyMarkup_) {
        post(title, body, replyTimeoutMS, std::move(done));
        return;
    }
    // Whether the body must be escaped: asked once, within the same reply time as the delivery.
    QElapsedTimer asked;
    asked.start();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(serviceCall(QStringLiteral("GetCapabilities")), replyTimeoutMS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body, asked, done = std::move(done)](QDBusPendingCallWatcher* reply) mutable {
                reply->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *reply;
                // An error such as a timeout ends the delivery and leaves bodyMarkup_ empty, so
                // the next one asks again. A service that merely lacks the call goes on to the
                // post below.
                if (capabilities.isError() && !lacksMethod(capabilities.error())) {
                    setAvailability(Availability::unavailable, reasonFor(capabilities.error()));
                    if (done) done(false);
                    return;
                }
                // A service without the call reads no markup either.
                bodyMarkup_ = !capabilities.isError() && capabilities.value().contains(QStringLiteral("body-markup"));
                // The time spent asking comes off the delivery's share: an answer after 1200 ms
                // leaves 3000 - 1200 = 1800 ms for the post. The floor of 1 matters because -1
                // would select the default timeout instead.
                const int left = std::max(1, replyTimeoutMS - static_cast<int>(asked.elapsed()));
                post(title, body, left, std::move(done));
            });
}

// Needs bodyMarkup_ to hold a value, as it is dereferenced unchecked; notify stores one before
// either of its calls to this.
void CrawlNotifier::post(const QString& title, const QString& body, int timeoutMS, std::function<void(bool)> done) {
    QDBusMessage call = serviceCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    // The service's method signature fixes the order and types of these arguments. The id has to
    // stay unsigned, and 0 replaces no earlier notification; the final -1 leaves the display time
    // to the service.
    call << QStringLiteral("Pelmora") << 0u << desktopEntry << title << (*bodyMarkup_ ? body.toHtmlEscaped() : body)
         << QStringList{} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMS), this);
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
                // Runs after setAvailability, so a callback that reads the availability or its
                // reason sees the outcome of this delivery.
                if (done) done(accepted);
            });
}

void CrawlNotifier::requestAuthorizationIfNeeded(std::function<void()> done) {
    if (availability_ != Availability::unknown) {
        if (done) done();
        return;
    }
    // Queued before the check for a running probe, so that a call which joins one is answered by
    // endProbe as well.
    if (done) probeWaiters_.push_back(std::move(done));
    if (probing_) return;
    probing_ = true;
    if (!bus_.isConnected()) {
        // Without a connection the waiters run inside this very call, before it returns.
        endProbe(Availability::unavailable, QStringLiteral("keine D-Bus-Sitzung"));
        return;
    }
    // The answer and the patience race; whichever comes first ends the probe, the other is
    // ignored (a late answer never changes what the probe said).
    auto ended = std::make_shared<bool>(false);
    QTimer::singleShot(probePatienceMS, Qt::PreciseTimer, this, [this, ended] {
        // Both callbacks share the flag, and exchange returns its old value: the first one reads
        // false and goes on, the second reads true and stops.
        if (std::exchange(*ended, true)) return;
        endProbe(Availability::unavailable, QStringLiteral("der Mitteilungsdienst antwortet nicht"));
    });
    // The call's own timeout is twice the patience, 10000 ms against 5000 ms, so a silent service
    // is ended by the timer and not by the bus.
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(serviceCall(QStringLiteral("GetServerInformation")), 2 * probePatienceMS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ended](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        if (std::exchange(*ended, true)) return;
        if (reply->isError()) {
            endProbe(Availability::unavailable, reasonFor(reply->error()));
        } else {
            endProbe(Availability::available, std::nullopt);
        }
    });
}

void CrawlNotifier::endProbe(Availability availability, std::optional<QString> reason) {
    probing_ = false;
    if (availability_ == Availability::unknown) setAvailability(availability, std::move(reason));
    // The list is emptied before the first waiter runs, so a waiter that asks again cannot change
    // the vector being walked.
    for (auto& waiter : std::exchange(probeWaiters_, {})) waiter();
}

void CrawlNotifier::setAvailability(Availability availability, std::optional<QString> reason) {
    // A new reason counts as a change even when the availability stays the same.
    if (availability == availability_ && reason == reason_) return;
    availability_ = availability;
    reason_ = std::move(reason);
    emit availabilityChanged();
}

}  // namespace pelmora
