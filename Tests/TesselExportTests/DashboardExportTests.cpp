/*
 * Checks a CSV history that grows by a block of rows with each export, and a table that compares
 * crawls over time. LookerStudioExport::rows() turns a crawl and a moment into 17 plain text cells
 * per URL; write() puts them, escaped, below what the file already holds.
 * TimeSeriesReport::point() condenses a store into one set of figures, and its rows() sets such
 * points one below the other. The file tests use POSIX calls to look at permissions and inodes.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "../TesselStoreTests/FindingsRow.h"
#include "ReportTestSupport.h"
#include "TesselExport/ExportError.h"
#include "TesselExport/LookerStudioExport.h"
#include "TesselExport/TimeSeriesReport.h"

namespace tessel::exporting {
namespace {

using namespace std::chrono_literals;
using store::URLFlags;

const std::chrono::system_clock::time_point may1 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 12h;
// Written out instead of joined from LookerStudioExport::columns, so a renamed or moved column
// shows up here. Cell numbers in the tests count along this line: 6 is Titellänge, 15 is
// Indexierbar.
const std::string header =
    "Datum,URL,Host,Pfad,Status,Titel,Titellänge,Meta-Description,H1,Wörter,Klicktiefe,Inlinks,Outlinks,"
    "Antwortzeit ms,Grösse Byte,Indexierbar,Befunde\n";

// Row 0 is an ordinary page. Row 1 holds the awkward values: a query, a non-ASCII title, a 404
// with noindex, a length of -1, a comma, and a text that a spreadsheet would take for a formula.
std::shared_ptr<store::URLStore> twoPages() {
    auto store = std::make_shared<store::URLStore>();
    store::URLStore::Incoming home = testing::page("/", "Start");
    home.wordCount = 120;
    home.depth = 0;
    home.responseTimeMS = 85;
    home.contentLength = 2048;
    const store::URLID homeID = store->append(home);
    store->setLinkCounts(homeID, 4, 7);
    store::URLStore::Incoming hidden = testing::page("/intern?x=1", "Grüße", 404);
    hidden.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex};
    hidden.contentLength = -1;
    hidden.metaDescription = "Eins, zwei";
    hidden.h1 = "=SUMME(A1)";
    store->append(hidden);
    return store;
}

TEST(LookerStudioExport, RowsHoldTheSeventeenCellsInIndexOrder) {
    const auto store = twoPages();
    // The index names row 1 first, so the expected order can only come from the index and not from
    // the store.
    const ReportTable rows = LookerStudioExport::rows(testing::contextFor(store, store::RowIndex({1, 0})), may1);
    ASSERT_EQ(rows.size(), 2u);
    // Cells are still raw here: =SUMME(A1) and -1 get their apostrophe only when the line is
    // written. Grüße has 7 bytes but counts as 5.
    EXPECT_EQ(rows[0], (ReportRow{"2024-05-01", "https://example.test/intern?x=1", "example.test", "/intern?x=1", "404",
                                  "Grüße", "5", "Eins, zwei", "=SUMME(A1)", "0", "0", "0", "0", "0", "-1", "Nein", "0"}));
    EXPECT_EQ(rows[1], (ReportRow{"2024-05-01", "https://example.test/", "example.test", "/", "200", "Start", "5", "",
                                  "", "120", "0", "4", "7", "85", "2048", "Ja", "0"}));
    EXPECT_EQ(LookerStudioExport::columns.size(), rows[0].size());
}

TEST(LookerStudioExport, TitleLengthCountsUserPerceivedCharacters) {
    auto store = std::make_shared<store::URLStore>();
    store->append(testing::page("/", "Bäume"));                 // 6 bytes, 5 characters
    store->append(testing::page("/b", "e\xCC\x81" "tude"));     // e + combining acute: 5 characters
    store->append(testing::page("/c", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));  // thumbs up with skin tone: 1
    const ReportTable rows = LookerStudioExport::rows(testing::contextFor(store), may1);
    EXPECT_EQ(rows[0][6], "5");
    EXPECT_EQ(rows[1][6], "5");
    // Two code points in 8 bytes, shown as one sign.
    EXPECT_EQ(rows[2][6], "1");
}

TEST(LookerStudioExport, IndexableFollowsTheGridsIndexabilityRule) {
    auto store = std::make_shared<store::URLStore>();
    const auto add = [&](std::string path, std::int16_t status, URLFlags flags) {
        store::URLStore::Incoming row = testing::page(std::move(path), "T", status);
        row.flags = flags;
        return store->append(row);
    };
    add("/", 200, URLFlags::isHTML);
    add("/weg", 404, URLFlags::isHTML);
    add("/style.css", 200, URLFlags{});
    add("/geheim", 200, URLFlags{URLFlags::isHTML, URLFlags::noindex});
    add("/umzug", 301, URLFlags::isHTML);
    store::URLStore::Incoming copy = testing::page("/kopie", "T");
    // A canonical that names another page makes this row not indexable. Row 0 is the first page
    // added above and the only one to give Ja.
    copy.canonical = store::URLID{0};
    store->append(copy);
    const ReportTable rows = LookerStudioExport::rows(testing::contextFor(store), may1);
    const char* expected[] = {"Ja", "Nein", "Nein", "Nein", "Nein", "Nein"};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][15], expected[i]) << rows[i][1];
}

TEST(LookerStudioExport, FindingCountSumsTheFamiliesAndFlaggedImages) {
    auto store = twoPages();
    auto findings = std::make_shared<store::PageFindings>();
    store::testing::FindingsRow row;
    // The families give six findings: 1 head issue, 2 forms, 1 insecure resource, 1 accessibility
    // issue and 1 structured data issue.
    row.headIssues = {{store::HeadIssueKind::headMissing, std::nullopt}};
    row.forms = {{store::FormIssueKind::httpAction, "http://x"}, {store::FormIssueKind::passwordViaGet, std::nullopt}};
    row.insecure = {{store::LinkGraph::Kind::image, "http://cdn/x.png"}};
    row.a11y = {{store::AccessibilityIssueKind::missingH1, ""}};
    row.structured = {{store::StructuredDataIssueKind::missingType, "", "", ""}};
    // hasSrcset counts just as altMissing does, so /a.png and /c.png add 2 and the total is 8;
    // /b.png has no flag and adds nothing.
    row.images = {{"/a.png", store::ImageFlags::altMissing, std::nullopt, std::nullopt, {}},
                  {"/b.png", store::ImageFlags{}, std::nullopt, std::nullopt, {}},
                  {"/c.png", store::ImageFlags::hasSrcset, std::nullopt, std::nullopt, {}}};
    // Families the count leaves out.
    row.cookies = {{"sid", std::nullopt, {}}};
    row.misspellings = {{"Fehlr", 3}};
    store::testing::append(*findings, row);
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    const ReportContext context = testing::contextWith(store, extras);
    EXPECT_EQ(LookerStudioExport::findingCount(context, store::URLID{0}), "8");
    EXPECT_EQ(LookerStudioExport::findingCount(context, store::URLID{1}), "0") << "a row beyond the findings";
    EXPECT_EQ(LookerStudioExport::findingCount(testing::contextFor(store), store::URLID{0}), "0");
}

TEST(LookerStudioExport, DayIsTheUTCDayWhateverTheTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Further down, old only tells
    // whether TZ was set.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    ::tzset();
    // 23:30 UTC on 30 April is already 1 May in Kiritimati.
    EXPECT_EQ(LookerStudioExport::dayString(std::chrono::sys_days{std::chrono::year{2024} / 4 / 30} + 23h + 30min),
              "2024-04-30");
    // EXPECT and not ASSERT, since a failed ASSERT would return before TZ is put back for the
    // tests that follow.
    EXPECT_EQ(LookerStudioExport::dayString(may1), "2024-05-01");
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(LookerStudioExport, CSVLineGuardsFormulasAndQuotes) {
    // A leading =, +, -, @, tab or CR gets an apostrophe, so that a spreadsheet reads the cell as
    // text. Commas, quotes, CR and LF call for quoting: the cell with a tab stays unquoted, while
    // the one with a CR gets both. In x-y the hyphen is not the first character and changes
    // nothing.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"a", "b"}, "a,b"},
        {{"=1+2", "+49", "-1", "@x", "\tx"}, "'=1+2,'+49,'-1,'@x,'\tx"},
        {{"\rx"}, "\"'\rx\""},
        {{"a,b"}, "\"a,b\""},
        {{"er sagte \"hallo\""}, "\"er sagte \"\"hallo\"\"\""},
        {{"zwei\r\nZeilen"}, "\"zwei\r\nZeilen\""},
        {{"eine\nZeile"}, "\"eine\nZeile\""},
        {{"x-y", ""}, "x-y,"},
    };
    for (const auto& [fields, line] : cases) EXPECT_EQ(LookerStudioExport::csvLine(fields), line);
}

// GoogleTest makes a new fixture object for each test, so each one has its own scratch folder and
// starts without a history file.
class LookerStudioWrite : public ::testing::Test {
protected:
    std::string path() const { return dir_.file("pelmora-verlauf.csv"); }
    testing::ScratchDir dir_;
};

TEST_F(LookerStudioWrite, SecondExportAppendsBelowOneHeaderWithLFOnly) {
    const auto store = twoPages();
    const auto first = LookerStudioExport::write(LookerStudioExport::rows(testing::contextFor(store), may1), path());
    // The header is not counted as a row.
    EXPECT_EQ(first.rowsWritten, 2);
    EXPECT_FALSE(first.appended);
    const auto second =
        LookerStudioExport::write(LookerStudioExport::rows(testing::contextFor(store), may1 + 24h), path());
    EXPECT_TRUE(second.appended);
    const std::string text = testing::readFile(path());
    // The length -1 is guarded like a formula because it starts with a minus sign.
    EXPECT_EQ(text,
              header +
                  "2024-05-01,https://example.test/,example.test,/,200,Start,5,,,120,0,4,7,85,2048,Ja,0\n"
                  "2024-05-01,https://example.test/intern?x=1,example.test,/intern?x=1,404,Grüße,5,\"Eins, zwei\","
                  "'=SUMME(A1),0,0,0,0,0,'-1,Nein,0\n"
                  "2024-05-02,https://example.test/,example.test,/,200,Start,5,,,120,0,4,7,85,2048,Ja,0\n"
                  "2024-05-02,https://example.test/intern?x=1,example.test,/intern?x=1,404,Grüße,5,\"Eins, zwei\","
                  "'=SUMME(A1),0,0,0,0,0,'-1,Nein,0\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(testing::entries(dir_), std::vector<std::string>{"pelmora-verlauf.csv"}) << "no temporary file left";
}

TEST_F(LookerStudioWrite, EmptyIndexCreatesTheHeaderButLeavesAnExistingFileAlone) {
    const auto store = twoPages();
    const auto empty = LookerStudioExport::rows(testing::contextFor(store, store::RowIndex()), may1);
    EXPECT_EQ(LookerStudioExport::write(empty, path()).rowsWritten, 0);
    EXPECT_EQ(testing::readFile(path()), header);

    // The old row has 2 cells instead of 17 and must still be kept as it stands.
    const std::string old = header + "2024-04-01,x\n";
    testing::writeFile(path(), old);
    ::chmod(path().c_str(), 0640);
    // A rewrite through a temporary file could leave the same bytes but would give a new inode, so
    // the inode number is compared as well.
    struct stat before {};
    ::stat(path().c_str(), &before);
    // appended is true for a file that already had content, even when no row is added.
    EXPECT_TRUE(LookerStudioExport::write(empty, path()).appended);
    struct stat after {};
    ::stat(path().c_str(), &after);
    EXPECT_EQ(testing::readFile(path()), old);
    EXPECT_EQ(after.st_ino, before.st_ino) << "zero rows touch nothing";

    // A real append keeps the file's permissions.
    LookerStudioExport::write(LookerStudioExport::rows(testing::contextFor(store), may1), path());
    ::stat(path().c_str(), &after);
    // The mask drops the file type, which st_mode also holds.
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_TRUE(testing::readFile(path()).starts_with(old + "2024-05-01,"));
}

TEST_F(LookerStudioWrite, AnEmptyFileCountsAsNewAndALastLineWithoutLFIsEnded) {
    const auto rows = LookerStudioExport::rows(testing::contextFor(twoPages(), store::RowIndex({0})), may1);
    // A file of 0 bytes has no header yet, so it is treated like a missing one.
    testing::writeFile(path(), "");
    EXPECT_FALSE(LookerStudioExport::write(rows, path()).appended);
    EXPECT_TRUE(testing::readFile(path()).starts_with(header + "2024-05-01,"));

    // The last line has no LF. Unless one is put in first, the new row would run on in the old
    // line.
    testing::writeFile(path(), header + "2024-04-01,x");
    EXPECT_TRUE(LookerStudioExport::write(rows, path()).appended);
    EXPECT_TRUE(testing::readFile(path()).starts_with(header + "2024-04-01,x\n2024-05-01,"));
}

TEST_F(LookerStudioWrite, AFailedWriteLeavesTheOldFileByteIdentical) {
    // Larger than the limit once the new lines are added, so the copy fails part way.
    std::string old = header;
    while (old.size() < 3'000) old += "2024-04-01,https://example.test/,example.test,/,200,Start,5,,,1,0,0,0,0,1,Ja,0\n";
    testing::writeFile(path(), old);
    // Each line takes 17 * 5 letters, 16 commas and an LF, 102 bytes, so not even one fits into
    // the 100 bytes left under the limit.
    std::vector<ReportRow> rows(100, ReportRow(17, "Zelle"));
    // The size limit holds for a whole process, so the write runs in a child. The result is 0 when
    // write() throws system_error and 1 when it returns as if all had gone well.
    const int status = store::testing::inChildWithFileSizeLimit(static_cast<rlim_t>(old.size() + 100), [&] {
        try {
            LookerStudioExport::write(rows, path());
        } catch (const std::system_error&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "the failure must reach the caller";
    EXPECT_EQ(testing::readFile(path()), old);
    // The partial copy must be gone too.
    EXPECT_EQ(testing::entries(dir_), std::vector<std::string>{"pelmora-verlauf.csv"});
}

TEST_F(LookerStudioWrite, AMissingFolderIsReportedAndCreatesNothing) {
    // The test does not create the folder fehlt, and write() must not create it either.
    const std::string missing = dir_.file("fehlt/verlauf.csv");
    EXPECT_THROW(LookerStudioExport::write({ReportRow(17, "x")}, missing), ExportError);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// ---- time series ----

TEST(TimeSeriesReport, PointCountsStatusClassesAndAveragesOverTheIndex) {
    auto store = std::make_shared<store::URLStore>();
    // Two rows fall in 2xx and one each in 3xx, 4xx and 5xx. Statuses 0 and 102 belong to none of
    // these but still count in the total and in the divisor.
    const std::vector<std::pair<std::int16_t, std::uint32_t>> statusAndTime{
        {200, 100}, {204, 300}, {301, 50}, {404, 10}, {503, 40}, {0, 0}, {102, 0}};
    for (const auto& [status, ms] : statusAndTime) {
        store::URLStore::Incoming row = testing::page("/p", "", status);
        row.responseTimeMS = ms;
        row.wordCount = 7;
        if (status == 404) row.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex};
        store->append(row);
    }
    const auto point = TimeSeriesReport::point(*store, store::RowIndex::identityUpTo(7), "März");
    // The average is (100 + 300 + 50 + 10 + 40) / 7, left as a division so that the doubles
    // compare equal.
    EXPECT_EQ(point, (TimeSeriesReport::Point{"März", 7, 2, 1, 1, 1, 1, 500.0 / 7, 7.0}));
    // An empty index gives averages of 0 instead of a division by zero.
    EXPECT_EQ(TimeSeriesReport::point(*store, store::RowIndex(), "leer"),
              (TimeSeriesReport::Point{"leer", 0, 0, 0, 0, 0, 0, 0.0, 0.0}));
    // One URL: the divisor is 1.
    EXPECT_EQ(TimeSeriesReport::point(*store, store::RowIndex({1}), "x").averageResponseTimeMS, 300.0);
}

TEST(TimeSeriesReport, RowsShowChangesFromTheSecondPointOn) {
    // The first point has nothing to compare with, so its change cells stay empty; after that 90 -
    // 100 gives -10 and no change gives +0. Halves round to the even number: 99.5 becomes 100 and
    // 350.5 becomes 350.
    const std::vector<TimeSeriesReport::Point> points{{"Jan", 100, 90, 5, 3, 2, 4, 120.4, 350.5},
                                                     {"Feb", 90, 80, 5, 4, 1, 4, 99.5, 300.0},
                                                     {"Mär", 90, 80, 5, 1, 4, 0, 0, 0}};
    EXPECT_EQ(TimeSeriesReport::rows(points),
              (ReportTable{{"Jan", "100", "", "90", "5", "3", "2", "", "4", "120", "350"},
                           {"Feb", "90", "-10", "80", "5", "4", "1", "+0", "4", "100", "300"},
                           {"Mär", "90", "+0", "80", "5", "1", "4", "+0", "0", "0", "0"}}));
    EXPECT_EQ(TimeSeriesReport::rows(std::span(points).first(1))[0][2], "");
    // Zero carries a plus sign, which keeps no change apart from the empty cell of the first
    // point.
    EXPECT_EQ(TimeSeriesReport::signedText(0), "+0");
    EXPECT_EQ(TimeSeriesReport::signedText(7), "+7");
    EXPECT_EQ(TimeSeriesReport::signedText(-10), "-10");
    EXPECT_EQ(TimeSeriesReport::columns.size(), 11u);
}

}  // namespace
}  // namespace tessel::exporting
