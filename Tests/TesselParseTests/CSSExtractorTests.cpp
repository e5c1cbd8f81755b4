/*
 * Checks how CSSExtractor collects the addresses that a style sheet refers to, and the kind it
 * gives them: background image, import or plain url. A table of small style sheets with their
 * expected lists drives one parameterised test. Separate tests cover what the table cannot show
 * well: the cap on distinct references, the overload that takes bytes, and the rule for property
 * names that decides between background image and plain url.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselParse/CSSExtractor.h"

namespace tessel::parse {
// Readable failures: the reference's text and kind number.
void PrintTo(const CSSExtractor::Reference& r, std::ostream* os) {
    *os << "{\"" << r.url << "\", " << static_cast<int>(r.kind) << "}";
}
}  // namespace tessel::parse

namespace {

using tessel::parse::CSSExtractor;
using Kind = CSSExtractor::Reference::Kind;
using Refs = std::vector<CSSExtractor::Reference>;

// The name becomes part of the test name, so it must be unique within the table and use only
// characters that GoogleTest accepts there, such as letters and digits.
struct Case {
    const char* name;
    std::string css;
    Refs expected;
};

// GoogleTest finds this function through the type's namespace, so it has to stay beside Case. A
// failure then shows the row's name instead of a raw dump of the object.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CSSReferenceTable : public ::testing::TestWithParam<Case> {};

// Whole lists are compared, so the order of first appearance counts as well as address and kind.
TEST_P(CSSReferenceTable, YieldsTheExpectedReferences) {
    const Case& c = GetParam();
    EXPECT_EQ(CSSExtractor::references(c.css), c.expected) << c.css;
}

const Case cases[] = {
    {"Empty", "", {}},
    {"BackgroundShorthand", "a{background:url(x.png)}", {{"x.png", Kind::backgroundImage}}},
    {"OtherProperty", "a{src:url(x.png)}", {{"x.png", Kind::url}}},
    {"BackgroundImageAfterColor", "a{background-color:red;background-image:url('b.png')}",
     {{"b.png", Kind::backgroundImage}}},
    {"LaterDeclarationIsUrlAgain", "a{background:url(a.png);cursor:url(c.cur)}",
     {{"a.png", Kind::backgroundImage}, {"c.cur", Kind::url}}},
    {"BackgroundEndsAtBrace", "a{background:url(a.png)} b{x:url(b.png)}",
     {{"a.png", Kind::backgroundImage}, {"b.png", Kind::url}}},
    {"VendorPrefix", "a{-moz-background-image:url(m.png)}", {{"m.png", Kind::backgroundImage}}},
    {"CapitalPropertyDoesNotCount", "a{-MOZ-BACKGROUND-IMAGE:url(m.png)}", {{"m.png", Kind::url}}},
    {"CapitalBackgroundDoesNotCount", "a{BACKGROUND:url(m.png)}", {{"m.png", Kind::url}}},
    {"BackgroundColorIsNotBackground", "a{background-color:url(m.png)}", {{"m.png", Kind::url}}},
    {"UpperCaseFunctionQuotedInnerBlank", "a{b:URL( 'a b.png' )}", {{"a b.png", Kind::url}}},
    {"DoubleQuotedValue", "a{b:url(\"q.png\")}", {{"q.png", Kind::url}}},
    {"QuotedValueKeepsEscapes", "a{b:url('it\\'s.png')}", {{"it\\'s.png", Kind::url}}},
    {"QuotedValueParenthesisInside", "a{b:url('x).png') c}", {{"x).png", Kind::url}}},
    {"ImportQuotedWithMedia", "@import \"print.css\" screen;", {{"print.css", Kind::importRule}}},
    {"ImportBareWithMedia", "@import print.css screen;", {{"print.css", Kind::importRule}}},
    {"ImportUrl", "@import url(x.css);", {{"x.css", Kind::importRule}}},
    {"ImportUrlQuotedWithMedia", "@import url('x.css') print; a{b:url(y)}",
     {{"x.css", Kind::importRule}, {"y", Kind::url}}},
    {"ImportCaseInsensitive", "@IMPORT 'u.css';", {{"u.css", Kind::importRule}}},
    {"ImportAbsoluteWithBlankKept", "@import http://h/a b.css;", {{"http://h/a b.css", Kind::importRule}}},
    {"ImportRootPathWithBlankKept", "@import /a b.css;", {{"/a b.css", Kind::importRule}}},
    {"ImportBeginningWithUrlCut", "@import url x.css;", {{"url", Kind::importRule}}},
    {"ImportWithoutSemicolonRunsToEnd", "@import  x.css", {{"x.css", Kind::importRule}}},
    {"DataValuesDropped", "a{b:url(data:image/png;base64,AAAA)} c{d:url(DATA:x)} e{f:url(About:blank)}", {}},
    {"FragmentDropped", "a{filter:url(#filter)}", {}},
    {"EmptyParentheses", "a{b:url()} c{d:url(   )} e{f:url('')}", {}},
    {"DuplicateKeepsFirstKind", "a{x:url(p.png)} b{background:url(p.png)}", {{"p.png", Kind::url}}},
    {"DuplicateComparedWithCase", "a{x:url(p.png)} b{x:url(P.png)}", {{"p.png", Kind::url}, {"P.png", Kind::url}}},
    {"InsideCommentIgnored", "/* url(c.png) */ a{b:url(d.png)}", {{"d.png", Kind::url}}},
    {"InsideStringIgnored", "a{content:\"url(s.png)\"} b{c:url(t.png)}", {{"t.png", Kind::url}}},
    {"EscapedQuoteInString", "a{content:'it\\'s url(s.png)'} b{c:url(t.png)}", {{"t.png", Kind::url}}},
    {"LongerFunctionName", "a{b:myurl(x)}", {{"x", Kind::url}}},
    {"PropertyNamedUrlIsNotFunction", "a{url(x)}", {}},
    {"UnterminatedComment", "a{b:url(a.png)} /* url(b.png)", {{"a.png", Kind::url}}},
    {"UnterminatedString", "a{b:url(a.png)} c{content:'url(b.png)", {{"a.png", Kind::url}}},
    {"UnclosedUrlRunsToEnd", "a{b:url(a.png)} c{d:url( rest {x:url'y'}\n  ",
     {{"a.png", Kind::url}, {"rest {x:url'y'}", Kind::url}}},
    {"UnclosedQuotedUrl", "a{b:url('open.png", {{"open.png", Kind::url}}},
    {"TrimsUnicodeWhiteSpace", "a{b:url(\xc2\xa0z.png\xe2\x80\xa8)}", {{"z.png", Kind::url}}},
    {"InvalidUTF8Replaced", "a{b:url(x\xff.png)}", {{"x\xef\xbf\xbd.png", Kind::url}}},
    {"BackgroundPropertyInsideValueDoesNotCount", "a{color:red background:url(v.png)}", {{"v.png", Kind::url}}},
    {"RelativeAndAbsoluteUnchanged", "a{b:url(../i/a.png)} c{d:url(https://cdn.example/x.png)}",
     {{"../i/a.png", Kind::url}, {"https://cdn.example/x.png", Kind::url}}},
    {"FontFaceSources", "@font-face{src:url(f.woff2) format('woff2'),url(f.woff)}",
     {{"f.woff2", Kind::url}, {"f.woff", Kind::url}}},
};

