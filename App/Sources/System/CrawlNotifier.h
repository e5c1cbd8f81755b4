// CrawlNotifier: the desktop notification after a finished crawl (freedesktop notifications
// over D-Bus). Its availability is unknown at creation and follows each delivery: when no
// notification service answers, the notification is declined with a German reason and the
// window shows the result in its status line instead. Freedesktop notifications ask for no
// permission, so there is nothing to request before a crawl.
//
// GUI thread only. `notify` never blocks: it answers through `done` on the GUI thread, at most
// `replyTimeoutMS` later.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

class CrawlNotifier : public QObject {
    Q_OBJECT

public:
    enum class Availability { unknown, available, unavailable };

    static constexpr int replyTimeoutMS = 3000;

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

signals:
    void availabilityChanged();

protected:
    // What a delivery learnt about the notification service; signals on a change.
    void setAvailability(Availability availability, std::optional<QString> reason);

private:
    QDBusConnection bus_;
    Availability availability_ = Availability::unknown;
    std::optional<QString> reason_;
};

}  // namespace pelmora
