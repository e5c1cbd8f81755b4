/*
 * Checks a user-defined pattern search over page text. CatastrophicPatternDetector first judges
 * the pattern's source and turns away shapes prone to runaway backtracking; what passes is
 * compiled and run, with a time limit for patterns that still run away. A result carries the full
 * match count, the first matches with their context, and two separate flags for invalid and
 * rejected patterns. The search runs on the raw page or on the text left by strippedText, and
 * bulkImport builds queries from plain lines.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TesselParse/CustomSearch.h"

using namespace tessel::parse;
using ::testing::ElementsAre;

namespace {

// With a radius of 0 the context equals the matched text, so tests that do not care about context
// can ignore it. These defaults belong to the helper; bulkImport, for one, uses a radius of 40.
CustomSearchQuery query(std::string pattern, std::int64_t maxMatches = 5, std::int64_t radius = 0,
                        CustomSearchSpace space = CustomSearchSpace::raw, std::uint64_t options = 0) {
    CustomSearchQuery q;
    q.name = "q";
    q.pattern = std::move(pattern);
    q.options = options;
    q.searchSpace = space;
    q.maxMatches = maxMatches;
    q.contextRadius = radius;
    return q;
}

// Returns only the matches that were kept, at most maxMatches of them, so its size can be smaller
// than matchCount.
std::vector<std::string> matched(const CustomSearchResult& result) {
    std::vector<std::string> out;
    for (const auto& match : result.matches) out.push_back(match.matchedText);
    return out;
}

}  // namespace

// The rows fit two rules, both for a group repeated without bound. It is flagged if one unbounded
// part can fill the whole body because everything beside it is optional: "(\w+\s?)+" is, while
// "(a*b)*" is not, since b must appear in each round. It is also flagged if one alternative begins
// with another, as in "(a|ab)*". A bounded outer count such as {3} clears the group, and brackets
// inside a character class or after a backslash do not form one.
TEST(PatternGuard, Table) {
    const std::pair<const char*, bool> cases[] = {
        // Nested or overlapping unbounded repetition.
        {"(a+)+", true},
        {"(\\w+\\s?)+", true},
        {"(a|ab)*", true},
        {"(a|a)+", true},
        {"x(?:(a*)*)y", true},
        {"((a+)b)+", false},
        {"(a{1,}){2,}", true},
        {"((a+))+", true},
        {"(.*a){3}", false},
        {"prefix(foo|foobar)+suffix", true},
        {"([a-z]+)*$", true},
        {"(?i)(x+)+", true},
        {"(?=a+)+", true},
        // The reader skips only up to "<" of a named group and reads the name as atoms.
        {"(?<name>a+)+", false},
        // Accepted.
        {"(a*b)*", false},
        {"a+b+", false},
        {"(ab|cd)+", false},
        {"(x+x+)+", false},
        {"(?:a|b)+", false},
        {"(a|ab)", false},
        {"(a+){3}", false},
        {"(a+)?", false},
        {"[(a+)+]", false},
        {"[]a+)]+", false},
        {"[\\]a+)]+", false},
        {"\\(a+\\)+", false},
        {"a{2,3}+b*?", false},
        {"", false},
        // Not readable: left to the compiler.
        {"(a+", false},
        {"a+)+", false},
        {"(?", false},
        {"[abc", false},
    };
    for (auto [pattern, catastrophic] : cases) {
        EXPECT_EQ(CatastrophicPatternDetector::looksCatastrophic(pattern), catastrophic) << pattern;
    }
}

TEST(PatternGuard, QuantifierForms) {
    // {0,} repeats without bound, {2} and {0,5} do not; a "{" without "}" is a plain character.
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(a{0,})+"));
    // The open-ended count works the same on the outside of the group as on the inside.
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(a+){1,}"));
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic("(a+){2}"));
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic("(a+){0,5}"));
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic("(a{)+"));
    // Lazy and possessive suffixes are read as part of the quantifier.
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(a+?)+"));
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(a++)*+"));
    // The atom source includes the quantifier: "a+" and "a" overlap, "a+" and "b" do not.
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(a|a+)*"));
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic("(b|a)*"));
}

TEST(PatternGuard, AlternativesCompareWholeCharacters) {
    // "x" is no prefix of "x" + combining acute (one character); canonically equal texts overlap.
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic("(x|x\u0301)+"));
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(\u00E9|e\u0301)+"));
}

TEST(PatternGuard, DeepOrLongPatternsStayCheap) {
    // With 100000 nested groups, a reader that calls itself once per bracket could run out of
    // stack. Nothing is repeated here, so the answer is false.
    std::string deep(100000, '(');
    deep += "a";
    deep += std::string(100000, ')');
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic(deep));
    std::string wide = "(";
    // The closing "b" keeps the alternatives from overlapping: "a1" would be a prefix of "a10",
    // but "a1b" is not one of "a10b". With some 20000 alternatives, comparing all pairs would take
    // about 200 million steps.
    for (int i = 0; i < 20000; ++i) wide += "a" + std::to_string(i) + "b|";
    // The loop leaves a "|" at the end; "z" fills what would otherwise be an empty alternative.
    wide += "z)+";
    EXPECT_FALSE(CatastrophicPatternDetector::looksCatastrophic(wide));
    std::string longSequence;
    for (int i = 0; i < 20000; ++i) longSequence += "a*";
    // Flagged because any single "a*" can fill the body while the others match nothing.
    EXPECT_TRUE(CatastrophicPatternDetector::looksCatastrophic("(" + longSequence + ")+"));
}

TEST(CustomSearch, RejectedPatternsAreNeverCompiled) {
    // The trailing backslash would not compile; a rejection must not report it invalid.
    auto result = CustomSearch::run(query("(a+)+\\"), "aaaa");
    // Rejection and invalidity are separate outcomes, and a rejected pattern sets only the first.
    EXPECT_TRUE(result.rejectedAsUnsafe);
    EXPECT_FALSE(result.invalidPattern);
    EXPECT_EQ(result.matchCount, 0);
    EXPECT_TRUE(result.matches.empty());
}

// The guard answers false for a pattern it cannot read, so syntax errors are left to the compile
// step, which sets invalidPattern.
TEST(CustomSearch, UnbalancedPatternPassesTheGuardAndIsReportedInvalid) {
    auto result = CustomSearch::run(query("(a+"), "aaa");
    EXPECT_FALSE(result.rejectedAsUnsafe);
    EXPECT_TRUE(result.invalidPattern);
    EXPECT_EQ(result.matchCount, 0);
}

TEST(CustomSearch, RunawayPatternEndsWithTheTimeLimitResult) {
    // There is no "y" in the text, so the engine goes on trying new ways to divide the 40 x's
    // between the two inner repeats and the rounds of the group.
    std::string text = std::string(40, 'x') + "z";
    auto begin = std::chrono::steady_clock::now();
    auto result = CustomSearch::run(query("(x+x+)+y"), text);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_FALSE(result.rejectedAsUnsafe);
    // Reaching the time limit is reported through invalidPattern, with a count of zero and no
    // partial matches.
    EXPECT_TRUE(result.invalidPattern);
    EXPECT_EQ(result.matchCount, 0);
    EXPECT_TRUE(result.matches.empty());
    // Without the limit this takes ages; the bound only guards against a missing limit.
    EXPECT_LT(seconds, 60.0);
    // The next pattern on the same page is unaffected.
    std::vector<CustomSearchQuery> queries{query("(x+x+)+y"), query("x{3}", 1)};
    auto results = CustomSearch::run(queries, text);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].invalidPattern);
    // 40 x's hold 13 whole groups of three with one left over; the query keeps only the first.
    EXPECT_EQ(results[1].matchCount, 13);
    EXPECT_THAT(matched(results[1]), ElementsAre("xxx"));
}

// maxMatches limits what is stored, not what is counted: "\d+" finds four numbers and stores two.
// Zero or a negative limit means counting only and is no error. "x*" on "ab" counts 3, for the
// empty matches at positions 0, 1 and 2.
TEST(CustomSearch, CountsEveryMatchButKeepsOnlyTheFirstOnes) {
    auto result = CustomSearch::run(query("\\d+", 2), "1 22 333 4444");
    EXPECT_EQ(result.matchCount, 4);
    EXPECT_THAT(matched(result), ElementsAre("1", "22"));
    for (std::int64_t max : {0, -3}) {
        auto countOnly = CustomSearch::run(query("\\d+", max), "1 22 333 4444");
        EXPECT_EQ(countOnly.matchCount, 4);
        EXPECT_TRUE(countOnly.matches.empty());
        EXPECT_FALSE(countOnly.invalidPattern);
    }
    // Empty matches count like any other, as the engine reports them.
    EXPECT_EQ(CustomSearch::run(query("x*"), "ab").matchCount, 3);
    EXPECT_EQ(CustomSearch::run(query("zzz"), "").matchCount, 0);
}

TEST(CustomSearch, ContextIsMeasuredInUTF16Units) {
    struct Case {
        std::string text;
        std::string pattern;
        std::int64_t radius;
        std::string context;
    };
    // The emoji takes two UTF-16 units, so a radius of 1 cuts it in half and the lone half becomes
    // U+FFFD, while a radius of 2 keeps it whole. Umlauts count as one unit although they take two
    // bytes in UTF-8. A negative radius acts like 0, and a large one stops at the ends of the
    // text; the maximum value must not overflow when added to a position.
    const Case cases[] = {
        {"\U0001F600abc", "a", 1, "\uFFFDab"},  // half of the emoji's surrogate pair
        {"\U0001F600abcd", "a", 2, "\U0001F600abc"},
        {"\U0001F600abc", "a", -5, "a"},
        {"abc", "a", 10, "abc"},
        {"abc", "c", 1, "bc"},
        {"\u00E4\u00F6\u00FCx\u00DF", "x", 2, "\u00F6\u00FCx\u00DF"},
        {"abcdef", "cd", std::numeric_limits<std::int64_t>::max(), "abcdef"},
    };
    for (const Case& c : cases) {
        auto result = CustomSearch::run(query(c.pattern, 5, c.radius), c.text);
        // Stops the test here on failure, since matches[0] is read next.
        ASSERT_EQ(result.matches.size(), 1u) << c.pattern;
        EXPECT_EQ(result.matches[0].matchedText, c.pattern);
        EXPECT_EQ(result.matches[0].context, c.context) << c.text << " radius " << c.radius;
    }
}

// A tag turns into one blank, which keeps the words on either side apart. Tags go before entities
// are decoded, so the "<i>" made from "&lt;i&gt;" stays. Decoding an ampersand is not repeated,
// and "&copy;" is left alone.
TEST(CustomSearch, TextSpaceStripsTagsAndDecodesFiveEntities) {
    EXPECT_EQ(CustomSearch::strippedText("<p>Hello&amp;nbsp;World</p>"), " Hello World ");
    EXPECT_EQ(CustomSearch::strippedText("a&amp;amp;b &lt;i&gt; &quot;q&quot; &copy;"), "a&amp;b <i> \"q\" &copy;");
    // "<>" is no tag because nothing stands inside it. The lone "<" before 3 opens one that runs
    // to the next ">", across the line break, so "< 3 <b class=x>" disappears as a single tag.
    EXPECT_EQ(CustomSearch::strippedText("1 <> 2 < 3 <b\nclass=x>x</b> <unclosed"), "1 <> 2  x  <unclosed");
    EXPECT_EQ(CustomSearch::strippedText("<<a>>"), " >");
    auto result = CustomSearch::run(query("Hello World", 5, 1, CustomSearchSpace::text), "<p>Hello&amp;nbsp;World</p>");
    EXPECT_EQ(result.matchCount, 1);
    EXPECT_THAT(matched(result), ElementsAre("Hello World"));
    EXPECT_EQ(result.matches[0].context, " Hello World ");
    // The helper searches the raw page by default, where a tag stands between the two words.
    EXPECT_EQ(CustomSearch::run(query("Hello World"), "<p>Hello<b>World</b></p>").matchCount, 0);
}

TEST(CustomSearch, OptionBitsMapToTheEngineFlags) {
    struct Case {
        std::uint64_t options;
        const char* pattern;
        const char* text;
        std::int64_t count;
    };
    // Rows are set in pairs where possible, so the same pattern and text show what one flag
    // changes: "a.c" matches twice as a pattern and once as literal text. A carriage return starts
    // a new line for "^" unless Unix line separators are set. In the last row an unknown high bit
    // is ignored and the known one beside it still works.
    const Case cases[] = {
        {0, "abc", "ABC abc", 1},
        {CustomSearchOptions::caseInsensitive, "abc", "ABC abc", 2},
        {CustomSearchOptions::allowCommentsAndWhitespace, "a b c # comment", "abc", 1},
        {CustomSearchOptions::ignoreMetacharacters, "a.c", "abc a.c", 1},
        {0, "a.c", "abc a.c", 2},
        {0, "a.c", "a\nc", 0},
        {CustomSearchOptions::dotMatchesLineSeparators, "a.c", "a\nc", 1},
        {0, "^b", "a\nb", 0},
        {CustomSearchOptions::anchorsMatchLines, "^b", "a\nb", 1},
        {CustomSearchOptions::anchorsMatchLines, "^b", "a\rb", 1},
        {CustomSearchOptions::anchorsMatchLines | CustomSearchOptions::useUnixLineSeparators, "^b", "a\rb", 0},
        {std::uint64_t{1} << 40 | CustomSearchOptions::caseInsensitive, "abc", "ABC", 1},
    };
    for (const Case& c : cases) {
        auto result = CustomSearch::run(query(c.pattern, 5, 0, CustomSearchSpace::raw, c.options), c.text);
        EXPECT_FALSE(result.invalidPattern) << c.pattern;
        EXPECT_EQ(result.matchCount, c.count) << c.pattern << " options " << c.options;
    }
    // Unicode word boundaries change what \b sees around an apostrophe.
    auto plain = CustomSearch::run(query("\\bdon\\b"), "don't");
    auto unicode = CustomSearch::run(query("\\bdon\\b", 5, 0, CustomSearchSpace::raw,
                                           CustomSearchOptions::useUnicodeWordBoundaries), "don't");
    // By the simple rule an apostrophe is no word character, so "don" ends at a boundary; by the
    // Unicode rule "don't" is one word.
    EXPECT_EQ(plain.matchCount, 1);
    EXPECT_EQ(unicode.matchCount, 0);
}

TEST(CustomSearch, ListRunKeepsQueryOrderAndNames) {
    std::vector<CustomSearchQuery> queries{query("a"), query("(a|a)+"), query("["), query("b", 1, 0, CustomSearchSpace::text)};
    queries[0].name = "first";
    queries[1].name = "unsafe";
    queries[2].name = "broken";
    queries[3].name = "text";
    // Neither the rejected nor the broken query stops the run; both keep their place in the
    // results.
    auto results = CustomSearch::run(queries, "<b>a</b> a b");
    ASSERT_EQ(results.size(), 4u);
    // The last two fields are invalidPattern and rejectedAsUnsafe, in that order.
    EXPECT_EQ(results[0], (CustomSearchResult{"first", 2, {{"a", "a"}, {"a", "a"}}, false, false}));
    EXPECT_EQ(results[1], (CustomSearchResult{"unsafe", 0, {}, false, true}));
    EXPECT_EQ(results[2], (CustomSearchResult{"broken", 0, {}, true, false}));
    EXPECT_EQ(results[3].name, "text");
    // Only the "b" outside the markup remains in the text space; the raw page has three.
    EXPECT_EQ(results[3].matchCount, 1);
    EXPECT_TRUE(CustomSearch::run(std::vector<CustomSearchQuery>{}, "x").empty());
}

TEST(CustomSearch, InvalidUTF8IsSearchedWithReplacementCharacters) {
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. The invalid byte becomes a single character, so one "." matches it.
    auto result = CustomSearch::run(query("a.b", 5, 1), "xa\xff" "by");
    EXPECT_EQ(result.matchCount, 1);
    EXPECT_THAT(matched(result), ElementsAre("a\uFFFDb"));
    EXPECT_EQ(result.matches[0].context, "xa\uFFFDby");
}

TEST(CustomSearch, BulkImport) {
    // A line is split at its first colon, so "Time" keeps the later colon in its pattern. Without
    // a colon, or with nothing before it, the pattern also serves as the name. Blank lines, lines
    // starting with "#" and names without a pattern give no query, which leaves six of ten.
    std::vector<std::string> lines{
        "  Price  :  \\d+,\\d{2}  ",
        "Time: \\d+:\\d+",
        "# a comment",
        "Empty:",
        ": onlyPattern",
        "\t bare words \u00A0",
        "",
        "   ",
        "\u3000Wide\u3000:\u3000x\u3000",
        "line\n",
    };
    auto queries = CustomSearch::bulkImport(lines);
    ASSERT_EQ(queries.size(), 6u);
    // Also pins the settings that imported queries start with, since a line can supply only name
    // and pattern.
    auto expectQuery = [](const CustomSearchQuery& q, const std::string& name, const std::string& pattern) {
        EXPECT_EQ(q.name, name);
        EXPECT_EQ(q.pattern, pattern);
        EXPECT_EQ(q.options, 0u);
        EXPECT_EQ(q.searchSpace, CustomSearchSpace::raw);
        EXPECT_EQ(q.maxMatches, 5);
        EXPECT_EQ(q.contextRadius, 40);
    };
    expectQuery(queries[0], "Price", "\\d+,\\d{2}");
    expectQuery(queries[1], "Time", "\\d+:\\d+");
    expectQuery(queries[2], "onlyPattern", "onlyPattern");
    expectQuery(queries[3], "bare words", "bare words");
    expectQuery(queries[4], "Wide", "x");
    // Trimming removes blanks, tabs and wide spaces but not a line break, so callers must split
    // lines without their endings.
    expectQuery(queries[5], "line\n", "line\n");
}
