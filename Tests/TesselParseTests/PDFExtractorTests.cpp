/*
 * Pins down how PDFExtractor turns a PDF into an ExtractedPDF with text, links, keywords, counts
 * and a fingerprint. Fixture files are read from disk as whole byte strings and go through
 * extract, which also covers opening real documents and refusing bytes that are not one.
 * FakeDocument is handed to build instead, so single pages and attributes can be absent, empty or
 * of an unexpected kind without a file for each case. The later tests call the keyword, trimming,
 * hashing and word helpers directly on small inputs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "TesselParse/PDFExtractor.h"

namespace {

using tessel::parse::ExtractedPDF;
using tessel::parse::PDFAnnotation;
using tessel::parse::PDFAttributeKey;
using tessel::parse::PDFAttributes;
using tessel::parse::PDFAttributeValue;
using tessel::parse::PDFDocument;
using tessel::parse::PDFExtractionError;
using tessel::parse::PDFExtractor;
using tessel::parse::PDFOtherValue;
using tessel::parse::PDFPage;
using Strings = std::vector<std::string>;

// Binary mode keeps the bytes free of line-end translation, which would shift offsets inside a
// PDF. A file that cannot be opened records a failure but does not stop the test; the caller then
// gets an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PELMORA_TEST_DATA_DIR) + "/pdf/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ExtractedPDF extractFixture(const std::string& name) { return PDFExtractor::extract(fixture(name)); }

TEST(PDFExtractor, InformationDictionaryIsTrimmedAndKeywordsSplit) {
    const auto pdf = extractFixture("info.pdf");
    EXPECT_EQ(pdf.title, "Quarterly Crawl Report");
    EXPECT_EQ(pdf.author, "Jana Beispiel");
    EXPECT_EQ(pdf.subject, std::nullopt);  // blanks only
    EXPECT_EQ(pdf.keywords, (Strings{"SEO", "Crawler", "PDF"}));
    EXPECT_EQ(pdf.pageCount, 1);
    EXPECT_EQ(pdf.wordCount, 6);  // "Crawler report" + "for the SEO team"
    EXPECT_TRUE(pdf.hasSearchableText);
    // Searched for rather than compared whole, so the exact blanks and line breaks of the
    // extracted text are left open.
    EXPECT_NE(pdf.text.find("Crawler report"), std::string::npos);
    EXPECT_TRUE(pdf.links.empty());
}

TEST(PDFExtractor, LinksInPageAndAnnotationOrderWithDuplicates) {
    const auto pdf = extractFixture("links.pdf");
    EXPECT_EQ(pdf.pageCount, 2);
    // Page 1 holds b, an internal link without a web address, then a; page 2 holds b again.
    EXPECT_EQ(pdf.links, (Strings{"https://example.com/b", "https://example.com/a", "https://example.com/b"}));
    EXPECT_EQ(pdf.title, std::nullopt);
    EXPECT_TRUE(pdf.keywords.empty());
    // The two page texts are joined with one line feed.
    const auto first = pdf.text.find("First page with links");
    const auto second = pdf.text.find("Second page");
    // Both positions must be real before they are compared: npos is the largest value, so a
    // missing second text would otherwise pass the order check below.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // Four words on page 1 and two on page 2. The line feed between the pages keeps "links" and
    // "Second" from counting as one word.
    EXPECT_EQ(pdf.wordCount, 6);
}

TEST(PDFExtractor, NoTextLayerStillCountsPagesAndLinks) {
    const auto pdf = extractFixture("no-text.pdf");
    EXPECT_EQ(pdf.text, "");
    EXPECT_EQ(pdf.wordCount, 0);
    EXPECT_FALSE(pdf.hasSearchableText);
    // Without words there is nothing to hash, and the fingerprint is 0, the same value simhash
    // gives for an empty span.
    EXPECT_EQ(pdf.simhash, 0U);
    EXPECT_EQ(pdf.pageCount, 3);
    EXPECT_EQ(pdf.links, (Strings{"https://example.com/scan"}));
}

TEST(PDFExtractor, SimhashIgnoresCase) {
    const auto upper = extractFixture("case-upper.pdf");
    const auto lower = extractFixture("case-lower.pdf");
    const auto other = extractFixture("other.pdf");
    // The raw texts must differ and the fingerprint must not be 0; otherwise two identical or two
    // empty texts would satisfy the equality below without proving anything about case.
    EXPECT_NE(upper.text, lower.text);
    EXPECT_NE(upper.simhash, 0U);
    EXPECT_EQ(upper.simhash, lower.simhash);
    EXPECT_NE(upper.simhash, other.simhash);
}

TEST(PDFExtractor, BytesThatDoNotOpenAreUnreadable) {
    // The fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 random(42);
    std::string noise(4096, '\0');
    for (auto& c : noise) c = static_cast<char>(random() & 0xFF);
    // Forty bytes keep the start of a real PDF but lose its end, where a reader looks for the
    // cross-reference data.
    const std::string truncated = fixture("info.pdf").substr(0, 40);
    for (const std::string& bytes : {noise, std::string(), std::string("%PDF-1.4\n"), truncated,
                                     std::string("<html><body>not a pdf</body></html>")}) {
        try {
            PDFExtractor::extract(bytes);
            // Reached only when extract returns normally; without this line such a case would pass
            // unnoticed. An exception of another type is not caught here and fails the test as
            // well.
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const PDFExtractionError& error) {
            EXPECT_EQ(error.errorCase(), PDFExtractionError::Case::unreadable);
            EXPECT_STREQ(error.what(), "unreadable");
        }
    }
}

// A document given page by page, for the rules that real files rarely show.
class FakeDocument final : public PDFDocument {
public:
    // Kept apart from pages.size() so that a test can claim more pages than it supplies.
    std::int64_t count = 0;
    // A nullopt entry stands for a page inside the range that the document cannot deliver, unlike
    // a PDFPage whose text is missing.
    std::vector<std::optional<PDFPage>> pages;
    std::optional<PDFAttributes> info;

    std::int64_t pageCount() const override { return count; }
    std::optional<PDFPage> page(std::int64_t index) const override {
        // The negative check has to come before the cast below, which would turn -1 into a huge
        // index. Indexes past the end give nullopt, so count may be larger than the vector.
        if (index < 0 || index >= static_cast<std::int64_t>(pages.size())) return std::nullopt;
        return pages[static_cast<std::size_t>(index)];
    }
    std::optional<PDFAttributes> attributes() const override { return info; }
};

TEST(PDFExtractor, BuildSkipsMissingPagesEmptyTextsAndAddresslessAnnotations) {
    FakeDocument doc;
    doc.count = 5;  // the document claims more pages than it gives
    // The first page gives text and one link, its second annotation having no address. The nullopt
    // page gives nothing, the third only a link because its text is empty, and the fourth only a
    // link because it has no text at all. Index 4 lies past the vector and is missing too.
    doc.pages = {PDFPage{"one\u00a0two", {PDFAnnotation{"https://a.example/"}, PDFAnnotation{}}},
                 std::nullopt,
                 PDFPage{"", {PDFAnnotation{"https://b.example/"}}},
                 PDFPage{std::nullopt, {PDFAnnotation{"https://a.example/"}}}};
    // The title holds a value that is not a string. The author is wrapped in U+2028 and U+0085, so
    // trimming has to go beyond ASCII blanks. The keywords come as a list, in which entries are
    // trimmed one by one and dropped when nothing remains.
    doc.info = PDFAttributes{{PDFAttributeKey::title, PDFOtherValue{}},
                             {PDFAttributeKey::author, std::string("\u2028 Ann \u0085")},
                             {PDFAttributeKey::keywords, Strings{" a\t", "", " \u3000", "b c"}}};
    const auto pdf = PDFExtractor::build(doc);
    EXPECT_EQ(pdf.text, "one\u00a0two");
    EXPECT_EQ(pdf.wordCount, 2);  // U+00A0 is White_Space
    // The count is what the document claims, not the number of pages that could be read.
    EXPECT_EQ(pdf.pageCount, 5);
    EXPECT_EQ(pdf.links, (Strings{"https://a.example/", "https://b.example/", "https://a.example/"}));
    EXPECT_EQ(pdf.title, std::nullopt);  // not a text
    EXPECT_EQ(pdf.author, "Ann");
    EXPECT_EQ(pdf.keywords, (Strings{"a", "b c"}));
}

TEST(PDFExtractor, PageTextsJoinedUntrimmed) {
    FakeDocument doc;
    doc.count = 3;
    doc.pages = {PDFPage{" a \n", {}}, PDFPage{"", {}}, PDFPage{"b", {}}};
    const auto pdf = PDFExtractor::build(doc);
    // The first page keeps its own blanks and line feed, then one joining line feed follows, then
    // "b". The empty page between them adds no separator, or there would be three line feeds.
    EXPECT_EQ(pdf.text, " a \n\nb");
    EXPECT_EQ(pdf.wordCount, 2);
}

TEST(PDFExtractor, NoAttributesGiveNothing) {
    FakeDocument doc;
    const auto pdf = PDFExtractor::build(doc);
    EXPECT_EQ(pdf, ExtractedPDF{});
}

TEST(PDFExtractor, KeywordVariants) {
    struct Row {
        std::optional<PDFAttributeValue> value;
        Strings expected;
    };
    // A single string is split at semicolons and commas, and empty pieces vanish, so ";,;" leaves
    // nothing. Entries of a list are taken as already separate, which is why "x;y" stays whole.
    const Row rows[] = {
        {std::nullopt, {}},
        {PDFAttributeValue{PDFOtherValue{}}, {}},
        {PDFAttributeValue{std::string("SEO; Crawler,, PDF")}, {"SEO", "Crawler", "PDF"}},
        {PDFAttributeValue{std::string(";,;")}, {}},
        {PDFAttributeValue{std::string("one")}, {"one"}},
        // Blanks only: a line break stays part of the keyword.
        {PDFAttributeValue{std::string(" a\n ,b")}, {"a\n", "b"}},
        {PDFAttributeValue{Strings{"x;y", "  "}}, {"x;y"}},
    };
    for (const auto& row : rows) EXPECT_EQ(PDFExtractor::extractKeywords(row.value), row.expected);
}

TEST(PDFExtractor, NonEmpty) {
    EXPECT_EQ(PDFExtractor::nonEmpty(std::nullopt), std::nullopt);
    EXPECT_EQ(PDFExtractor::nonEmpty(std::string(" \t\r\n\u2029")), std::nullopt);
    // Only the ends are trimmed, line breaks included; the blanks between the letters stay.
    EXPECT_EQ(PDFExtractor::nonEmpty(std::string("\n T i t \n")), "T i t");
}

TEST(PDFExtractor, Fnv1a64UsesThePublishedParameters) {
    // For empty input no byte is mixed in, so the result is the starting value of the hash.
    EXPECT_EQ(PDFExtractor::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(PDFExtractor::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(PDFExtractor::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(PDFExtractor, SimhashRules) {
    EXPECT_EQ(PDFExtractor::simhash(std::span<const std::string>()), 0U);
    // One word: the fingerprint is the word's own hash of its lower-cased form.
    const Strings one{"Straße"};
    EXPECT_EQ(PDFExtractor::simhash(one), PDFExtractor::fnv1a64("straße"));
    // Two different words: bits where they disagree sum to 0 and stay clear.
    const Strings two{"a", "b"};
    EXPECT_EQ(PDFExtractor::simhash(two), PDFExtractor::fnv1a64("a") & PDFExtractor::fnv1a64("b"));
    // Every occurrence counts.
    const Strings weighted{"a", "a", "b"};
    // For each bit a set bit counts +1 and a clear one -1. Where only "a" has the bit the sum is 2
    // - 1 = 1 and it is set; where only "b" has it the sum is -2 + 1 = -1 and it stays clear. The
    // result is therefore the hash of "a".
    EXPECT_EQ(PDFExtractor::simhash(weighted), PDFExtractor::fnv1a64("a"));
}

TEST(PDFExtractor, WordsSplitOnWhiteSpaceProperty) {
    const auto words = PDFExtractor::words("  a\u3000b\u2003c\u200bd\u0085e\t\n");
    // U+200B (zero-width space) is not White_Space.
    EXPECT_EQ(words, (std::vector<std::string_view>{"a", "b", "c\u200bd", "e"}));
}

}  // namespace
