// The URL grid's item model: the column table, every cell text of a 12-row fixture (the same
// in the C locale and a German process locale), colours asked for row after row, the optional
// sources (findings, link scores, row metrics, green hosting) shorter than the store, and the
// model contract under QAbstractItemModelTester.
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TesselCoreTests/ProcessLocale.h"
#include "TesselStoreTests/FindingsRow.h"
#include "AppTestSupport.h"
#include <Common/ToneColor.h>
#include <DataGrid/URLTableController.h>
#include <Common/ManualTaskTimer.h>
#include <DataGrid/RowMetricsCache.h>
#include <DataGrid/TesselTableView.h>

using pelmora::URLTableController;
using Column = URLTableController::Column;
using tessel::store::FetchFailure;
using tessel::store::HTTPVersion;
using tessel::store::PageFindings;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
using tessel::testing::ProcessLocale;

namespace {

// Rows of the fixture, by what each one shows.
enum Row : std::uint32_t {
    // The enumerators double as store row ids, so their order must match the order of the
    // push_back calls in fixtureStore. A row inserted in one place and not the other shifts the
    // later rows, and the canonical and redirect targets given by enumerator would name the wrong
    // page.
    home,            // 0  "/": German text, self-canonical, 1023 bytes, nothing transferred
    notFound,        // 1  "/a": 404, 2000 bytes with 500 text bytes, one GiB transferred
    timedOut,        // 2  "/a/": timeout
    informational,   // 3  "/a/b/c.html": status 150
    useProxy,        // 4  "/a?x=/y": 305, redirects to home
    noindexed,       // 5  200, noindex
    badRequest,      // 6  400, canonical target beyond the store
    temporary,       // 7  302, not HTML
    canonicalised,   // 8  200, canonical to home
    plainPort,       // 9  http with port 8080, self-canonical, host without green-hosting entry
    noHost,          // 10 307, no host
    english,         // 11 English text, crawl timestamp
    almostOK,        // 12 299
    // Being last, it equals the number of rows: 13, with ids 0 to 12. It stays right when a row is
    // added above it.
    rowCount
};

// Fills what the rows have in common; the other fields keep the defaults of Incoming. Several
// cases check what a column shows for such an unset value, for example no canonical or no simhash.
URLStore::Incoming page(std::string path, std::int16_t status, URLFlags flags = URLFlags::isHTML) {
    URLStore::Incoming r;
    r.host = "example.org";
    r.path = std::move(path);
    r.statusCode = status;
    r.flags = flags;
    return r;
}

std::shared_ptr<URLStore> fixtureStore() {
    auto store = std::make_shared<URLStore>();
    // Rows are collected here and appended in one loop at the end. r is assigned anew from page()
    // for each row it builds, so no field set for an earlier row carries over.
    std::vector<URLStore::Incoming> rows;

    auto r = page("/", 200);
    r.contentType = "text/html";
    r.title = "Startseite";
    r.metaDescription = "Beschreibung";
    r.titlePixelWidth = 321;
    // One byte below 1 KB, so the size column has to show "< 1 KB" and not "0 KB".
    r.contentLength = 1023;
    r.transferredBytes = 0;
    // 10 words in 4 sentences are 2.5 words per sentence, and 15 syllables are 1.5 per word. The
    // German Flesch formula gives 180 - 2.5 - 58.5 * 1.5 = 89.75: the score cell rounds it to 90,
    // while the readability label works from 89.75.
    r.wordCount = 10;
    r.sentenceCount = 4;
    r.syllableCount = 15;
    r.language = "de";
    r.simhash = 31;
    r.canonical = URLID{home};
    r.httpVersion = HTTPVersion::http2;
    r.responseTimeMS = 1234;
    r.depth = 0;
    r.h1 = "Willkommen";
    r.metaKeywords = "a, b";
    r.lastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
    r.nextURL = "https://example.org/?page=2";
    r.prevURL = "https://example.org/?page=0";
    r.metaRobots = "index, follow";
    r.xRobotsTag = "noarchive";
    r.h2 = "Angebote";
    r.descriptionPixelWidth = 456;
    rows.push_back(r);

    r = page("/a", 404);
    // 500 text bytes of 2000 give the ratio "25,0 %". As a size, 2000 / 1024 is about 1.95 and is
    // cut to "1 KB", not rounded to 2.
    r.contentLength = 2000;
    r.textBytes = 500;
    // One GiB is 1073741824 bytes, which is 1048576 KB and is shown without digit grouping.
    r.transferredBytes = 1 << 30;
    r.wordCount = 10;
    // Words but no sentences: words per sentence, Flesch score and readability label have to stay
    // empty instead of dividing by zero.
    r.sentenceCount = 0;
    r.syllableCount = 15;
    r.depth = 1;
    r.httpVersion = HTTPVersion::http1_1;
    rows.push_back(r);

    r = page("/a/", 0);
    // With a failure kind set, the status cell shows the failure's text in place of the code 0.
    // The negative byte count below must read like nothing transferred.
    r.failureKind = FetchFailure::timeout;
    r.transferredBytes = -5;
    rows.push_back(r);

    rows.push_back(page("/a/b/c.html", 150));

    // The slash behind the question mark must not add to the folder depth: the path ends at the
    // query, so the depth is 1.
    r = page("/a?x=/y", 305);
    r.redirectsTo = URLID{home};
    rows.push_back(r);

    r = page("/noindex", 200, URLFlags::isHTML | URLFlags::noindex);
    rows.push_back(r);

    r = page("/bad", 400);
    // A store of 13 rows has no row 4000, so the canonical cell must come out empty instead of
    // looking up a row past the end. Target 999 of the next row covers the same for redirects.
    r.canonical = URLID{4000};
    rows.push_back(r);

    r = page("/bild.png", 302, URLFlags{});
    r.redirectsTo = URLID{999};
    rows.push_back(r);

    r = page("/kopie", 200);
    r.canonical = URLID{home};
    rows.push_back(r);

    r = page("/p", 200, URLFlags::isHTML | URLFlags::plainHTTP);
    // Scheme, host and port differ from the other rows, and all three have to appear in the
    // absolute canonical address. The green-host map has no entry for this host, which gives
    // "Unbekannt" and not an empty cell.
    r.host = "shop.example.org";
    r.port = 8080;
    r.canonical = URLID{plainPort};
    rows.push_back(r);

    r = page("/ohne-host", 307);
    r.host = "";
    rows.push_back(r);

    r = page("/en", 200);
    // 100 words in 5 sentences are 20 per sentence, and 150 syllables are 1.5 per word. The
    // English Flesch formula gives 206.835 - 1.015 * 20 - 84.6 * 1.5 = 59.635, shown as 60 but
    // labelled from the unrounded value below 60. "en-GB" has to select the English formula
    // despite its region part.
    r.wordCount = 100;
    r.sentenceCount = 5;
    r.syllableCount = 150;
    r.language = "en-GB";
    r.crawlTimestamp = 1'700'000'000;
    r.httpVersion = HTTPVersion::unknown;
    rows.push_back(r);

    rows.push_back(page("/fast-ok", 299));

    for (const auto& row : rows) store->append(row);
    return store;
}

std::shared_ptr<PageFindings> fixtureFindings() {
    auto findings = std::make_shared<PageFindings>();
    tessel::store::testing::FindingsRow first;
    // Two distinct words with the counts 2 and 1: the misspellings column shows 2, so it counts
    // words and not the 3 occurrences.
    first.misspellings = {{"Wrot", 2}, {"Fehlr", 1}};
    first.grammar = 3;
    first.cookies = {{"sid", std::nullopt, {}}};
    tessel::store::testing::append(*findings, first);
    // An appended row without entries differs from a row past the end of the findings: row 1 shows
    // "0", while row 2, for which nothing was appended, shows an empty cell.
    tessel::store::testing::append(*findings, {});
    return findings;
}

std::unique_ptr<URLTableController> fixtureController() {
    auto controller = std::make_unique<URLTableController>(fixtureStore(), RowIndex::identityUpTo(rowCount));
    controller->setFindings(fixtureFindings());
    // Ten scores for 13 rows, so rows 10 to 12 have none and stay empty. A score is multiplied by
    // 100 and rounded half away from zero: 0.125 is 12.5 and shows 13, 0.0049 is 0.49 and shows 0,
    // and -0.004 is -0.4 and must show "0", not "-0".
    controller->setLinkScores({0.125, 0.5, 0.0049, -0.004, 1.0, 0, 0, 0, 0, 0});
    controller->setGreenHosts({{"example.org", tessel::core::GreenHostStatus::green}});
    return controller;
}

QString cell(const URLTableController& c, int row, Column column, int role = Qt::DisplayRole) {
    // toString turns an invalid QVariant into an empty string, so an expected "" covers both no
    // value and empty text. Where the difference matters, a test has to ask isValid on the variant
    // itself.
    return c.data(c.index(row, static_cast<int>(column)), role).toString();
}

QColor colour(const URLTableController& c, int row, Column column) {
    return c.data(c.index(row, static_cast<int>(column)), Qt::ForegroundRole).value<QColor>();
}

std::vector<QString> allTexts(const URLTableController& c) {
    std::vector<QString> texts;
    // Goes row by row with the columns in the order of allCases, so entry i belongs to row i / 52
    // and column i % 52. The locale test decodes a mismatch that way.
    for (int row = 0; row < c.rowCount(); ++row) {
        for (Column column : URLTableController::allCases) texts.push_back(cell(c, row, column));
    }
    return texts;
}

}  // namespace

