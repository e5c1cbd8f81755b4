/*
 * Feeds small HTML documents to the C extraction layer and checks the record it fills: texts,
 * links, images, meta values, and structure, form and crawlability issues. A typical test builds
 * markup with page(), passes it to an Extractor's run() and compares the returned Page, going to
 * its raw record for counts and slot lengths. Lists are compared in order, so the sequence of
 * entries is part of what is fixed here. Rules with many variants sit in parameterized tables
 * whose kinds and flags are plain integers. An Extractor may be run several times, and several
 * tests rely on an earlier Page staying readable after a later run.
 */
#include <gtest/gtest.h>

#include <lexbor/core/base.h>

#include <cstring>
#include <string>

#include "LayerFixture.h"

using layer_test::Extractor;
using layer_test::kinds;
using layer_test::Page;

namespace {

// A minimal well-formed page around `body`, so that structure issues stay out of the way.
std::string page(const std::string& head, const std::string& body)
{
    // Both arguments go in unescaped, and the head and body tags are written even when they are
    // empty. Tests about missing, repeated or misplaced structure therefore spell out their
    // document themselves.
    return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

}  // namespace

TEST(ExtractLayer, EmptyInputReportsOnlyMissingHeadAndBody)
{
    Extractor ex;
    Page p = ex.run("");
    ASSERT_EQ(p.code, TESSEL_OK);
    // Empty input is a valid document, not an argument error; the missing head is listed before
    // the missing body.
    EXPECT_EQ(kinds(p.headIssues), (std::vector<int>{TESSEL_HEAD_HEAD_MISSING, TESSEL_HEAD_BODY_MISSING}));
    EXPECT_EQ(p.raw.word_count, 0u);
    EXPECT_EQ(p.raw.simhash, 0u);
    EXPECT_TRUE(p.links.empty());
}

TEST(ExtractLayer, DocumentTooLargeComesFirstAndTheDocumentIsStillRead)
{
    Extractor ex;
    const std::string prefix = "<html><head><title>T</title></head><body><p>";
    const std::string suffix = "<a href=\"/end\">last</a></body></html>";
    // The filler takes up what prefix and suffix leave, so the document is exactly as long as the
    // limit, which still counts as allowed.
    std::string filler(TESSEL_LARGE_DOCUMENT_BYTES - prefix.size() - suffix.size(), 'x');
    std::string exact = prefix + filler + suffix;
    ASSERT_EQ(exact.size(), TESSEL_LARGE_DOCUMENT_BYTES);

    Page atLimit = ex.run(exact);
    ASSERT_EQ(atLimit.code, TESSEL_OK);
    EXPECT_TRUE(atLimit.headIssues.empty());

    // One added byte crosses the limit. The issue is a note and not an abort, which the link
    // behind the filler shows.
    std::string over = prefix + filler + "y" + suffix;
    Page large = ex.run(over);
    ASSERT_EQ(large.code, TESSEL_OK);
    ASSERT_FALSE(large.headIssues.empty());
    EXPECT_EQ(large.headIssues.front().kind, TESSEL_HEAD_DOCUMENT_TOO_LARGE);
    EXPECT_EQ(large.headIssues.size(), 1u);
    ASSERT_EQ(large.links.size(), 1u);  // the anchor at the very end was reached
    EXPECT_EQ(large.links[0].url, "/end");
    EXPECT_EQ(large.links[0].anchor, "last");
}

TEST(ExtractLayer, BadArgumentsGiveMinusOneAndLeaveTheRecord)
{
    tessel_result_t r{};
    // A marker value: it would change if the failing call cleared or wrote the record before
    // checking its arguments.
    r.word_count = 77;
    EXPECT_EQ(tessel_extract(nullptr, reinterpret_cast<const uint8_t*>("x"), 1, &r), TESSEL_ERROR_ARGUMENT);
    EXPECT_EQ(r.word_count, 77u);
    Extractor ex;
    EXPECT_EQ(tessel_extract(ex.handle(), reinterpret_cast<const uint8_t*>("x"), 1, nullptr),
              TESSEL_ERROR_ARGUMENT);
    // Both functions must accept a null handle; the test passes by getting through these calls.
    tessel_extractor_free(nullptr);
    tessel_extractor_set_content_area_config(nullptr, nullptr);
}

TEST(ExtractLayer, VersionIsTheLinkedLibrary)
{
    // Compares the string returned by the extraction layer with the macro from the lexbor header
    // used to build this test, so a mix of two lexbor releases is noticed.
    EXPECT_STREQ(tessel_lexbor_version(), LEXBOR_VERSION_STRING);
}

TEST(ExtractLayer, FirstCompletedTitleWinsEvenWhenBlank)
{
    Extractor ex;
    // The blank title completes its capture and so uses up the title slot; "Second" comes too late
    // although nothing readable was stored.
    Page p = ex.run(page("<title>   </title><title>Second</title>", "x"));
    EXPECT_EQ(p.title, "");
    EXPECT_EQ(p.raw.title.length, 0u);

    // Outer whitespace goes and inner runs, line breaks included, shrink to one space.
    Page q = ex.run(page("<title>  Hello \n  World </title><title>Other</title>", ""));
    EXPECT_EQ(q.title, "Hello World");
}

TEST(ExtractLayer, NonCapturedTitleTextCountsAsWords)
{
    Extractor ex;
    // The first title's text is not page text; a later title's text is.
    Page p = ex.run(page("<title>one two</title>", "<title>three four five</title>"));
    EXPECT_EQ(p.title, "one two");
    // The three words come from the title in the body. Counting the captured one as well would
    // give 5.
    EXPECT_EQ(p.raw.word_count, 3u);
}

TEST(ExtractLayer, AnchorTextSpansInlineChildren)
{
    Extractor ex;
    // The inline element does not end the capture; the space comes from the text before it, and
    // both words also count as page text.
    Page p = ex.run(page("", "<a href=\"/x\">Erstes <b>Zweites</b></a>"));
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].anchor, "Erstes Zweites");
    EXPECT_EQ(p.links[0].kind, TESSEL_LINK_ANCHOR);
    EXPECT_EQ(p.raw.word_count, 2u);
}

