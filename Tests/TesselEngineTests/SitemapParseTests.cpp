// Sitemap documents: kinds, prefixed names, loc lines, CDATA, encodings, and documents that
// must not parse (malformed, DOCTYPE and entity declarations, runaway nesting).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselEngine/InputSource.h>

#include "InputPrinting.h"

namespace tessel::engine {
namespace {

using core::NormalizationPolicy;
using Kind = InputSource::SitemapKind;
using Invalid = InputSource::InvalidEntry;

InputSource::SitemapParseResult parse(std::string_view xml) {
    return InputSource::parseSitemap(xml, NormalizationPolicy::crawl());
}

std::vector<std::string> urls(const InputSource::SitemapParseResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.url.absoluteString());
    return out;
}

// One document mixes a plain entry, a loc spread over several lines, a refused scheme and a
// repeat, so order and positions are checked together.
TEST(SitemapParse, URLSetWithLocLinesAndFailures) {
    auto r = parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
        "  <url><loc>https://a.example/b?utm_source=x&amp;id=2</loc><lastmod>2024-01-01</lastmod></url>\n"
        "  <url>\n"
        "    <loc>\n      https://a.example/c\n    </loc>\n"
        "  </url>\n"
        "  <url><loc>mailto:x@a.example</loc></url>\n"
        "  <url><loc>https://a.example/b?id=2</loc></url>\n"
        "</urlset>\n");
    EXPECT_EQ(r.kind, Kind::urlset);
    // The tracking parameter is dropped and the escaped ampersand decoded before the URL is
    // stored, so the first loc ends up equal to the last. Both stay in the list: the parser does
    // not merge duplicates.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/b?id=2", "https://a.example/c",
                                                  "https://a.example/b?id=2"}));
    EXPECT_EQ(r.entries[0].line, 3);
    EXPECT_EQ(r.entries[1].line, 5);
    // A refused loc keeps its text, its line and the reason, and the parse goes on: the entry
    // after it is still read.
    EXPECT_EQ(r.invalid, (std::vector<Invalid>{{9, "mailto:x@a.example", "unsupportedScheme(\"mailto\")"}}));
    EXPECT_TRUE(r.references.empty());
}

TEST(SitemapParse, PrefixedElementsAndImageLocCount) {
    auto r = parse(
        "<sm:urlset xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
        "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">"
        "<sm:url><sm:loc>https://a.example/p</sm:loc>"
        "<image:image><image:loc>https://cdn.example/i.jpg</image:loc></image:image></sm:url>"
        "</sm:urlset>");
    EXPECT_EQ(r.kind, Kind::urlset);
    // A loc counts by its local name whatever its prefix, so the image address becomes an entry of
    // its own, in document order.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/p", "https://cdn.example/i.jpg"}));
}

TEST(SitemapParse, NamesAreCaseSensitive) {
    auto r = parse("<URLSET><url><loc>https://a.example/</loc></url></URLSET>");
    // The document is well formed and holds a lower-case loc, but without a known root name the
    // result keeps no entries either.
    EXPECT_EQ(r.kind, Kind::unbekannt);
    EXPECT_TRUE(r.entries.empty());
}

TEST(SitemapParse, MalformedTagNearTheEndLosesEverything) {
    std::string xml = "<urlset>";
    for (int i = 0; i < 200; ++i) xml += "<url><loc>https://a.example/" + std::to_string(i) + "</loc></url>";
    // The broken closing tag comes after 201 complete loc elements. Comparing with a default
    // result shows that nothing gathered before the error is kept.
    xml += "<url><loc>https://a.example/x</loc></url <</urlset>";
    auto r = parse(xml);
    EXPECT_EQ(r, InputSource::SitemapParseResult{});
}

TEST(SitemapParse, BlankAndCDATALocsAddNothing) {
    auto r = parse(
        "<urlset><url><loc> \n\t </loc></url>"
        "<url><loc><![CDATA[https://a.example/cdata]]></loc></url>"
        "<url><loc>https://a.example/<![CDATA[ignored]]>kept</loc></url></urlset>");
    EXPECT_EQ(r.kind, Kind::urlset);
    // Text inside CDATA is left out, so the second loc is as blank as the first, and the third
    // joins the pieces on either side of its CDATA section. A blank loc is not reported as
    // invalid.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/kept"}));
    EXPECT_TRUE(r.invalid.empty());
}

