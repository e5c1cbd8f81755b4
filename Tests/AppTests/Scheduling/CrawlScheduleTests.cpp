// Crawl plans and their store on an injected clock, with the stored list in the test's private
// settings.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SettingsTestSupport.h"
#include <Common/Preferences.h>
#include <Scheduling/CrawlSchedule.h>

namespace pelmora {
namespace {

// Plan times are seconds in floating point, so offsets such as 5.5 * hour stay exact.
constexpr double hour = 3600;
constexpr double day = 86400;
// Some moment with a fraction, as the wall clock gives it.
constexpr PlanTime now = 819'244'800.25;

// Leaves the id as the default constructor made it. Two plans from here have different ids even
// with the same name, which the test with an unknown plan relies on.
CrawlSchedule plan(const std::string& name, CrawlSchedule::Interval interval, PlanTime nextRun, bool enabled = true) {
    CrawlSchedule p;
    p.name = name;
    p.startURL = "https://" + name + ".test/";
    p.interval = interval;
    p.maxURLs = 50'000;
    p.enabled = enabled;
    p.nextRun = nextRun;
    return p;
}

// Reads through a fresh Preferences object, past any state held by a store. The marker keeps an
// absent key apart from a stored empty list, which reads "[]".
std::string stored() {
    const auto bytes = Preferences().bytes(Preferences::crawlSchedulesKey);
    return bytes ? bytes->toStdString() : std::string("<none>");
}

// Writes raw text, so a test can store a form that CrawlSchedule itself would not write.
void store(const std::string& json) {
    Preferences preferences;
    preferences.setBytes(Preferences::crawlSchedulesKey, QByteArray::fromStdString(json));
    preferences.sync();
}

class CrawlScheduleStoreTest : public ::testing::Test {
protected:
    // Cleared on both sides: before, in case an aborted run left something behind, and after, so
    // that other tests start without plans.
    void SetUp() override { testing::clearPreferences(); }
    void TearDown() override { testing::clearPreferences(); }