TEST(ExtractLayer, InterruptedAnchorCaptureLeavesTheAnchorCurrent)
{
    Extractor ex;
    // There is one text capture at a time. The h2 takes it over from the anchor, so "text" is lost
    // as anchor text, yet the anchor remains the current one and the later image still marks it as
    // containing an image.
    Page p = ex.run(page("", "<a href=\"/a\">text<h2>Head</h2><img src=\"i.png\"></a>"));
    ASSERT_EQ(p.links.size(), 2u);
    EXPECT_EQ(p.links[0].url, "/a");
    EXPECT_EQ(p.links[0].anchor, "");  // the h2 capture replaced it
    EXPECT_EQ(p.links[0].flags & TESSEL_LINK_FLAG_CONTAINS_IMAGE, TESSEL_LINK_FLAG_CONTAINS_IMAGE);
    EXPECT_EQ(p.h2, "Head");
    EXPECT_EQ(p.links[1].kind, TESSEL_LINK_IMAGE);

    // After a completed anchor there is no current anchor.
    Page q = ex.run(page("", "<a href=\"/a\">t</a><img src=\"i.png\">"));
    // The closing tag ends the anchor's role as the current one, so an image that follows it sets
    // no flag.
    EXPECT_EQ(q.links[0].flags & TESSEL_LINK_FLAG_CONTAINS_IMAGE, 0);
}

TEST(ExtractLayer, CaptureStillOpenAtEndOfInputIsFinished)
{
    Extractor ex;
    // No end tag ever arrives; the end of input has to close the capture and store the text.
    Page p = ex.run("<h1>Unclosed heading");
    EXPECT_EQ(p.h1, "Unclosed heading");
    EXPECT_EQ(p.raw.h1_count, 1u);
}

// One row of the table: markup in, expected issues and number of links out. The tag and value are
// compared with the first issue; rows without issues leave them empty.
struct UncrawlableCase {
    // Becomes part of the generated test name, so it must be unique in its table and made of
    // characters GoogleTest allows there, without spaces or hyphens.
    const char* name;
    const char* body;
    // In the rows below, 0 goes with an href on an element such as div or span, 1 with an anchor
    // that has onclick but no href, and 2 with a javascript: address.
    std::vector<int> kinds;
    const char* tag;
    const char* value;
    size_t links;
};

// An empty fixture whose purpose is to tie the row type to the test body and its table; the other
// tables follow the same pattern.
class UncrawlableTable : public ::testing::TestWithParam<UncrawlableCase> {};

TEST_P(UncrawlableTable, Classifies)
{
    const auto& c = GetParam();
    Extractor ex;
    Page p = ex.run(page("", c.body));
    EXPECT_EQ(kinds(p.uncrawlable), c.kinds);
    if (!p.uncrawlable.empty()) {
        EXPECT_EQ(p.uncrawlable[0].name, c.tag);
        EXPECT_EQ(p.uncrawlable[0].value, c.value);
    }
    EXPECT_EQ(p.links.size(), c.links);
}

// The reported value is trimmed but keeps its case, while the tag name is lower-cased, as
// "my-Widget" shows. An href without a value is enough to stop the onclick issue on an anchor, but
// is itself reported on a span. An area's href gives neither an issue nor a link.
INSTANTIATE_TEST_SUITE_P(
    Links, UncrawlableTable,
    ::testing::Values(
        UncrawlableCase{"JavascriptAnyCase", "<a href=\"  JaVaScRiPt:void(0)\">x</a>", {2}, "a", "JaVaScRiPt:void(0)", 0},
        UncrawlableCase{"OnclickOnly", "<a onclick=\"go()\">x</a>", {1}, "a", "", 0},
        UncrawlableCase{"HrefOnDiv", "<div href=\"/d\">x</div>", {0}, "div", "/d", 0},
        UncrawlableCase{"HrefWithoutValueOnSpan", "<span href>x</span>", {0}, "span", "", 0},
        UncrawlableCase{"AreaHrefIsNothing", "<map><area href=\"/m\"></map>", {}, "", "", 0},
        UncrawlableCase{"AnchorWithoutValueIsNothing", "<a href onclick=\"x\">x</a>", {}, "", "", 0},
        UncrawlableCase{"EmptyHrefAddsNoLink", "<a href=\"\">x</a>", {}, "", "", 0},
        UncrawlableCase{"CustomElementName", "<my-Widget href=\"/w\"></my-widget>", {0}, "my-widget", "/w", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractLayer, AnchorRelTokensSetFlags)
{
    Extractor ex;
    // Commas and tabs separate rel tokens just as spaces do, and case is ignored. Tokens are
    // compared whole, so "nofollowx" sets nothing.
    Page p = ex.run(page("", "<a href=/a rel=\"NoFollow,ugc\tsponsored\">a</a><a href=/b rel=nofollowx>b</a>"));
    ASSERT_EQ(p.links.size(), 2u);
    EXPECT_EQ(p.links[0].flags, TESSEL_LINK_FLAG_NOFOLLOW | TESSEL_LINK_FLAG_UGC | TESSEL_LINK_FLAG_SPONSORED);
    EXPECT_EQ(p.links[1].flags, 0);
}

struct LinkCase {
    const char* name;
    // A whole document instead of a fragment, because where the link element stands is part of
    // what some rows test.
    std::string html;
    int kind;
    int flags;
    const char* canonical;
    const char* amphtml;
};

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, Classifies)
{
    const auto& c = GetParam();
    Extractor ex;
    Page p = ex.run(c.html);
    // Exactly one link per row: an element whose rel names several relations is still stored once,
    // under the winning kind.
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].kind, c.kind);
    EXPECT_EQ(p.links[0].flags, c.flags);
    EXPECT_EQ(p.canonical, c.canonical);
    EXPECT_EQ(p.amphtml, c.amphtml);
}

