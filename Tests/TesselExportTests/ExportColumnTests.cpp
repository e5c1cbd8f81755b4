/*
 * Checks the text that export columns give for rows of a URLStore, along with the columns' raw
 * names, titles and sets. Rows come from testing::page with some fields changed, are appended to a
 * store and are read back as text through ExportColumns under the row's index. A fixture with two
 * rows serves the plain cell texts, while the tests on ill-formed bytes and on flag order build
 * their own store.
 */
#include "ExportTestSupport.h"
#include "TesselExport/ExportColumn.h"
#include <TesselCore/Text.h>

namespace tessel::exporting {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;

class ExportColumnValues : public ::testing::Test {
protected:
    // Row 0 has many fields set and row 1 is almost bare, so one column can be read both filled
    // and empty. Rows are numbered in the order of append, which the literal ids in the tests rely
    // on.
    void SetUp() override {
        URLStore::Incoming a = testing::page("/a?x=1", "Müll");
        a.port = 8080;
        a.simhash = 255;
        a.metaDescription = "Müll";
        // CSP is named before HSTS here, yet the cell must read "HSTS fehlt; CSP fehlt": the text
        // follows the order of the flags.
        a.securityHeaderFlags = store::SecurityHeaderFlags{store::SecurityHeaderFlags::missingCSP,
                                                           store::SecurityHeaderFlags::missingHSTS};
        a.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex, URLFlags::plainHTTP};
        // Points ahead to the row appended second. The target is looked up when the cell is read,
        // by which time that row exists.
        a.redirectsTo = URLID{1};
        a.canonical = URLID{7};  // not a row
        a.failureKind = store::FetchFailure::tooManyBytes;
        a.contentLength = -1;
        a.depth = 3;
        store.append(a);
        URLStore::Incoming b = testing::page("/b");
        // The literal is in two parts because a hex escape takes in every hex digit that follows,
        // so the a would otherwise join \x81.
        b.metaDescription = "e\xCC\x81" "a";  // two user-perceived characters, four bytes
        store.append(b);
    }

    std::string value(ExportColumn column, std::uint32_t row) const {
        return ExportColumns::value(column, URLID{row}, store);
    }

    URLStore store;
};

TEST_F(ExportColumnValues, CellTexts) {
    // Unset values give an empty cell, not a zero: row 1 has no port, no failure and no redirect.
    // A link to an id that is no row, like canonical 7, is empty too. Simhash 255 is padded to 16
    // hex digits.
    const std::tuple<ExportColumn, std::uint32_t, std::string> cases[] = {
        {ExportColumn::url, 0, "http://example.test:8080/a?x=1"},
        {ExportColumn::host, 0, "example.test"},
        {ExportColumn::path, 0, "/a?x=1"},
        {ExportColumn::port, 0, "8080"},
        {ExportColumn::port, 1, ""},
        {ExportColumn::scheme, 0, "http"},
        {ExportColumn::scheme, 1, "https"},
        {ExportColumn::simhash, 0, "00000000000000ff"},
        {ExportColumn::titleLength, 0, "4"},  // characters, not the five bytes
        {ExportColumn::metaDescriptionLength, 0, "4"},
        {ExportColumn::metaDescriptionLength, 1, "2"},
        {ExportColumn::securityHeaderFlags, 0, "HSTS fehlt; CSP fehlt"},
        {ExportColumn::securityHeaderFlags, 1, ""},
        {ExportColumn::isHTML, 0, "ja"},
        {ExportColumn::noindex, 0, "ja"},
        {ExportColumn::nofollow, 0, "nein"},
        {ExportColumn::redirectsTo, 0, "https://example.test/b"},
        {ExportColumn::redirectsTo, 1, ""},
        {ExportColumn::canonical, 0, ""},
        {ExportColumn::failureKind, 0, "Antwort zu gross"},
        {ExportColumn::failureKind, 1, ""},
        {ExportColumn::contentLength, 0, "-1"},
        {ExportColumn::depth, 0, "3"},
        {ExportColumn::statusCode, 0, "200"},
        {ExportColumn::contentType, 0, "text/html"},
    };
    for (const auto& [column, row, expected] : cases) {
        EXPECT_EQ(value(column, row), expected) << ExportColumns::rawValue(column) << " row " << row;
    }
}

TEST(ExportColumns, TextCellsReadAsTheStoresGettersIllFormedBytesIncluded) {
    URLStore store;
    URLStore::Incoming row = testing::page("/p\xFF", "Ti\xC3tel");
    row.h1 = "H\xE2\x82";
    row.viewport = "v";
    row.ogTitle = "Größe";
    row.metaDescription = "Be\xF0schreibung";
    store.append(row);
    const URLID id{0};
    // The expected texts come from the getters, so the test ties the two ways of reading together
    // without spelling out the repaired bytes.
    const std::pair<ExportColumn, std::string> cases[] = {
        {ExportColumn::path, store.path(id)},         {ExportColumn::title, store.title(id)},
        {ExportColumn::h1, store.h1(id)},             {ExportColumn::viewport, store.viewport(id)},
        {ExportColumn::ogTitle, store.ogTitle(id)},   {ExportColumn::metaDescription, store.metaDescription(id)},
        {ExportColumn::url, store.absoluteString(id)}, {ExportColumn::twitterImage, ""},
    };
    for (const auto& [column, expected] : cases) {
        EXPECT_EQ(ExportColumns::value(column, id, store), expected) << ExportColumns::rawValue(column);
    }
    // Shows that the getter really replaced the bad byte; without this, the comparisons above
    // could pass with it still in both texts.
    EXPECT_NE(store.title(id).find("\xEF\xBF\xBD"), std::string::npos);
}

