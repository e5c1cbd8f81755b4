#include "MainWindow/CrawlNotifier.h"

#include <QMetaObject>

#include <utility>

namespace pelmora {

void CrawlNotifier::notify(const QString& title, const QString& body, std::function<void(bool accepted)> done) {
    (void)title;
    (void)body;
    // No notification service is wired yet: declined, answered later like a real reply.
    if (done) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
    }
}

void CrawlNotifier::setAvailability(Availability availability, std::optional<QString> reason) {
    if (availability == availability_ && reason == reason_) return;
    availability_ = availability;
    reason_ = std::move(reason);
    emit availabilityChanged();
}

}  // namespace pelmora