// ---- the column table ----

TEST(URLTableColumns, FiftyTwoUniqueIdentifiersThatMapBack) {
    // If two columns shared an identifier, the set would hold fewer than 52 entries and the way
    // back from identifier to column would be ambiguous.
    std::set<std::string_view> identifiers;
    for (Column column : URLTableController::allCases) {
        identifiers.insert(URLTableController::rawValue(column));
        EXPECT_EQ(URLTableController::column(URLTableController::rawValue(column)), column);
    }
    EXPECT_EQ(identifiers.size(), 52u);
    EXPECT_EQ(URLTableController::allCases.front(), Column::zeile);
    EXPECT_EQ(URLTableController::allCases.back(), Column::outlinks);
    EXPECT_EQ(URLTableController::rawValue(Column::uniqueExternalJSOutlinks), "uniqueExternalJSOutlinks");
    // The lookup is exact: another case, a trailing space and the empty string all have to miss.
    for (const char* other : {"URL", "Zeile", "", "outlinks ", "co2mg"}) {
        EXPECT_FALSE(URLTableController::column(other).has_value()) << other;
    }
}

TEST(URLTableColumns, ExactlyEightColumnsSort) {
    using Sort = URLStore::SortColumn;
    // Pairs are collected in table order, so the comparison catches a wrong mapping, a column too
    // many and a changed order alike. A column that does not sort gives an empty optional.
    std::vector<std::pair<std::string_view, Sort>> sorting;
    for (Column column : URLTableController::allCases) {
        if (auto sort = URLTableController::sortColumn(column)) {
            sorting.emplace_back(URLTableController::rawValue(column), *sort);
        }
    }
    const std::vector<std::pair<std::string_view, Sort>> expected = {
        {"url", Sort::url},     {"status", Sort::status}, {"title", Sort::title},
        {"size", Sort::contentLength}, {"words", Sort::wordCount}, {"depth", Sort::depth},
        {"inlinks", Sort::inlinks},    {"responseTime", Sort::responseTime},
    };
    EXPECT_EQ(sorting, expected);
}

