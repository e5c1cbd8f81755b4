// Sitemap generation, the sitemap snapshot JSON and sitemap reconciliation.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <TesselEngine/SitemapGenerator.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselEngine/SitemapSnapshot.h>

#include "InputPrinting.h"
#include "StoreRows.h"

namespace tessel::engine {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;
using test::appendRow;
using test::Row;
using test::url;

// These 100 bytes and the 10 of kTail are the fixed frame around the entries. Together they make
// the 110 that the size checks below start from, so changing either text shifts every byte limit
// in these tests.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kTail = "</urlset>\n";

// Each search resumes one character after the start of the last match. Callers pass "<url>" with
// its closing bracket so that neither "<urlset" nor "</url>" is counted.
std::size_t countOf(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Owns one fresh directory for the length of a test. The paths returned by write() are valid only
// while the object lives, so xmllint has to run before it goes out of scope.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. The six X must stay at the end, because mkdtemp demands
        // them there and overwrites them in place; that is also why it gets the string's own
        // writable buffer.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelmora-sitemap-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument instead of
        // throwing a filesystem error out of the destructor. A leftover directory does not fail
        // the test.
        std::filesystem::remove_all(path_, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = path_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before another process opens the path. Binary mode keeps the bytes exactly as generated.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::string path_;
};

// xmllint's verdict on one file: 0 when it is well-formed.
int xmllint(const std::string& path) {
    const std::string command = "xmllint --noout --nonet '" + path + "' 2>&1";
    // The result is the raw status from system(), not xmllint's own exit code, so callers compare
    // it with 0 and nothing else. A shell that cannot find xmllint also gives a nonzero value, so
    // these tests need the tool installed.
    return std::system(command.c_str());
}

// ---- generator ----

TEST(SitemapGenerator, StoreWithoutQualifyingRowsGivesOneEmptyFile) {
    // Every row is ruled out: three by status (301, 0 and 404), one by the noindex flag, one by
    // the external flag and one because it lacks isHTML. The result is still one file with an
    // empty urlset, not an empty list of files.
    URLStore store;
    appendRow(store, {url("a.example", "/redirect"), 301});
    appendRow(store, {url("a.example", "/noindex"), 200, URLFlags::isHTML | URLFlags::noindex});
    appendRow(store, {url("b.example", "/external"), 200, URLFlags::isHTML | URLFlags::external});
    appendRow(store, {url("a.example", "/file.pdf"), 200, URLFlags{}});
    appendRow(store, {url("a.example", "/failed"), 0});
    appendRow(store, {url("a.example", "/missing"), 404});

    int calls = 0;
    const auto out = SitemapGenerator::generate(store, "sitemap", "https://a.example", 50'000, 50'000'000,
                                                [&](URLID) { ++calls; return std::nullopt; });
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].name, "sitemap.xml");
    EXPECT_EQ(out.files[0].xml, std::string(kHead) + std::string(kTail));
    // The literal 110 checks the real output and the next line checks the constant against the
    // same number. If the frame changed without the constant, the byte limit would be worked out
    // from a wrong starting size.
    EXPECT_EQ(out.files[0].xml.size(), 110u);
    EXPECT_EQ(SitemapGenerator::urlSetOverheadBytes, 110);
    EXPECT_FALSE(out.index);
    // The date callback runs only for rows that are written, so a store with no qualifying row
    // never calls it.
    EXPECT_EQ(calls, 0);

    TempFolder dir;
    EXPECT_EQ(xmllint(dir.write("sitemap.xml", out.files[0].xml)), 0);
}

