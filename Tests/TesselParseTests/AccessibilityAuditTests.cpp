/*
 * Checks the accessibility audit at two levels. One test runs real HTML through the extractor with
 * seven rules, turns the results into an AccessibilityPageInput and compares the issues that
 * evaluate returns. The other tests skip extraction: they start from a page without issues and
 * change single fields, or call the audit's helper functions directly. The rule list and the
 * mapping into the page input are tied together by position, so they have to change together.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TesselParse/AccessibilityAudit.h"
#include "TesselParse/CustomExtractor.h"

using namespace tessel::parse;
using Kind = AccessibilityIssueKind;
using ::testing::ElementsAre;

namespace {

// The seven built-in rules the crawl adds while accessibility checks are on.
std::vector<CustomExtractionRule> accessibilityRules() {
    // inputFrom reads the results by index, so the order here is binding. The two link rules share
    // one selector and one limit, which keeps each link and its text at the same index in both
    // lists.
    return {
        {"@a11y-html-lang", "html", CustomExtractionMode::attribute("lang"), 1},
        {"@a11y-html", "html", CustomExtractionMode::matchCount(), 1},
        {"@a11y-h1", "h1", CustomExtractionMode::matchCount(), 1},
        {"@a11y-links", "a[href]", CustomExtractionMode::outerHTML(), 500},
        {"@a11y-link-texts", "a[href]", CustomExtractionMode::innerText(), 500},
        {"@a11y-inputs", "input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea",
         CustomExtractionMode::outerHTML(), 200},
        {"@a11y-tabindex", "[tabindex]", CustomExtractionMode::outerHTML(), 200},
    };
}

std::vector<std::string> values(const CustomExtractionResult& result) {
    std::vector<std::string> out;
    for (const auto& match : result.matches) out.push_back(match.value);
    return out;
}

// Needs a result for each of the seven rules, since at() throws when one is missing. The html
// element has its own count because an empty lang list alone cannot tell a page without that
// element from one whose element lacks the attribute.
AccessibilityPageInput inputFrom(const std::vector<CustomExtractionResult>& results) {
    AccessibilityPageInput page;
    page.htmlLangValues = values(results.at(0));
    page.hasHTMLElement = results.at(1).matchCount > 0;
    page.h1Count = results.at(2).matchCount;
    page.linkElements = values(results.at(3));
    page.linkTexts = values(results.at(4));
    page.inputElements = values(results.at(5));
    page.tabindexElements = values(results.at(6));
    return page;
}

// Baseline that yields no issues, so an issue in a test built on it comes from the field that test
// changed.
AccessibilityPageInput emptyPage() {
    AccessibilityPageInput page;
    page.hasHTMLElement = true;
    page.htmlLangValues = {"de"};
    page.h1Count = 1;
    return page;
}

}  // namespace

TEST(AccessibilityAudit, BuiltInRulesOnAFixturePageGiveIssuesInTheFixedOrder) {
    const std::string html = R"(<!doctype html><html lang="  "><head><title>t</title></head><body>
<div tabindex="2">first in tab order</div>
<h1>One</h1><h1>Two</h1>
<a href="/ok">Named</a>
<a href="/empty">  </a>
<a href="/img"><img src="logo.png" alt="Logo"></a>
<a href="/labelled" aria-labelledby="">   </a>
<a name="no-href"></a>
<form>
  <input type="text" id="q">
  <input type="email">
  <input type="hidden" name="h"><input type="submit"><input type="button" value="b">
  <select><option>1</option></select>
  <textarea title="Notes"></textarea>
</form>
<span tabindex="0">zero</span><span tabindex="-1">minus</span>
</body></html>)";
    CustomExtractor extractor;
    extractor.setRules(accessibilityRules());
    auto results = extractor.extract(html);
    // Stops the test here on a wrong count, before inputFrom indexes into the results.
    ASSERT_EQ(results.size(), 7u);
    AccessibilityPageInput page = inputFrom(results);
    // The blank lang value arrives untrimmed, so it is evaluate that has to treat it as missing.
    EXPECT_THAT(page.htmlLangValues, ElementsAre("  "));
    EXPECT_EQ(page.h1Count, 2);
    // The anchor without href does not match the selector, leaving four of the five anchors.
    EXPECT_EQ(page.linkElements.size(), 4u);

    auto issues = AccessibilityAudit::evaluate(page);
    ASSERT_EQ(issues.size(), 6u);
    // Issues come grouped as language, headings, links, inputs, tabindex, not in document order:
    // the tabindex div stands first in the body but is reported last. Page-wide issues carry an
    // empty element.
    EXPECT_EQ(issues[0], (AccessibilityIssue{Kind::missingLanguage, ""}));
    EXPECT_EQ(issues[1], (AccessibilityIssue{Kind::multipleH1, ""}));
    EXPECT_EQ(issues[2], (AccessibilityIssue{Kind::linkWithoutName, R"(<a href="/empty">  </a>)"}));
    EXPECT_EQ(issues[3], (AccessibilityIssue{Kind::inputWithoutLabel, R"(<input type="email">)"}));
    EXPECT_EQ(issues[4].kind, Kind::inputWithoutLabel);
    EXPECT_THAT(issues[4].element, ::testing::StartsWith("<select>"));
    EXPECT_EQ(issues[5], (AccessibilityIssue{Kind::positiveTabindex, R"(<div tabindex="2">first in tab order</div>)"}));
}

TEST(AccessibilityAudit, LanguageIsJudgedOnlyWithAnHTMLElementAndOnlyByTheFirstValue) {
    AccessibilityPageInput page = emptyPage();
    page.hasHTMLElement = false;
    page.htmlLangValues = {};
    EXPECT_TRUE(AccessibilityAudit::evaluate(page).empty());
    page.hasHTMLElement = true;
    EXPECT_THAT(AccessibilityAudit::evaluate(page), ElementsAre(AccessibilityIssue{Kind::missingLanguage, ""}));
    // A no-break space counts as blank too, and the usable second value does not make up for a
    // blank first one.
    page.htmlLangValues = {"\t\u00A0 ", "de"};
    EXPECT_THAT(AccessibilityAudit::evaluate(page), ElementsAre(AccessibilityIssue{Kind::missingLanguage, ""}));
    page.htmlLangValues = {"en", ""};
    EXPECT_TRUE(AccessibilityAudit::evaluate(page).empty());
}

TEST(AccessibilityAudit, HeadingCounts) {
    // Three headings give a single multipleH1 issue, just as two do.
    for (auto [count, expected] : std::vector<std::pair<std::int64_t, std::vector<AccessibilityIssue>>>{
             {0, {{Kind::missingH1, ""}}}, {1, {}}, {2, {{Kind::multipleH1, ""}}}, {3, {{Kind::multipleH1, ""}}}}) {
        AccessibilityPageInput page = emptyPage();
        page.h1Count = count;
        EXPECT_EQ(AccessibilityAudit::evaluate(page), expected) << count;
    }
}

TEST(AccessibilityAudit, AccessibleNames) {
    struct Case {
        const char* element;
        const char* text;
        bool named;
    };
    // The visible text counts only through the second argument: the third row has x in its markup
    // but passes an empty text, so its blank aria-label leaves it unnamed. An empty
    // aria-labelledby is enough for a link, while attribute values in single quotes or without a
    // closing quote are not read.
    const Case cases[] = {
        {R"(<a href="/">x</a>)", "x", true},
        {R"(<a href="/"> </a>)", " \n\u2028\t", false},
        {R"(<a href="/" aria-label="  ">x</a>)", "", false},
        {R"(<a href="/" aria-label=" Home ">x</a>)", "", true},
        {R"(<a href="/" title="T"></a>)", "", true},
        {R"(<a href="/"><img src="a.png" alt="Logo"></a>)", "", true},
        {R"(<a href="/"><img src="a.png" alt=""></a>)", "", false},
        {R"(<a href="/" aria-labelledby="">x</a>)", "", true},
        {R"(<a href="/" aria-label='single'>x</a>)", "", false},
        {R"(<a href="/" title="unterminated>x</a>)", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessibilityAudit::hasAccessibleName(c.element, c.text), c.named) << c.element;
    }
}

TEST(AccessibilityAudit, LinksWithoutATextEntryAreJudgedByTheirAttributes) {
    AccessibilityPageInput page = emptyPage();
    page.linkElements = {R"(<a href="/a">A</a>)", R"(<a href="/b" title="B"></a>)", R"(<a href="/c"></a>)"};
    // Only the first link has a text entry. The second passes through its title, and the third has
    // neither, so it alone is reported.
    page.linkTexts = {"A"};
    EXPECT_THAT(AccessibilityAudit::evaluate(page),
                ElementsAre(AccessibilityIssue{Kind::linkWithoutName, R"(<a href="/c"></a>)"}));
}

TEST(AccessibilityAudit, Labelling) {
    EXPECT_FALSE(AccessibilityAudit::canBeLabelled(R"(<input id=" ">)"));
    EXPECT_TRUE(AccessibilityAudit::canBeLabelled(R"(<input id=" " title="Search">)"));
    EXPECT_TRUE(AccessibilityAudit::canBeLabelled(R"(<input id="q">)"));
    EXPECT_TRUE(AccessibilityAudit::canBeLabelled(R"(<input aria-labelledby="lbl">)"));
    // Unlike for links, an empty aria-labelledby does not count for a form control.
    EXPECT_FALSE(AccessibilityAudit::canBeLabelled(R"(<input aria-labelledby="">)"));
    EXPECT_FALSE(AccessibilityAudit::canBeLabelled(R"(<input name="q" placeholder="Search">)"));
    // The search is textual and exact in case: "valid" does not hold " id=".
    EXPECT_FALSE(AccessibilityAudit::canBeLabelled(R"(<input data-valid="x">)"));
}

TEST(AccessibilityAudit, TabIndexIsAStrictIntegerWithoutTrimming) {
    // 9223372036854775807 is the largest signed 64-bit value; one more overflows and gives no
    // issue. One plus sign and leading zeros are accepted, while spaces, a second sign and
    // non-ASCII digits are not.
    const std::pair<const char*, bool> cases[] = {
        {"3", true}, {"+3", true}, {"03", true}, {"9223372036854775807", true},
        {"0", false}, {"-1", false}, {"1.5", false}, {" 1", false}, {"1 ", false}, {"", false},
        {"9223372036854775808", false}, {"++1", false}, {"١", false},
    };
    for (auto [value, positive] : cases) {
        AccessibilityPageInput page = emptyPage();
        page.tabindexElements = {std::string("<div tabindex=\"") + value + "\"></div>"};
        EXPECT_EQ(AccessibilityAudit::evaluate(page).size(), positive ? 1u : 0u) << value;
    }
    AccessibilityPageInput page = emptyPage();
    // The value is positive, but in single quotes it is not read.
    page.tabindexElements = {"<div tabindex='4'></div>"};
    EXPECT_TRUE(AccessibilityAudit::evaluate(page).empty());
}

TEST(AccessibilityAudit, Excerpts) {
    EXPECT_EQ(AccessibilityAudit::excerpt(std::string(120, 'x')), std::string(120, 'x'));
    EXPECT_EQ(AccessibilityAudit::excerpt(std::string(200, 'x')), std::string(117, 'x') + "\u2026");
    // One character over the limit of 120 already cuts to 117 plus the ellipsis, so the result has
    // 118 characters.
    EXPECT_EQ(AccessibilityAudit::excerpt(std::string(121, 'x')), std::string(117, 'x') + "\u2026");
    // Whitespace at both ends is dropped and the inner line break becomes a space.
    EXPECT_EQ(AccessibilityAudit::excerpt("\n <a>\nx</a>\n"), "<a> x</a>");
    // Characters, not bytes: 120 umlauts stay whole, 121 decomposed ones are cut after 117.
    std::string umlauts;
    for (int i = 0; i < 120; ++i) umlauts += "\u00E4";
    EXPECT_EQ(AccessibilityAudit::excerpt(umlauts), umlauts);
    std::string decomposed;
    // Each pair is a letter plus a combining mark, two code points that count as one character.
    // The cut therefore falls after 117 whole pairs and never splits a mark from its letter.
    for (int i = 0; i < 121; ++i) decomposed += "a\u0308";
    std::string kept;
    for (int i = 0; i < 117; ++i) kept += "a\u0308";
    EXPECT_EQ(AccessibilityAudit::excerpt(decomposed), kept + "\u2026");
}

TEST(AccessibilityAudit, KindsByRawValue) {
    for (std::uint8_t raw = 0; raw < 6; ++raw) {
        // Must be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(accessibilityIssueKindFromRaw(raw).has_value());
        EXPECT_EQ(static_cast<std::uint8_t>(*accessibilityIssueKindFromRaw(raw)), raw);
        // The array is indexed by raw value, so its order has to follow the enum's numbering.
        EXPECT_EQ(allAccessibilityIssueKinds[raw], *accessibilityIssueKindFromRaw(raw));
    }
    EXPECT_FALSE(accessibilityIssueKindFromRaw(6).has_value());
    EXPECT_FALSE(accessibilityIssueKindFromRaw(255).has_value());
}
