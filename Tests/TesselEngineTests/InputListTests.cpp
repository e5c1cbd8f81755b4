// Plain and delimited URL lists: line numbering, trimming, comments, header detection, the
// URL column and the field splitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselEngine/InputSource.h>

#include "InputPrinting.h"

namespace tessel::engine {

// Reaches the private helpers the list parsers are built from.
class InputSourceTestAccess {
public:
    static std::vector<std::string> splitFields(std::string_view line, char32_t delimiter) {
        return InputSource::splitFields(line, delimiter);
    }
};

namespace {

using core::NormalizationPolicy;
using Entry = InputSource::Entry;
using Invalid = InputSource::InvalidEntry;

const NormalizationPolicy& crawl() { return NormalizationPolicy::crawl(); }

// Line numbers of the accepted entries only, so a gap in the result stands for a line that was
// skipped or went to the invalid list.
std::vector<std::int64_t> lines(const InputSource::ParseResult& r) {
    std::vector<std::int64_t> out;
    for (const auto& e : r.entries) out.push_back(e.line);
    return out;
}
// The URLs as they read after normalising, not the raw text of the line.
std::vector<std::string> urls(const InputSource::ParseResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.url.absoluteString());
    return out;
}

// The three bytes EF BB BF in front would otherwise be part of the first URL's text. The message
// reads invalid[0] only when the assertion fails, and then the list has an element.
TEST(PlainList, ByteOrderMarkIsDroppedAndFirstURLIsLineOne) {
    auto r = InputSource::parsePlainText("\xEF\xBB\xBFhttps://a.example/x\nhttps://b.example/", crawl());
    ASSERT_TRUE(r.invalid.empty()) << r.invalid[0].reason;
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(urls(r)[0], "https://a.example/x");
}

// CRLF has to count as one break. Counted as two, it would put an empty line after the first URL
// and give 1, 3, 4, 5.
TEST(PlainList, CRLFThenLoneCRThenLFGiveFourLines) {
    auto r = InputSource::parsePlainText(
        "https://a.example/1\r\nhttps://a.example/2\rhttps://a.example/3\nhttps://a.example/4", crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(urls(r)[3], "https://a.example/4");
}

TEST(PlainList, BlankAndCommentLinesAreSkippedButCounted) {
    // Line 2 holds blanks, a tab and a no-break space; line 3 is an indented comment.
    auto r = InputSource::parsePlainText("https://a.example/\n \t\u00A0\n   # note\n\u2003https://b.example/\u2003\n",
                                         crawl());
    EXPECT_TRUE(r.invalid.empty());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(urls(r)[1], "https://b.example/");
}

TEST(PlainList, DuplicatesStayAndFailuresCarryTheNormalisersReason) {
    auto r = InputSource::parsePlainText(
        "https://a.example/\nwww.example.com/page\nhttps://a.example/\nftp://files.example/x\nhttp://\n", crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{1, 3}));
    ASSERT_EQ(r.invalid.size(), 3u);
    EXPECT_EQ(r.invalid[0], (Invalid{2, "www.example.com/page", "notResolvable"}));
    EXPECT_EQ(r.invalid[1], (Invalid{4, "ftp://files.example/x", "unsupportedScheme(\"ftp\")"}));
    EXPECT_EQ(r.invalid[2], (Invalid{5, "http://", "malformed"}));
}

// The byte FF never occurs in UTF-8. The text around it is kept, and since the line is no URL, the
// replaced text can be read back from the invalid entry.
TEST(PlainList, IllFormedBytesAreReadAsReplacementCharacters) {
    auto r = InputSource::parsePlainText("zz\xFF\n", crawl());
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0].raw, "zz\uFFFD");
}

// A byte order mark followed by blank lines counts as empty too: blank lines are not reported as
// invalid.
TEST(PlainList, EmptyTextGivesNothing) {
    EXPECT_EQ(InputSource::parsePlainText("", crawl()), InputSource::ParseResult{});
    EXPECT_EQ(InputSource::parsePlainText("\xEF\xBB\xBF\r\n\r\n", crawl()), InputSource::ParseResult{});
}

// One row of the table below: the line, its delimiter, and the fields expected once the enclosing
// quotes are gone.
struct SplitCase {
    const char* line;
    char32_t delimiter;
    std::vector<std::string> fields;
};

TEST(SplitFields, QuotingRules) {
    const std::vector<SplitCase> cases = {
        {R"("a;b")", U';', {"a;b"}},                          // quoted delimiter stays in the field
        {R"("a""b")", U';', {"a\"b"}},                        // doubled quote inside quotes
        {R"(a"b)", U';', {"a\"b"}},                           // quote in the middle of a field
        {R"("ab"c)", U';', {"abc"}},                          // text after the closing quote joins
        {"a;b;", U';', {"a", "b", ""}},                       // trailing delimiter: empty last field
        {"", U';', {""}},                                     // always at least one field
        {R"("a;b)", U';', {"a;b"}},                           // unterminated quote runs to the end
        {R"(x;"";y)", U';', {"x", "", "y"}},                  // empty quoted field
        {R"( "a";b)", U';', {" \"a\"", "b"}},                 // a quote after a blank is not an opener
        {"a\tb,c", U'\t', {"a", "b,c"}},                      // tab delimiter
        {"ä§ö§ü", U'§', {"ä", "ö", "ü"}},                     // a non-ASCII delimiter
        {"e\u0301,x", U',', {"e\u0301", "x"}},                // combining marks are copied as they are
    };
    // A mismatch does not stop the loop, so one run reports every failing case, each with its
    // line.
    for (const auto& c : cases) {
        EXPECT_EQ(InputSourceTestAccess::splitFields(c.line, c.delimiter), c.fields) << "line: " << c.line;
    }
}