TEST(URLTableColumns, TitlesWidthsAndAlignment) {
    struct Case {
        Column column;
        const char* title;
        int width;
        URLTableController::Alignment alignment;
    };
    using A = URLTableController::Alignment;
    // Columns of figures are right aligned. The hash is a number written in hex, but it is treated
    // as text and stays on the left.
    const Case cases[] = {
        {Column::zeile, "Zeile", 60, A::right},
        {Column::url, "Adresse", 380, A::left},
        {Column::relNext, "rel=\"next\"", 380, A::left},
        {Column::size, "Größe", 90, A::right},
        {Column::transferredSize, "Größe Übertragen", 130, A::right},
        {Column::wordsPerSentence, "Durchschnittliche Wörter pro Satz", 230, A::right},
        {Column::hash, "Hash", 150, A::left},
        {Column::outlinks, "Outlinks (Kanten)", 80, A::right},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLTableController::title(c.column), QString::fromUtf8(c.title));
        EXPECT_EQ(URLTableController::defaultWidth(c.column), c.width) << c.title;
        EXPECT_EQ(URLTableController::alignment(c.column), c.alignment) << c.title;
    }
}

// ---- cell texts ----

TEST(URLTableController, CellTextsPerColumn) {
    const auto controller = fixtureController();
    struct Case {
        const char* name;
        int row;
        Column column;
        const char* expected;
    };
    // A canonical that names the row itself (home) leaves it indexable, while one that names
    // another row (canonicalised) does not. Folder depth counts the non-empty path segments: "/a/"
    // gives 1 just as "/a" does, and "/a/b/c.html" gives 3 with the file name included.
    const std::vector<Case> cases = {
        {"row number is position + 1", 0, Column::zeile, "1"},
        {"stored path only", notFound, Column::url, "/a"},
        {"content type", home, Column::contentType, "text/html"},
        {"status code", notFound, Column::status, "404"},
        {"failure text wins", timedOut, Column::status, "Zeitlimit"},
        {"self canonical is indexable", home, Column::indexability, "Indexierbar"},
        {"not HTML", temporary, Column::indexability, "Nicht HTML"},
        {"not 200", notFound, Column::indexability, "Nicht 200"},
        {"noindex", noindexed, Column::indexability, "Noindex"},
        {"not 200 comes before noindex", almostOK, Column::indexability, "Nicht 200"},
        {"canonicalised", canonicalised, Column::indexability, "Kanonisiert"},
        {"title", home, Column::title, "Startseite"},
        {"title length", home, Column::titleLength, "10"},
        {"title pixels", home, Column::titlePixels, "321"},
        {"description length", home, Column::metaDescriptionLength, "12"},
        {"keywords", home, Column::metaKeywords, "a, b"},
        {"h1", home, Column::h1, "Willkommen"},
        {"h1 length", home, Column::h1Length, "10"},
        {"h2", home, Column::h2, "Angebote"},
        {"h2 length", home, Column::h2Length, "8"},
        {"h2 missing", notFound, Column::h2, ""},
        {"description", home, Column::metaDescription, "Beschreibung"},
        {"description pixels", home, Column::descriptionPixels, "456"},
        {"meta robots", home, Column::metaRobots, "index, follow"},
        {"x-robots-tag", home, Column::xRobotsTag, "noarchive"},
        {"rel prev", home, Column::relPrev, "https://example.org/?page=0"},
        {"rel next", home, Column::relNext, "https://example.org/?page=2"},
        {"canonical target url", canonicalised, Column::canonical, "https://example.org/"},
        {"canonical beyond the store is empty", badRequest, Column::canonical, ""},
        {"canonical with scheme and port", plainPort, Column::canonical, "http://shop.example.org:8080/p"},
        {"no canonical", notFound, Column::canonical, ""},
        {"1023 bytes", home, Column::size, "< 1 KB"},
        {"2000 bytes", notFound, Column::size, "1 KB"},
        {"nothing transferred", home, Column::transferredSize, ""},
        {"negative transferred", timedOut, Column::transferredSize, ""},
        {"one GiB transferred", notFound, Column::transferredSize, "1048576 KB"},
        {"no co2 without bytes", home, Column::co2, ""},
        {"co2 of one GiB", notFound, Column::co2, "358020,0"},
        {"green host", home, Column::greenHosting, "Grün"},
        {"host without entry", plainPort, Column::greenHosting, "Unbekannt"},
        {"no host", noHost, Column::greenHosting, ""},
        {"words", home, Column::words, "10"},
        {"sentences", home, Column::sentences, "4"},
        {"no sentences", notFound, Column::sentences, ""},
        {"words per sentence", home, Column::wordsPerSentence, "2,5"},
        {"no sentences, no ratio", notFound, Column::wordsPerSentence, ""},
        {"German flesch 89.75 rounds up", home, Column::flesch, "90"},
        {"label of the unrounded score", home, Column::readability, "Leicht"},
        {"no score", notFound, Column::flesch, ""},
        {"no score, no label", notFound, Column::readability, ""},
        {"English flesch 59.635", english, Column::flesch, "60"},
        {"English label", english, Column::readability, "Mittelschwer"},
        {"text ratio", notFound, Column::textRatio, "25,0 %"},
        {"no text bytes", home, Column::textRatio, ""},
        {"crawl depth", notFound, Column::depth, "1"},
        {"depth of /", home, Column::folderDepth, "0"},
        {"depth of /a", notFound, Column::folderDepth, "1"},
        {"depth of /a/", timedOut, Column::folderDepth, "1"},
        {"depth of /a/b/c.html", informational, Column::folderDepth, "3"},
        {"depth of /a?x=/y", useProxy, Column::folderDepth, "1"},
        {"link score half away from zero", home, Column::linkScore, "13"},
        {"link score 50", notFound, Column::linkScore, "50"},
        {"small score rounds to 0", timedOut, Column::linkScore, "0"},
        {"small negative score shows 0", informational, Column::linkScore, "0"},
        {"no score beyond the list", noHost, Column::linkScore, ""},
        {"inlinks", home, Column::inlinks, "0"},
        {"no metrics cache", home, Column::uniqueInlinks, ""},
        {"misspelled words", home, Column::misspellings, "2"},
        {"grammar issues", home, Column::grammarIssues, "3"},
        {"cookies", home, Column::cookies, "1"},
        {"appended row without findings", notFound, Column::misspellings, "0"},
        {"row beyond the findings", timedOut, Column::misspellings, ""},
        {"row beyond the findings, cookies", timedOut, Column::cookies, ""},
        {"simhash 31", home, Column::hash, "000000000000001f"},
        {"no simhash", notFound, Column::hash, ""},
        {"response time", home, Column::responseTime, "1234 ms"},
        {"last modified", home, Column::lastModified, "Tue, 01 Oct 2024 10:00:00 GMT"},
        {"redirect target", useProxy, Column::redirectURL, "https://example.org/"},
        {"redirect target beyond the store", temporary, Column::redirectURL, ""},
        {"305", useProxy, Column::redirectType, "Umleitung (305)"},
        {"302", temporary, Column::redirectType, "Temporär (302)"},
        {"307", noHost, Column::redirectType, "Temporär (307)"},
        {"299", almostOK, Column::redirectType, ""},
        {"400", badRequest, Column::redirectType, ""},
        {"language", english, Column::language, "en-GB"},
        {"HTTP/2", home, Column::httpVersion, "HTTP/2"},
        {"HTTP/1.1", notFound, Column::httpVersion, "HTTP/1.1"},
        {"unknown version", english, Column::httpVersion, ""},
        {"no timestamp", home, Column::crawlTimestamp, ""},
        {"outlinks", home, Column::outlinks, "0"},
    };
    // crawlTimestamp is entered in advance because its filled cell is compared separately below;
    // the other columns enter as their cases run. The count falls below 48 when one of them loses
    // its last case.
    std::set<Column> covered{Column::crawlTimestamp};
    for (const Case& c : cases) {
        EXPECT_EQ(cell(*controller, c.row, c.column), QString::fromUtf8(c.expected)) << c.name;
        covered.insert(c.column);
    }
    // Every column but the four row-metric ones beyond the first (RowMetricsColumnsFollowTheCache).
    EXPECT_EQ(covered.size(), 52u - 4u);

    // The one date column: German short date and time, whatever the process locale.
    const QString stamp = cell(*controller, english, Column::crawlTimestamp);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Both sides convert the same second in the local time zone, so the expected text is computed;
    // a literal would hold in one time zone only.
    EXPECT_EQ(stamp, german.toString(QDateTime::fromSecsSinceEpoch(1'700'000'000), QLocale::ShortFormat));
    EXPECT_FALSE(stamp.isEmpty());
    const QLocale before;
    // Qt's default locale is shared by the whole process. A US default must not change the cell,
    // and the earlier default is put back for the tests that follow. The check in between is an
    // EXPECT, so a failure does not skip the restore.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(cell(*controller, english, Column::crawlTimestamp), stamp);
    QLocale::setDefault(before);
}

TEST(URLTableController, LengthColumnsCountCharactersNotBytes) {
    // German umlauts take two bytes, a decomposed "é" two scalars, a flag emoji eight bytes:
    // each is one character to the reader.
    auto store = std::make_shared<URLStore>();
    auto r = page("/", 200);
    r.title = "Über Größe und Maß";                // 18 characters, 22 bytes
    // The text has 15 bytes, 10 UTF-16 units and 8 code points, so counting any of these gives a
    // wrong length. Just grapheme clusters give 6, with the accent joined to its letter and the
    // two flag symbols joined to each other.
    r.metaDescription = "Cafe\xCC\x81 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 6 characters
    r.h1 = "Grüße";                                // 5 characters, 7 bytes
    r.h2 = "Öl";                                   // 2 characters, 3 bytes
    store->append(r);
    URLTableController controller(store, RowIndex::identityUpTo(1));
    const std::pair<Column, const char*> cases[] = {
        {Column::titleLength, "18"},
        {Column::metaDescriptionLength, "6"},
        {Column::h1Length, "5"},
        {Column::h2Length, "2"},
    };
    for (const auto& [column, expected] : cases) {
        EXPECT_EQ(cell(controller, 0, column), QString::fromUtf8(expected)) << URLTableController::title(column).toStdString();
    }
}

TEST(URLTableController, ZeileFollowsTheDisplayPositionNotTheRow) {
    const auto controller = fixtureController();
    // Position 0 now shows row 11 and position 1 shows row 0. The link score at position 1 is 13,
    // from row 0's 0.125; looked up by position it would be 50, from 0.5.
    controller->setIndex(RowIndex(std::vector<std::uint32_t>{english, home}));
    EXPECT_EQ(cell(*controller, 0, Column::zeile), "1");
    EXPECT_EQ(cell(*controller, 0, Column::url), "/en");
    EXPECT_EQ(cell(*controller, 1, Column::zeile), "2");
    EXPECT_EQ(cell(*controller, 1, Column::linkScore), "13");  // by row id, not position
}

// The address column shows our rows by path; another site's row by its whole address, so the
// start page and another host's "/" are told apart. Ctrl+C copies the whole address either way.
TEST(URLTableController, OtherSitesShowTheirHostAndCopyCopiesTheWholeAddress) {
    auto store = std::make_shared<URLStore>();
    URLStore::Incoming own;
    own.host = "127.0.0.1";
    own.port = 18403;
    own.path = "/";
    own.statusCode = 200;
    own.flags = URLFlags::isHTML | URLFlags::plainHTTP;
    store->append(own);
    // Starts as a copy, so path and status are equal in both rows and a difference between their
    // cells comes from the host, the port or the external flag.
    URLStore::Incoming other = own;
    other.host = "127.0.0.2";
    other.port = 18404;
    other.flags.insert(URLFlags::external);
    store->append(other);
    URLTableController controller(store, RowIndex::identityUpTo(2));
    QAbstractItemModelTester tester(&controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(cell(controller, 0, Column::url), "/");
    EXPECT_EQ(cell(controller, 1, Column::url), QString::fromStdString(store->absoluteString(URLID{1})));
    EXPECT_TRUE(cell(controller, 1, Column::url).contains("127.0.0.2:18404"));
    EXPECT_EQ(cell(controller, 0, Column::url, Qt::ToolTipRole), QString::fromStdString(store->absoluteString(URLID{0})));
    EXPECT_EQ(cell(controller, 0, Column::title, Qt::ToolTipRole), "");
    // Another site's page is none of the site's indexable pages, whatever it answered.
    EXPECT_EQ(cell(controller, 0, Column::indexability), "Indexierbar");
    EXPECT_EQ(cell(controller, 1, Column::indexability), "Extern");

    std::unique_ptr<pelmora::TesselTableView> table(URLTableController::makeTableView(controller));
    table->resize(900, 200);
    table->show();
    for (const int row : {0, 1}) {
        table->setCurrentIndex(controller.index(row, static_cast<int>(Column::url)));
        // Emptying the clipboard in each round keeps a copy that does nothing from passing on text
        // left by an earlier step.
        QGuiApplication::clipboard()->clear();
        QTest::keySequence(table.get(), QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(store->absoluteString(URLID{static_cast<std::uint32_t>(row)})))
            << row;
    }
    table->setCurrentIndex(controller.index(0, static_cast<int>(Column::status)));
    QTest::keySequence(table.get(), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "200") << "other cells copy what they show";
}

TEST(URLTableController, SameTextsInTheCLocaleAndAGermanProcessLocale) {
    const auto controller = fixtureController();
    // The decimal comma in texts such as "25,0 %" has to come from the cell formatting and not
    // from the C library, whose printf writes 2.5 in the C locale and 2,5 in the German one. The
    // texts must be equal under both.
    std::vector<QString> inC;
    {
        ProcessLocale c("C");
        inC = allTexts(*controller);
    }
    ProcessLocale german("de_DE.UTF-8");
    // If the German locale could not be set, the second pass would run without it and equal texts
    // would prove nothing. Hence the hard stop here and the printf probe below.
    ASSERT_TRUE(german.available()) << "de_DE.UTF-8 is not generated (Scripts/setup does it)";
    char native[16];
    std::snprintf(native, sizeof native, "%.1f", 2.5);
    ASSERT_STREQ(native, "2,5");  // the process locale is really German now
    const std::vector<QString> inGerman = allTexts(*controller);
    ASSERT_EQ(inC.size(), inGerman.size());
    for (std::size_t i = 0; i < inC.size(); ++i) {
        EXPECT_EQ(inC[i], inGerman[i]) << "row " << i / 52 << " column "
                                       << URLTableController::rawValue(URLTableController::allCases[i % 52]);
    }
}

// ---- colours, alignment, font ----

TEST(URLTableController, ColoursOfStatusUrlAndIndexability) {
    const auto controller = fixtureController();
    const QPalette palette = QGuiApplication::palette();
    const QColor label = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor red = pelmora::toneColor(pelmora::Tone::red, palette);
    const QColor green = pelmora::toneColor(pelmora::Tone::green, palette);
    const QColor orange = pelmora::toneColor(pelmora::Tone::orange, palette);
    // If the palette gave both roles the same colour, the secondary cases could not be told from
    // the label cases.
    ASSERT_NE(label, secondary);
    struct Case {
        const char* name;
        int row;
        Column column;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {"404 without failure is red", notFound, Column::status, red},
        {"timed out is red", timedOut, Column::status, red},
        {"200 is green", home, Column::status, green},
        {"305 is orange", useProxy, Column::status, orange},
        {"150 uses the label colour", informational, Column::status, label},
        {"noindex url is secondary", noindexed, Column::url, secondary},
        {"indexable url uses the label colour", home, Column::url, label},
        {"indexable", home, Column::indexability, label},
        {"not indexable is secondary", canonicalised, Column::indexability, secondary},
        {"other columns use the label colour", notFound, Column::title, label},
    };
    for (const Case& c : cases) EXPECT_EQ(colour(*controller, c.row, c.column), c.expected) << c.name;
}

TEST(URLTableController, ColourIsComputedForEveryRequest) {
    const auto controller = fixtureController();
    const QColor red = pelmora::toneColor(pelmora::Tone::red, QGuiApplication::palette());
    const QColor green = pelmora::toneColor(pelmora::Tone::green, QGuiApplication::palette());
    // Display row 0 is first store row 1 and then store row 0. A colour remembered by position
    // would still be red at the last check, although the text already reads 200.
    controller->setIndex(RowIndex(std::vector<std::uint32_t>{notFound}));
    EXPECT_EQ(colour(*controller, 0, Column::status), red);
    controller->setIndex(RowIndex(std::vector<std::uint32_t>{home}));
    EXPECT_EQ(cell(*controller, 0, Column::status), "200");
    EXPECT_EQ(colour(*controller, 0, Column::status), green);
}

TEST(URLTableController, AlignmentAndFontRoles) {
    const auto controller = fixtureController();
    const auto alignmentOf = [&](Column column) {
        return controller->data(controller->index(0, static_cast<int>(column)), Qt::TextAlignmentRole).toInt();
    };
    EXPECT_EQ(alignmentOf(Column::status), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(alignmentOf(Column::url), int(Qt::AlignLeft | Qt::AlignVCenter));
    const QFont font = controller->data(controller->index(0, 0), Qt::FontRole).value<QFont>();
    EXPECT_EQ(font, URLTableController::gridFont());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 11.0);
}

TEST(URLTableController, GridFontDigitsShareOneAdvance) {
    const QFont& font = URLTableController::gridFont();
    // QFontInfo describes the font that was actually matched, where QFont would repeat the
    // requested family, so a missing font fails here.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // Advances of zero would all pass the equality in the loop, so the first one has to be
    // positive. Equal advances keep right-aligned figures in line from row to row.
    EXPECT_GT(zero, 0);
    for (char digit = '1'; digit <= '9'; ++digit) {
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    }
}

// ---- optional sources ----

TEST(URLTableController, RowMetricsColumnsFollowTheCache) {
    const auto controller = fixtureController();
    QAbstractItemModelTester tester(controller.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Column metrics[] = {Column::uniqueInlinks, Column::uniqueJSOutlinks, Column::externalOutlinks,
                              Column::uniqueOutlinks, Column::uniqueExternalJSOutlinks};
    for (Column column : metrics) EXPECT_EQ(cell(*controller, home, column), "");

    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::RowMetricsCache cache(timer);
    controller->setRowMetrics(&cache);
    // The spy starts after setRowMetrics, so a signal sent while the cache is attached is not
    // taken for the one that follows the load.
    QSignalSpy changed(controller.get(), &QAbstractItemModel::dataChanged);
    // The graph indexes only rows 0 and 1: rows beyond show nothing.
    bool done = false;
    // Row 0 links twice to row 1, which is one unique outlink. Row 1 links to row 0 as a script,
    // which gives row 0 one inlink and row 1 one JS outlink, internal and so 0 external ones. Row
    // 2 lies past the arrays of 2 entries and shows nothing, not 0.
    cache.ensureLoaded(pelmora::testing::makeGraph(2, {{0, 1}, {0, 1}, {1, 0, tessel::store::LinkGraph::Kind::script}}),
                       controller->store(), {}, [&] { done = true; });
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(pelmora::testing::waitUntil([&] { return done; }));
    EXPECT_GE(changed.count(), 1);  // the view hears of the new arrays
    EXPECT_EQ(cell(*controller, home, Column::uniqueOutlinks), "1");
    EXPECT_EQ(cell(*controller, home, Column::uniqueInlinks), "1");
    EXPECT_EQ(cell(*controller, notFound, Column::uniqueJSOutlinks), "1");
    EXPECT_EQ(cell(*controller, notFound, Column::uniqueExternalJSOutlinks), "0");
    EXPECT_EQ(cell(*controller, timedOut, Column::uniqueOutlinks), "");
    cache.reset();
    // The cells are empty right after reset, without waiting for the event loop.
    EXPECT_EQ(cell(*controller, home, Column::uniqueOutlinks), "");
}

TEST(URLTableController, CellsBuiltCountsDisplayRequestsOnly) {
    const auto controller = fixtureController();
    controller->setCellsBuilt(0);
    // Of the four requests, two ask for display text; those for colour and font must not raise the
    // counter. cellsOfAFullViewport in the scroll benchmark tests depends on this, as a painted
    // cell asks for several roles.
    cell(*controller, 0, Column::url);
    cell(*controller, 1, Column::status);
    colour(*controller, 1, Column::status);
    controller->data(controller->index(1, 1), Qt::FontRole);
    EXPECT_EQ(controller->cellsBuilt(), 2);
}

TEST(URLTableController, IndexOfAnotherStoreShowsNothing) {
    const auto controller = fixtureController();
    controller->setStore(std::make_shared<URLStore>());  // the index still names 12 rows
    // The row count follows the index and not the store, so it stays at 13 with an empty store.
    // data has to check the row id against the store and return an invalid variant instead of
    // reading past the end of a column.
    EXPECT_EQ(controller->rowCount(), rowCount);
    EXPECT_FALSE(controller->data(controller->index(11, static_cast<int>(Column::url))).isValid());
    EXPECT_FALSE(controller->data(controller->index(3, static_cast<int>(Column::status)), Qt::ForegroundRole).isValid());
}

// ---- model contract ----

TEST(URLTableController, PassesTheItemModelTesterThroughEveryReplacement) {
    const auto controller = fixtureController();
    // In Fatal mode a broken model contract aborts the process, so the replacements below are
    // checked even where no expectation follows them.
    QAbstractItemModelTester tester(controller.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(controller.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(controller.get(), &QAbstractItemModel::modelReset);

    controller->setIndex(RowIndex(std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(resets.count(), 1);
    // The old list {0, 1, 2} is the beginning of the new one, so rows 3 and 4 are announced as an
    // insertion. A view keeps its selection and scroll position that way, which a reset would
    // drop.
    controller->setIndex(RowIndex(std::vector<std::uint32_t>{0, 1, 2, 3, 4}));  // rows added at the end
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    // {4, 3} does not begin with the rows shown before, so this change cannot be an insertion and
    // resets the model.
    controller->setIndex(RowIndex(std::vector<std::uint32_t>{4, 3}));  // another order
    EXPECT_EQ(resets.count(), 2);
    controller->setIndex(RowIndex());
    EXPECT_EQ(controller->rowCount(), 0);
    controller->setIndex(RowIndex::identityUpTo(rowCount));
    // The optional sources are taken away while 13 rows are shown. Their columns stay in the
    // model, so the column count is still 52 afterwards.
    controller->setFindings(nullptr);
    controller->setLinkScores({});
    controller->setGreenHosts({});
    controller->setStore(fixtureStore());
    EXPECT_EQ(controller->columnCount(), 52);
    EXPECT_EQ(controller->headerData(1, Qt::Horizontal).toString(), "Adresse");
    EXPECT_FALSE(controller->headerData(0, Qt::Vertical).isValid());
    // A flat table has no children: the row count below a valid index has to be 0, or a view that
    // walks the model as a tree would descend into its cells.
    EXPECT_EQ(controller->rowCount(controller->index(0, 0)), 0);
}