TEST(SitemapParse, IndexYieldsReferencesAsWritten) {
    auto r = parse(
        "<sitemapindex><sitemap><loc> /s1.xml </loc></sitemap>"
        "<sitemap><loc>https://A.example/s2.xml?utm_source=x</loc></sitemap>"
        "<sitemap><loc>/s1.xml</loc></sitemap><sitemap><loc>not a url</loc></sitemap></sitemapindex>");
    EXPECT_EQ(r.kind, Kind::sitemapindex);
    // References are only trimmed. The tracking parameter, the capital in the host, the repeat and
    // even the text that is no URL stay, in contrast to the entries of a urlset.
    EXPECT_EQ(r.references,
              (std::vector<std::string>{"/s1.xml", "https://A.example/s2.xml?utm_source=x", "/s1.xml", "not a url"}));
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.invalid.empty());
}

TEST(SitemapParse, DocumentsThatAreNotSitemaps) {
    const std::vector<std::string> documents = {
        "",
        "<!doctype html><html><body><a href=\"https://a.example/\">x</a></body></html>",
        "<html><body><loc>https://a.example/</loc></body></html>",
        "\x1f\x8b\x08\x00\x00\x00\x00\x00",  // a gzip file
        "https://a.example/\nhttps://b.example/\n",
        // An encoding expat does not read itself.
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><urlset><url><loc>https://a.example/</loc></url></urlset>",
        // Ill-formed UTF-8.
        "<urlset><url><loc>https://a.example/\xff</loc></url></urlset>",
    };
    for (const auto& d : documents) {
        // The second HTML document is well formed and even contains a loc, so it is the unknown
        // root that leaves it empty; others here fail in the parser. Both ways must give the same
        // default result.
        EXPECT_EQ(parse(d), InputSource::SitemapParseResult{}) << d;
    }
}

TEST(SitemapParse, LastRootNameWins) {
    auto r = parse("<urlset><sitemapindex/><url><loc>https://a.example/</loc></url></urlset>");
    EXPECT_EQ(r.kind, Kind::sitemapindex);
    // The nested empty element changes the kind although the outer urlset is still open, and the
    // loc that follows is then filed as a reference.
    EXPECT_EQ(r.references, (std::vector<std::string>{"https://a.example/"}));
}

TEST(SitemapParse, RootNameChangingAfterSomeLocsKeepsDocumentOrder) {
    auto index = parse(
        "<urlset><url><loc>https://a.example/1</loc></url><sitemapindex/>"
        "<sitemap><loc>/s.xml</loc></sitemap></urlset>");
    EXPECT_EQ(index.kind, Kind::sitemapindex);
    // The first loc was read while the kind was still urlset. It must move to the references,
    // ahead of the later one, and leave no entry behind.
    EXPECT_EQ(index.references, (std::vector<std::string>{"https://a.example/1", "/s.xml"}));
    EXPECT_TRUE(index.entries.empty());

    auto set = parse(
        "<x>\n<loc>https://a.example/1</loc><urlset><url><loc>https://a.example/2</loc></url>"
        "<url>\n<loc>nope</loc></url></urlset><loc>https://a.example/3</loc></x>");
    EXPECT_EQ(set.kind, Kind::urlset);
    // The reverse case: locs before the urlset opens and after it closes count as well, since the
    // kind holds for the whole document and not just for the part inside that element.
    EXPECT_EQ(urls(set), (std::vector<std::string>{"https://a.example/1", "https://a.example/2", "https://a.example/3"}));
    EXPECT_EQ(set.entries[0].line, 2);
    EXPECT_EQ(set.invalid, (std::vector<Invalid>{{3, "nope", "notResolvable"}}));
    EXPECT_TRUE(set.references.empty());
}

