/*
 * Tests rule-based extraction from HTML at two levels: the C++ CustomExtractor and the flat C
 * functions below it. A test sets named rules, each a selector with a mode and a limit, then
 * passes a page and reads one result per rule in rule order. A result carries the full match count
 * separately from the values, which the limit may cut short. The same extractor can take page
 * after page, and its rules stay in force until setRules replaces them.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLexbor/tessel_dom.h>

#include "TesselParse/CustomExtractor.h"

using namespace tessel::parse;
using ::testing::ElementsAre;

namespace {

// The default limit of 10 lies above the number of matches in the small pages here, so tests that
// leave it out see every value.
CustomExtractionRule rule(std::string name, std::string selector, CustomExtractionMode mode, std::int64_t max = 10) {
    return CustomExtractionRule{std::move(name), std::move(selector), std::move(mode), max};
}

// Drops the count and the flag, so tests that care about matchCount or invalidSelector look at the
// result itself.
std::vector<std::string> values(const CustomExtractionResult& result) {
    std::vector<std::string> out;
    for (const auto& match : result.matches) out.push_back(match.value);
    return out;
}

// One rule's values over one page.
std::vector<std::string> run(const std::string& html, const std::string& selector,
                             CustomExtractionMode mode = CustomExtractionMode::innerText(), std::int64_t max = 10) {
    CustomExtractor extractor;
    extractor.setRules({rule("r", selector, std::move(mode), max)});
    auto results = extractor.extract(html);
    // ASSERT_EQ cannot be used in a function that returns a value. The check therefore only
    // records the failure, and the return below guards the index against an empty result.
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? std::vector<std::string>{} : values(results[0]);
}

// Each paragraph holds its own zero-based position, so a value shows which match it came from.
std::string manyParagraphs(int count) {
    std::string html = "<html><body>";
    for (int i = 0; i < count; ++i) html += "<p>" + std::to_string(i) + "</p>";
    return html + "</body></html>";
}

}  // namespace

TEST(SelectorLimits, ZeroMeansOneAndLargeLimitsStopAtTenThousandWhileCountingAll) {
    std::string page = manyParagraphs(12000);
    CustomExtractor extractor;
    // Limits of 0 and -7 both act as 1, 50000 is cut to 10000 and 3 is taken as it is. All four
    // rules run over the same 12000 paragraphs, so a count below 12000 would show that counting
    // stopped at the limit.
    extractor.setRules({rule("zero", "p", CustomExtractionMode::innerText(), 0),
                        rule("huge", "p", CustomExtractionMode::innerText(), 50000),
                        rule("negative", "p", CustomExtractionMode::innerText(), -7),
                        rule("three", "p", CustomExtractionMode::innerText(), 3)});
    auto results = extractor.extract(page);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].matchCount, 12000);
    EXPECT_THAT(values(results[0]), ElementsAre("0"));
    EXPECT_EQ(results[1].matchCount, 12000);
    ASSERT_EQ(results[1].matches.size(), 10000u);
    // Positions start at 0, so the last of the first 10000 paragraphs reads "9999".
    EXPECT_EQ(results[1].matches.back().value, "9999");
    EXPECT_THAT(values(results[2]), ElementsAre("0"));
    EXPECT_THAT(values(results[3]), ElementsAre("0", "1", "2"));
    EXPECT_EQ(results[3].matchCount, 12000);
}

TEST(SelectorModes, MatchCountGivesNoValuesButTheFullCount) {
    CustomExtractor extractor;
    // The limit of 1 restricts values only. All three headings are counted, including the two
    // nested in the div.
    extractor.setRules({rule("h", "h2", CustomExtractionMode::matchCount(), 1)});
    auto results = extractor.extract("<h2>a</h2><div><h2>b</h2><h2>c</h2></div>");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "h");
    EXPECT_EQ(results[0].matchCount, 3);
    EXPECT_TRUE(results[0].matches.empty());
    EXPECT_FALSE(results[0].invalidSelector);
}

TEST(SelectorModes, AttributesAreRawAndMissingOnesGiveEmptyValues) {
    // The character reference is decoded to "&", but the address is not resolved or otherwise
    // changed. A missing href and an empty one both give an empty value, so values stay aligned
    // with the elements but cannot tell the two apart. The upper-case HREF is found under its
    // lower-case name.
    EXPECT_THAT(run(R"(<a href="/x?a=1&amp;b=2">1</a><a name=n>2</a><a href="">3</a><a HREF="/Y">4</a>)", "a",
                    CustomExtractionMode::attribute("href")),
                ElementsAre("/x?a=1&b=2", "", "", "/Y"));
    // A rule in attribute mode without a name reads nothing, one empty value per element.
    EXPECT_THAT(run("<i></i><i></i>", "i", CustomExtractionMode::attribute("")), ElementsAre("", ""));
}

TEST(SelectorModes, OuterHTMLSerialisesTheElementWithItsSubtree) {
    // The output is written afresh from the tree, not copied from the source: single and absent
    // quotes become double quotes, the bare "&" becomes "&amp;" and TITLE becomes lower case. The
    // neighbouring paragraph does not appear.
    EXPECT_THAT(run(R"(<p>x</p><a href='/a?b=1&c' TITLE=T>Go <b>on</b></a>)", "a", CustomExtractionMode::outerHTML()),
                ElementsAre(R"(<a href="/a?b=1&amp;c" title="T">Go <b>on</b></a>)"));
}

TEST(SelectorModes, InvalidUTF8InValuesBecomesReplacementCharacters) {
    // The literal is split because a \x escape takes in every hex digit that follows, so "\xffb"
    // would be read as one escape. The lone byte FF is not valid UTF-8 and comes out as the three
    // bytes of U+FFFD, with the letters around it kept.
    EXPECT_THAT(run("<p>a\xff"
                    "b</p>",
                    "p"),
                ElementsAre("a\xEF\xBF\xBD"
                            "b"));
}

struct InnerTextCase {
    const char* html;
    const char* selector;
    const char* expected;
};

class InnerText : public ::testing::TestWithParam<InnerTextCase> {};

// ElementsAre with a single matcher also demands a single value, so the selector of each case must
// match exactly one element.
TEST_P(InnerText, ApproximatesRenderedText) {
    const InnerTextCase& c = GetParam();
    EXPECT_THAT(run(c.html, c.selector), ElementsAre(c.expected)) << c.html;
}

// Paragraphs, list items, table cells and br set words apart with one blank, while an inline span
// adds none: "Hello<span>World" stays one word. Runs of blanks and breaks shrink to one and the
// ends are trimmed, so "one<br><br>  <br>two" gives "one two". Text inside script, style, noscript
// and template descendants is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, InnerText,
    ::testing::Values(
        InnerTextCase{"<div><p>A</p><p>B</p></div>", "div", "A B"},
        InnerTextCase{"<div>Hello<span>World</span></div>", "div", "HelloWorld"},
        InnerTextCase{"<div>one<br>two</div>", "div", "one two"},
        InnerTextCase{"<div>one<br><br>  <br>two</div>", "div", "one two"},
        InnerTextCase{"<div>a<script>var x = 1;</script>b</div>", "div", "ab"},
        InnerTextCase{"<div>a<style>p{}</style><noscript>n</noscript><template>t</template>b</div>", "div", "ab"},
        InnerTextCase{"<div>\n  <p>  spaced \t\n out </p>\n</div>", "div", "spaced out"},
        InnerTextCase{"<div><p></p><p>only</p><p></p></div>", "div", "only"},
        InnerTextCase{"<ul class=top><li>1</li><li>2<ul><li>2.1</li></ul></li></ul>", "ul.top", "1 2 2.1"},
        InnerTextCase{"<div>a <span> b </span> c</div>", "div", "a b c"},
        InnerTextCase{"<table><tr><td>x</td><td>y</td></tr></table>", "table", "x y"},
        // A matched script gives its own text: only descendants are skipped.
        InnerTextCase{"<script>let a = \"<b>\";</script>", "script", "let a = \"<b>\";"}));

TEST(InnerText, EmptyElementsGiveEmptyValues) {
    // An element without text still gives a value, so there is one entry for each match. The image
    // in the third paragraph contributes nothing.
    EXPECT_THAT(run("<p></p><p> \n </p><p><img src=x></p>", "p"), ElementsAre("", "", ""));
}

TEST(SelectorExtraction, JsonLdRuleDeliversTheScriptText) {
    // The "<" in the name checks that script content is read as raw text; parsed as markup, it
    // could be taken for the start of a tag.
    const std::string json = R"({"@context":"https://schema.org","@type":"Product","name":"A < B"})";
    // The second script has no type attribute and must not match, which leaves two of the three
    // scripts for the rule.
    std::string page = "<html><head><script type=\"application/ld+json\">" + json +
                       "</script><script>ignored()</script></head><body>"
                       "<script type=\"application/ld+json\">{\"@type\":\"Thing\"}</script></body></html>";
    CustomExtractor extractor;
    extractor.setRules({rule("@ld+json", R"(script[type="application/ld+json"])", CustomExtractionMode::innerText(), 50)});
    auto results = extractor.extract(page);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].matchCount, 2);
    EXPECT_THAT(values(results[0]), ElementsAre(json, R"({"@type":"Thing"})"));
}

TEST(SelectorExtraction, AnInvalidSelectorIsFlaggedAndLeavesTheOtherRulesWorking) {
    // The cases are an open bracket, a list with one broken member, an empty selector, a
    // combinator with nothing after it and a pseudo-element. In "a, !!!" the valid first member
    // does not rescue the list.
    for (const char* bad : {"div[", "a, !!!", "", "h1 >", "::before"}) {
        CustomExtractor extractor;
        // The broken rule sits between two working ones, so a parse that stopped at the first
        // error would show in the last result, and a skipped entry would shift the indexes.
        extractor.setRules({rule("good", "p", CustomExtractionMode::innerText()),
                            rule("bad", bad, CustomExtractionMode::innerText()),
                            rule("after", "b", CustomExtractionMode::matchCount())});
        auto results = extractor.extract("<p>x</p><b>1</b><b>2</b>");
        ASSERT_EQ(results.size(), 3u) << bad;
        EXPECT_THAT(values(results[0]), ElementsAre("x"));
        EXPECT_FALSE(results[0].invalidSelector);
        // The whole result is compared: the name is kept, the count is 0, there are no values and
        // the flag is set.
        EXPECT_EQ(results[1], (CustomExtractionResult{"bad", 0, {}, true})) << bad;
        EXPECT_EQ(results[2].matchCount, 2);
    }
}

TEST(SelectorExtraction, AnElementMatchedBySeveralSelectorsOfAListCountsOnce) {
    CustomExtractor extractor;
    // The heading fits all three members of the list and the paragraph only ".t". Counting per
    // selector would give 4 instead of 2.
    extractor.setRules({rule("r", "h1, .t, #x", CustomExtractionMode::innerText())});
    auto results = extractor.extract("<h1 class=t id=x>T</h1><p class=t>P</p>");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].matchCount, 2);
    EXPECT_THAT(values(results[0]), ElementsAre("T", "P"));
}

TEST(SelectorExtraction, WithoutRulesNothingIsParsedOrCounted) {
    CustomExtractor extractor;
    EXPECT_TRUE(extractor.extract("<p>x</p>").empty());
    EXPECT_EQ(extractor.documentsBuilt(), 0u);
    extractor.setRules({rule("r", "p", CustomExtractionMode::innerText())});
    EXPECT_EQ(extractor.extract("<p>x</p>").size(), 1u);
    EXPECT_EQ(extractor.extract("<p>y</p>").size(), 1u);
    // Two pages extracted with a rule in place, two documents built. The earlier call without
    // rules added nothing, and the count must still be 2 after the rules are cleared and a further
    // page is passed.
    EXPECT_EQ(extractor.documentsBuilt(), 2u);
    extractor.setRules({});
    EXPECT_TRUE(extractor.rules().empty());
    EXPECT_TRUE(extractor.extract("<p>x</p>").empty());
    EXPECT_EQ(extractor.documentsBuilt(), 2u);
}

TEST(SelectorExtraction, ResultsOfOnePageDoNotLeakIntoTheNext) {
    CustomExtractor extractor;
    extractor.setRules({rule("p", "p", CustomExtractionMode::innerText(), 5)});
    // The first page is longer and has more matches than the second, so text or values left over
    // from it would show up in the next result.
    EXPECT_THAT(values(extractor.extract("<p>first page text</p><p>two</p>")[0]), ElementsAre("first page text", "two"));
    auto second = extractor.extract("<p>z</p>");
    EXPECT_EQ(second[0].matchCount, 1);
    EXPECT_THAT(values(second[0]), ElementsAre("z"));
    // An empty page still yields one result for the rule, just without values, which makes index 0
    // valid here.
    EXPECT_THAT(values(extractor.extract("")[0]), ElementsAre());
}

TEST(SelectorExtraction, RuleChangesReplaceTheRulesAndMovedExtractorsKeepWorking) {
    CustomExtractor extractor;
    extractor.setRules({rule("a", "a", CustomExtractionMode::matchCount())});
    extractor.setRules({rule("b", "b", CustomExtractionMode::matchCount()), rule("i", "i", CustomExtractionMode::matchCount())});
    // The rules have to travel with the move. Only the new object is used from here on, and it
    // must know rules "b" and "i" but no longer "a", although the page contains an a element.
    CustomExtractor moved(std::move(extractor));
    auto results = moved.extract("<a></a><b></b><i></i><i></i>");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].name, "b");
    EXPECT_EQ(results[0].matchCount, 1);
    EXPECT_EQ(results[1].matchCount, 2);
    EXPECT_EQ(moved.rules().size(), 2u);
}

TEST(SelectorLayer, FlatInterfaceCodes) {
    tessel_dom_result_t result{};
    // A null handle is answered with an error code, a null pointer or 0, depending on the return
    // type, and freeing null is allowed.
    EXPECT_EQ(tessel_dom_set_rules(nullptr, nullptr, 0), TESSEL_ERROR_ARGUMENT);
    EXPECT_EQ(tessel_dom_extract(nullptr, nullptr, 0, &result), TESSEL_ERROR_ARGUMENT);
    EXPECT_EQ(tessel_dom_extractor_text(nullptr), nullptr);
    EXPECT_EQ(tessel_dom_extractor_documents_built(nullptr), 0u);
    tessel_dom_extractor_free(nullptr);

    tessel_dom_extractor_t* handle = tessel_dom_extractor_new();
    ASSERT_NE(handle, nullptr);
    // With a valid handle, a missing result pointer is still an argument error, even though no
    // rules are set.
    EXPECT_EQ(tessel_dom_extract(handle, nullptr, 0, nullptr), TESSEL_ERROR_ARGUMENT);
    // No rules: nothing happens and the result stays as it was.
    EXPECT_EQ(tessel_dom_extract(handle, reinterpret_cast<const std::uint8_t*>("<p>"), 3, &result), TESSEL_OK);
    EXPECT_EQ(result.items, nullptr);
    EXPECT_EQ(tessel_dom_extractor_documents_built(handle), 0u);

    // The first rule lacks a selector and the second lacks a name. Only the selector matters for
    // matching, so the second rule works.
    tessel_dom_rule_t rules[] = {{"t", nullptr, TESSEL_DOM_MODE_INNER_TEXT, nullptr, 1},
                                 {nullptr, "p", TESSEL_DOM_MODE_ATTRIBUTE, "id", 2}};
    EXPECT_EQ(tessel_dom_set_rules(handle, rules, 2), TESSEL_OK);
    const char* html = "<p id=one></p><p id=two></p><p id=three></p>";
    EXPECT_EQ(tessel_dom_extract(handle, reinterpret_cast<const std::uint8_t*>(html), std::strlen(html), &result), TESSEL_OK);
    ASSERT_EQ(result.item_count, 2u);
    EXPECT_EQ(result.items[0].invalid_selector, 1);  // no selector reads as empty, which does not parse
    EXPECT_EQ(result.items[1].match_count, 3u);
    // Three paragraphs match, but the rule's limit of 2 holds back the third value.
    ASSERT_EQ(result.items[1].value_count, 2u);
    const char* arena = reinterpret_cast<const char*>(tessel_dom_extractor_text(handle));
    // A value is an offset and a length into one text buffer obtained from the handle, so it is
    // copied by length rather than read up to a terminator. This has to happen before the handle
    // is freed.
    EXPECT_EQ(std::string(arena + result.items[1].values[1].offset, result.items[1].values[1].length), "two");
    EXPECT_EQ(tessel_dom_extractor_documents_built(handle), 1u);
    tessel_dom_extractor_free(handle);
}

TEST(SelectorExtraction, NestingStopsAtTheDepthBoundAndKeepsTheTextInside) {
    // 200,000 nested elements: the tree keeps the first 256 levels (html and body among them).
    // Deeper start tags open nothing; their text and void elements stay in the deepest element.
    constexpr int levels = 200'000;
    std::string html = "<html><body>";
    // Each level costs 11 bytes, 5 for "<div>" and 6 for "</div>"; the extra 200 cover the short
    // pieces around them. Reserving once avoids repeated copies of a string of more than two
    // million bytes.
    html.reserve(static_cast<std::size_t>(levels) * 11 + 200);
    for (int i = 0; i < levels; ++i) html += "<div>";
    html += "<a href=\"/deep\">tief</a><img src=\"/i.png\"><p>Ende</p>";
    for (int i = 0; i < levels; ++i) html += "</div>";
    html += "<footer>Fuss</footer></body></html>";

    CustomExtractor extractor;
    extractor.setRules({rule("divs", "div", CustomExtractionMode::matchCount(), 1),
                        rule("links", "a", CustomExtractionMode::matchCount(), 1),
                        rule("image", "img", CustomExtractionMode::attribute("src")),
                        rule("text", "body", CustomExtractionMode::innerText()),
                        rule("footer", "body > footer", CustomExtractionMode::innerText())});
    const auto results = extractor.extract(html);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].matchCount, 256 - 2);  // below html and body
    EXPECT_EQ(results[1].matchCount, 0);        // opened beyond the bound
    // The image is a void element, so it is kept although it comes after the bound, unlike the
    // link whose start tag opens nothing.
    EXPECT_THAT(values(results[2]), ElementsAre("/i.png"));
    ASSERT_EQ(results[3].matches.size(), 1u);
    EXPECT_NE(results[3].matches[0].value.find("tief"), std::string::npos);
    EXPECT_NE(results[3].matches[0].value.find("Ende"), std::string::npos);
    // The footer is a child of body only if the 200,000 end tags have closed every div that was
    // kept, without the surplus ones closing body too.
    EXPECT_THAT(values(results[4]), ElementsAre("Fuss"));

    // Below the bound nothing changes.
    std::string shallow = "<html><body>";
    // With html, body and the paragraph this makes 203 levels, under the bound of 256. The divs
    // are left open on purpose of the page's brevity; only the innermost one is the parent of the
    // paragraph, so there is one match.
    for (int i = 0; i < 200; ++i) shallow += "<div>";
    shallow += "<p>Ende</p>";
    EXPECT_THAT(run(shallow, "div > p"), ElementsAre("Ende"));
}