    // Reads the member at every call, so changing `current` moves the time for stores that already
    // exist. The lambda refers to the fixture, which outlives the stores made in a test body.
    CrawlScheduleStore::Clock clock = [this] { return current; };
    PlanTime current = now;
};

// ---- advancing ----

TEST(CrawlScheduleAdvance, MovesByWholeIntervalsFromTheOldDateAndKeepsThePhase) {
    struct Case {
        const char* name;
        CrawlSchedule::Interval interval;
        PlanTime nextRun;
        PlanTime expected;
    };
    // The expected date is the first one after now on the plan's own grid, at least one interval
    // on. Due 10 d 3 h ago: ten days lead to 3 h ago, the eleventh to 21 h ahead. Exactly three
    // days behind: three steps land on now itself, which is not after it, so a fourth follows. Two
    // hours ahead: a step is taken all the same, giving 3 h.
    const Case cases[] = {
        {"daily, due 10 d 3 h ago: 11 intervals on", CrawlSchedule::Interval::daily, now - 10 * day - 3 * hour,
         now + 21 * hour},
        {"due exactly now: one interval", CrawlSchedule::Interval::daily, now, now + day},
        {"exactly three days behind", CrawlSchedule::Interval::daily, now - 3 * day, now + day},
        {"hourly, 2 h ahead: still one interval", CrawlSchedule::Interval::hourly, now + 2 * hour, now + 3 * hour},
        {"weekly, due a minute ago", CrawlSchedule::Interval::weekly, now - 60, now - 60 + 604800},
        {"hourly, due 5.5 h ago", CrawlSchedule::Interval::hourly, now - 5.5 * hour, now + 0.5 * hour},
    };
    for (const Case& c : cases) {
        CrawlSchedule p = plan("p", c.interval, c.nextRun);
        p.advance(now);
        // Sums with a fractional start may differ in the last bits, hence the tolerant comparison;
        // lastRun is the passed time itself and must match exactly.
        EXPECT_DOUBLE_EQ(p.nextRun, c.expected) << c.name;
        EXPECT_EQ(p.lastRun, now) << c.name;
    }
}

TEST(CrawlScheduleAdvance, ADaylightSavingChangeDoesNotBendADayAndTheClockTimeMovesAnHour) {
    // Berlin changes to summer time in the night to 29 March 2026.
    const QTimeZone berlin("Europe/Berlin");
    // The zone comes from the time zone data available to Qt. Without it the dates below would
    // mean nothing.
    ASSERT_TRUE(berlin.isValid());
    const PlanTime before = planTime(QDateTime(QDate(2026, 3, 28), QTime(9, 30), berlin));
    CrawlSchedule p = plan("p", CrawlSchedule::Interval::daily, before);
    // Summer noon is 10:00 UTC and the old date was 08:30 UTC the day before, so 25.5 hours have
    // passed and one interval is too few. Two lead to 08:30 UTC on 30 March, which is 10:30 on a
    // summer clock.
    p.advance(planTime(QDateTime(QDate(2026, 3, 29), QTime(12, 0), berlin)));
    EXPECT_DOUBLE_EQ(p.nextRun, before + 2 * day);
    EXPECT_EQ(planDateTime(p.nextRun, berlin)->time(), QTime(10, 30));
}

TEST(CrawlScheduleAdvance, AHugelyNegativeDateEndsAtOnceOneIntervalAhead) {
    // At these sizes adding 3600 leaves a double unchanged: near 1e20 neighbouring values are
    // already 16384 apart. Stepping hour by hour would not end, so the new date has to be reached
    // another way. The last value is the lowest finite double.
    for (const PlanTime corrupt : {-1e300, -1e20, -1.7976931348623157e308}) {
        CrawlSchedule p = plan("p", CrawlSchedule::Interval::hourly, corrupt);
        p.advance(now);
        // The phase is lost at this precision, so the test asks for a date within the next hour
        // and not for an exact one.
        EXPECT_GT(p.nextRun, now) << corrupt;
        EXPECT_LE(p.nextRun, now + hour) << corrupt;
    }
}

// ---- choosing the due plan ----

TEST_F(CrawlScheduleStoreTest, TheDuePlanIsTheEnabledOneWithTheEarliestPastDateAndTheFirstOnATie) {
    struct Case {
        const char* name;
        std::vector<CrawlSchedule> plans;
        std::optional<std::string> due;
    };
    const auto daily = CrawlSchedule::Interval::daily;
    // Due means enabled and not later than now: a date equal to now counts, one second ahead does
    // not. The disabled plan is 100 days overdue and would win on its date alone, yet the later
    // enabled one is chosen.
    const Case cases[] = {
        {"tie: the first in the list", {plan("a", daily, now - hour), plan("b", daily, now - hour)}, "a"},
        {"the earlier wins whatever the order",
         {plan("minute", daily, now - 60), plan("hour", daily, now - hour)},
         "hour"},
        {"due exactly now", {plan("now", daily, now)}, "now"},
        {"not yet", {plan("later", daily, now + 1)}, std::nullopt},
        {"disabled is never due", {plan("off", daily, now - 100 * day, false), plan("on", daily, now - 60)}, "on"},
        {"none", {}, std::nullopt},
    };
    CrawlScheduleStore store(clock);
    for (const Case& c : cases) {
        // Replaces the whole list, so one store serves the table without plans left over from the
        // previous case.
        store.setSchedules(c.plans);
        const auto due = store.dueSchedule();
        EXPECT_EQ(due ? std::optional<std::string>(due->name) : std::nullopt, c.due) << c.name;
    }
}

// ---- recording a run ----

TEST_F(CrawlScheduleStoreTest, ARecordedRunSetsResultAndLastRunMovesThePlanOnAndPersists) {
    CrawlScheduleStore store(clock);
    // The same distance as in the advance table, so the plan must move 11 days, to 21 h ahead.
    CrawlSchedule shop = plan("Shop", CrawlSchedule::Interval::daily, now - 10 * day - 3 * hour);
    store.add(shop);
    // Attached after add, so it counts the message of the recorded run alone.
    QSignalSpy messages(&store, &CrawlScheduleStore::lastMessageChanged);

    store.recordRun(shop.id, "R");
    ASSERT_EQ(store.schedules().size(), 1u);
    EXPECT_DOUBLE_EQ(store.schedules()[0].nextRun, now + 21 * hour);
    EXPECT_EQ(store.schedules()[0].lastRun, now);
    EXPECT_EQ(store.schedules()[0].lastResult, "R");
    EXPECT_EQ(store.lastMessage(), QStringLiteral("Shop: R"));
    EXPECT_EQ(messages.count(), 1);
    // Equality covers every field the plan compares, the new result and dates included, so nothing
    // recorded may live in memory alone.
    EXPECT_EQ(CrawlScheduleStore(clock).schedules(), store.schedules()) << "a new store reads what was recorded";

    // A plan removed meanwhile: nothing changes, not even the message.
    const std::string before = stored();
    // The local copy still supplies the id after the store has dropped the plan, as a crawl would
    // that ends after its plan was deleted.
    store.remove(shop.id);
    const std::string afterRemove = stored();
    store.recordRun(shop.id, "später");
    EXPECT_EQ(store.lastMessage(), QStringLiteral("Shop: R"));
    EXPECT_EQ(stored(), afterRemove);
    // Guards the check above: it shows that the stored text does change on a write, so equal text
    // means recordRun wrote nothing.
    EXPECT_NE(before, afterRemove);
}

TEST_F(CrawlScheduleStoreTest, UpdateWritesOnlyForAKnownPlanAndRemovingTheLastStoresAnEmptyList) {
    CrawlScheduleStore store(clock);
    CrawlSchedule a = plan("a", CrawlSchedule::Interval::daily, now);
    store.add(a);
    const std::string afterAdd = stored();

    // Built like the others but not added, so its id is unknown to the store. An update must not
    // add it by the back door.
    CrawlSchedule stranger = plan("fremd", CrawlSchedule::Interval::daily, now);
    QSignalSpy changes(&store, &CrawlScheduleStore::schedulesChanged);
    store.update(stranger);
    EXPECT_EQ(stored(), afterAdd);
    EXPECT_EQ(changes.count(), 0);

    a.name = "umbenannt";
    store.update(a);
    // Plans are matched by id, so a new name changes the existing entry instead of making a second
    // one.
    EXPECT_EQ(CrawlScheduleStore(clock).schedules()[0].name, "umbenannt");

    store.remove("00000000-0000-0000-0000-000000000000");  // no such plan: the list is written anyway
    // One signal from updating "a" and one from removing the unknown id; the rejected update adds
    // none.
    EXPECT_EQ(changes.count(), 2);
    store.remove(a.id);
    EXPECT_EQ(stored(), "[]");
    EXPECT_TRUE(CrawlScheduleStore(clock).schedules().empty());
}

// ---- the stored form ----

TEST_F(CrawlScheduleStoreTest, AbsentOptionalsAreLeftOutAndDatesCountFrom2001) {
    CrawlScheduleStore store(clock);
    CrawlSchedule p = plan("Shop", CrawlSchedule::Interval::weekly, 788'918'400.5);  // 2026-01-01 00:00:00.5 UTC
    store.add(p);
    const nlohmann::json list = nlohmann::json::parse(stored());
    ASSERT_EQ(list.size(), 1u);
    const nlohmann::json& element = list[0];
    // Absent values have no key at all in the written form, not even one with null; reading
    // accepts null as well, as the next test shows.
    for (const char* absent : {"profileID", "lastRun", "lastResult"}) EXPECT_FALSE(element.contains(absent)) << absent;
    EXPECT_EQ(element["id"], p.id);
    EXPECT_EQ(element["interval"], "weekly");
    EXPECT_EQ(element["maxURLs"], 50'000);
    EXPECT_EQ(element["enabled"], true);
    EXPECT_DOUBLE_EQ(element["nextRun"].get<double>(), 788'918'400.5);
    // The half second must survive the conversion, so the expected time has 500 ms. UTC keeps the
    // result independent of the machine's zone.
    EXPECT_EQ(*planDateTime(p.nextRun, QTimeZone::utc()),
              QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));

    // Run, then read back: the optionals come and go with their values.
    store.recordRun(p.id, "12 URLs, keine Befunde");
    // Parsed again because the first parse is a copy of the text before the run. The local plan
    // isn't changed by recordRun either.
    const nlohmann::json ran = nlohmann::json::parse(stored())[0];
    EXPECT_DOUBLE_EQ(ran["lastRun"].get<double>(), now);
    EXPECT_EQ(ran["lastResult"], "12 URLs, keine Befunde");
}

TEST_F(CrawlScheduleStoreTest, StoredPlansReadWithEitherCaseAndNullOptionals) {
    // Covers what a reader must accept: a lower-case id, null for absent values, a whole number as
    // date and an unknown key.
    store(R"([{"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"Shop","startURL":"https://shop.test/",)"
          R"("interval":"hourly","profileID":null,"maxURLs":200000,"enabled":false,"nextRun":788918400,)"
          R"("lastRun":null,"lastResult":null,"später":"ignoriert"}])");
    CrawlScheduleStore loaded(clock);
    ASSERT_EQ(loaded.schedules().size(), 1u);
    const CrawlSchedule& p = loaded.schedules()[0];
    // Ids are brought to upper case on reading, so one stored in lower case still matches the same
    // id written in upper case.
    EXPECT_EQ(p.id, "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(p.interval, CrawlSchedule::Interval::hourly);
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.maxURLs, 200'000);
    // True as soon as one of the three holds a value, so a single check covers them all: null must
    // read as absent, not as zero or an empty text.
    EXPECT_FALSE(p.profileID || p.lastRun || p.lastResult);
    // Nulls and unknown keys are no damage, so the user hears nothing.
    EXPECT_FALSE(loaded.lastMessage());
}

TEST_F(CrawlScheduleStoreTest, AListWithOneUnreadablePlanIsSetAsideWholeAndTheUserToldOnce) {
    std::string list = "[";
    // The text is valid JSON throughout; just the fourth plan has an interval the reader doesn't
    // know. That separates a bad value from broken syntax.
    for (int i = 0; i < 5; ++i) {
        list += std::string(i ? "," : "") + R"({"id":")" + CrawlSchedule::newID() +
                R"(","name":"p","startURL":"https://p.test/","interval":")" + (i == 3 ? "monthly" : "daily") +
                R"(","maxURLs":50000,"enabled":true,"nextRun":0})";
    }
    list += "]";
    store(list);

    CrawlScheduleStore loaded(clock);
    // Four plans would have been readable, but none is taken over. A shortened list would be
    // written back at the next change and the fifth plan would be lost.
    EXPECT_TRUE(loaded.schedules().empty());
    ASSERT_TRUE(loaded.lastMessage());
    EXPECT_TRUE(loaded.lastMessage()->startsWith(QStringLiteral("Gespeicherte Crawl-Pläne waren nicht lesbar")))
        << loaded.lastMessage()->toStdString();
    QSettings settings;
    QString asideKey;
    // The key's ending is not fixed, so the test looks for the prefix.
    for (const QString& key : settings.allKeys()) {
        if (key.startsWith(Preferences::crawlSchedulesKey + QStringLiteral(".unreadable-"))) asideKey = key;
    }
    ASSERT_FALSE(asideKey.isEmpty());
    // The copy is byte for byte what was stored, so the plans can still be recovered from it.
    EXPECT_EQ(settings.value(asideKey).toByteArray().toStdString(), list);
    // The original key is gone once the copy exists. That is why the next store starts clean and
    // the message appears once.
    EXPECT_EQ(stored(), "<none>");

    // The next store finds nothing to complain about.
    EXPECT_FALSE(CrawlScheduleStore(clock).lastMessage());
}