// Alternate wins over stylesheet and canonical over amphtml, whatever the order in rel; the losing
// amphtml leaves its slot empty. Flag 0x10 appears where a type is given that does not read as
// HTML: parameters and trailing whitespace are tolerated, a leading space is not. Flag 0x20
// appears where the element stands outside the head; a canonical there still fills its slot.
INSTANTIATE_TEST_SUITE_P(
    Rel, LinkTable,
    ::testing::Values(
        LinkCase{"AlternateBeatsStylesheet", page("<link rel=\"stylesheet alternate\" href=\"/alt.css\">", ""), 2, 0, "", ""},
        LinkCase{"CanonicalBeatsAll", page("<link rel=\"amphtml,canonical\" href=\" /c \">", ""), 1, 0, "/c", ""},
        LinkCase{"StylesheetTextCss", page("<link rel=stylesheet type=\"text/css\" href=\"/s.css\">", ""), 4, 0x10, "", ""},
        LinkCase{"HtmlTypeWithParameters", page("<link rel=alternate type=\"TEXT/HTML ; charset=utf-8\" href=\"/de\">", ""), 2, 0, "", ""},
        LinkCase{"LeadingSpaceInTypeIsNotHtml", page("<link rel=alternate type=\" text/html\" href=\"/de\">", ""), 2, 0x10, "", ""},
        LinkCase{"XhtmlType", page("<link rel=alternate type=\"application/xhtml+xml\t\" href=\"/x\">", ""), 2, 0, "", ""},
        LinkCase{"AfterHeadEnd", "<html><head></head><link rel=next href=\"/2\"><body></body></html>", 11, 0x20, "", ""},
        LinkCase{"Prev", page("<link rel=prev href=\"/0\">", ""), 12, 0, "", ""},
        LinkCase{"Amphtml", page("<link rel=amphtml href=\"/amp\">", ""), 9, 0, "", "/amp"},
        LinkCase{"OtherRel", page("<link rel=icon href=\"/i.ico\">", ""), 10, 0, "", ""},
        LinkCase{"InBody", page("", "<link rel=canonical href=\"/c\">"), 1, 0x20, "/c", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractLayer, LinkNeedsHrefAndRelAndCarriesHreflang)
{
    Extractor ex;
    // The first element lacks rel and the second lacks href, so the third alone becomes a link.
    Page p = ex.run(page("<link href=\"/no-rel\"><link rel=canonical>"
                         "<link rel=alternate hreflang=\"de-AT\" href=\"/at\">",
                         ""));
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].url, "/at");
    EXPECT_EQ(p.links[0].hreflang, "de-AT");
}

TEST(ExtractLayer, MetaCharsetWinsOverHttpEquivAnywhere)
{
    Extractor ex;
    // The single quotes around the value are stripped.
    Page equivOnly = ex.run(
        page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">", ""));
    EXPECT_EQ(equivOnly.charset, "utf-8");

    // The charset attribute replaces the http-equiv value although it comes later and stands in
    // the body. Its surrounding spaces are trimmed.
    Page both = ex.run(page("<meta http-equiv=\"content-type\" content=\"text/html; charset='utf-8'\">",
                            "<meta charset=\" latin1 \">"));
    EXPECT_EQ(both.charset, "latin1");
}

struct EquivCase {
    const char* name;
    const char* content;
    const char* charset;
};

class EquivTable : public ::testing::TestWithParam<EquivCase> {};

TEST_P(EquivTable, ScansTheContent)
{
    Extractor ex;
    // The content is placed between double quotes, so a row that needs a double quote inside it
    // has to write it as an entity.
    std::string html = std::string("<meta http-equiv=content-type content=\"") + GetParam().content + "\">";
    EXPECT_EQ(ex.run(html).charset, GetParam().charset);
}

