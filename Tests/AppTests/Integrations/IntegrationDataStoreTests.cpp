// The outside data per crawled row: its export table (numbers independent of the process
// locale, the vitals' fallback to the field-data record, row order), reset and its signals,
// and the accessors the inspector reads.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <clocale>
#include <string>
#include <vector>

#include <Integrations/IntegrationDataStore.h>

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using tessel::store::URLID;
using tessel::store::URLStore;

std::shared_ptr<URLStore> storeOfPaths(const std::vector<std::string>& paths) {
    auto store = std::make_shared<URLStore>();
    for (const std::string& path : paths) {
        URLStore::Incoming row;
        row.host = "example.com";
        row.path = path;
        store->append(row);
    }
    return store;
}

ti::FieldMetric field(double value) { return {value, ti::CoreWebVitalsCategory::good()}; }
ti::CruxPercentileMetric p75(double value) { return {value, ti::CoreWebVitalsCategory::poor()}; }

// Sets the process locale to German for one scope, as Qt's start-up does in a German session.
class GermanProcessLocale {
public:
    GermanProcessLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        german_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return german_; }

private:
    std::string saved_;
    bool german_ = false;
};

const std::vector<std::string> titles = {
    "URL",           "Klicks",       "Impressionen",   "CTR",        "Position",      "Sitzungen",
    "Aktive Nutzer", "Absprungrate", "LCP (Feld, ms)", "CLS (Feld)", "INP (Feld, ms)"};

TEST(IntegrationDataStore, NewStoreIsEmptyAndExportsOnlyTheTitles) {
    IntegrationDataStore data;
    const auto store = storeOfPaths({"/a"});
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(data.unmatchedSearchConsole(), 0);
    EXPECT_EQ(data.unmatchedAnalytics(), 0);
    EXPECT_FALSE(data.clicks(URLID{0}).has_value());
    const auto table = data.exportRows(*store);
    EXPECT_EQ(table.columns, titles);
    EXPECT_TRUE(table.rows.empty());
}

TEST(IntegrationDataStore, ExportWritesNumbersWithPercentGIndependentOfTheProcessLocale) {
    const GermanProcessLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 must be installed";
    const auto store = storeOfPaths({"/produkte", "/gross", "/klein"});
    IntegrationDataStore data;
    data.setSearchConsole({
        {URLID{0}, {"https://example.com/produkte", 412, 9100, 0.045, 8.3}},
        {URLID{1}, {"https://example.com/gross", 12.345678, 1'250'000, 0.00001, 1}},
    });

    const auto table = data.exportRows(*store);

    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0], (std::vector<std::string>{"https://example.com/produkte", "412", "9100", "0.045", "8.3",
                                                       "", "", "", "", "", ""}));
    EXPECT_EQ(table.rows[1][1], "12.3457");
    EXPECT_EQ(table.rows[1][2], "1.25e+06");
    EXPECT_EQ(table.rows[1][3], "1e-05");
    EXPECT_EQ(data.clicks(URLID{0}), 412);
}

TEST(IntegrationDataStore, VitalsPreferPageSpeedEachOnItsOwnAndRowsComeInRowOrder) {
    const auto store = storeOfPaths({"/0", "/1", "/2", "/3"});
    IntegrationDataStore data;
    // Filled against row order on purpose.
    ti::ChromeUXReportResult cruxOnly{"u", p75(2600), p75(0.12), p75(180)};
    data.setCrux(URLID{3}, cruxOnly);
    ti::PageSpeedResult psiWithoutLCP;
    psiWithoutLCP.clsField = field(0.05);
    data.setPageSpeed(URLID{1}, psiWithoutLCP);
    data.setCrux(URLID{1}, ti::ChromeUXReportResult{"u", p75(3100), p75(0.3), p75(450)});
    data.setAnalytics({{URLID{0}, {"/0", 10, 7, 0.4, 33}}});

    const auto table = data.exportRows(*store);

    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0][0], "https://example.com/0");
    EXPECT_EQ((std::vector<std::string>(table.rows[0].begin() + 5, table.rows[0].end())),
              (std::vector<std::string>{"10", "7", "0.4", "", "", ""}));
    EXPECT_EQ(table.rows[1][0], "https://example.com/1");
    EXPECT_EQ(table.rows[1][8], "3100") << "LCP from the field-data record";
    EXPECT_EQ(table.rows[1][9], "0.05") << "CLS from page speed";
    EXPECT_EQ(table.rows[1][10], "450");
    EXPECT_EQ(table.rows[2][0], "https://example.com/3");
    for (std::size_t column = 1; column <= 7; ++column) EXPECT_EQ(table.rows[2][column], "") << column;
    EXPECT_EQ((std::vector<std::string>(table.rows[2].begin() + 8, table.rows[2].end())),
              (std::vector<std::string>{"2600", "0.12", "180"}));
}

TEST(IntegrationDataStore, RowsAreOrderedAsUnsignedIdsAndAKeyBeyondTheStoreIsSkipped) {
    const auto store = storeOfPaths({"/0", "/1"});
    IntegrationDataStore data;
    data.setAnalytics(
        {{URLID{0x8000'0000u}, {"/far", 1, 1, 0, 0}}, {URLID{1}, {"/1", 2, 2, 0, 0}}, {URLID{0}, {"/0", 3, 3, 0, 0}}});
    const auto table = data.exportRows(*store);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][5], "3");
    EXPECT_EQ(table.rows[1][5], "2");
}

TEST(IntegrationDataStore, OnlyRealChangesNotifyAndResetLeavesZeroCountsSilent) {
    IntegrationDataStore data;
    QSignalSpy searchConsole(&data, &IntegrationDataStore::searchConsoleChanged);
    QSignalSpy pageSpeed(&data, &IntegrationDataStore::pageSpeedChanged);
    QSignalSpy unmatched(&data, &IntegrationDataStore::unmatchedSearchConsoleChanged);
    QSignalSpy analyticsCount(&data, &IntegrationDataStore::unmatchedAnalyticsChanged);

    const IntegrationDataStore::SearchConsoleRows rows{{URLID{0}, {"u", 1, 2, 0.5, 3}}};
    data.setSearchConsole(rows);
    data.setSearchConsole(rows);
    data.setPageSpeed(URLID{2}, ti::PageSpeedResult{});
    data.setPageSpeed(URLID{2}, ti::PageSpeedResult{});
    data.setUnmatchedSearchConsole(4);
    data.setUnmatchedSearchConsole(4);
    EXPECT_EQ(searchConsole.count(), 1);
    EXPECT_EQ(pageSpeed.count(), 1);
    EXPECT_EQ(unmatched.count(), 1);

    const auto generation = data.generation();
    data.reset();
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(data.unmatchedSearchConsole(), 0);
    EXPECT_EQ(searchConsole.count(), 2);
    EXPECT_EQ(pageSpeed.count(), 2);
    EXPECT_EQ(unmatched.count(), 2);
    EXPECT_EQ(analyticsCount.count(), 0) << "a count already 0 is not assigned";
    EXPECT_GT(data.generation(), generation);

    data.reset();
    EXPECT_EQ(unmatched.count(), 2) << "a second reset notifies no observer of the counts";
    EXPECT_GT(data.generation(), generation + 1) << "every reset makes a waiting fetch stale";
}

TEST(IntegrationDataStore, OnlyAnUnmatchedCountIsStillEmpty) {
    IntegrationDataStore data;
    data.setUnmatchedAnalytics(3);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(data.exportRows(*storeOfPaths({"/a"})).rows.empty());
}

}  // namespace
}  // namespace pelmora
