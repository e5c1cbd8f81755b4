/*
 * Tests the image rules that need no page: taking a file name and format from a src, spotting alt
 * text that repeats the file name, and judging natural against rendered size. The format and size
 * rules run as tables, with one generated test per row. The last tests cover the measuring script
 * and the parser for JSON samples, which are joined by the key names they share.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "TesselParse/ImageAudit.h"
#include "TesselParse/ImageDimensions.h"

using tessel::parse::ImageAudit;
using tessel::parse::ImageDimensions;
using SizeIssue = tessel::parse::ImageDimensions::SizeIssue;

struct FormatCase {
    const char* src;
    std::optional<std::string> format;
};

// GoogleTest finds this overload by argument type and uses it to show the row in its messages, in
// place of a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.src << '"'; }

class FileFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FileFormatTable, FromSrc)
{
    EXPECT_EQ(ImageAudit::fileFormat(GetParam().src), GetParam().format) << GetParam().src;
}

// The query and fragment are cut before the last dot is looked for. What follows must be short
// ASCII letters or digits: "12345" passes, while "backup1" with seven characters, "b-c" and the
// umlaut do not. An accepted format is lower-cased.
INSTANTIATE_TEST_SUITE_P(
    Images, FileFormatTable,
    ::testing::Values(FormatCase{"photo.JPEG", "jpeg"}, FormatCase{"x.webp?v=3", "webp"},
                      FormatCase{"a.tar.gz", "gz"}, FormatCase{"file.backup1", std::nullopt},
                      FormatCase{"bild.jpg%20", std::nullopt}, FormatCase{"#", std::nullopt},
                      FormatCase{"/img/", std::nullopt}, FormatCase{".htaccess", std::nullopt},
                      FormatCase{"https://cdn.example/p/Foto.PNG#x", "png"},
                      FormatCase{"name.", std::nullopt}, FormatCase{"a.b-c", std::nullopt},
                      FormatCase{"a.\xC3\xA4", std::nullopt}, FormatCase{"a.12345", "12345"}));

TEST(ImageAudit, LastPathComponent)
{
    EXPECT_EQ(ImageAudit::lastPathComponent("/img/a.png?x=1#top"), "a.png");
    // A trailing slash is ignored, so a directory still yields a name; it gets no format because
    // the name has no dot.
    EXPECT_EQ(ImageAudit::lastPathComponent("/img/"), "img");
    EXPECT_EQ(ImageAudit::lastPathComponent("#"), std::nullopt);
    EXPECT_EQ(ImageAudit::lastPathComponent("?q"), "q");  // a leading "?" is skipped
    EXPECT_EQ(ImageAudit::lastPathComponent("///"), std::nullopt);
    EXPECT_EQ(ImageAudit::lastPathComponent(""), std::nullopt);
    // The fragment ends the path even when a question mark follows inside it.
    EXPECT_EQ(ImageAudit::lastPathComponent("a.png#frag?x"), "a.png");
}

TEST(ImageAudit, SplitExtension)
{
    using Parts = ImageAudit::NameParts;
    // The split is at the last dot. A leading dot belongs to the name, and a trailing one is
    // removed without giving an extension.
    EXPECT_EQ(ImageAudit::splitExtension("a.tar.gz"), (Parts{"a.tar", "gz"}));
    EXPECT_EQ(ImageAudit::splitExtension(".htaccess"), (Parts{".htaccess", std::nullopt}));
    EXPECT_EQ(ImageAudit::splitExtension("README"), (Parts{"README", std::nullopt}));
    EXPECT_EQ(ImageAudit::splitExtension("file."), (Parts{"file", std::nullopt}));
}

TEST(ImageAudit, FilenameLikeAlt)
{
    // The name splits into the stem img_0042 and jpg, and the alt texts below are compared with
    // the stem and with the whole name.
    const std::optional<std::string> src = "/media/img_0042.jpg";
    EXPECT_TRUE(ImageAudit::isFilenameLike("IMG_0042.jpg", src));
    EXPECT_TRUE(ImageAudit::isFilenameLike("img-0042", src));
    EXPECT_TRUE(ImageAudit::isFilenameLike("  img 0042\t", src));
    EXPECT_FALSE(ImageAudit::isFilenameLike("Rotes Fahrrad", src));
    // Without a src, or with one that yields no file name such as "#", nothing can match.
    EXPECT_FALSE(ImageAudit::isFilenameLike("img_0042", std::nullopt));
    EXPECT_FALSE(ImageAudit::isFilenameLike("#", std::optional<std::string>("#")));
    EXPECT_FALSE(ImageAudit::isFilenameLike(" - ", src));
    // "-" and "_" count as blanks before trimming; inner runs are not collapsed; the whole name
    // with its extension matches as well as the stem.
    EXPECT_TRUE(ImageAudit::isFilenameLike("-img_0042_", src));
    EXPECT_TRUE(ImageAudit::isFilenameLike("\tIMG 0042.JPG ", src));
    // Two underscores become two blanks, which differ from the single one in the file name.
    EXPECT_FALSE(ImageAudit::isFilenameLike("img__0042", src));
    EXPECT_FALSE(ImageAudit::isFilenameLike("img_0042.", src));
    // Blanks and tabs are trimmed from the ends, but a line break is not.
    EXPECT_FALSE(ImageAudit::isFilenameLike("img_0042\n", src));
    EXPECT_FALSE(ImageAudit::isFilenameLike("img_004", src));
    EXPECT_FALSE(ImageAudit::isFilenameLike("\t_-", src));
    // Only the last extension is taken off, so the stem is photo.tar, and "photo" alone does not
    // match.
    EXPECT_FALSE(ImageAudit::isFilenameLike("photo", std::optional<std::string>("/a/photo.tar.gz?x=1#y")));
    EXPECT_TRUE(ImageAudit::isFilenameLike("photo.tar", std::optional<std::string>("/a/photo.tar.gz?x=1#y")));
    EXPECT_TRUE(ImageAudit::isFilenameLike(".htaccess", std::optional<std::string>("/.htaccess")));
    // ASCII alt text against a name that is not ASCII, and the other way round.
    EXPECT_FALSE(ImageAudit::isFilenameLike("\xC3\xA4pfel", std::optional<std::string>("/APFEL.png")));
    EXPECT_FALSE(ImageAudit::isFilenameLike("Apfel", std::optional<std::string>("/%C3%A4pfel.png")));
    // Unicode lower-casing and canonical equivalence of the composed forms.
    EXPECT_TRUE(ImageAudit::isFilenameLike("\xC3\x84PFEL", std::optional<std::string>("/a\xCC\x88pfel.png")));
}

TEST(ImageAudit, LayoutShiftRisk)
{
    ImageAudit audit;
    // One missing dimension is enough for the risk; it goes away only when both are given.
    audit.widthMissing = false;
    audit.heightMissing = true;
    EXPECT_TRUE(audit.hasLayoutShiftRisk());
    audit.heightMissing = false;
    EXPECT_FALSE(audit.hasLayoutShiftRisk());
}

// The first pair is the natural size and the second the rendered size, in the argument order of
// sizeIssue.
struct SizeCase {
    int64_t nw, nh, rw, rh;
    std::optional<SizeIssue> issue;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.nw << 'x' << c.nh << " shown at " << c.rw << 'x' << c.rh;
}

class SizeIssueTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeIssueTable, Judges)
{
    const auto& c = GetParam();
    EXPECT_EQ(ImageDimensions::sizeIssue(c.nw, c.nh, c.rw, c.rh), c.issue);
    // The static function and the Sample member must give the same verdict for each row.
    EXPECT_EQ((ImageDimensions::Sample{"x", c.nw, c.nh, c.rw, c.rh}.sizeIssue()), c.issue);
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Both axes must reach a factor of two. 2000x1000 shown at 1000x500 is downscaled, but a width of
// 1001 would need 2002. Zero or negative sizes give no verdict. The rows with kMax fail if the
// doubling overflows: kMax / 2 + 1 doubled is one more than an int64_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Images, SizeIssueTable,
    ::testing::Values(SizeCase{2000, 1000, 1000, 500, SizeIssue::downscaled},
                      SizeCase{2000, 1000, 1001, 500, std::nullopt},
                      SizeCase{100, 100, 200, 200, SizeIssue::upscaled},
                      SizeCase{100, 100, 199, 200, std::nullopt},
                      SizeCase{0, 100, 50, 50, std::nullopt}, SizeCase{100, 100, 0, 50, std::nullopt},
                      SizeCase{-4, -4, -1, -1, std::nullopt},
                      SizeCase{kMax, kMax, kMax / 2, kMax / 2, SizeIssue::downscaled},
                      SizeCase{kMax / 2 + 1, kMax / 2 + 1, kMax, kMax, std::nullopt},
                      SizeCase{1, 1, kMax, kMax, SizeIssue::upscaled}));

TEST(ImageDimensions, ParsesSamples)
{
    // Entries that are not objects or lack a string src are skipped. Fractions are cut toward
    // zero, so 1000.9 gives 1000 and -3.7 gives -3. Missing or non-numeric values become 0, and
    // 1e300 is clamped to the largest int64_t.
    auto samples = ImageDimensions::parse(R"([
        {"src": "a.png", "naturalWidth": 2000, "naturalHeight": 1000.9, "renderedWidth": 1000, "renderedHeight": -3.7},
        {"naturalWidth": 5},
        {"src": 7},
        "text",
        {"src": "b.png"},
        {"src": "c.png", "naturalWidth": "12", "naturalHeight": true, "renderedWidth": null, "renderedHeight": 1e300}
    ])");
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], (ImageDimensions::Sample{"a.png", 2000, 1000, 1000, -3}));
    EXPECT_EQ(samples[1], (ImageDimensions::Sample{"b.png", 0, 0, 0, 0}));
    EXPECT_EQ(samples[2], (ImageDimensions::Sample{"c.png", 0, 0, 0, kMax}));
}

TEST(ImageDimensions, AnythingButAnArrayGivesNothing)
{
    EXPECT_TRUE(ImageDimensions::parse(R"({"src": "a.png"})").empty());
    EXPECT_TRUE(ImageDimensions::parse("not json").empty());
    EXPECT_TRUE(ImageDimensions::parse("").empty());
    // One invalid byte inside a string rejects the whole input, not just its entry.
    EXPECT_TRUE(ImageDimensions::parse("[{\"src\": \"\xFF\"}]").empty());  // not UTF-8
    EXPECT_TRUE(ImageDimensions::parse("[]").empty());
}

TEST(ImageDimensions, SnippetIsASelfInvokingScript)
{
    EXPECT_EQ(ImageDimensions::snippetName, "__pelmora_image_dimensions");
    const std::string_view source = ImageDimensions::snippetSource;
    // The script has to be a single expression that calls itself, so that evaluating it runs the
    // measurement.
    EXPECT_TRUE(source.starts_with("(function"));
    EXPECT_TRUE(source.ends_with("})()"));
    // The first five names are the JSON keys that parse reads, so renaming one in the script alone
    // would lose its value.
    for (const char* key : {"src", "naturalWidth", "naturalHeight", "renderedWidth", "renderedHeight",
                            "document.images", "getBoundingClientRect"}) {
        EXPECT_NE(source.find(key), std::string_view::npos) << key;
    }
}