// A "charset" that is not followed by an equals sign is passed over and the scan goes on, so
// "charsetfoo" does not hide the real one. Once an equals sign is found the search is over, even
// with an empty value: "charset=; charset=utf-8" gives nothing. An opening quote without its
// partner takes the text up to the end.
INSTANTIATE_TEST_SUITE_P(
    HttpEquiv, EquivTable,
    ::testing::Values(
        EquivCase{"Plain", "text/html;charset=ISO-8859-1", "ISO-8859-1"},
        EquivCase{"SpacesAroundEquals", "text/html; CHARSET = utf-8 ; x", "utf-8"},
        EquivCase{"CharsetWithoutEqualsDoesNotStop", "charsetfoo; charset=koi8-r", "koi8-r"},
        EquivCase{"DoubleQuotedUnterminated", "text/html; charset=&quot;utf-8", "utf-8"},
        EquivCase{"EmptyValueEndsTheSearch", "charset=; charset=utf-8", ""},
        EquivCase{"NothingAfterTheWord", "text/html; charset", ""},
        EquivCase{"TooShort", "charset", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractLayer, MetaNamedByPropertyOnlyWithoutNameValue)
{
    Extractor ex;
    EXPECT_EQ(ex.run(page("<meta property=\"og:title\" content=\"OG\">", "")).ogTitle, "OG");
    // A name attribute without a value is treated as absent, so property still names the element.
    // In the next line name has a value and wins, which leaves og:title empty.
    EXPECT_EQ(ex.run(page("<meta name property=\"og:title\" content=\"OG\">", "")).ogTitle, "OG");
    EXPECT_EQ(ex.run(page("<meta name=\"x\" property=\"og:title\" content=\"OG\">", "")).ogTitle, "");
}

TEST(ExtractLayer, BlankKeywordsCountButGiveNoText)
{
    Extractor ex;
    Page p = ex.run(page("<meta name=keywords content=\" \"><meta name=KEYWORDS content=\" \">"
                         "<meta name=keywords>",
                         ""));
    // Two of the three elements count: those with a content attribute, even a blank one. The third
    // has no content and is not counted.
    EXPECT_EQ(p.raw.meta_keywords_count, 2u);
    EXPECT_EQ(p.raw.meta_keywords.length, 0u);
}

TEST(ExtractLayer, MetaSlotsTakeTheFirstNonBlankContent)
{
    Extractor ex;
    // A blank content does not use up a slot, so the second description is taken and the third
    // ignored. This differs from the title, where a blank first one wins. The googlebot and robots
    // names share one slot, and the earlier element, googlebot, fills it. The og values are
    // accepted through property as well as name.
    Page p = ex.run(page(
        "<meta name=description content=\"  \"><meta name=Description content=\"Erste  Beschreibung\">"
        "<meta name=description content=\"Zweite\">"
        "<meta name=googlebot content=noindex><meta name=robots content=index>"
        "<meta name=viewport content=\"width=device-width\">"
        "<meta property=og:description content=ogd><meta name=og:image content=ogi>"
        "<meta name=twitter:title content=tt><meta name=twitter:description content=td>"
        "<meta name=twitter:image content=ti><meta name=keywords content=\"a, b\">",
        ""));
    EXPECT_EQ(p.description, "Erste Beschreibung");
    EXPECT_EQ(p.robots, "noindex");
    EXPECT_EQ(p.viewport, "width=device-width");
    EXPECT_EQ(p.ogDescription, "ogd");
    EXPECT_EQ(p.ogImage, "ogi");
    EXPECT_EQ(p.twitterTitle, "tt");
    EXPECT_EQ(p.twitterDescription, "td");
    EXPECT_EQ(p.twitterImage, "ti");
    EXPECT_EQ(p.keywords, "a, b");
}

struct StructureCase {
    const char* name;
    std::string html;
    std::vector<int> kinds;
    // The element name expected on the first invalid-element issue; the names on later ones are
    // not compared.
    const char* invalidTag;
};

class StructureTable : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTable, ReportsIssues)
{
    Extractor ex;
    Page p = ex.run(GetParam().html);
    EXPECT_EQ(kinds(p.headIssues), GetParam().kinds);
    bool first = true;
    for (const auto& issue : p.headIssues) {
        // Issues of other kinds must carry no name, so a name left over from an earlier issue
        // would be caught here.
        if (issue.kind != TESSEL_HEAD_INVALID_ELEMENT) {
            EXPECT_EQ(issue.name, "");
        } else if (first) {
            EXPECT_EQ(issue.name, GetParam().invalidTag);
            first = false;
        }
    }
}

// Some issues are reported once however often they occur: three bodies give a single 6, three
// heads a single 4, and div plus span in one head a single 0. A second head starts this anew,
// hence {0, 4, 0}. Kind 2 appears where html is not directly followed by a head, so a fragment
// without an html tag lacks it. A head that never comes adds 3, a missing body 5.
INSTANTIATE_TEST_SUITE_P(
    Structure, StructureTable,
    ::testing::Values(
        StructureCase{"WellFormed", page("<title>t</title>", "x"), {}, ""},
        StructureCase{"SecondBody", "<html><head></head><body></body><body></body><body></body></html>", {6}, ""},
        StructureCase{"DivInHead", "<html><head><meta charset=utf-8><div>x</div><span></span></head><body></body></html>", {0}, "div"},
        StructureCase{"InvalidAgainAfterSecondHead", "<html><head><p></head><head><em></head><body></body>", {0, 4, 0}, "p"},
        StructureCase{"BodyBeforeHtml", "<body></body><html><head></head></html>", {1}, ""},
        StructureCase{"HeadNotFirst", "<html><div></div><head></head><body></body></html>", {2}, ""},
        StructureCase{"BodyRightAfterHtml", "<html><body></body></html>", {2, 3}, ""},
        StructureCase{"ThirdHeadAddsNothing", "<html><head></head><head></head><head></head><body></body>", {4}, ""},
        StructureCase{"CommentsAndTextAreNoElements", "<!-- c --><!doctype html>text<html><head></head><body></body>", {}, ""},
        StructureCase{"NoHeadNoBody", "<html><p>x</p></html>", {2, 3, 5}, ""},
        StructureCase{"Fragment", "<p>hi</p>", {3, 5}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractLayer, PasswordViaGetOncePerForm)
{
    Extractor ex;
    // The first form holds two password fields but gives one issue. The POST form gives none, and
    // the form without a method counts as GET.
    Page p = ex.run(page("", "<form action=\" /login \" method=get><input type=PASSWORD><input type=password></form>"
                            "<form method=POST><input type=password></form>"
                            "<form><input type=password></form>"));
    ASSERT_EQ(p.formIssues.size(), 2u);
    EXPECT_EQ(p.formIssues[0].kind, TESSEL_FORM_PASSWORD_VIA_GET);
    EXPECT_EQ(p.formIssues[0].value, "/login");
    EXPECT_EQ(p.formIssues[1].kind, TESSEL_FORM_PASSWORD_VIA_GET);
    EXPECT_EQ(p.formIssues[1].value, "");
    // A form becomes a link through its action; the two forms without one add nothing.
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].kind, TESSEL_LINK_FORM);
    EXPECT_EQ(p.links[0].url, "/login");

    // The form is closed before the field appears, so the field belongs to no form and is not
    // reported.
    Page outside = ex.run(page("", "<form></form><input type=password>"));
    EXPECT_TRUE(outside.formIssues.empty());
}

TEST(ExtractLayer, HttpFormAction)
{
    Extractor ex;
    // The scheme is recognised in any case and after leading spaces; the stored value is trimmed
    // but otherwise unchanged.
    Page p = ex.run(page("", "<form action=\"  HTTP://example.com/send\"></form><form action=\"https://e.com\"></form>"));
    ASSERT_EQ(p.formIssues.size(), 1u);
    EXPECT_EQ(p.formIssues[0].kind, TESSEL_FORM_HTTP_ACTION);
    EXPECT_EQ(p.formIssues[0].value, "HTTP://example.com/send");
}

TEST(ExtractLayer, SrcsetCandidatesBecomeImageLinks)
{
    Extractor ex;
    Page p = ex.run(page("", "<img srcset=\"a.jpg 1x, b.jpg 2x\" src=\"c.jpg\" alt=\"A\" width=1 loading=lazy>"
                            "<picture><source srcset=\"d.webp,e.webp 2x\" src=\"f.webp\"></picture>"));
    std::vector<std::string> urls;
    for (const auto& l : p.links) {
        EXPECT_EQ(l.kind, TESSEL_LINK_IMAGE);
        urls.push_back(l.url);
    }
    // For img the src comes first although srcset precedes it in the markup; for source the srcset
    // candidates come before src. Descriptors such as "2x" are cut off, and a comma without a
    // space also separates candidates.
    EXPECT_EQ(urls, (std::vector<std::string>{"c.jpg", "a.jpg", "b.jpg", "d.webp", "e.webp", "f.webp"}));
    // The source element adds links but no image entry of its own.
    ASSERT_EQ(p.images.size(), 1u);
    const auto& im = p.images[0];
    EXPECT_EQ(im.src, "c.jpg");
    EXPECT_EQ(im.alt, "A");
    EXPECT_EQ(im.loading, "lazy");
    EXPECT_TRUE(im.altPresent);
    EXPECT_TRUE(im.widthPresent);
    EXPECT_FALSE(im.heightPresent);
    EXPECT_TRUE(im.srcsetPresent);
}

TEST(ExtractLayer, ImageAltPresence)
{
    Extractor ex;
    // Presence and text are kept apart: a missing alt, an alt without a value and a blank alt all
    // have empty text, but just the first counts as absent.
    Page p = ex.run(page("", "<img src=a><img src=b alt><img src=c alt=\"  \">"));
    ASSERT_EQ(p.images.size(), 3u);
    EXPECT_FALSE(p.images[0].altPresent);
    EXPECT_TRUE(p.images[1].altPresent);
    EXPECT_EQ(p.images[1].alt, "");
    EXPECT_TRUE(p.images[2].altPresent);
    EXPECT_EQ(p.images[2].alt, "");
}

TEST(ExtractLayer, ScriptAndIframeSourcesAndRawText)
{
    Extractor ex;
    // The contents of script, style, iframe, textarea, xmp, noembed and noframes are raw text
    // here: tags inside them give no links and their words are not counted. The content of
    // noscript is read as normal page text.
    Page p = ex.run(page("<script src=\"/app.js\">var a = '<a href=/fake>x</a>'; if (a < b) {}</script>"
                         "<style>p { color: red }</style>",
                         "<iframe src=\"/frame\"><a href=/inside>no</a></iframe>"
                         "<textarea>some words <b>here</b></textarea><noscript>counted</noscript>"
                         "<xmp><a href=/x></xmp><noembed>n</noembed><noframes>f</noframes> tail"));
    std::vector<std::string> urls;
    for (const auto& l : p.links) urls.push_back(l.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"/app.js", "/frame"}));
    EXPECT_EQ(p.links[0].kind, TESSEL_LINK_SCRIPT);
    EXPECT_EQ(p.links[1].kind, TESSEL_LINK_IFRAME);
    EXPECT_EQ(p.raw.word_count, 2u);  // "counted" and "tail"
}