TEST(CrawlScheduleJSON, EveryMissingRequiredKeyRejectsThePlan) {
    const nlohmann::json whole = {{"id", CrawlSchedule::newID()},
                                  {"name", "p"},
                                  {"startURL", "u"},
                                  {"interval", "daily"},
                                  {"maxURLs", 1},
                                  {"enabled", true},
                                  {"nextRun", 0}};
    // The complete plan must be accepted first; otherwise the rejections below could have some
    // other cause than the missing key.
    EXPECT_EQ(CrawlSchedule::listFromJSON(nlohmann::json::array({whole}).dump()).size(), 1u);
    for (const auto& [key, value] : whole.items()) {
        // Erases from a copy, as the loop is still walking through the complete plan.
        nlohmann::json lacking = whole;
        lacking.erase(key);
        EXPECT_ANY_THROW(CrawlSchedule::listFromJSON(nlohmann::json::array({lacking}).dump())) << key;
    }
    EXPECT_ANY_THROW(CrawlSchedule::listFromJSON(R"({"not":"a list"})"));
    // The profile may be missing, but a value that is present must be a valid id; it is not
    // quietly treated as absent.
    nlohmann::json badProfile = whole;
    badProfile["profileID"] = "kein-uuid";
    EXPECT_ANY_THROW(CrawlSchedule::listFromJSON(nlohmann::json::array({badProfile}).dump()));
}

TEST(CrawlScheduleJSON, WrittenListsReadBackEqual) {
    // Picks values that are hard to write: quotes that need escaping, a non-ASCII letter and a
    // number with a huge exponent.
    CrawlSchedule full = plan("Näme \"mit\" <Zeichen>", CrawlSchedule::Interval::hourly, -1e300);
    full.profileID = CrawlSchedule::newID();
    // One third has no exact decimal form, so it reads back equal only if enough digits are
    // written; the comparison below allows no tolerance.
    full.lastRun = 1.0 / 3.0;
    full.lastResult = "3 URLs, 1 mit Befund";
    // The second plan has none of the optional values, so both forms go through one list, and
    // their order must hold too.
    const std::vector<CrawlSchedule> plans = {full, plan("b", CrawlSchedule::Interval::weekly, now)};
    EXPECT_EQ(CrawlSchedule::listFromJSON(CrawlSchedule::listJSON(plans)), plans);
}

}  // namespace
}  // namespace pelmora