TEST(SitemapGenerator, EntryLayoutEscapingAndDates) {
    URLStore store;
    appendRow(store, {url("a.example", "/")});
    appendRow(store, {url("a.example", "/skip"), 302});
    // The query already contains "&amp;" as plain text. Escaping must not take it for a finished
    // entity, so it comes out as "&amp;amp;" and a reader of the XML gets the original address
    // back.
    appendRow(store, {url("a.example", "/q", "a=1&amp;b='x'&c=\"<>\"")});
    appendRow(store, {url("a.example", "/plain", std::nullopt, "http", 8080)});

    std::vector<URLID> asked;
    // The 999 milliseconds must be dropped and not rounded: the expected lastmod ends in 09:30:00.
    const auto date = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours{9} +
                      std::chrono::minutes{30} + std::chrono::milliseconds{999};
    const auto out = SitemapGenerator::generate(store, "sitemap", "https://a.example", 50'000, 50'000'000,
                                                [&](URLID id) -> std::optional<SitemapGenerator::Date> {
                                                    asked.push_back(id);
                                                    if (id == URLID{2}) return date;
                                                    return std::nullopt;
                                                });
    // The callback is asked once for each written row, in row order, with the row's id in the
    // store. The skipped redirect keeps id 1, so the ids jump from 0 to 2 and are not positions in
    // the sitemap.
    EXPECT_EQ(asked, (std::vector<URLID>{URLID{0}, URLID{2}, URLID{3}}));
    ASSERT_EQ(out.files.size(), 1u);
    // A row without a date gets no lastmod line at all, not an empty one. The whole text is
    // compared because indentation and line breaks count towards the byte limit.
    const std::string expected = std::string(kHead) +
                                 "  <url>\n    <loc>https://a.example/</loc>\n  </url>\n"
                                 "  <url>\n    <loc>https://a.example/q?a=1&amp;amp;b=&apos;x&apos;&amp;c=&quot;&lt;&gt;&quot;</loc>\n"
                                 "    <lastmod>2024-03-01T09:30:00Z</lastmod>\n  </url>\n"
                                 "  <url>\n    <loc>http://a.example:8080/plain</loc>\n  </url>\n" +
                                 std::string(kTail);
    EXPECT_EQ(out.files[0].xml, expected);

    TempFolder dir;
    EXPECT_EQ(xmllint(dir.write("sitemap.xml", out.files[0].xml)), 0);
}

