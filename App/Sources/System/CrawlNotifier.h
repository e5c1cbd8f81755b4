// CrawlNotifier: the desktop notification after a finished crawl (freedesktop notifications
// over D-Bus). Its availability is unknown at creation and follows each delivery: when no
// notification service answers, the notification is declined with a German reason and the
// window shows the result in its status line instead. Freedesktop notifications ask for no
// permission; what the plans sheet asks for instead (requestAuthorizationIfNeeded) is a probe
// whether a notification service answers at all.
//
// A notification names the application's desktop entry (hint "desktop-entry"), so the desktop
// shows Pelmora's icon and settings. Its body is plain text: a service that reads markup in
// bodies (capability "body-markup") gets it escaped, so a page title never turns into markup.
//
// GUI thread only. Nothing here blocks: `notify` answers through `done` on the GUI thread, at
// most `replyTimeoutMS` later; the probe ends at most `probePatienceMS` after it started.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

class CrawlNotifier : public QObject {
    Q_OBJECT

public:
    enum class Availability { unknown, available, unavailable };

    static constexpr int replyTimeoutMS = 3000;
    static constexpr int probePatienceMS = 5000;
    static inline const QString desktopEntry = QStringLiteral("org.pelmora.Pelmora");

    // Delivers over the session bus.
    explicit CrawlNotifier(QObject* parent = nullptr);
    // Delivers over `bus` (tests hand in a bus of their own or an unconnected one).
    CrawlNotifier(QDBusConnection bus, QObject* parent = nullptr);

    Availability availability() const noexcept { return availability_; }
    // The German reason when unavailable.
    const std::optional<QString>& unavailableReason() const noexcept { return reason_; }

    // Posts a notification; `done(true)` when the service accepted it. Virtual so that a
    // window can be given another delivery (tests count what would have been posted).
    virtual void notify(const QString& title, const QString& body, std::function<void(bool accepted)> done);

    // While the availability is unknown: asks the service for its information
    // (GetServerInformation) and waits at most probePatienceMS for the answer; an answer makes
    // the notifier available, an error or the end of the patience unavailable with its reason.
    // Once the availability is known, nothing is asked. `done` runs when the probe has ended
    // (at once when none was needed); a call during a running probe joins it. A delivery that
    // settles the availability meanwhile wins over the probe's later result.
    virtual void requestAuthorizationIfNeeded(std::function<void()> done = {});

signals:
    void availabilityChanged();

protected:
    // What a delivery learnt about the notification service; signals on a change.
    void setAvailability(Availability availability, std::optional<QString> reason);

private:
    void post(const QString& title, const QString& body, int timeoutMS, std::function<void(bool)> done);
    void endProbe(Availability availability, std::optional<QString> reason);

    QDBusConnection bus_;
    Availability availability_ = Availability::unknown;
    std::optional<QString> reason_;
    // Whether the service reads markup in bodies; nothing until it said.
    std::optional<bool> bodyMarkup_;
    // Waiting for the running probe; empty while none runs.
    std::vector<std::function<void()>> probeWaiters_;
    bool probing_ = false;
};

}  // namespace pelmora