TEST(ExtractLayer, PlaintextSwitchesStateButCounts)
{
    Extractor ex;
    // After this tag the rest of the input is text, end tags included, so the anchor becomes words
    // and not a link.
    Page p = ex.run("<html><head></head><body><plaintext>one <a href=/x>two</a>");
    EXPECT_TRUE(p.links.empty());
    EXPECT_EQ(p.raw.word_count, 3u);  // "one", "<a", "href=/x>two</a>"
}

TEST(ExtractLayer, BaseAndLangFirstNonBlank)
{
    Extractor ex;
    // Blank values are passed over: lang comes from the second html tag, and base from the second
    // base element, after which "/c/" is ignored.
    Page p = ex.run("<html lang=\" \"><html lang=de><head><base href=\"\"><base href=\"/b/\"><base href=\"/c/\"></head>");
    EXPECT_EQ(p.lang, "de");
    EXPECT_EQ(p.base, "/b/");
}

TEST(ExtractLayer, AddressesLoseTabsAndLineBreaksAsInBrowsers)
{
    Extractor ex;
    // Tabs, line feeds and carriage returns are removed inside an address and outer whitespace is
    // trimmed. In the canonical address the line break goes but the two spaces after it stay.
    Page p = ex.run(page("<link rel=canonical href=\"/can\n  onical\"><base href=\"/b\t/\">",
                         "<a href=\"\n /bad/a\tb\nc\r\nd \">x</a><img src=\"/i m\ng.png\">"));
    std::vector<std::string> urls;
    for (const auto& l : p.links) urls.push_back(l.url);
    // Spaces stay: a browser requests them escaped, and so does the crawler.
    EXPECT_EQ(urls, (std::vector<std::string>{"/can  onical", "/bad/abcd", "/i mg.png"}));
    EXPECT_EQ(p.canonical, "/can  onical");
    EXPECT_EQ(p.base, "/b/");
}

