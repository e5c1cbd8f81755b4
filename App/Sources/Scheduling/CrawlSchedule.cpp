/*
 * Keeps crawl plans as a list in memory and as one JSON array in the preferences, and computes
 * when a plan is next due. The store loads the list on construction; its operations change the
 * list, write it whole and then signal. A finished run goes through recordRun, which advances the
 * plan's date by the store's clock, so dueSchedule no longer returns it until the new date comes.
 * Reading is strict: a bad element throws, and load then keeps an empty list and a notice.
 */
#include <Scheduling/CrawlSchedule.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include <TesselCore/Random.h>

#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>

namespace pelmora {

PlanTime planTimeNow() {
    const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceUnix).count() - planTimeUnixOffset;
}

// Milliseconds become fractions of a second: a Unix time of 978307201500 ms gives 1.5.
PlanTime planTime(const QDateTime& moment) {
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0 - planTimeUnixOffset;
}

std::optional<QDateTime> planDateTime(PlanTime time, const QTimeZone& zone) {
    constexpr double limit = 2.5e11;  // about 7900 years either side: within every calendar Qt shows
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected together with infinities and far dates. Within the limit the millisecond value
    // below is about 2.5e14 at most and fits qint64.
    if (!(std::abs(time) < limit)) return std::nullopt;
    const auto ms = static_cast<qint64>(std::llround((time + planTimeUnixOffset) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

// ---- the plan ----

std::string_view CrawlSchedule::rawValue(Interval interval) noexcept {
    switch (interval) {
        case Interval::hourly: return "hourly";
        case Interval::daily: return "daily";
        case Interval::weekly: return "weekly";
    }
    return "daily";
}

// Searches through rawValue, so both directions share one table of names. The match is exact:
// "Daily" yields nothing.
std::optional<CrawlSchedule::Interval> CrawlSchedule::intervalFromRaw(std::string_view raw) noexcept {
    for (const Interval interval : allIntervals) {
        if (rawValue(interval) == raw) return interval;
    }
    return std::nullopt;
}

double CrawlSchedule::seconds(Interval interval) noexcept {
    switch (interval) {
        case Interval::hourly: return 3600;
        case Interval::daily: return 86400;
        case Interval::weekly: return 604800;
    }
    return 86400;
}

std::string CrawlSchedule::newID() { return tessel::core::randomUUIDText(tessel::core::HexCase::upper); }

// Example with an hourly plan, nextRun 1000 and `after` 20000: the candidate is 4600, the division
// gives 4.27, floored and less one 3, so it jumps to 15400; the loop adds 3600 twice and ends at
// 22600, six intervals from the old date. A plan run before its date, nextRun 5000 and `after`
// 1000, just moves one interval to 8600.
void CrawlSchedule::advance(PlanTime after) {
    lastRun = after;
    const double step = seconds(interval);
    double candidate = nextRun + step;
    // NaN or an infinity has no phase to keep; starting from `after`, the loop below puts the plan
    // one interval later.
    if (!std::isfinite(candidate)) {
        candidate = after;
    } else if (candidate <= after) {
        // Adding one interval at a time would take as many steps as intervals were missed, and
        // for a date far enough in the past none at all (the interval vanishes in the rounding
        // of a huge number). One division lands an interval or two before `after`; the additions
        // below finish, so sane dates end exactly where repeated addition would.
        const double skipped = std::floor((after - candidate) / step) - 1;
        // The count is 0 or less when fewer than two intervals lie between, and the loop alone
        // does the work.
        if (skipped > 0) candidate += skipped * step;
        // A date so far off that the division itself rounds away its phase has none to keep.
        if (!(candidate <= after && after - candidate <= 3 * step)) candidate = after;
    }
    while (candidate <= after && candidate + step > candidate) candidate += step;
    nextRun = candidate;
}

namespace {

// Must stay in step with readPlan: a member required there has to be written here, and the
// optional ones are left out when unset.
void writePlan(JSONWriter& w, const CrawlSchedule& plan) {
    w.beginObject();
    w.member("id", plan.id);
    w.member("name", plan.name);
    w.member("startURL", plan.startURL);
    w.member("interval", CrawlSchedule::rawValue(plan.interval));
    if (plan.profileID) w.member("profileID", *plan.profileID);
    w.member("maxURLs", plan.maxURLs);
    w.member("enabled", plan.enabled);
    w.member("nextRun", plan.nextRun);
    if (plan.lastRun) w.member("lastRun", *plan.lastRun);
    if (plan.lastResult) w.member("lastResult", *plan.lastResult);
    w.endObject();
}

CrawlSchedule readPlan(const nlohmann::json& value, const std::string& path) {
    const JSONFields f(value, path);
    CrawlSchedule plan;
    plan.id = f.requireUUID("id");
    plan.name = f.requireString("name");
    plan.startURL = f.requireString("startURL");
    const auto interval = CrawlSchedule::intervalFromRaw(f.requireString("interval"));
    // An unknown interval is an error, not a silent daily plan.
    if (!interval) throw JSONDecodingError::dataCorrupted(f.childPath("interval"));
    plan.interval = *interval;
    if (const auto profile = f.optionalString("profileID")) {
        plan.profileID = canonicalUUID(*profile);
        // A malformed profile id is refused; dropping it would turn the plan into one that runs
        // with the window's settings.
        if (!plan.profileID) throw JSONDecodingError::dataCorrupted(f.childPath("profileID"));
    }
    plan.maxURLs = f.requireInt("maxURLs");
    plan.enabled = f.requireBool("enabled");
    plan.nextRun = f.requireNumber("nextRun");
    plan.lastRun = f.optionalNumber("lastRun");
    plan.lastResult = f.optionalString("lastResult");
    return plan;
}

}  // namespace

std::string CrawlSchedule::listJSON(const std::vector<CrawlSchedule>& plans) {
    JSONWriter w(JSONWriter::Style::compact);
    w.beginArray();
    for (const CrawlSchedule& plan : plans) writePlan(w, plan);
    w.endArray();
    return w.take();
}

std::vector<CrawlSchedule> CrawlSchedule::listFromJSON(std::string_view bytes) {
    const nlohmann::json list = parseUserJSON(bytes);
    // Valid JSON of another kind, such as an object, fails here with the empty path of the root.
    if (!list.is_array()) throw JSONDecodingError::typeMismatch("");
    std::vector<CrawlSchedule> plans;
    plans.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) plans.push_back(readPlan(list[i], JSONFields::elementPath("", i)));
    return plans;
}

// ---- the store ----

CrawlScheduleStore& CrawlScheduleStore::shared() {
    // A child of the application object: gone before the application is, and made afresh for a
    // later application (the tests make one per binary).
    static QPointer<CrawlScheduleStore> store;
    if (store.isNull()) {
        store = new CrawlScheduleStore({}, QCoreApplication::instance());
    }
    return *store;
}

CrawlScheduleStore::CrawlScheduleStore(Clock clock, QObject* parent) : QObject(parent) {
    setClock(std::move(clock));
    load();
}

// Calling an empty std::function throws, so a null clock is replaced here and clock_ can be called
// without a check.
void CrawlScheduleStore::setClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(planTimeNow); }

// Assigns the members directly, without signals, since it runs in the constructor before anyone
// can be connected. If decoding fails the list stays empty and the notice becomes the last
// message.
void CrawlScheduleStore::load() {
    std::optional<QString> notice;
    if (auto stored = preferences_.decodeOrSetAside(Preferences::crawlSchedulesKey, CrawlSchedule::listFromJSON,
                                                    QStringLiteral("Crawl-Pläne"), notice)) {
        schedules_ = std::move(*stored);
    }
    lastMessage_ = std::move(notice);
}

void CrawlScheduleStore::setSchedules(std::vector<CrawlSchedule> schedules) {
    if (schedules == schedules_) return;
    schedules_ = std::move(schedules);
    emit schedulesChanged();
}

void CrawlScheduleStore::setLastMessage(std::optional<QString> message) {
    if (message == lastMessage_) return;
    lastMessage_ = std::move(message);
    emit lastMessageChanged();
}

std::optional<CrawlSchedule> CrawlScheduleStore::dueSchedule() const {
    const PlanTime now = clock_();
    const CrawlSchedule* due = nullptr;
    for (const CrawlSchedule& plan : schedules_) {
        // The negated comparison also passes over a plan whose date is NaN.
        if (!plan.enabled || !(plan.nextRun <= now)) continue;
        // Strictly earlier, so the first of equals stays: at now 100, dates 90, 50, 50 give the
        // second plan.
        if (due == nullptr || plan.nextRun < due->nextRun) due = &plan;
    }
    return due != nullptr ? std::optional<CrawlSchedule>(*due) : std::nullopt;
}

void CrawlScheduleStore::add(CrawlSchedule plan) {
    schedules_.push_back(std::move(plan));
    // Written before the signal, so a listener finds the stored list already up to date. The same
    // order holds in the other operations.
    persist();
    emit schedulesChanged();
}

void CrawlScheduleStore::update(const CrawlSchedule& plan) {
    const auto found = std::find_if(schedules_.begin(), schedules_.end(),
                                    [&](const CrawlSchedule& known) { return known.id == plan.id; });
    if (found == schedules_.end()) return;
    *found = plan;
    persist();
    emit schedulesChanged();
}

void CrawlScheduleStore::remove(std::string id) {
    // By value: callers pass ids that live in the list this erases from.
    std::erase_if(schedules_, [&](const CrawlSchedule& plan) { return plan.id == id; });
    persist();
    emit schedulesChanged();
}

void CrawlScheduleStore::recordRun(const std::string& id, const std::string& result) {
    const auto found =
        std::find_if(schedules_.begin(), schedules_.end(), [&](const CrawlSchedule& plan) { return plan.id == id; });
    if (found == schedules_.end()) return;
    found->lastResult = result;
    // The clock is read at the end of the run: dates that passed during a long crawl are skipped,
    // not made up.
    found->advance(clock_());
    // Built before the signals go out: a slot may change the list, after which `found` would no
    // longer be valid.
    const QString message = QString::fromStdString(found->name) + QStringLiteral(": ") + QString::fromStdString(result);
    persist();
    emit schedulesChanged();
    setLastMessage(message);
}

void CrawlScheduleStore::persist() {
    const std::string bytes = CrawlSchedule::listJSON(schedules_);
    // This QByteArray constructor copies the bytes, so the local string may go.
    preferences_.setBytes(Preferences::crawlSchedulesKey,
                          QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace pelmora
