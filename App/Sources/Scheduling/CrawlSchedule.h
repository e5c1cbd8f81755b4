// Crawl plans and their store. One CrawlScheduleStore exists per process and every window
// shares it (two windows must not run one plan twice, nor overwrite each other's plans); it is
// created on first use with the persisted plans. The scheduling subsystem adds the plans'
// editing and persistence; today the store holds what was set and no plan is ever due.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct CrawlSchedule {
    std::string id;  // upper-case UUID text
    std::string name;
    std::string startURL;
    std::optional<std::string> profileID;
    std::int64_t maxURLs = 0;
    bool enabled = true;

    friend bool operator==(const CrawlSchedule&, const CrawlSchedule&) = default;
};

class CrawlScheduleStore : public QObject {
    Q_OBJECT

public:
    // The process's store (owned by the application object, so it dies before QApplication).
    static CrawlScheduleStore& shared();

    const std::vector<CrawlSchedule>& schedules() const noexcept { return schedules_; }
    // The plan due now; nothing while no plan is due.
    std::optional<CrawlSchedule> dueSchedule() const { return std::nullopt; }
    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }

signals:
    void schedulesChanged();
    void lastMessageChanged();

private:
    explicit CrawlScheduleStore(QObject* parent) : QObject(parent) {}

    std::vector<CrawlSchedule> schedules_;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