TEST(ExtractLayer, BlankUrlsStayAsEmptySlots)
{
    Extractor ex;
    // An address made of whitespace still adds an entry with an empty url, unlike the empty href
    // in the table above, which adds none. The entry keeps its anchor text.
    Page p = ex.run(page("", "<a href=\"   \">x</a><img src=\" \n\">"));
    ASSERT_EQ(p.links.size(), 2u);
    EXPECT_EQ(p.links[0].url, "");
    EXPECT_EQ(p.links[0].anchor, "x");
    EXPECT_EQ(p.raw.links[1].url.length, 0u);
}

TEST(ExtractLayer, CharacterReferencesAreDecoded)
{
    Extractor ex;
    Page p = ex.run(page("<title>Fish &amp; Chips &#x263A;</title>", "<a href=\"/a?x=1&amp;y=2\">A&nbsp;B</a>"));
    EXPECT_EQ(p.title, "Fish & Chips \xE2\x98\xBA");
    EXPECT_EQ(p.links[0].url, "/a?x=1&y=2");
    // The no-break space is decoded to its two UTF-8 bytes and is not collapsed like ordinary
    // whitespace. The literal is split because "\xA0B" would be read as one longer hex escape.
    EXPECT_EQ(p.links[0].anchor, "A\xC2\xA0" "B");
}

TEST(ExtractLayer, ResultsAreIndependentBetweenRuns)
{
    Extractor ex;
    Page a = ex.run(page("<title>A</title>", "<h1>Alpha</h1><a href=/a>a</a> words here"));
    // The page in between fills other fields, a description and a form, so anything left over from
    // it would show up in the third result.
    Page b = ex.run(page("<title>Bee</title><meta name=description content=d>", "<form action=/f></form>"));
    Page a2 = ex.run(page("<title>A</title>", "<h1>Alpha</h1><a href=/a>a</a> words here"));
    EXPECT_EQ(a.title, a2.title);
    EXPECT_EQ(a2.description, "");
    EXPECT_EQ(a.links.size(), a2.links.size());
    EXPECT_EQ(a.raw.word_count, a2.raw.word_count);
    EXPECT_EQ(a.raw.simhash, a2.raw.simhash);
    EXPECT_EQ(b.title, "Bee");
}

TEST(ExtractLayer, ManyEntriesGrowTheArrays)
{
    Extractor ex;
    std::string body;
    // Each anchor adds two words, "Seite" and its number, hence the 2000 below. Checking the last
    // entry shows that it was stored correctly after the arrays had grown.
    for (int i = 0; i < 1000; i++) body += "<a href=\"/p" + std::to_string(i) + "\">Seite " + std::to_string(i) + "</a>";
    Page p = ex.run(page("", body));
    ASSERT_EQ(p.links.size(), 1000u);
    EXPECT_EQ(p.links[999].url, "/p999");
    EXPECT_EQ(p.links[999].anchor, "Seite 999");
    EXPECT_EQ(p.raw.word_count, 2000u);
}

// Attribute values come from a pool that is emptied between tokens once it has filled up; each
// value must still be read whole: many tags whose values fill the pool again and again, a value
// larger than the pool's block, entities decoded into a value, and the same handle used for a
// second page.
TEST(ExtractLayer, AttributeValuesSurviveThePoolBeingEmptied)
{
    Extractor ex;
    std::string body;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; i++) {
        // The lengths of url, class and data-x change with different periods, so the values fall
        // on shifting places in the pool and a cut or stale value does not match its expected
        // text.
        std::string url = "/page/" + std::to_string(i) + "/" + std::string(static_cast<size_t>(i % 97), 'p');
        if (i == 1500) url += std::string(200000, 'L');  // beyond one block of the pool
        body += "<a class=\"" + std::string(static_cast<size_t>(i % 50), 'c') + "\" href=\"" + url +
                "\" data-x=\"" + std::string(static_cast<size_t>(i % 300), 'x') + "\">t</a>";
        expected.push_back(url);
        // True for i = 0, 1000 and 2000, which explains the three images; the second one carries
        // the number 1000.
        if (i % 1000 == 0) {
            body += "<img src=\"/i.png?a=1&amp;b=2\" alt=\"Bild &lt;" + std::to_string(i) + "&gt;\">";
            expected.push_back("/i.png?a=1&b=2");
        }
    }
    // The second round starts with a pool and buffers already used by the first and must give the
    // same result.
    for (int round = 0; round < 2; round++) {
        Page p = ex.run(page("", body));
        ASSERT_EQ(p.code, TESSEL_OK);
        ASSERT_EQ(p.links.size(), expected.size());
        for (size_t k = 0; k < expected.size(); k++) ASSERT_EQ(p.links[k].url, expected[k]) << k;
        ASSERT_EQ(p.images.size(), 3u);
        EXPECT_EQ(p.images[1].alt, "Bild <1000>");
    }
}

