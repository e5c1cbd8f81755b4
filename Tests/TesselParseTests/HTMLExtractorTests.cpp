/*
 * Runs small HTML strings through HTMLExtractor and checks the page that comes back: texts,
 * counts, links, images and reported issues. The LayerResult tests skip the parser and hand a
 * tessel_result_t straight to detail::pageFromLayerResult, which lets them use kind numbers and
 * text slots chosen by hand. In such a record every text is an offset and a length into one shared
 * byte arena. Several tests reuse one extractor for more than one page, so they also check that
 * nothing carries over between calls.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <lexbor/core/base.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/Text.h>

#include "LayerResult.h"
#include "TesselParse/HTMLExtractor.h"

using namespace tessel::parse;

namespace {

// Inserts both parts unescaped into a complete skeleton, so head and body are present and neither
// is reported as missing.
std::string page(const std::string& head, const std::string& body)
{
    return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

TEST(HTMLExtractor, LexborVersionIsTheLinkedOne)
{
    // The macro is fixed when this test is compiled, so the comparison fails if the extractor
    // reports another version than the headers used here.
    EXPECT_EQ(HTMLExtractor::lexborVersion(), LEXBOR_VERSION_STRING);
    EXPECT_FALSE(HTMLExtractor::lexborVersion().empty());
}

// The PDF reader and its libraries are loaded by the first PDF, not with the program: a crawl
// of HTML pages never pays for them.
TEST(HTMLExtractor, ExtractingHTMLLoadsNoPDFReader)
{
    HTMLExtractor extractor;
    const auto extracted = extractor.extract(page("<title>T</title>", "<p>Text <a href=\"/a\">a</a></p>"));
    EXPECT_EQ(extracted.title, "T");
    // This Linux listing names the files mapped into the whole process, not just those this
    // extractor uses. A PDF read earlier in the same test process could therefore leave the
    // libraries mapped and fail the test.
    std::ifstream maps("/proc/self/maps");
    std::stringstream mapped;
    mapped << maps.rdbuf();
    ASSERT_NE(mapped.str().find("libc.so"), std::string::npos);  // the listing is readable
    EXPECT_EQ(mapped.str().find("poppler"), std::string::npos);
    EXPECT_EQ(mapped.str().find("libcairo"), std::string::npos);
}

TEST(HTMLExtractor, ExtractsAWholePage)
{
    HTMLExtractor extractor;
    ExtractedPage p = extractor.extract(page(
        "<title> Willkommen  bei Pelmora </title><meta name=description content=\"Eine Seite.\">"
        "<link rel=canonical href=\"https://example.com/\"><link rel=alternate hreflang=de href=\"/de\">"
        "<link rel=stylesheet href=\"http://cdn.example/s.css\"><meta name=robots content=noindex>",
        "<nav><a href=\"/\">Start</a></nav><h1>Titel</h1><p>Ein Satz. Noch einer!</p>"
        "<a href=\"/x\" rel=nofollow><img src=\"/i/Bild.JPG\" alt=\"bild\" width=10 height=10></a>"
        "<div onclick=\"x()\" href=\"/d\">d</div>"));
    // Outer blanks are trimmed and the inner double blank becomes one.
    EXPECT_EQ(p.title, "Willkommen bei Pelmora");
    EXPECT_EQ(p.metaDescription, "Eine Seite.");
    EXPECT_EQ(p.canonical, "https://example.com/");
    EXPECT_FALSE(p.isIndexable());
    EXPECT_EQ(p.h1, "Titel");
    EXPECT_EQ(p.h1Count, 1);
    EXPECT_EQ(p.h2, std::nullopt);
    EXPECT_EQ(p.wordCount, 7);  // Start Titel Ein Satz. Noch einer! d
    // The standard content area leaves out nav, so "Start" drops out and 7 becomes 6.
    EXPECT_EQ(p.wordCountContentArea, 6);
    // Only the full stop and the exclamation mark end sentences here; the heading and the link
    // text add none.
    EXPECT_EQ(p.sentenceCount, 2);
    EXPECT_TRUE(p.headIssues.empty());
    // Links come in document order: canonical, alternate and stylesheet from the head, then the
    // nav anchor, the /x anchor and the image inside it. The indexes below rely on this order.
    ASSERT_EQ(p.links.size(), 6u);
    EXPECT_EQ(p.links[0].kind, LinkKind::canonical);
    EXPECT_EQ(p.links[3].url, "/");
    EXPECT_EQ(p.links[3].anchorText, "Start");
    EXPECT_EQ(p.links[4].flags, LinkFlags::nofollow | LinkFlags::containsImage);
    // The image's alt text does not stand in for the missing text of the anchor around it.
    EXPECT_EQ(p.links[4].anchorText, std::nullopt);
    EXPECT_EQ(p.links[5].kind, LinkKind::image);
    EXPECT_EQ(p.hreflangAlternates(), (std::vector<HreflangAlternate>{{"de", "/de", true}}));
    EXPECT_EQ(p.insecureResourceReferences().size(), 1u);
    ASSERT_EQ(p.images.size(), 1u);
    // The format is lower-cased from "JPG", and the alt "bild" equals the file's stem once case is
    // ignored.
    EXPECT_EQ(p.images[0].format, "jpg");
    EXPECT_TRUE(p.images[0].altLooksLikeFilename);
    EXPECT_FALSE(p.images[0].hasLayoutShiftRisk());
    ASSERT_EQ(p.uncrawlableLinks.size(), 1u);
    // The div has both an onclick and an href but is reported once, for the href.
    EXPECT_EQ(p.uncrawlableLinks[0],
              (UncrawlableLink{UncrawlableLinkKind::hrefOnNonAnchor, "div", "/d"}));
}

TEST(HTMLExtractor, BlankValuesAreAbsent)
{
    HTMLExtractor extractor;
    // A title, description or heading made of blanks reads as absent rather than as an empty
    // string, so the title width is absent too.
    ExtractedPage p = extractor.extract(page("<title> </title><meta name=description content=\"\t\">", "<h1> </h1>"));
    EXPECT_EQ(p.title, std::nullopt);
    EXPECT_EQ(p.metaDescription, std::nullopt);
    EXPECT_EQ(p.h1, std::nullopt);
    EXPECT_EQ(p.titlePixelWidth(), std::nullopt);
}

TEST(HTMLExtractor, WhitespaceOnlyUrlsAreDropped)
{
    HTMLExtractor extractor;
    // The href of two blanks leaves nothing after trimming, so that anchor gives no link at all
    // instead of one with an empty URL.
    ExtractedPage p = extractor.extract(page("", "<a href=\"  \">x</a><a href=\"/ok\">y</a>"));
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].url, "/ok");
}

TEST(HTMLExtractor, ImageAltCases)
{
    HTMLExtractor extractor;
    const std::string alt100 = repeat("\xF0\x9F\x98\x80", 50) + repeat("\xC3\xA4", 50);  // emoji and ä: 100 characters
    ExtractedPage p = extractor.extract(page(
        "", "<img src=a.png><img src=b.png alt><img src=c.png alt=\" \xE2\x80\x83 \">"
            "<img src=\"#\" alt=\"" + alt100 + "\"><img src=d.png alt=\"" + alt100 + "x\" loading=lazy srcset=\"d2.png 2x\">"
            "<img alt=\"photo.png\">"));
    ASSERT_EQ(p.images.size(), 6u);
    const auto& none = p.images[0];
    EXPECT_TRUE(none.altMissing);
    EXPECT_FALSE(none.altEmpty);
    EXPECT_TRUE(none.hasLayoutShiftRisk());
    // An alt attribute without a value counts as present but empty, which is a different finding
    // from a missing alt.
    const auto& noValue = p.images[1];
    EXPECT_FALSE(noValue.altMissing);
    EXPECT_TRUE(noValue.altEmpty);
    EXPECT_FALSE(noValue.altLooksLikeFilename);
    const auto& blank = p.images[2];  // includes an em space, trimmed as Unicode whitespace
    EXPECT_FALSE(blank.altMissing);
    EXPECT_TRUE(blank.altEmpty);
    EXPECT_FALSE(blank.altTooLong);
    const auto& hundred = p.images[3];
    // The limit counts characters, not bytes: 50 emoji of four bytes and 50 umlauts of two make
    // 300 bytes but 100 characters. One more character, in the next image, is too long.
    EXPECT_FALSE(hundred.altTooLong);
    EXPECT_EQ(hundred.src, "#");
    EXPECT_EQ(hundred.format, std::nullopt);
    EXPECT_FALSE(hundred.altLooksLikeFilename);
    const auto& hundredOne = p.images[4];
    EXPECT_TRUE(hundredOne.altTooLong);
    EXPECT_EQ(hundredOne.loading, "lazy");
    EXPECT_TRUE(hundredOne.hasSrcset);
    EXPECT_EQ(hundredOne.format, "png");
    // An image without src is still audited. Its alt "photo.png" is not called filename-like,
    // because there is no file name to compare it with.
    const auto& noSrc = p.images[5];
    EXPECT_EQ(noSrc.src, std::nullopt);
    EXPECT_EQ(noSrc.format, std::nullopt);
    EXPECT_FALSE(noSrc.altLooksLikeFilename);
}

// The link graph keeps an image link's text; the report of images without alt text reads it.
TEST(HTMLExtractor, ImageLinksCarryTheirAltText)
{
    HTMLExtractor extractor;
    ExtractedPage p = extractor.extract(page(
        "", "<img src=a.png alt=\"Logo  der Firma\"><img src=b.png><img src=c.png alt=\"\" srcset=\"c2.png 2x\">"
            "<a href=/x>Text<img src=d.png alt=Pfeil></a>"));
    std::vector<std::pair<std::string, std::optional<std::string>>> images;
    // A srcset candidate gives an image link of its own with the same alt, so c.png is followed by
    // c2.png.
    for (const auto& link : p.links) {
        if (link.kind == LinkKind::image) images.emplace_back(link.url, link.anchorText);
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
        {"a.png", "Logo der Firma"}, {"b.png", std::nullopt}, {"c.png", ""}, {"c2.png", ""}, {"d.png", "Pfeil"}};
    // An empty alt may read as absent; both mean "no alt text" to the graph.
    ASSERT_EQ(images.size(), expected.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].first, expected[i].first);
        EXPECT_EQ(images[i].second.value_or(""), expected[i].second.value_or("")) << images[i].first;
    }
    const auto anchor = std::find_if(p.links.begin(), p.links.end(), [](const auto& l) { return l.kind == LinkKind::anchor; });
    ASSERT_NE(anchor, p.links.end());
    EXPECT_EQ(anchor->anchorText, "Text") << "the anchor keeps its own text";
}

TEST(HTMLExtractor, InvalidUTF8BecomesReplacementCharacters)
{
    HTMLExtractor extractor;
    // Each invalid byte becomes one U+FFFD, so two bytes give two. The literal is split before "B"
    // because B is a hex digit and would otherwise be read as part of the escape.
    ExtractedPage p = extractor.extract(page("<title>A\xFF\xFE" "B</title>", ""));
    EXPECT_EQ(p.title, "A\xEF\xBF\xBD\xEF\xBF\xBD" "B");
}

TEST(HTMLExtractor, EmptyContentAreaConfigCountsEverything)
{
    // With no tags or patterns to exclude, nav and footer stay in the content area, so both word
    // counts are 3 and both fingerprints agree.
    HTMLExtractor extractor(ContentAreaConfig{});
    ExtractedPage p = extractor.extract(std::string("<nav>eins</nav><footer>zwei</footer>drei"));
    EXPECT_EQ(p.wordCount, 3);
    EXPECT_EQ(p.wordCountContentArea, 3);
    EXPECT_EQ(p.simhashContentArea, p.simhash);

    // The new config replaces the old one for later calls. The pattern "teaser" matches the id
    // "Teaser-1" in part and regardless of case, while nav stays counted because no tags are
    // listed: "eins" and "drei" make 2.
    extractor.setContentAreaConfig(ContentAreaConfig{{}, {"teaser"}});
    ExtractedPage q = extractor.extract(std::string("<nav>eins</nav><div id=\"Teaser-1\">zwei</div>drei"));
    EXPECT_EQ(q.wordCountContentArea, 2);

    // A default-constructed extractor uses the standard exclusions, unlike one given an empty
    // config, so only "drei" counts.
    HTMLExtractor standard;
    EXPECT_EQ(standard.extract(std::string("<nav>eins</nav>drei")).wordCountContentArea, 1);
}

TEST(HTMLExtractor, PagesOwnTheirTexts)
{
    HTMLExtractor extractor;
    const std::string a = page("<title>Seite A</title><meta name=keywords content=\"a, b\">",
                               "<a href=\"/a\">Link A</a><img src=a.png alt=\"Bild A\">");
    const std::string b = page("<title>Ganz andere Seite B mit viel Text</title>",
                               repeat("<a href=\"/b-lang\">Ein langer Linktext</a>", 200));
    ExtractedPage first = extractor.extract(a);
    // A different and larger page is extracted while the first result is still held. If that
    // result pointed into memory the extractor reuses, its texts would change here and no longer
    // equal those of the repeated run.
    ExtractedPage other = extractor.extract(b);
    ExtractedPage again = extractor.extract(a);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.title, "Seite A");
    EXPECT_EQ(first.links[0].anchorText, "Link A");
    EXPECT_EQ(other.links.size(), 200u);
}

TEST(HTMLExtractor, AcceptsSpansVectorsAndEmptyInput)
{
    HTMLExtractor extractor;
    // These bytes have no terminating zero and the h1 is never closed, so the length must come
    // from the span and the open heading must still be read.
    std::vector<uint8_t> bytes{'<', 'h', '1', '>', 'x'};
    EXPECT_EQ(extractor.extract(bytes).h1, "x");
    std::vector<uint8_t> none;
    ExtractedPage empty = extractor.extract(none);
    // Empty input is a valid page with two findings, not an error.
    EXPECT_EQ(empty.headIssues, (std::vector<HeadIssue>{{HeadIssueKind::headMissing, std::nullopt},
                                                        {HeadIssueKind::bodyMissing, std::nullopt}}));
    EXPECT_EQ(empty.wordCount, 0);
    // A default span has a null data pointer as well as zero length, a case the empty vector need
    // not produce.
    EXPECT_EQ(extractor.extract(std::span<const uint8_t>()).headIssues.size(), 2u);
}

TEST(HTMLExtractor, MovedFromExtractorStaysDestructible)
{
    HTMLExtractor a;
    // Ownership moves to b, and a is only destroyed at the end of the test. If both still held the
    // same parser state, it would be released twice.
    HTMLExtractor b(std::move(a));
    EXPECT_EQ(b.extract(std::string("<title>t</title>")).title, "t");
    HTMLExtractor c;
    // Here c already owns state when it is assigned to, unlike b, which was constructed by the
    // move.
    c = std::move(b);
    EXPECT_EQ(c.extract(std::string("<title>u</title>")).title, "u");
}

// The front's mapping of layer numbers, fed a record directly.
TEST(LayerResult, MapsKindNumbersTolerantly)
{
    // Slots are offset and length into this string: {0, 2} is "/a", {2, 2} is "/b" and {7, 3} is
    // "div".
    const std::string arena = "/a/b   div";
    std::vector<tessel_link_t> links(4);
    // The slots are URL, anchor text and hreflang, followed by the raw kind and the flag byte.
    // Kinds 3 and 200 are not known and must arrive as other instead of losing the link.
    links[0] = {{0, 2}, {0, 0}, {0, 0}, 3, 0};
    links[1] = {{2, 2}, {0, 0}, {0, 0}, 200, 0x30};
    links[2] = {{4, 0}, {0, 0}, {0, 0}, 0, 0};  // blank URL: dropped
    links[3] = {{0, 2}, {0, 2}, {2, 2}, 12, 0x08};
    // In each of the three issue lists the first entry has an unknown number (9, 7 and 5) and
    // falls back to a fixed kind, while the second has a known one. Zero-length slots become
    // absent texts.
    std::vector<tessel_head_issue_t> heads{{9, {7, 3}}, {4, {0, 0}}};
    std::vector<tessel_uncrawlable_t> uncrawlable{{7, {7, 3}, {0, 2}}, {1, {7, 3}, {0, 0}}};
    std::vector<tessel_form_issue_t> forms{{5, {0, 2}}, {1, {0, 0}}};

    // Zero-initialised, so lists and texts not set below are null or empty.
    tessel_result_t r{};
    r.arena = reinterpret_cast<const uint8_t*>(arena.data());
    r.arena_length = static_cast<uint32_t>(arena.size());
    r.links = links.data();
    r.link_count = 4;
    r.head_issues = heads.data();
    r.head_issue_count = 2;
    r.uncrawlable_links = uncrawlable.data();
    r.uncrawlable_link_count = 2;
    r.form_issues = forms.data();
    r.form_issue_count = 2;
    // Larger than a signed 32-bit integer can hold (2147483647), so the count has to be widened
    // without turning negative.
    r.word_count = 4000000000u;
    r.simhash = 0xFFFFFFFFFFFFFFFFull;

    ExtractedPage p = detail::pageFromLayerResult(r);
    ASSERT_EQ(p.links.size(), 3u);
    EXPECT_EQ(p.links[0].kind, LinkKind::other);
    EXPECT_EQ(p.links[1].kind, LinkKind::other);
    EXPECT_EQ(p.links[1].flags, LinkFlags::nonHTMLType | LinkFlags::outsideHead);
    // This is the fourth record, moved up to index 2 because the blank URL before it was dropped.
    EXPECT_EQ(p.links[2], (ExtractedLink{"/a", "/a", "/b", LinkKind::prev, LinkFlags::containsImage}));
    EXPECT_EQ(p.headIssues, (std::vector<HeadIssue>{{HeadIssueKind::invalidElement, "div"},
                                                   {HeadIssueKind::headDuplicate, std::nullopt}}));
    EXPECT_EQ(p.uncrawlableLinks[0].kind, UncrawlableLinkKind::hrefOnNonAnchor);
    EXPECT_EQ(p.uncrawlableLinks[1], (UncrawlableLink{UncrawlableLinkKind::onclickWithoutHref, "div", std::nullopt}));
    EXPECT_EQ(p.formIssues, (std::vector<FormIssue>{{FormIssueKind::httpAction, "/a"},
                                                   {FormIssueKind::passwordViaGet, std::nullopt}}));
    EXPECT_EQ(p.wordCount, 4000000000);
    EXPECT_EQ(p.simhash, 0xFFFFFFFFFFFFFFFFull);

    // Without an arena no text is materialised.
    tessel_result_t bare{};
    // The slot claims five bytes, but the arena pointer is null, so the length alone must not
    // cause a read.
    bare.title = {0, 5};
    EXPECT_EQ(detail::pageFromLayerResult(bare).title, std::nullopt);
}

// Texts come out of the arena as decoding each alone gives them, wherever they begin and end
// in it: the arena is checked once, and a slot that cuts a character apart, or an arena with
// ill-formed bytes, has each text decoded on its own.
TEST(LayerResult, TextsDecodeAsEachAloneWhereverTheyLie)
{
    struct Case {
        const char* name;
        std::string arena;
        std::vector<tessel_str_t> slots;
    };
    const std::string umlauts = "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a-umlaut, euro sign, emoji
    // Offsets count bytes. In the arena with x and y around the three characters, x is at 0, the
    // umlaut at 1 to 2, the euro sign at 3 to 5, the emoji at 6 to 9 and y at 10. The slot {1, 9}
    // therefore takes whole characters, while {2, 3} starts in the middle of the umlaut and ends
    // inside the euro sign.
    const std::vector<Case> cases{
        {"ASCII", "/a/b.html Link", {{0, 8}, {9, 4}, {3, 6}}},
        {"whole characters", "x" + umlauts + "y", {{0, 11}, {1, 2}, {3, 3}, {6, 4}, {1, 9}}},
        {"characters cut apart", "x" + umlauts + "y", {{2, 3}, {1, 1}, {4, 6}, {7, 4}, {0, 2}}},
        {"ill-formed bytes elsewhere", "ok\xFF" + umlauts, {{0, 2}, {3, 2}, {2, 3}, {4, 2}}},
        {"a slot ending the arena", umlauts, {{5, 4}, {6, 3}, {0, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tessel_link_t> links;
        // Each slot serves as both URL and anchor text, so both paths are compared with the same
        // expected string.
        for (const tessel_str_t slot : c.slots) links.push_back({slot, slot, {0, 0}, 0, 0});
        tessel_result_t r{};
        r.arena = reinterpret_cast<const uint8_t*>(c.arena.data());
        r.arena_length = static_cast<uint32_t>(c.arena.size());
        r.links = links.data();
        r.link_count = static_cast<uint32_t>(links.size());
        r.title = c.slots.front();
        const ExtractedPage p = detail::pageFromLayerResult(r);
        // A link whose URL came out blank would be dropped and shift the rest, so the sizes must
        // agree before the lists are compared by index.
        ASSERT_EQ(p.links.size(), c.slots.size());
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            // The expected text is computed from the slot's bytes alone, without knowledge of its
            // neighbours in the arena.
            const std::string alone = tessel::core::text::decodeUTF8Lossy(std::string_view(c.arena).substr(c.slots[i].offset, c.slots[i].length));
            EXPECT_EQ(p.links[i].url, alone) << i;
            EXPECT_EQ(p.links[i].anchorText, alone) << i;
        }
        EXPECT_EQ(p.title, p.links.front().url);
    }
}