// A column said to give well-formed UTF-8 (its escaping then skips that check) gives it even
// where every text of the row holds ill-formed bytes.
TEST(ExportColumns, ColumnsSaidToBeWellFormedAreSoOverIllFormedBytes) {
    URLStore store;
    URLStore::Incoming row = testing::page("/p\xFF", "Ti\xC3tel");
    row.h1 = "H\xE2\x82";
    row.viewport = "v\xC0";
    row.charset = "\xED\xA0\x80";  // an encoded surrogate
    row.ampHTMLHref = "/\xFE";
    row.ogTitle = "\xF4\x90\x80\x80";  // beyond U+10FFFF
    row.ogDescription = "\x80";
    row.ogImage = "\xC1\xBF";
    row.twitterTitle = "\xE0\x80\xAF";  // overlong
    row.twitterDescription = "\xF0\x9F";
    row.twitterImage = "x\xFF";
    row.metaDescription = "Be\xF0schreibung";
    store.append(row);
    int wellFormed = 0;
    for (ExportColumn column : ExportColumns::allCases) {
        if (!ExportCells::appendsWellFormedUTF8(column)) continue;
        ++wellFormed;
        EXPECT_TRUE(core::text::isValidUTF8(ExportColumns::value(column, URLID{0}, store)))
            << ExportColumns::rawValue(column);
    }
    // Pins the number so that the loop can't pass by skipping everything. Of 41 columns, 4 make no
    // promise; a new column that makes one has to be counted here.
    EXPECT_EQ(wellFormed, 37);
    EXPECT_FALSE(ExportCells::appendsWellFormedUTF8(ExportColumn::url));
}

TEST_F(ExportColumnValues, ARowOutsideTheStoreReadsAsEmptyCells) {
    // The fixture has rows 0 and 1, so 2 is the first index past the end.
    for (ExportColumn column : ExportColumns::allCases) EXPECT_EQ(value(column, 2), "") << ExportColumns::rawValue(column);
    EXPECT_EQ(value(ExportColumn::url, URLID::none.rawValue), "");
}

TEST_F(ExportColumnValues, FailureTextsAreTheStoresLabels) {
    for (store::FetchFailure failure : store::allFetchFailures) {
        URLStore::Incoming row = testing::page("/f");
        row.failureKind = failure;
        // Each pass adds a row to the fixture's store, so the id must come from append.
        const URLID id = store.append(row);
        EXPECT_EQ(value(ExportColumn::failureKind, id.rawValue), store::label(failure));
    }
    EXPECT_EQ(store::label(store::FetchFailure::timeout), "Zeitüberschreitung");
    EXPECT_EQ(store::label(store::FetchFailure::other), "Anderer Netzwerkfehler");
}

TEST(ExportColumns, NamesTitlesAndSets) {
    EXPECT_EQ(ExportColumns::allCases.size(), 41u);
    EXPECT_EQ(ExportColumns::fromRaw("url"), ExportColumn::url);
    EXPECT_EQ(ExportColumns::fromRaw("URL"), std::nullopt);
    for (ExportColumn column : ExportColumns::allCases) {
        // The round trip also rules out two columns with the same raw name, since one of them
        // would come back as the other.
        EXPECT_EQ(ExportColumns::fromRaw(ExportColumns::rawValue(column)), column);
        EXPECT_FALSE(ExportColumns::title(column).empty());
    }
    EXPECT_EQ(ExportColumns::title(ExportColumn::titleLength), "Titellänge");
    EXPECT_EQ(ExportColumns::title(ExportColumn::failureKind), "Fehlgeschlagen");
    EXPECT_EQ(ExportColumns::title(ExportColumn::metaDescriptionLength), "Meta-Description-Länge");
    EXPECT_EQ(ExportColumns::basicSet.size(), 14u);
    EXPECT_EQ(ExportColumns::defaultSet, ExportColumns::basicSet);
    EXPECT_EQ(ExportColumns::onPageSet.back(), ExportColumn::ampHTMLHref);
    EXPECT_EQ(ExportColumns::socialSet.size(), 7u);
    EXPECT_EQ(ExportColumns::technicalSet[5], ExportColumn::securityHeaderFlags);
}

TEST(ExportColumns, SecurityFlagsInFlagOrder) {
    URLStore store;
    URLStore::Incoming row = testing::page("/");
    // 0x01FF sets the lowest nine bits, one for each of the nine texts expected below.
    row.securityHeaderFlags = store::SecurityHeaderFlags(std::uint16_t{0x01FF});
    store.append(row);
    EXPECT_EQ(ExportColumns::securityHeaderText(store, URLID{0}),
              "HSTS fehlt; HSTS max-age 0; X-Content-Type-Options fehlt; X-Content-Type-Options ungültig; "
              "CSP fehlt; Clickjacking-Schutz fehlt; X-Frame-Options ungültig; Referrer-Policy fehlt; "
              "Referrer-Policy ungültig");
}

}  // namespace
}  // namespace tessel::exporting