// A repeated attribute counts with its first value only, wherever the repeat stands and whatever
// its case; a repeat of one name does not hide another name.
TEST(ExtractLayer, RepeatedAttributesKeepTheirFirstValue)
{
    Extractor ex;
    // The repeats disagree on purpose: if the later REL won, the link would be a stylesheet, and
    // if the later href won, the canonical address would be "/other".
    Page p = ex.run(page("<link rel=\"canonical\" href=\"/canon\" REL=\"stylesheet\" href=\"/other\">",
                         "<a href=\"/first\" class=\"x\" href=\"/second\" HREF=\"/third\" rel=\"nofollow\">a</a>"
                         "<img src=\"/one.png\" alt=\"\" alt=\"later\" src=\"/two.png\" width=\"1\">"
                         "<form action=\"http://x/\" method=\"get\" method=\"post\"><input type=\"password\"></form>"));
    ASSERT_EQ(p.code, TESSEL_OK);
    EXPECT_EQ(p.canonical, "/canon");
    ASSERT_EQ(p.links.size(), 4u);
    EXPECT_EQ(p.links[0].url, "/canon");
    EXPECT_EQ(p.links[0].kind, TESSEL_LINK_CANONICAL);
    EXPECT_EQ(p.links[1].url, "/first");
    EXPECT_EQ(p.links[1].flags & TESSEL_LINK_FLAG_NOFOLLOW, TESSEL_LINK_FLAG_NOFOLLOW);
    EXPECT_EQ(p.links[2].url, "/one.png");
    EXPECT_EQ(p.links[3].url, "http://x/");
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].src, "/one.png");
    EXPECT_TRUE(p.images[0].altPresent);
    // An empty first alt is still the first value, so "later" must not replace it.
    EXPECT_EQ(p.images[0].alt, "");
    EXPECT_TRUE(p.images[0].widthPresent);
    // Both issues come from the one form. The password issue depends on "get" winning over the
    // repeated "post".
    EXPECT_EQ(kinds(p.formIssues), (std::vector<int>{TESSEL_FORM_HTTP_ACTION, TESSEL_FORM_PASSWORD_VIA_GET}));
}

