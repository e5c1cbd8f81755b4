// The list text parser: line numbering across ignored lines and every line-break style, the
// separators' precedence, the byte-order mark, and the reasons of rejected lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <TesselCore/Text.h>

#include <ListMode/ListCrawlInput.h>

namespace pelmora {
namespace {

using Result = ListCrawlInput::ParseResult;

// An entry as text: line, old, target, explicit.
struct Seen {
    // Counted from 1 over the whole text, ignored lines included.
    std::int64_t line;
    std::string old;
    std::string target;
    // False when the line named no target; `target` then repeats `old`.
    bool explicitTarget;
    // EXPECT_EQ on vectors of entries needs this comparison; it covers all four members.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Flattens the accepted entries in the parser's order, with both addresses as text. Rejected lines
// do not appear here, so the tests look at `result.invalid` separately.
std::vector<Seen> seen(const Result& result) {
    std::vector<Seen> out;
    for (const ListCrawlEntry& entry : result.entries) {
        out.push_back({entry.line, entry.old.absoluteString(), entry.expectedTarget.absoluteString(),
                       entry.hasExplicitTarget});
    }
    return out;
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of `Seen`. Without it a failed comparison would print raw bytes. The flag prints as 1 or 0.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.line << ", " << s.old << ", " << s.target << ", " << s.explicitTarget << "}";
}

TEST(ListCrawlInput, CommentAndBlankLinesAreSkippedButCounted) {
    const Result result = ListCrawlInput::parse("# c\n\nhttps://a.example/x -> https://b.example/y\n");
    EXPECT_EQ(seen(result), (std::vector<Seen>{{3, "https://a.example/x", "https://b.example/y", true}}));
    EXPECT_TRUE(result.invalid.empty());
}

TEST(ListCrawlInput, EveryLineBreakStyleGivesTheSameResult) {
    const std::string lf =
        "# Umzug\nhttps://a.example/1\n\n  https://a.example/2\t->\thttps://b.example/2  \nkaputt\nhttps://a.example/3,https://b.example/3\n";
    std::string crlf;
    std::string cr;
    // Both variants are derived from the same text, so they differ from it in nothing but the line
    // breaks.
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    const Result expected = ListCrawlInput::parse(lf);
    // Asserted, not merely expected, because `entries[2]` is read next.
    ASSERT_EQ(expected.entries.size(), 3u);
    EXPECT_EQ(expected.entries[2].line, 6);
    ASSERT_EQ(expected.invalid.size(), 1u);
    EXPECT_EQ(expected.invalid[0].line, 5);
    EXPECT_EQ(ListCrawlInput::parse(crlf), expected);
    // Were a lone CR not a break, the whole text would be a single line starting with `#` and give
    // no entry at all.
    EXPECT_EQ(ListCrawlInput::parse(cr), expected);
    // Mixed breaks: a lone CR and a CR LF each end exactly one line.
    EXPECT_EQ(ListCrawlInput::parse("# Umzug\rhttps://a.example/1\r\n\nhttps://a.example/2\t->\thttps://b.example/2\n"
                                    "kaputt\r\nhttps://a.example/3,https://b.example/3"),
              expected);
}

TEST(ListCrawlInput, SplitsAtTheFirstSeparatorInPrecedenceOrder) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Seen> entry;  // none: the line is invalid
        // Compared only for rejected lines; accepted cases leave it empty.
        std::string reason;
    };
    const std::vector<Case> cases{
        {"arrow", "https://a.example/x -> https://b.example/y", Seen{1, "https://a.example/x", "https://b.example/y", true}, ""},
        {"tab", "https://a.example/x\thttps://b.example/y", Seen{1, "https://a.example/x", "https://b.example/y", true}, ""},
        {"comma", " https://a.example/x , https://b.example/y ", Seen{1, "https://a.example/x", "https://b.example/y", true}, ""},
        {"arrow wins over comma", "https://a.example/a,b -> https://c.example/",
         Seen{1, "https://a.example/a,b", "https://c.example/", true}, ""},
        {"tab wins over comma", "https://a.example/\thttps://b.example/b,c",
         Seen{1, "https://a.example/", "https://b.example/b,c", true}, ""},
        {"only the first arrow splits", "https://a.example/ -> https://b.example/x->y",
         Seen{1, "https://a.example/", "https://b.example/x->y", true}, ""},
        {"trailing arrow is part of the address", "https://a.example/x ->",
         Seen{1, "https://a.example/x ->", "https://a.example/x ->", false}, ""},
        {"no target keeps the address as target", "https://a.example/x",
         Seen{1, "https://a.example/x", "https://a.example/x", false}, ""},
        {"leading arrow does not split", "-> https://b.example/", std::nullopt, "notResolvable"},
        {"missing scheme is not completed", "example.org/x", std::nullopt, "notResolvable"},
        {"unsupported scheme", "ftp://x/y", std::nullopt, "unsupportedScheme(\"ftp\")"},
        {"bad target rejects the whole line", "https://a.example/x -> ftp://b/", std::nullopt,
         "unsupportedScheme(\"ftp\")"},
        {"comma inside a lone address", "https://a.example/a,b", std::nullopt, "notResolvable"},
        {"no authority", "https:///pfad", std::nullopt, "malformed"},
        {"hash later in a line belongs to the address", "https://a.example/x#y",
         Seen{1, "https://a.example/x", "https://a.example/x", false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = ListCrawlInput::parse(c.line);
        // A line lands in exactly one of the two lists, so each branch also checks that the other
        // list is empty.
        if (c.entry) {
            EXPECT_EQ(seen(result), std::vector<Seen>{*c.entry});
            EXPECT_TRUE(result.invalid.empty());
        } else {
            EXPECT_TRUE(result.entries.empty());
            ASSERT_EQ(result.invalid.size(), 1u);
            EXPECT_EQ(result.invalid[0].line, 1);
            // The raw text is expected without outer blanks, so the case's line is trimmed the
            // same way before comparing.
            EXPECT_EQ(result.invalid[0].raw, std::string(tessel::core::text::trimBlanks(c.line)));
            EXPECT_EQ(result.invalid[0].reason, c.reason);
        }
    }
}

TEST(ListCrawlInput, ByteOrderMarkCountsOnlyAtTheVeryStart) {
    const std::string bom = "\xEF\xBB\xBF";
    const Result result = ListCrawlInput::parse(bom + "https://a.example/1\n" + bom + "https://a.example/2\n");
    EXPECT_EQ(seen(result), (std::vector<Seen>{{1, "https://a.example/1", "https://a.example/1", false}}));
    ASSERT_EQ(result.invalid.size(), 1u);
    EXPECT_EQ(result.invalid[0].line, 2);
    EXPECT_EQ(result.invalid[0].raw, bom + "https://a.example/2");
}

TEST(ListCrawlInput, CsvHeaderIsOneInvalidLineAndDuplicatesStay) {
    // A header gets no special treatment: it splits at its comma into two words that are no
    // addresses and is reported like any other bad line. Equal pairs are not merged, since each
    // entry carries its own line number.
    const Result result = ListCrawlInput::parse(
        "alte-url,neue-url\nhttps://a.example/1,https://b.example/1\nhttps://a.example/1,https://b.example/1\n");
    ASSERT_EQ(result.invalid.size(), 1u);
    EXPECT_EQ(result.invalid[0].line, 1);
    EXPECT_EQ(result.invalid[0].raw, "alte-url,neue-url");
    EXPECT_EQ(seen(result), (std::vector<Seen>{{2, "https://a.example/1", "https://b.example/1", true},
                                               {3, "https://a.example/1", "https://b.example/1", true}}));
}

TEST(ListCrawlInput, TrimsTabsAndUnicodeSpacesButNoOtherCharacters) {
    // No-break space and ideographic space are space separators; the trimmed line is the raw text.
    const Result result = ListCrawlInput::parse("\xC2\xA0\thttps://a.example/\xE3\x80\x80\n\xC2\xA0#kommentar\n \n");
    EXPECT_EQ(seen(result), (std::vector<Seen>{{1, "https://a.example/", "https://a.example/", false}}));
    EXPECT_TRUE(result.invalid.empty());
    // An empty text is no error: it gives neither entries nor rejected lines, and so does a text
    // of comments alone.
    EXPECT_EQ(ListCrawlInput::parse(""), Result{});
    EXPECT_EQ(ListCrawlInput::parse("\n\n# nur Kommentar\n"), Result{});
}

}  // namespace
}  // namespace pelmora