// The generator replaces GoogleTest's numeric suffixes with the row names, so a single row can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(EdgeCases, CSSReferenceTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CSSExtractor, CapCountsDistinctReferences) {
    std::string css;
    // Repeats do not use up the cap.
    for (int i = 0; i < 3; ++i) css += "a{b:url(same.png)}";
    // Together with same.png this makes 10002 distinct addresses, two more than are kept.
    for (int i = 0; i < 10001; ++i) css += "a{b:url(/i/" + std::to_string(i) + ".png)}";
    const auto refs = CSSExtractor::references(css);
    ASSERT_EQ(refs.size(), CSSExtractor::maximumReferences);
    EXPECT_EQ(refs.front().url, "same.png");
    // same.png takes the first of 10000 places, so the numbered addresses fill the other 9999,
    // from 0 to 9998. If the three repeats were counted, the last one would be 9996.
    EXPECT_EQ(refs.back().url, "/i/9998.png");
}

// The boundary from the other side: a sheet that reaches the cap exactly loses nothing. The
// literal 10000 also makes this test fail if the cap is ever lowered.
TEST(CSSExtractor, ExactlyTheCapIsKept) {
    std::string css;
    for (int i = 0; i < 10000; ++i) css += "a{b:url(" + std::to_string(i) + ")}";
    EXPECT_EQ(CSSExtractor::references(css).size(), 10000U);
}

TEST(CSSExtractor, SpanOverloadReadsBytes) {
    const std::string css = "a{background:url(x.png)}";
    const std::vector<std::uint8_t> bytes(css.begin(), css.end());
    // The explicit span selects the byte overload, which must give the same result as the text
    // form.
    EXPECT_EQ(CSSExtractor::references(std::span<const std::uint8_t>(bytes)),
              (Refs{{"x.png", Kind::backgroundImage}}));
}

// The name must be exactly "background" or "background-image", in lower case, optionally after one
// vendor prefix made of a dash, a word and a dash. "-background" has no word in its prefix and
// "-x-y-background" has two, so both fail.
TEST(CSSExtractor, BackgroundProperty) {
    struct Row {
        const char* name;
        bool expected;
    };
    const Row rows[] = {
        {"background", true},         {"background-image", true},     {"-webkit-background-image", true},
        {"-moz-background", true},    {"Background", false},          {"background-color", false},
        {"-background", false},       {"webkit-background", false},   {"", false},
        {"-o-BACKGROUND", false},     {"-x-y-background", false},
    };
    for (const auto& row : rows) EXPECT_EQ(CSSExtractor::isBackgroundProperty(row.name), row.expected) << row.name;
}

}  // namespace