namespace {

// Changes ASCII letters alone, by the fixed distance of 32 between the cases ('a' 97 to 'A' 65);
// other bytes pass through.
std::string upperCased(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

}  // namespace

// Attribute names are matched whatever their case, those of lexbor's own table (href, class, src,
// alt, content, ...) as well as the others (rel, srcset, loading, hreflang, property, ...): each
// document reads the same with its markup upper-cased (values too, so texts are compared by size).
TEST(ExtractLayer, AttributeNamesMatchInAnyCase)
{
    struct Markup {
        const char* head;
        const char* body;
    };
    const Markup cases[] = {
        {"<meta name=\"description\" content=\"d\"><meta property=\"og:title\" content=\"o\">",
         "<a href=\"/x\" rel=\"nofollow ugc\" class=\"k\" id=\"i\">t</a>"},
        {"<meta http-equiv=\"content-type\" content=\"text/html; charset=latin1\"><meta charset=\"utf-8\">",
         "<img src=\"/i.png\" alt=\"a\" width=\"1\" height=\"2\" loading=\"lazy\" srcset=\"/a.png 1x, /b.png 2x\">"},
        {"<link rel=\"alternate\" hreflang=\"de\" href=\"/de\" type=\"text/html\"><base href=\"/b/\">",
         "<form action=\"http://f/\" method=\"get\"><input type=\"password\"></form><div onclick=\"go()\">x</div>"
         "<span href=\"/s\">y</span><iframe src=\"/f\"></iframe><script src=\"/s.js\"></script>"},
    };
    for (const Markup& m : cases) {
        const std::string lower = page(m.head, m.body);
        // Just the two fragments are upper-cased; the surrounding html, head and body tags stay in
        // lower case.
        const std::string upper = page(upperCased(m.head), upperCased(m.body));
        Extractor ex;
        Page a = ex.run(lower);
        Page b = ex.run(upper);
        ASSERT_EQ(a.code, TESSEL_OK);
        EXPECT_EQ(a.description.size(), b.description.size()) << m.body;
        EXPECT_EQ(a.ogTitle.empty(), b.ogTitle.empty()) << m.body;
        EXPECT_EQ(a.charset.size(), b.charset.size()) << m.body;
        EXPECT_EQ(a.base.size(), b.base.size()) << m.body;
        ASSERT_EQ(a.links.size(), b.links.size()) << m.body;
        for (size_t k = 0; k < a.links.size(); k++) {
            // Equal kinds and flags also show that the values of rel and type are matched in any
            // case, since they were upper-cased as well.
            EXPECT_EQ(a.links[k].kind, b.links[k].kind) << m.body;
            EXPECT_EQ(a.links[k].flags, b.links[k].flags) << m.body;
            EXPECT_EQ(a.links[k].hreflang.size(), b.links[k].hreflang.size()) << m.body;
        }
        ASSERT_EQ(a.images.size(), b.images.size());
        for (size_t k = 0; k < a.images.size(); k++) {
            EXPECT_EQ(a.images[k].altPresent, b.images[k].altPresent);
            EXPECT_EQ(a.images[k].widthPresent, b.images[k].widthPresent);
            EXPECT_EQ(a.images[k].heightPresent, b.images[k].heightPresent);
            EXPECT_EQ(a.images[k].srcsetPresent, b.images[k].srcsetPresent);
            EXPECT_EQ(a.images[k].loading.size(), b.images[k].loading.size());
        }
        EXPECT_EQ(kinds(a.formIssues), kinds(b.formIssues)) << m.body;
        EXPECT_EQ(kinds(a.uncrawlable), kinds(b.uncrawlable)) << m.body;
        // Guards the comparison itself: two empty link lists would agree without proving anything.
        EXPECT_FALSE(a.links.empty());
    }
    // And what the lower-case documents read, attribute by attribute.
    Extractor ex;
    // The comparison above would also pass if both spellings were misread alike, so the expected
    // values are fixed here once.
    Page first = ex.run(page(cases[0].head, cases[0].body));
    EXPECT_EQ(first.description, "d");
    EXPECT_EQ(first.ogTitle, "o");
    ASSERT_EQ(first.links.size(), 1u);
    EXPECT_EQ(first.links[0].flags, TESSEL_LINK_FLAG_NOFOLLOW | TESSEL_LINK_FLAG_UGC);
    Page second = ex.run(page(cases[1].head, cases[1].body));
    EXPECT_EQ(second.charset, "utf-8");
    ASSERT_EQ(second.images.size(), 1u);
    EXPECT_EQ(second.images[0].src, "/i.png");
    EXPECT_EQ(second.images[0].alt, "a");
    EXPECT_EQ(second.images[0].loading, "lazy");
    EXPECT_TRUE(second.images[0].widthPresent && second.images[0].heightPresent && second.images[0].srcsetPresent);
    Page third = ex.run(page(cases[2].head, cases[2].body));
    EXPECT_EQ(third.base, "/b/");
    ASSERT_FALSE(third.links.empty());
    EXPECT_EQ(third.links[0].kind, TESSEL_LINK_ALTERNATE);
    EXPECT_EQ(third.links[0].hreflang, "de");
    // No flag is set: the link stands in the head and its type is HTML.
    EXPECT_EQ(third.links[0].flags, 0);
}

// One handle serves every page of a worker: trimming gives back the buffers a very large page
// grew, keeps those of ordinary pages, and the next page reads as on a fresh handle.
TEST(ExtractLayer, TrimGivesBackWhatALargePageGrew)
{
    struct Case {
        const char* name;
        int links;
        bool grows;  // past the kept size
    };
    const Case cases[] = {{"ordinary page", 40, false}, {"twenty thousand links", 20000, true}};
    const std::string after = page("<title>Danach</title>", "<a href=\"../a.html\">a</a><img src=\"b.png\">");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        // Every step adds an anchor and an image, so the record holds two links per step, and the
        // long addresses and texts fill the string storage along with the arrays.
        for (int i = 0; i < c.links; ++i)
            body += "<a href=\"../../java.base/java/lang/class-use/Type" + std::to_string(i) +
                    ".html#method\">Type" + std::to_string(i) + "</a><img src=\"i" + std::to_string(i) + ".png\">";
        Extractor ex;
        Page p = ex.run(page("<title>T</title>", body));
        ASSERT_EQ(p.code, TESSEL_OK);
        ASSERT_EQ(p.links.size(), static_cast<std::size_t>(2 * c.links));  // each anchor and image
        const std::size_t held = tessel_extractor_result_bytes(ex.handle());
        // Checks the premise first: the large page must really have outgrown the kept size, and
        // the ordinary one must not have, or the trim below would prove nothing.
        EXPECT_EQ(held > 5 * TESSEL_KEPT_RESULT_BYTES, c.grows);
        tessel_extractor_trim(ex.handle());
        const std::size_t kept = tessel_extractor_result_bytes(ex.handle());
        if (c.grows) {
            EXPECT_LE(kept, 5 * TESSEL_KEPT_RESULT_BYTES);
        } else {
            // Below the kept size trimming leaves the buffers untouched, so ordinary pages do not
            // pay for allocating them again.
            EXPECT_EQ(kept, held);
        }
        Page next = ex.run(after);
        // Reads the same document on an unused handle as the reference for what the trimmed one
        // must return.
        Extractor fresh;
        Page expected = fresh.run(after);
        ASSERT_EQ(next.code, TESSEL_OK);
        EXPECT_EQ(next.title, expected.title);
        ASSERT_EQ(next.links.size(), 2u);
        ASSERT_EQ(expected.links.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(next.links[i].url, expected.links[i].url);
            EXPECT_EQ(next.links[i].anchor, expected.links[i].anchor);
            EXPECT_EQ(next.links[i].kind, expected.links[i].kind);
        }
        // Fixed values as well, so that two equally wrong results would not pass.
        EXPECT_EQ(next.links[0].url, "../a.html");
        ASSERT_EQ(next.images.size(), 1u);
        EXPECT_EQ(next.images[0].src, expected.images[0].src);
    }
}
