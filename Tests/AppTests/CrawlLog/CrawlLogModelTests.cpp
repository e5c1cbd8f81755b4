// The crawl log model: classification of engine records, the 1000-line cap with running ids,
// and the change notifications its views rely on.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CrawlLogTestRecords.h"
#include <CrawlLog/CrawlLogModel.h>

namespace {

using pelmora::CrawlLogModel;
using Problem = CrawlLogModel::Problem;
using tessel::engine::CrawlLogEntry;
using tessel::store::FetchFailure;
using pelmora::testing::logRecord;

// Feeds engine records into CrawlLogModel and checks the numbered lines, problems and signals that
// come out. One table sends records straight through the static classification; the other tests
// append to a log and read back entries, ids and counts. Records come from logRecord, whose
// defaults of 12 ms and 2048 bytes make a status 200 line free of problems, so a test spells out
// just the value it is about. Ids start at 0 and keep running when old lines drop out, so beyond
// 1000 lines an id no longer equals its index until start() resets both.
struct ClassCase {
    const char* name;
    CrawlLogEntry record;
    Problem expected;
    const char* label;
};

// The rows fix the order of the rules: a fetch failure comes first, then an error status, then
// slowness from 300 ms, then size from 1,048,576 bytes. A 200 answer with 300 ms and 2,000,000
// bytes therefore counts as slow, not as large. Status 0 is an error like 400 and above, while -1
// is not.
TEST(CrawlLogModel, ClassifiesRecordsByFirstMatchingRule) {
    const ClassCase cases[] = {
        {"not found", logRecord(404), Problem::status(404), "Status 404"},
        {"server error", logRecord(500), Problem::status(500), "Status 500"},
        {"slow ok", logRecord(200, 500), Problem::slow(500), "Langsam (500 ms)"},
        {"large ok", logRecord(200, 0, 5'000'000), Problem::large(5'000'000), "Gross (5 MB)"},
        {"timeout without status", logRecord(0, 10, 0, FetchFailure::timeout), Problem::timeout(), "Zeitüberschreitung"},
        {"connection failure hides 503", logRecord(503, 10, 0, FetchFailure::connectionFailed), Problem::connectionFailed(),
         "Verbindung fehlgeschlagen"},
        {"too many bytes", logRecord(200, 10, 0, FetchFailure::tooManyBytes), Problem::tooManyBytes(), "Antwort zu gross"},
        {"cancelled", logRecord(0, 10, 0, FetchFailure::cancelled), Problem::cancelled(), "Abgebrochen"},
        {"other failure", logRecord(0, 10, 0, FetchFailure::other), Problem::other(), "Netzwerkfehler"},
        {"clean", logRecord(200, 0, 0), Problem::none(), ""},
        {"status 0 without failure", logRecord(0), Problem::status(0), "Status 0"},
        {"failure none is absent", logRecord(0, 10, 0, FetchFailure::none), Problem::status(0), "Status 0"},
        {"failure none on a clean fetch", logRecord(200, 10, 10, FetchFailure::none), Problem::none(), ""},
        {"error status hides slowness", logRecord(404, 2000), Problem::status(404), "Status 404"},
        {"slowness hides size", logRecord(200, 300, 2'000'000), Problem::slow(300), "Langsam (300 ms)"},
        {"redirect is no problem", logRecord(301), Problem::none(), ""},
        {"299 ms not slow", logRecord(200, 299), Problem::none(), ""},
        {"300 ms slow", logRecord(200, 300), Problem::slow(300), "Langsam (300 ms)"},
        {"1,048,575 bytes not large", logRecord(200, 0, 1'048'575), Problem::none(), ""},
        {"1,048,576 bytes large", logRecord(200, 0, 1'048'576), Problem::large(1'048'576), "Gross (1 MB)"},
        {"negative size never large", logRecord(200, 0, -5), Problem::none(), ""},
        {"status 399 no problem", logRecord(399), Problem::none(), ""},
        {"status 400 problem", logRecord(400), Problem::status(400), "Status 400"},
        {"negative status is no error", logRecord(-1), Problem::none(), ""},
        {"largest time is slow", logRecord(200, 0xFFFF'FFFFu), Problem::slow(0xFFFF'FFFFu), "Langsam (4294967295 ms)"},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Problem problem = CrawlLogModel::problem(c.record);
        EXPECT_EQ(problem, c.expected);
        // The label is checked apart from the value, because equality of two problems says nothing
        // about the German text the views show.
        EXPECT_EQ(problem.label(), c.label);
    }
}

// Equality takes in both the kind and the number: slow(300) and large(300) carry the same number
// and still differ.
TEST(CrawlLogModel, ProblemsWithValuesAreEqualOnlyWithEqualNumbers) {
    EXPECT_EQ(Problem::status(404), Problem::status(404));
    EXPECT_NE(Problem::status(404), Problem::status(500));
    EXPECT_NE(Problem::slow(300), Problem::large(300));
    EXPECT_NE(Problem::none(), Problem::other());
}

TEST(CrawlLogModel, KeepsTheNewestThousandLinesWithRunningIds) {
    CrawlLogModel log;
    log.start();
    // The 1050 lines get ids 0 to 1049. The oldest 50 drop out, so index 0 holds id 50 and index i
    // holds id 50 + i.
    for (int i = 0; i < 1050; ++i) log.append(logRecord(200, 10, 1000));

    ASSERT_EQ(log.count(), 1000u);
    EXPECT_EQ(log.at(0).id, 50);
    EXPECT_EQ(log.at(999).id, 1049);
    EXPECT_EQ(log.nextID(), 1050);
    EXPECT_EQ(log.problemCount(), 0);
    const auto entries = log.entries();
    // ASSERT ends the test at the first wrong id, where EXPECT could report up to a thousand.
    for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i].id, static_cast<std::int64_t>(50 + i));
    // Id 49 is the last one dropped and 1050 the next one to be given out. Both lie just outside
    // the kept range and must give null, not a neighbouring line.
    EXPECT_EQ(log.entryWithID(49), nullptr);
    ASSERT_NE(log.entryWithID(1049), nullptr);
    EXPECT_EQ(log.entryWithID(1049)->id, 1049);
    EXPECT_EQ(log.entryWithID(1050), nullptr);
}

