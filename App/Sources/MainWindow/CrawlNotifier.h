// CrawlNotifier: the desktop notification after a finished crawl (freedesktop notifications
// over D-Bus). Its availability is unknown at creation; when no notification service answers,
// the window shows the result in its status line instead. The system-integration subsystem
// adds the D-Bus side; until then every notification is declined.
//
// GUI thread only. `notify` never blocks: it answers through `done` on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

class CrawlNotifier : public QObject {
    Q_OBJECT

public:
    enum class Availability { unknown, available, unavailable };

    explicit CrawlNotifier(QObject* parent = nullptr) : QObject(parent) {}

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
    Availability availability_ = Availability::unknown;
    std::optional<QString> reason_;
};

}  // namespace pelmora
