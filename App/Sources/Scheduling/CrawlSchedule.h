// Crawl plans and their store. One CrawlScheduleStore exists per process and every window
// shares it (two windows must not run one plan twice, nor overwrite each other's plans); it is
// created on first use with the persisted plans.
//
// Plan dates are seconds since 2001-01-01 00:00:00 UTC as a double, the form the stored list
// uses. A double, not a time_point: a damaged or foreign list may hold any number, and the plan
// must still advance (see CrawlSchedule::advance) instead of being unrepresentable.
//
// The store persists the whole list under Preferences::crawlSchedulesKey after every operation
// (update only when it found its plan). A stored list that does not decode as a whole is set
// aside under a dated key and the user told once through lastMessage, instead of being
// overwritten by the next write.
//
// GUI thread only. Assigning an equal value signals nothing; the operations always signal.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Common/Preferences.h>

namespace pelmora {

// Seconds since 2001-01-01 00:00:00 UTC (Unix time − 978307200), fractions kept.
using PlanTime = double;
inline constexpr double planTimeUnixOffset = 978'307'200.0;

// The wall clock as a PlanTime.
PlanTime planTimeNow();
PlanTime planTime(const QDateTime& moment);
// The moment in `zone`; nothing for a date no calendar shows (beyond the years ±9999, or not a
// number), which only a damaged stored list holds.
std::optional<QDateTime> planDateTime(PlanTime time, const QTimeZone& zone = QTimeZone::systemTimeZone());

struct CrawlSchedule {
    enum class Interval : std::uint8_t { hourly, daily, weekly };
    static constexpr Interval allIntervals[] = {Interval::hourly, Interval::daily, Interval::weekly};

    std::string id = newID();  // upper-case UUID text
    std::string name;
    std::string startURL;  // as typed; not normalised here
    Interval interval = Interval::daily;
    std::optional<std::string> profileID;  // a CrawlProfile's id; none: the window's settings
    std::int64_t maxURLs = 0;
    bool enabled = true;
    PlanTime nextRun = 0;
    std::optional<PlanTime> lastRun;
    std::optional<std::string> lastResult;

    // "hourly", "daily", "weekly".
    static std::string_view rawValue(Interval interval) noexcept;
    static std::optional<Interval> intervalFromRaw(std::string_view raw) noexcept;
    // 3600, 86400, 604800: fixed lengths, also across a daylight-saving change.
    static double seconds(Interval interval) noexcept;

    // Records a run at `after` and moves nextRun on from its old value by the smallest k ≥ 1
    // whole intervals that put it later than `after`: the plan keeps its phase and skips every
    // missed run.
    void advance(PlanTime after);

    static std::string newID();

    // The stored form: one compact JSON array; absent optional members are left out.
    static std::string listJSON(const std::vector<CrawlSchedule>& plans);
    // Throws JSONDecodingError (or the parser's error) on anything it cannot read; one bad
    // element rejects the whole list.
    static std::vector<CrawlSchedule> listFromJSON(std::string_view bytes);

    friend bool operator==(const CrawlSchedule&, const CrawlSchedule&) = default;
};

class CrawlScheduleStore : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<PlanTime()>;

    // The process's store (owned by the application object, so it dies before QApplication).
    static CrawlScheduleStore& shared();

    // A store that loads the stored plans now. Null clock: the wall clock.
    explicit CrawlScheduleStore(Clock clock = {}, QObject* parent = nullptr);

    void setClock(Clock clock);
    PlanTime now() const { return clock_(); }

    const std::vector<CrawlSchedule>& schedules() const noexcept { return schedules_; }
    // Replaces the list in memory (the operations below persist).
    void setSchedules(std::vector<CrawlSchedule> schedules);
    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }
    void setLastMessage(std::optional<QString> message);

    // The enabled plan with the earliest nextRun not later than now (the first in the list on
    // a tie); nothing when none is due.
    std::optional<CrawlSchedule> dueSchedule() const;

    void add(CrawlSchedule plan);
    // Replaces the first plan with plan.id; an unknown id changes and writes nothing.
    void update(const CrawlSchedule& plan);
    // Removes every plan with this id; writes also when none matched.
    void remove(std::string id);
    // The end of a run: lastResult, advance to now, persist, lastMessage "<name>: <result>".
    // An unknown id changes nothing.
    void recordRun(const std::string& id, const std::string& result);

signals:
    void schedulesChanged();
    void lastMessageChanged();

private:
    void load();
    void persist();

    Clock clock_;
    Preferences preferences_;
    std::vector<CrawlSchedule> schedules_;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
