// The shared display formatters: German byte counts and local times of day.
#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <Common/ByteCountFormat.h>
#include <Common/DisplayFormat.h>
#include <Common/LocalTimeFormat.h>
#include <Common/NumberFormat.h>
#include <Window/MainWindowModel.h>

namespace {

struct ByteCase {
    std::int64_t bytes;
    const char* text;
};

TEST(ByteCountFormat, UsesThousandBasedUnitsWithGermanDecimals) {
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
    const QLocale before;
    const std::int64_t moment = QDateTime(QDate(2026, 12, 17), QTime(14, 3)).toSecsSinceEpoch();
    for (const QLocale& process : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
                                   QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(process.name().toStdString());
        QLocale::setDefault(process);
        EXPECT_EQ(pelmora::displayCount(2523), QStringLiteral("2.523"));
        EXPECT_EQ(pelmora::displayCount(1000000), QStringLiteral("1.000.000"));
        EXPECT_EQ(pelmora::MainWindowModel::formatCount(2523), QStringLiteral("2.523"));
        EXPECT_EQ(pelmora::displayDecimal(0.0414, 3), QStringLiteral("0,041"));
        EXPECT_EQ(pelmora::displayDecimal(17.0, 1), QStringLiteral("17,0"));
        EXPECT_EQ(pelmora::displayDecimal(1234.5, 1), QStringLiteral("1.234,5"));
        const QString date = pelmora::displayDateTime(moment);
        EXPECT_TRUE(date.startsWith(QStringLiteral("17.12.26"))) << date.toStdString();
        EXPECT_TRUE(date.endsWith(QStringLiteral("14:03"))) << date.toStdString();
        EXPECT_FALSE(date.contains(QStringLiteral("Dec"))) << date.toStdString();
    }
    QLocale::setDefault(before);
}

}  // namespace