TEST(SitemapParse, Latin1AndUTF16DocumentsAreRead) {
    auto latin1 = parse(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><urlset><url><loc>https://a.example/\xE4</loc></url></urlset>");
    ASSERT_EQ(latin1.entries.size(), 1u);
    // The single Latin-1 byte E4 arrives as the character itself, converted to UTF-8 and not
    // percent-escaped.
    EXPECT_EQ(latin1.entries[0].url.path, "/\u00E4");

    std::string ascii = "<urlset><url><loc>https://a.example/u16</loc></url></urlset>";
    std::string utf16 = "\xFF\xFE";  // little-endian byte-order mark
    // Following each byte with a zero byte gives little-endian UTF-16, which holds only because
    // the source text is pure ASCII.
    for (char c : ascii) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(urls(parse(utf16)), (std::vector<std::string>{"https://a.example/u16"}));
}

TEST(SitemapParse, DoctypeIsRefusedEvenWithoutEntities) {
    // Apart from the DOCTYPE this document would parse and give one entry, so the declaration
    // alone causes the refusal.
    auto r = parse("<?xml version=\"1.0\"?><!DOCTYPE urlset><urlset><url><loc>https://a.example/</loc></url></urlset>");
    EXPECT_EQ(r, InputSource::SitemapParseResult{});
}

// The figure is the highest resident size the process has had so far, in kilobytes on Linux. It
// never falls, so a difference between two calls shows only growth beyond the earlier peak.
long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(SitemapParse, BillionLaughsIsRefusedWithBoundedMemory) {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY lol \"lollollollollollollollollollol\">\n";
    for (int level = 1; level <= 9; ++level) {
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        // Each level names the one below it ten times; level 1 refers to the base entity, which
        // has no number.
        std::string previous = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
        for (int i = 0; i < 10; ++i) xml += "&" + previous + ";";
        xml += "\">\n";
    }
    xml += "]>\n<urlset><url><loc>https://a.example/&lol9;</loc></url></urlset>\n";
    // The input stays under 4 KB, so growth measured below cannot come from the document text
    // itself.
    ASSERT_LT(xml.size(), 4096u);
    long before = peakResidentKB();
    auto r = parse(xml);
    EXPECT_EQ(r, InputSource::SitemapParseResult{});
    // Expanded, &lol9; alone is 3 GB of text; refused, the parse adds next to nothing.
    EXPECT_LT(peakResidentKB() - before, 64 * 1024);
}

TEST(SitemapParse, UndeclaredEntityIsAnError) {
    // An entity used without any declaration is an error of its own.
    auto r = parse("<urlset><url><loc>https://a.example/&undeclared;</loc></url></urlset>");
    // With no DOCTYPE present, the reference is the only thing that can make this document fail.
    EXPECT_EQ(r.kind, Kind::unbekannt);
}

TEST(SitemapParse, RunawayNestingHitsTheParserMemoryCap) {
    // Two million open elements would need hundreds of MB of parser state.
    std::string xml = "<urlset>";
    // Reserving up front keeps the string from reallocating, which would hold two copies for a
    // moment. The string is also complete before the first measurement, so the difference covers
    // the parse.
    xml.reserve(8 * 1024 * 1024);
    while (xml.size() < 7 * 1024 * 1024) xml += "<a>";
    long before = peakResidentKB();
    auto r = parse(xml);
    EXPECT_EQ(r.kind, Kind::unbekannt);
    // The elements are never closed, so the kind would be unknown at the end of input anyway; the
    // memory bound is what shows that parsing stopped early.
    EXPECT_LT(peakResidentKB() - before, 160 * 1024);
}

TEST(SitemapParse, FiftyThousandURLsAcrossFeedChunks) {
    std::string xml = "<urlset>\n";
    for (int i = 0; i < 50'000; ++i) {
        xml += "<url><loc>https://shop.example/produkt/" + std::to_string(i) + "</loc></url>\n";
    }
    xml += "</urlset>";
    auto r = parse(xml);
    ASSERT_EQ(r.entries.size(), 50'000u);
    EXPECT_EQ(r.entries[49'999].line, 50'001);
    EXPECT_EQ(r.entries[49'999].url.path, "/produkt/49999");
}

}  // namespace
}  // namespace tessel::engine
