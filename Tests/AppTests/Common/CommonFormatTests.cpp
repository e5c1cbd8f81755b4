// The shared display formatters: German byte counts, local times of day and counts of URLs.
#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include <TesselStore/LinkMap.h>

#include <Common/ByteCountFormat.h>
#include <Common/DisplayFormat.h>
#include <Common/LocalTimeFormat.h>
#include <Common/NumberFormat.h>
#include <CrawlSources/RecoveryView.h>
#include <LinkMap/LinkMapView.h>
#include <Overview/OverviewTexts.h>
#include <Structure/TreemapView.h>
#include <System/ScriptingService.h>
#include <Window/MainWindowModel.h>

namespace {

// Compares the texts shown to users with exact German strings: sizes, times, dates and counts. The
// size and URL tests walk tables and name the failing row, so a new case is one more line.
// Expected times are worked out by Qt in the machine's own zone, which keeps those tests
// independent of where they run. One test changes the process-wide default locale and puts it
// back. The last test feeds the same two counts through the different places that word a number of
// URLs.
struct ByteCase {
    std::int64_t bytes;
    const char* text;
};

TEST(ByteCountFormat, UsesThousandBasedUnitsWithGermanDecimals) {
    // KB is shown without decimals, MB with up to one and GB with up to two, and GB is the largest
    // unit. The unit is settled after rounding: 999'950'000 is 999,95 MB, which rounds to 1000,
    // hence "1 GB". Ties go to the even digit: 1,35 becomes 1,4. The smallest 64-bit value is
    // listed because its magnitude does not fit the signed type, so simply negating it would
    // overflow.
    const ByteCase cases[] = {
        {0, "0 Byte"},
        {1, "1 Byte"},
        {999, "999 Byte"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},           // half to even, up
        {2500, "2 KB"},           // half to even, down
        {2501, "3 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},        // rounds to 1000 KB, so shown in the next unit
        {1'000'000, "1 MB"},
        {1'048'576, "1 MB"},
        {1'234'567, "1,2 MB"},
        {1'250'000, "1,2 MB"},    // half to even
        {1'350'000, "1,4 MB"},
        {5'000'000, "5 MB"},
        {10'050'000, "10 MB"},
        {999'949'999, "999,9 MB"},
        {999'950'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {1'230'000'000, "1,23 GB"},
        {1'205'000'000, "1,2 GB"},   // 1,205 → 1,20 (even), trailing zero dropped
        {1'215'000'000, "1,22 GB"},
        {std::numeric_limits<std::int32_t>::max(), "2,15 GB"},
        {1'234'567'000'000, "1.234,57 GB"},
        {-999, "-999 Byte"},
        {-5'000'000, "-5 MB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036,85 GB"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(pelmora::formatByteCount(c.bytes), c.text);
    }
}

TEST(LocalTimeFormat, ShowsTheLocalTimeOfDayWithSeconds) {
    // The last value, 4'294'967'295, is the largest 32-bit one. It would turn negative if it
    // passed through a signed 32-bit number and then give a time before 1970.
    for (const std::uint32_t seconds : {0u, 1'700'000'000u, 1'718'000'123u, 0xFFFF'FFFFu}) {
        SCOPED_TRACE(seconds);
        const QString expected =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString(QStringLiteral("HH:mm:ss"));
        EXPECT_EQ(QString::fromStdString(pelmora::formatLocalTime(seconds)), expected);
    }
}

// Every figure and date the user reads is German, under any process locale: the status texts
// ("Geöffnet: … (2.523 Zeilen).") stand beside the sidebar's German counts, and a date in the
// grid must not read "17 Dec 2026".
TEST(DisplayFormat, CountsAndDatesAreGermanUnderAnyProcessLocale) {
    // A default-constructed QLocale is a copy of the current default, kept here to be put back at
    // the end.
    const QLocale before;
    // Built from a local date and time, so the formatted text must read 14:03 again in whatever
    // zone the test runs.
    const std::int64_t moment = QDateTime(QDate(2026, 12, 17), QTime(14, 3)).toSecsSinceEpoch();
    // The US locale would group as 2,523 and the C locale has its own rules, so a formatter that
    // follows the process default fails in at least one round.
    for (const QLocale& process : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
                                   QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(process.name().toStdString());
        QLocale::setDefault(process);
        EXPECT_EQ(pelmora::displayCount(2523), QStringLiteral("2.523"));
        EXPECT_EQ(pelmora::displayCount(1000000), QStringLiteral("1.000.000"));
        EXPECT_EQ(pelmora::MainWindowModel::formatCount(2523), QStringLiteral("2.523"));
        EXPECT_EQ(pelmora::displayDecimal(0.0414, 3), QStringLiteral("0,041"));
        // The number of decimals is fixed here, so 17 keeps its ",0", unlike the byte counts,
        // which drop a trailing zero.
        EXPECT_EQ(pelmora::displayDecimal(17.0, 1), QStringLiteral("17,0"));
        EXPECT_EQ(pelmora::displayDecimal(1234.5, 1), QStringLiteral("1.234,5"));
        const QString date = pelmora::displayDateTime(moment);
        // Only the beginning and the end are pinned, which leaves the separator between date and
        // time open.
        EXPECT_TRUE(date.startsWith(QStringLiteral("17.12.26"))) << date.toStdString();
        EXPECT_TRUE(date.endsWith(QStringLiteral("14:03"))) << date.toStdString();
        EXPECT_FALSE(date.contains(QStringLiteral("Dec"))) << date.toStdString();
    }
    // The EXPECT checks above do not leave the test on failure, so this line is still reached and
    // later tests get the old default.
    QLocale::setDefault(before);
}

}  // namespace

// One URL is one "URL", wherever a view counts them; any other number takes "URLs".
TEST(DisplayFormat, ACountOfOneURLIsSingularWhereverURLsAreCounted) {
    using pelmora::OverviewStats;
    // Each row wraps one formatter as a function of the count alone, so formatters with quite
    // different inputs can share one loop.
    struct Case {
        const char* name;
        std::function<QString(std::int64_t)> text;
        const char* one;
        const char* many;  // for 1234
    };
    // Rows whose text says more than the count cut out the part that matters with section(): the
    // tooltip from its ninth word, the link map's second line. A missing optional text becomes an
    // empty string and fails the comparison instead of being dereferenced. The verbs change with
    // the number too, as in "liegt" and "liegen". The script reply alone writes 1234 without a
    // grouping dot.
    const std::vector<Case> cases = {
        {"plain", [](std::int64_t n) { return pelmora::displayURLCount(n); }, "1 URL", "1.234 URLs"},
        {"pending journal URLs",
         [](std::int64_t n) {
             pelmora::RecoveryEntry entry;
             entry.storeRows = 5;
             entry.pendingURLs = n;
             return pelmora::RecoveryView::countsLine(entry);
         },
         "5 Zeilen gesichert, 1 URL offen", "5 Zeilen gesichert, 1.234 URLs offen"},
        {"funnel summary",
         [](std::int64_t n) {
             // The count goes into the first stage and 0 into the second, which gives "0 von 1
             // URL": the noun follows the total after "von", not the 0 before it.
             return pelmora::overview::funnelSummary({{"Gecrawlt", n, 0, "", std::nullopt},
                                                      {"Kanonisch", 0, n, "", std::nullopt}})
                 .value_or(QString())
                 .section(QStringLiteral(" · "), 0, 0);
         },
         "0 von 1 URL", "0 von 1.234 URLs"},
        {"response limit",
         [](std::int64_t n) {
             OverviewStats stats;
             stats.responseClamped = n;
             return pelmora::overview::responseToolTip(stats).section(QLatin1Char(' '), 8);
         },
         "1 URL liegt über der Messgrenze von 41 s und steckt in der obersten Klasse.",
         "1.234 URLs liegen über der Messgrenze von 41 s und stecken in der obersten Klasse."},
        {"response caption",
         [](std::int64_t n) {
             OverviewStats stats;
             stats.responseClamped = n;
             return pelmora::overview::responseClampedCaption(stats).value_or(QString()).section(QStringLiteral(" — "), 0, 0);
         },
         "1 URL über 41 s", "1.234 URLs über 41 s"},
        {"script reply",
         [](std::int64_t n) { return pelmora::ScriptingService::actionSummary({QStringLiteral("u"), n, 0}); },
         "1 URL, 0 mit Befund", "1234 URLs, 0 mit Befund"},
        {"treemap tile", [](std::int64_t n) { return pelmora::TreemapView::tileHelp("/a/", n, 1.0); },
         "/a/ — 1 URL, 100 % indexierbar", "/a/ — 1.234 URLs, 100 % indexierbar"},
        {"link map section",
         [](std::int64_t n) {
             tessel::store::LinkMap::Node node;
             node.label = "/a/";
             // Only the label and the count are set, and the expected line then shows a share of 0
             // %.
             node.urlCount = n;
             return pelmora::LinkMapView::hilfe(node, tessel::store::LinkMap::Grouping::sections(1), false)
                 .section(QLatin1Char('\n'), 1, 1);
         },
         "1 URL, 0 % indexierbar", "1.234 URLs, 0 % indexierbar"},
    };
    for (const Case& c : cases) {
        // 1 checks the singular; 1234 checks the plural together with the grouping of thousands.
        EXPECT_EQ(c.text(1).toStdString(), c.one) << c.name;
        EXPECT_EQ(c.text(1234).toStdString(), c.many) << c.name;
    }
}