TEST(Delimited, NamedHeaderAnyCaseWithBlanksGivesColumnOne) {
    auto r = InputSource::parseDelimited(" Name ; URL \nStart;https://a.example/\nKontakt;https://a.example/k\n",
                                         U';', std::nullopt, std::nullopt, crawl());
    EXPECT_TRUE(r.invalid.empty());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/", "https://a.example/k"}));
}

// Finding the column and skipping the header are separate decisions. "Links" selects index 1, and
// the same field is then read as the URL of row 1 and refused.
TEST(Delimited, ColumnIsFoundByNameEvenWithoutHeader) {
    // hasHeader false keeps the first row as data (it then fails to normalise).
    auto r = InputSource::parseDelimited("id,Links\n1,https://a.example/\n", U',', std::nullopt, false, crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{2}));
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0], (Invalid{1, "Links", "notResolvable"}));
}

TEST(Delimited, UnnamedFirstRowIsHeaderWhenALaterRowHoldsAURL) {
    auto r = InputSource::parseDelimited("Adresse;Titel\n\nkeine;x\nhttps://a.example/;y\n", U';', std::nullopt,
                                         std::nullopt, crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{4}));
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0], (Invalid{3, "keine", "notResolvable"}));
}

// Taking row 1 for a header here would silently lose its URL.
TEST(Delimited, FirstRowThatIsAURLIsData) {
    auto r = InputSource::parseDelimited("https://a.example/;1\nhttps://b.example/;2\n", U';', std::nullopt,
                                         std::nullopt, crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{1, 2}));
}

// Both rows are reported as data. Had the first been taken for a header, only one failure would
// remain.
TEST(Delimited, NoURLAnywhereMeansNoHeader) {
    auto r = InputSource::parseDelimited("a;b\nc;d\n", U';', std::nullopt, std::nullopt, crawl());
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(r.invalid.size(), 2u);
}

// The row splits into "a;1" and "b", indexes 0 and 1, so index 2 is missing. The raw text is put
// together from the split fields, so it reads a;1;b and would no longer split into the same two
// fields.
TEST(Delimited, MissingColumnNamesTheZeroBasedIndexAndRejoinsWithoutQuotes) {
    auto r = InputSource::parseDelimited("\"a;1\";b\n", U';', 2, false, crawl());
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0], (Invalid{1, "a;1;b", "Spalte 2 fehlt in dieser Zeile"}));
}

// Unlike in plain lists, "#" has no meaning here: the field is trimmed and refused as a URL. Row 2
// has an empty field in column 0 and yields neither an entry nor a failure, but still counts as a
// line.
TEST(Delimited, CommentLinesAreRowsAndEmptyFieldsAreSkipped) {
    auto r = InputSource::parseDelimited("  # note\n;\nhttps://a.example/\n", U';', 0, false, crawl());
    EXPECT_EQ(lines(r), (std::vector<std::int64_t>{3}));
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0], (Invalid{1, "# note", "notResolvable"}));
}

// An explicit true overrules the detection, which would have kept this first row because it is a
// URL.
TEST(Delimited, ExplicitHeaderSkipsTheFirstRowWhateverItHolds) {
    auto r = InputSource::parseDelimited("https://a.example/\nhttps://b.example/\n", U',', 0, true, crawl());
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://b.example/"}));
}

// A negative index is not counted from the end and does not fall back to detection. The row is
// reported like one that is too short.
TEST(Delimited, NegativeColumnRefusesEveryRow) {
    auto r = InputSource::parseDelimited("https://a.example/\n", U',', -1, false, crawl());
    EXPECT_TRUE(r.entries.empty());
    ASSERT_EQ(r.invalid.size(), 1u);
    EXPECT_EQ(r.invalid[0].reason, "Spalte -1 fehlt in dieser Zeile");
}

// The tab inside the quoted title must not split the header row, and the quotes around the URL
// must be gone before it is normalised.
TEST(Delimited, QuotedURLFieldWithDelimiterInOtherColumn) {
    auto r = InputSource::parseDelimited("url\t\"title\twith tab\"\n\"https://a.example/?q=1\"\tx\n", U'\t',
                                         std::nullopt, std::nullopt, crawl());
    EXPECT_TRUE(r.invalid.empty());
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/?q=1"}));
}

}  // namespace
}  // namespace tessel::engine
