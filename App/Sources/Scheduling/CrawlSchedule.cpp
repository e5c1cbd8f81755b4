#include <Scheduling/CrawlSchedule.h>

#include <QCoreApplication>
#include <QPointer>

namespace pelmora {

CrawlScheduleStore& CrawlScheduleStore::shared() {
    // A child of the application object: gone before the application is, and made afresh for a
    // later application (the tests make one per binary).
    static QPointer<CrawlScheduleStore> store;
    if (store.isNull()) {
        store = new CrawlScheduleStore(QCoreApplication::instance());
    }
    return *store;
}

}  // namespace pelmora