TEST(CrawlLogModel, StoresEveryFieldOfTheRecordWithItsProblem) {
    CrawlLogModel log;
    // The record carries FetchFailure::none, yet the expected entry has no failure kind: the model
    // folds the two into one.
    log.append(logRecord(404, 12, 345, FetchFailure::none));
    log.append(logRecord(0, 7, 0, FetchFailure::timeout));
    const CrawlLogModel::Entry expectedFirst{0, "www.example.de", "/kategorie/<b>seite</b>", 404, 12, 345, 1'700'000'000, std::nullopt,
                                             Problem::status(404), ""};
    EXPECT_EQ(log.at(0), expectedFirst);
    EXPECT_EQ(log.at(1).failureKind, FetchFailure::timeout);
    EXPECT_EQ(log.at(1).problem, Problem::timeout());
    EXPECT_EQ(log.problemCount(), 2);
}

TEST(CrawlLogModel, CountsProblemsAmongKeptLinesOnly) {
    CrawlLogModel log;
    // 1005 lines pass through in all, so the count has to go down again when a problem line drops
    // out: 10 counted, 5 taken off.
    for (int i = 0; i < 10; ++i) log.append(logRecord(404));
    for (int i = 0; i < 995; ++i) log.append(logRecord(200));
    // Five of the 404 lines have been dropped with the oldest lines.
    EXPECT_EQ(log.problemCount(), 5);
}

TEST(CrawlLogModel, FullLogDropsTheOldestLineAsOneChangeBeforeAppending) {
    CrawlLogModel log;
    // The log is filled before the spies are attached, so the counts below belong to the single
    // append that follows.
    for (int i = 0; i < 1000; ++i) log.append(logRecord(200));

    QSignalSpy removing(&log, &CrawlLogModel::oldestAboutToBeRemoved);
    QSignalSpy removed(&log, &CrawlLogModel::oldestRemoved);
    QSignalSpy appending(&log, &CrawlLogModel::aboutToAppend);
    QSignalSpy changed(&log, &CrawlLogModel::entriesChanged);
    QSignalSpy nextID(&log, &CrawlLogModel::nextIDChanged);
    std::vector<std::string> order;
    // Separate spies count signals but cannot show their order, so these two handlers write into
    // one list. Reading count() inside aboutToAppend gives 999, which proves the old line is
    // already gone when the new row is announced.
    QObject::connect(&log, &CrawlLogModel::oldestRemoved, [&] { order.push_back("removed"); });
    QObject::connect(&log, &CrawlLogModel::aboutToAppend, [&] {
        order.push_back("append at " + std::to_string(log.count()));
    });

    log.append(logRecord(500));

    ASSERT_EQ(removing.count(), 1);
    EXPECT_EQ(removing.at(0).at(0).toInt(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(appending.count(), 1);
    // One append to a full log changes the entries twice, by the drop and by the new line.
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(nextID.count(), 1);
    // Ids 0 to 999 were used up by the filling and the new line takes 1000, so 1001 is next.
    EXPECT_EQ(nextID.at(0).at(0).toLongLong(), 1001);
    EXPECT_EQ(order, (std::vector<std::string>{"removed", "append at 999"}));
    EXPECT_EQ(log.count(), 1000u);
    EXPECT_EQ(log.at(0).id, 1);
    EXPECT_EQ(log.at(999).problem, Problem::status(500));
}

TEST(CrawlLogModel, StartEmptiesTheLogAndNotifiesNextIdOnlyWhenItChanges) {
    CrawlLogModel log;
    QSignalSpy cleared(&log, &CrawlLogModel::cleared);
    QSignalSpy nextID(&log, &CrawlLogModel::nextIDChanged);

    log.start();
    EXPECT_EQ(cleared.count(), 1);  // the entries are always reported
    EXPECT_EQ(nextID.count(), 0);   // 0 stays 0 silently

    log.append(logRecord(200));
    log.append(logRecord(200));
    // Forgets what the two appends reported, so the count below is about start() alone.
    nextID.clear();
    log.start();
    EXPECT_EQ(cleared.count(), 2);
    ASSERT_EQ(nextID.count(), 1);
    EXPECT_EQ(nextID.at(0).at(0).toLongLong(), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.problemCount(), 0);

    log.append(logRecord(200));
    EXPECT_EQ(log.at(0).id, 0);
}

TEST(CrawlLogModel, StartAfterAFullLogBeginsAFreshRing) {
    CrawlLogModel log;
    // After 1500 lines the ring has wrapped, and 500 of its 1000 kept lines are problems. start()
    // must reset the position of index 0 and the problem count along with the number of lines, or
    // at(0) would not be the first new line.
    for (int i = 0; i < 1500; ++i) log.append(logRecord(i % 2 ? 200 : 404));
    log.start();
    for (int i = 0; i < 3; ++i) log.append(logRecord(200, 10, 1000));
    ASSERT_EQ(log.count(), 3u);
    EXPECT_EQ(log.at(0).id, 0);
    EXPECT_EQ(log.at(2).id, 2);
    EXPECT_EQ(log.problemCount(), 0);
}

}  // namespace