// If the ampersand came after the others, "<" would first become "&lt;" and then "&amp;lt;". Text
// that already looks like an entity is escaped again, and valid multi-byte UTF-8 passes through
// unchanged.
TEST(SitemapGenerator, EscapeReplacesAmpersandFirst) {
    EXPECT_EQ(SitemapGenerator::escape("a&b"), "a&amp;b");
    EXPECT_EQ(SitemapGenerator::escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(SitemapGenerator::escape("<'\">"), "&lt;&apos;&quot;&gt;");
    EXPECT_EQ(SitemapGenerator::escape("\xC3\xA4/\xE2\x82\xAC"), "\xC3\xA4/\xE2\x82\xAC");
    EXPECT_EQ(SitemapGenerator::escape(""), "");
}

TEST(SitemapGenerator, CharactersXMLForbidsArePercentEncodedByteByByte) {
    // The unit of encoding is the byte, so U+FFFE becomes three triplets, %EF%BF%BE. Malformed
    // UTF-8 gets the same treatment, yet the valid "x" between two broken sequences stays. U+FFFD
    // is legal in XML and must not be mistaken for a sign of failed decoding.
    const struct {
        const char* name;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"U+FFFE and U+FFFF", "/a\xEF\xBF\xBE\xEF\xBF\xBF", "/a%EF%BF%BE%EF%BF%BF"},
        {"controls, tab and line feed included", std::string("/\x01\t\n\x1F", 5), "/%01%09%0A%1F"},
        {"a lone continuation byte and a cut sequence", "/\x80x\xE2\x82", "/%80x%E2%82"},
        {"an encoded surrogate", "/\xED\xA0\x80", "/%ED%A0%80"},
        {"U+FFFD itself and other scalars stay", "/\xEF\xBF\xBD\xC3\xA4", "/\xEF\xBF\xBD\xC3\xA4"},
        {"mixed with entities", "/&\xEF\xBF\xBE<", "/&amp;%EF%BF%BE&lt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SitemapGenerator::escape(c.text), c.escaped);
    }

    // A crawled page whose address carries such characters still gives a well-formed file.
    URLStore store;
    // The path ends in U+FFFE and the control character U+0001. Written raw, either would make
    // xmllint reject the file.
    appendRow(store, {url("a.example", "/seite\xEF\xBF\xBE\x01")});
    const auto out = SitemapGenerator::generate(store, "sitemap", "https://a.example");
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_NE(out.files[0].xml.find("<loc>https://a.example/seite%EF%BF%BE%01</loc>"), std::string::npos)
        << out.files[0].xml;
    TempFolder dir;
    EXPECT_EQ(xmllint(dir.write("sitemap.xml", out.files[0].xml)), 0);
}

TEST(SitemapGenerator, DatesAreUTCWithWholeSeconds) {
    using namespace std::chrono;
    EXPECT_EQ(SitemapGenerator::formatDate(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // The last second of a leap day: rounding the 999 milliseconds up would move the date to 1
    // March.
    EXPECT_EQ(SitemapGenerator::formatDate(sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} +
                                           milliseconds{999}),
              "2024-02-29T23:59:59Z");
    // Before 1970 the count of seconds is negative, so dropping the fraction has to round down.
    // This instant is -3599.5 s: rounding down gives -3600 and 23:00:00, while cutting towards
    // zero would give -3599 and 23:00:01.
    EXPECT_EQ(SitemapGenerator::formatDate(sys_days{year{1969} / 12 / 31} + hours{23} + milliseconds{500}),
              "1969-12-31T23:00:00Z");
}

TEST(SitemapGenerator, FiftyThousandAndOneRowsGiveTwoFilesAndAnIndex) {
    URLStore store;
    for (int i = 0; i < 50'001; ++i) appendRow(store, {url("shop.example", "/p/" + std::to_string(i))});
    // No limits are passed, so the defaults apply. The split after 50,000 entries shows the
    // default number of URLs per file; row 50000, counted from zero, is left alone in the second
    // file.
    const auto out = SitemapGenerator::generate(store, "sitemap", "https://shop.example/maps");
    ASSERT_EQ(out.files.size(), 2u);
    // File numbers start at 1 and appear only when there is more than one file. A single file is
    // plain "sitemap.xml" and comes without an index.
    EXPECT_EQ(out.files[0].name, "sitemap-1.xml");
    EXPECT_EQ(out.files[1].name, "sitemap-2.xml");
    EXPECT_EQ(countOf(out.files[0].xml, "<url>"), 50'000u);
    EXPECT_EQ(countOf(out.files[1].xml, "<url>"), 1u);
    EXPECT_NE(out.files[1].xml.find("<loc>https://shop.example/p/50000</loc>"), std::string::npos);
    ASSERT_TRUE(out.index);
    EXPECT_EQ(out.index->name, "sitemap-index.xml");
    EXPECT_EQ(out.index->xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
              "  <sitemap>\n    <loc>https://shop.example/maps/sitemap-1.xml</loc>\n  </sitemap>\n"
              "  <sitemap>\n    <loc>https://shop.example/maps/sitemap-2.xml</loc>\n  </sitemap>\n"
              "</sitemapindex>\n");

    TempFolder dir;
    EXPECT_EQ(xmllint(dir.write(out.files[0].name, out.files[0].xml)), 0);
    EXPECT_EQ(xmllint(dir.write(out.files[1].name, out.files[1].xml)), 0);
    EXPECT_EQ(xmllint(dir.write(out.index->name, out.index->xml)), 0);
}

// Entries of exactly 60 bytes: 17 + 27 (location) + 7 + 9.
URLStore sixtyByteEntries(int n) {
    URLStore store;
    for (int i = 0; i < n; ++i) {
        char path[32];
        // Padding to four digits keeps every path at 10 characters for row numbers up to 9999. A
        // fifth digit would make entries of 61 bytes and upset the sums in the tests that use this
        // store.
        std::snprintf(path, sizeof path, "/page-%04d", i);
        appendRow(store, {url("a.example", path)});
    }
    return store;
}

TEST(SitemapGenerator, ByteLimitIsTestedBeforeAnEntryIsAdded) {
    // The byte limit covers the whole file, frame included, and perFile lists the entries expected
    // in each file. With 289 bytes a third entry would reach 290, so files close at two, or 230
    // bytes. A file always takes its first entry even when that breaks a limit; otherwise a limit
    // below 170 could never be met.
    struct Case {
        int rows;
        std::int64_t maxBytes;
        std::int64_t maxURLs;
        std::vector<std::size_t> perFile;
    };
    const std::array<Case, 6> cases{{
        {7, 300, 50'000, {3, 3, 1}},  // 110 + 3 * 60 = 290; a fourth would make 350
        {6, 290, 50'000, {3, 3}},     // exactly the limit still fits
        {6, 289, 50'000, {2, 2, 2}},
        {3, 100, 50'000, {1, 1, 1}},  // every entry alone is too large: one file each
        {5, 50'000'000, 2, {2, 2, 1}},
        {4, 0, 0, {1, 1, 1, 1}},      // limits below one still put one entry in each file
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.maxBytes << " bytes, " << c.maxURLs << " urls");
        const URLStore store = sixtyByteEntries(c.rows);
        const auto out = SitemapGenerator::generate(store, "map", "https://a.example/", c.maxURLs, c.maxBytes);
        ASSERT_EQ(out.files.size(), c.perFile.size());
        for (std::size_t k = 0; k < out.files.size(); ++k) {
            EXPECT_EQ(out.files[k].name, "map-" + std::to_string(k + 1) + ".xml");
            EXPECT_EQ(countOf(out.files[k].xml, "<url>"), c.perFile[k]);
            // The exact size shows that the splitting sum matches the text written: three entries
            // must give 110 + 180 = 290 bytes.
            EXPECT_EQ(out.files[k].xml.size(), 110 + 60 * c.perFile[k]);
        }
        // Each case is chosen to need at least two files, so an index is always expected here.
        ASSERT_TRUE(out.index);
        // A base URL that already ends with "/" gets no second one.
        EXPECT_EQ(countOf(out.index->xml, "<loc>https://a.example/map-"), c.perFile.size());
        EXPECT_EQ(countOf(out.index->xml, "//map-"), 0u);
    }
}

TEST(SitemapGenerator, DateLinesCountTowardsTheByteLimit) {
    const URLStore store = sixtyByteEntries(3);
    // 110 + (60 + 44) + 60 = 274 fits 280; with dates on every row two entries (318 bytes) do not.
    const auto date = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
    const auto withoutDates = SitemapGenerator::generate(store, "s", "https://a.example", 50'000, 280);
    EXPECT_EQ(withoutDates.files.size(), 2u);  // 110 + 180 = 290 > 280
    // Only row 0 has a date. The first file takes rows 0 and 1 for 274 bytes; row 2 would bring it
    // to 334, so it opens the second file.
    const auto firstDated = SitemapGenerator::generate(
        store, "s", "https://a.example", 50'000, 280,
        [&](URLID id) -> std::optional<SitemapGenerator::Date> { return id == URLID{0} ? std::optional(date) : std::nullopt; });
    ASSERT_EQ(firstDated.files.size(), 2u);
    EXPECT_EQ(firstDated.files[0].xml.size(), 274u);
    EXPECT_EQ(countOf(firstDated.files[0].xml, "<lastmod>"), 1u);
    // This is the case that proves the date lines are counted. Without their 44 bytes two entries
    // would seem to take 230 and fit, giving two files instead of three.
    const auto allDated = SitemapGenerator::generate(store, "s", "https://a.example", 50'000, 280,
                                                     [&](URLID) { return std::optional(date); });
    ASSERT_EQ(allDated.files.size(), 3u);  // 110 + 2 * 104 = 318 > 280: one dated entry per file
    for (const auto& file : allDated.files) EXPECT_EQ(file.xml.size(), 110u + 104u);
}

TEST(SitemapGenerator, IndexBaseURLIsTextGettingExactlyOneSlash) {
    const URLStore store = sixtyByteEntries(2);
    struct Case {
        std::string base, expectedLoc;
    };
    // The base is joined as text and never parsed as a URL. In the third case the slash and file
    // name therefore follow the query, the capitals in scheme and host stay, and the ampersand is
    // escaped only for the XML.
    const std::array<Case, 4> cases{{
        {"https://a.example", "https://a.example/s-1.xml"},
        {"https://a.example/", "https://a.example/s-1.xml"},
        {"HTTPS://A.example/x?a=1&b=2", "HTTPS://A.example/x?a=1&amp;b=2/s-1.xml"},
        {"", "/s-1.xml"},
    }};
    for (const Case& c : cases) {
        // A limit of one URL per file turns the two rows into two files, which is what makes an
        // index appear.
        const auto out = SitemapGenerator::generate(store, "s", c.base, 1, 50'000'000);
        ASSERT_TRUE(out.index);
        EXPECT_NE(out.index->xml.find("<loc>" + c.expectedLoc + "</loc>"), std::string::npos) << c.base;
    }
}

// ---- snapshot ----

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Nothing is encoded only when both lists are empty. With one URL the empty failures list is still
// written, since decode requires both keys.
TEST(SitemapSnapshot, TwoEmptyListsEncodeToNothing) {
    EXPECT_FALSE(SitemapSnapshot::encode({}, {}));
    const auto one = SitemapSnapshot::encode({url("a.example")}, {});
    ASSERT_TRUE(one);
    // Keys come in alphabetical order, and a port or query that is absent is left out instead of
    // being written as null.
    EXPECT_EQ(text(*one), R"({"failures":[],"urls":[{"host":"a.example","path":"/","scheme":"https"}]})");
}

TEST(SitemapSnapshot, RoundTripKeepsOrderAndEveryField) {
    // The order is deliberately unsorted and a.example appears with two schemes, so sorting or
    // merging would show. Port 0 must come back as a port that is present, not as no port.
    const std::vector<core::NormalizedURL> urls{
        url("b.example", "/z", "q=1&r=\xC3\xA4"),
        url("a.example", "/", std::nullopt, "http", 8080),
        url("B.EXAMPLE", "/Upper"),  // not normalised: must come back as stored
        url("a.example", "/", std::nullopt, "https", 0),
    };
    const std::vector<InputSource::InvalidEntry> failures{
        {0, "", "Abruf fehlgeschlagen: timeout"},
        {12, "not a url \"quoted\"\n", "kein gültiger URL"},
        {0, "https://a.example/sitemap.xml", "kein Sitemap-Dokument"},
    };
    const auto bytes = SitemapSnapshot::encode(urls, failures);
    ASSERT_TRUE(bytes);
    const auto decoded = SitemapSnapshot::decode(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->urls, urls);
    EXPECT_EQ(decoded->failures, failures);

    // Failures alone are enough to produce a document: an empty URL list does not suppress it.
    const auto onlyFailures = SitemapSnapshot::encode({}, failures);
    ASSERT_TRUE(onlyFailures);
    const auto decodedFailures = SitemapSnapshot::decode(*onlyFailures);
    ASSERT_TRUE(decodedFailures);
    EXPECT_TRUE(decodedFailures->urls.empty());
    EXPECT_EQ(decodedFailures->failures, failures);
}

TEST(SitemapSnapshot, IllFormedUTF8IsReplacedNotLost) {
    // The byte FF can never occur in UTF-8. It is replaced by U+FFFD (EF BF BD) while the text
    // around it survives, so one bad input line does not cost the whole snapshot.
    const auto bytes = SitemapSnapshot::encode({url("a.example")}, {{3, "bad \xFF byte", "r"}});
    ASSERT_TRUE(bytes);
    const auto decoded = SitemapSnapshot::decode(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->failures.at(0).raw, "bad \xEF\xBF\xBD byte");
}

TEST(SitemapSnapshot, DecodeAcceptsOnlyTheDocumentShape) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    const std::string okURL = R"({"scheme":"https","host":"a.example","path":"/"})";
    // Unknown keys and any key order are accepted, but a missing key or a wrong type rejects the
    // whole document, not just the entry. A line of 1.0 fails because the JSON number must be
    // written as an integer, and 18446744073709551615 fails because it is too large. The test
    // reads cases[2] by position after the loop, so new cases belong at the end.
    const std::array<Case, 22> cases{{
        {"minimal", R"({"urls":[],"failures":[]})", true},
        {"any key order and unknown keys", R"({"x":1,"failures":[{"reason":"r","raw":"","line":0,"y":2}],"urls":[)" + okURL + "]}", true},
        {"port and query null", R"({"urls":[{"scheme":"https","host":"a.example","path":"/","port":null,"query":null}],"failures":[]})", true},
        {"no failures key", R"({"urls":[)" + okURL + "]}", false},
        {"no urls key", R"({"failures":[]})", false},
        {"line fractional", R"({"urls":[],"failures":[{"line":1.5,"raw":"","reason":"r"}]})", false},
        {"line 1.0", R"({"urls":[],"failures":[{"line":1.0,"raw":"","reason":"r"}]})", false},
        {"line text", R"({"urls":[],"failures":[{"line":"1","raw":"","reason":"r"}]})", false},
        {"line null", R"({"urls":[],"failures":[{"line":null,"raw":"","reason":"r"}]})", false},
        {"line too large", R"({"urls":[],"failures":[{"line":18446744073709551615,"raw":"","reason":"r"}]})", false},
        {"raw missing", R"({"urls":[],"failures":[{"line":1,"reason":"r"}]})", false},
        {"port text", R"({"urls":[{"scheme":"https","host":"a.example","path":"/","port":"80"}],"failures":[]})", false},
        {"port fractional", R"({"urls":[{"scheme":"https","host":"a.example","path":"/","port":80.5}],"failures":[]})", false},
        {"query number", R"({"urls":[{"scheme":"https","host":"a.example","path":"/","query":5}],"failures":[]})", false},
        {"host missing", R"({"urls":[{"scheme":"https","path":"/"}],"failures":[]})", false},
        {"scheme null", R"({"urls":[{"scheme":null,"host":"a.example","path":"/"}],"failures":[]})", false},
        {"url not an object", R"({"urls":["https://a.example/"],"failures":[]})", false},
        {"urls not an array", R"({"urls":{},"failures":[]})", false},
        {"top level array", R"([{"urls":[],"failures":[]}])", false},
        {"truncated", R"({"urls":[],"failures":[)", false},
        {"empty", "", false},
        {"trailing garbage", R"({"urls":[],"failures":[]} x)", false},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(SitemapSnapshot::decode(c.json).has_value(), c.decodes) << c.name;
    }
    const auto nullPort = SitemapSnapshot::decode(std::string_view(cases[2].json));
    ASSERT_TRUE(nullPort);
    // A null port and a null query decode to the same value as leaving the keys out.
    EXPECT_EQ(nullPort->urls.at(0), url("a.example"));
}

TEST(SitemapSnapshot, StoredValuesAreNotNormalisedAgain) {
    const auto decoded = SitemapSnapshot::decode(
        std::string_view(R"({"urls":[{"scheme":"HTTPS","host":"A.Example","port":443,"path":"x/../y","query":""}],"failures":[]})"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->urls.size(), 1u);
    // Decoding takes the fields as they stand: capitals stay, the default port 443 is kept, and
    // "x/../y" is neither resolved nor given a leading slash.
    EXPECT_EQ(decoded->urls[0], (core::NormalizedURL{"HTTPS", "A.Example", 443, "x/../y", std::string()}));
}

// ---- reconciliation ----

TEST(SitemapReconciliation, SortsSitemapURLsAndRowsIntoFourLists) {
    URLStore store;
    appendRow(store, {url("a.example", "/")});                                                    // 0 listed, fine
    appendRow(store, {url("a.example", "/moved"), 301});                                          // 1 listed
    appendRow(store, {url("a.example", "/failed"), 0});                                           // 2 listed
    appendRow(store, {url("a.example", "/hidden"), 200, URLFlags::isHTML | URLFlags::noindex});   // 3 listed
    appendRow(store, {url("a.example", "/gone"), 404, URLFlags::isHTML | URLFlags::noindex});     // 4 listed
    appendRow(store, {url("a.example", "/orphan")});                                              // 5 not listed
    appendRow(store, {url("b.example", "/ext"), 200, URLFlags::external});                        // 6 not listed
    appendRow(store, {url("a.example", "/dir/")});                                                // 7 not listed
    appendRow(store, {url("a.example", "/partial"), 206});                                        // 8 listed

    // The list repeats /never and /moved to show that duplicates are reported each time, and it
    // names /dir where the store has /dir/.
    const std::vector<core::NormalizedURL> sitemap{
        url("a.example", "/"),       url("a.example", "/never"),  url("a.example", "/moved"),
        url("a.example", "/failed"), url("a.example", "/hidden"), url("a.example", "/gone"),
        url("a.example", "/never"),  url("a.example", "/dir"),    url("a.example", "/moved"),
        url("a.example", "/partial"),
    };
    const auto result = SitemapReconciliation::evaluate(sitemap, store);
    // Results follow the sitemap's order. The trailing slash counts, so /dir is reported as not
    // reached although /dir/ was crawled, and row 7 turns up in the opposite list.
    EXPECT_EQ(result.nichtErreicht,
              (std::vector{url("a.example", "/never"), url("a.example", "/never"), url("a.example", "/dir")}));
    // Rows come in store order. Being external does not exempt a row: row 6 is listed like the
    // others.
    EXPECT_EQ(result.fehltInSitemap, (std::vector{URLID{5}, URLID{6}, URLID{7}}));
    using W = SitemapReconciliation::WeiterleitungOderFehler;
    // Status 0 and 206 land here along with 301 and 404, and each item carries the status of its
    // row.
    EXPECT_EQ(result.weiterleitungOderFehler,
              (std::vector<W>{{url("a.example", "/moved"), 301},
                              {url("a.example", "/failed"), 0},
                              {url("a.example", "/gone"), 404},
                              {url("a.example", "/moved"), 301},
                              {url("a.example", "/partial"), 206}}));
    // The lists can overlap: /gone has status 404 and the noindex flag, so it appears here and in
    // the list above.
    EXPECT_EQ(result.noindex, (std::vector{url("a.example", "/hidden"), url("a.example", "/gone")}));
}

TEST(SitemapReconciliation, EmptyInputs) {
    URLStore store;
    appendRow(store, {url("a.example", "/")});
    appendRow(store, {url("a.example", "/x"), 301});
    const auto noSitemap = SitemapReconciliation::evaluate({}, store);
    // The redirect is listed too, because a row's status plays no part in whether it is missing
    // from the sitemap.
    EXPECT_EQ(noSitemap.fehltInSitemap, (std::vector{URLID{0}, URLID{1}}));
    EXPECT_TRUE(noSitemap.nichtErreicht.empty());
    EXPECT_TRUE(noSitemap.weiterleitungOderFehler.empty());
    EXPECT_TRUE(noSitemap.noindex.empty());

    const URLStore empty;
    const std::vector sitemap{url("a.example", "/"), url("a.example", "/")};
    const auto noRows = SitemapReconciliation::evaluate(sitemap, empty);
    EXPECT_EQ(noRows.nichtErreicht, sitemap);
    EXPECT_TRUE(noRows.fehltInSitemap.empty());
}

TEST(SitemapReconciliation, LaterRowWinsOnADuplicateKey) {
    URLStore store;
    appendRow(store, {url("a.example", "/dup"), 500});
    appendRow(store, {url("a.example", "/dup"), 200, URLFlags::isHTML | URLFlags::noindex});
    // Both rows share one key and the lookup gives the later one. The 500 of the first row is
    // therefore not reported, and the noindex flag of the second is.
    const auto result = SitemapReconciliation::evaluate({url("a.example", "/dup")}, store);
    EXPECT_TRUE(result.weiterleitungOderFehler.empty());
    EXPECT_EQ(result.noindex, std::vector{url("a.example", "/dup")});
    EXPECT_TRUE(result.fehltInSitemap.empty());  // both rows carry a listed key
}

TEST(SitemapReconciliation, ManyRowsStayConsistent) {
    // Enough rows to grow well past the lookup tables' first sizes.
    URLStore store;
    std::vector<core::NormalizedURL> sitemap;
    for (int i = 0; i < 20'000; ++i) {
        // The cast is required: a conditional of type int would be a narrowing conversion inside
        // the braces. Every seventh row is a redirect.
        appendRow(store, {url("a.example", "/" + std::to_string(i)), static_cast<std::int16_t>(i % 7 == 0 ? 301 : 200)});
        if (i % 2 == 0) sitemap.push_back(url("a.example", "/" + std::to_string(i)));
        // These addresses have no row in the store, which gives 20,000 / 5 = 4,000 that were not
        // reached.
        if (i % 5 == 0) sitemap.push_back(url("a.example", "/missing/" + std::to_string(i)));
    }
    const auto result = SitemapReconciliation::evaluate(sitemap, store);
    EXPECT_EQ(result.fehltInSitemap.size(), 10'000u);
    EXPECT_EQ(result.nichtErreicht.size(), 4'000u);
    std::size_t redirects = 0;
    // Only even rows are in the sitemap, so this counts the multiples of 14 from 0 to 19,992,
    // which is 1,429.
    for (int i = 0; i < 20'000; i += 2) redirects += i % 7 == 0;
    EXPECT_EQ(result.weiterleitungOderFehler.size(), redirects);
    // Ids equal the loop index of the row, so an even id here would mean that a listed address was
    // not found.
    for (URLID id : result.fehltInSitemap) EXPECT_EQ(id.rawValue % 2, 1u);
}

}  // namespace
}  // namespace tessel::engine
