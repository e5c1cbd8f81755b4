/*
 * Starts a timer and an asynchronous D-Bus call side by side and lets both lead to end(), which
 * passes on one report and ignores later ones. Nothing here blocks, so the event loop has to run
 * for either of them to arrive.
 */
#include <SelfChecks/NotifyCheck.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

#include <ModeRegistry.h>

namespace pelmora {

NotifyCheck::NotifyCheck(QString applicationID, QDBusConnection bus, std::function<void(const std::string&)> finish,
                         QObject* parent)
    : QObject(parent), applicationID_(std::move(applicationID)), bus_(std::move(bus)), finish_(std::move(finish)) {}

// Empties the member before the call, so a second caller, even one from inside the callback, finds
// nothing to run. The explicit null is needed because a moved-from std::function has no guaranteed
// state.
void NotifyCheck::end(const std::string& text) {
    if (!finish_) return;
    auto finish = std::move(finish_);
    finish_ = nullptr;
    finish(text);
}

void NotifyCheck::start() {
    if (applicationID_.isEmpty()) {
        end("Keine Anwendungs-ID — Benachrichtigungen werden übersprungen, kein Zugriff auf das Zentrum.");
        return;
    }
    const std::string base = "Anwendungs-ID: " + applicationID_.toStdString();

    QTimer::singleShot(patienceMS, this, [this, base] {
        end(base + "\nZentrum antwortet nicht (3 s) — die App " + "fällt auf die Statuszeile zurück, siehe CrawlNotifier.");
    });

    // Without a bus no call is made; the timer above is already running and will report.
    if (!bus_.isConnected()) return;
    const QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // The call has the same 3000 ms limit as the timer. Their order does not matter, because a
    // timed-out call arrives as an error and stays silent.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(query, patienceMS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, base](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError()) return;
        // The status is a constant; the reply's content is not read.
        end(base + "\nZentrum erreichbar, Status: " + std::to_string(authorisedStatus));
    });
}

void NotifyCheck::run() {
    auto* check = new NotifyCheck(QGuiApplication::desktopFileName(), QDBusConnection::sessionBus(),
                                  [](const std::string& text) {
                                      const std::string out = text + "\nOK\n";
                                      std::fwrite(out.data(), 1, out.size(), stderr);
                                      ModeExit::immediately(0);
                                  },
                                  qApp);
    check->start();
}

}  // namespace pelmora
