#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "TesselCore/Text.h"

namespace text = tessel::core::text;

TEST(Text, GraphemeClusters) {
    EXPECT_EQ(text::graphemeCount("e\xCC\x81"), 1u);  // e + combining acute
    EXPECT_EQ(text::graphemeCount("abc"), 3u);
    EXPECT_EQ(text::graphemeCount(""), 0u);
    EXPECT_EQ(text::graphemeCount("a\r\nb"), 3u);
    EXPECT_EQ(text::graphemeCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u);                  // flag DE
    EXPECT_EQ(text::graphemeCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);      // ZWJ sequence
    EXPECT_EQ(text::graphemeCount("\xED\x95\x9C\xE1\x84\x80"), 2u);
    EXPECT_EQ(text::graphemeClusters("ae\xCC\x81z"), (std::vector<std::string_view>{"a", "e\xCC\x81", "z"}));
    EXPECT_EQ(text::nextGraphemeBoundary("ae\xCC\x81z", 1), 4u);
    EXPECT_EQ(text::nextGraphemeBoundary("ab", 0), 1u);
    EXPECT_TRUE(text::isGraphemeBoundary("ae\xCC\x81z", 1));
    EXPECT_FALSE(text::isGraphemeBoundary("ae\xCC\x81z", 2));
    EXPECT_FALSE(text::isGraphemeBoundary("ae\xCC\x81z", 3));
    EXPECT_TRUE(text::isGraphemeBoundary("ae\xCC\x81z", 4));
    EXPECT_FALSE(text::isGraphemeBoundary("a\r\n", 2));
    EXPECT_EQ(text::prefixGraphemes("e\xCC\x81" "abc", 2), "e\xCC\x81" "a");
    EXPECT_EQ(text::prefixGraphemes("ab", 5), "ab");
    EXPECT_EQ(text::prefixGraphemes("ab", 0), "");
    // Ill-formed bytes count as one replacement character each.
    EXPECT_EQ(text::graphemeCount("a\xFF" "b"), 3u);
    EXPECT_EQ(text::nextGraphemeBoundary("\xFF\xCC\x81x", 0), 3u);
}

TEST(Text, BoundaryQueriesAgreeWithTheWalk) {
    // Pieces that exercise the fast paths, ICU and ill-formed bytes; glued in many orders.
    const std::vector<std::string> pieces = {"a", "\r", "\n", "e\xCC\x81", "\xF0\x9F\x87\xA9", "\xE2\x80\x8D",
                                             "\xFF", "\xE2\x82", "\x80", "\xED\x95\x9C", "\xE1\x84\x80", " ", "\xCC\x81"};
    std::uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string s;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            s += pieces[(seed >> 16) % pieces.size()];
        }
        std::vector<bool> walked(s.size() + 1, false);
        walked[0] = true;
        text::forEachGrapheme(s, [&](std::string_view c) {
            walked[static_cast<std::size_t>(c.data() + c.size() - s.data())] = true;
            return true;
        });
        for (std::size_t p = 0; p <= s.size(); ++p) {
            EXPECT_EQ(text::isGraphemeBoundary(s, p), walked[p]) << "offset " << p << " round " << round;
        }
        for (std::size_t p = 0, count = 0; p < s.size(); ++count) {
            const std::size_t next = text::nextGraphemeBoundary(s, p);
            ASSERT_GT(next, p);
            EXPECT_TRUE(walked[next]);
            p = next;
            if (p == s.size()) {
                EXPECT_EQ(count + 1, text::graphemeCount(s));
            }
        }
    }
    EXPECT_FALSE(text::isGraphemeBoundary("a\xE2\x82" "b", 2));  // one U+FFFD stands for E2 82
    EXPECT_TRUE(text::isGraphemeBoundary("a\xE2\x82" "b", 3));
}

TEST(Text, CanonicalEquivalence) {
    EXPECT_TRUE(text::canonicallyEqual("e\xCC\x81", "\xC3\xA9"));
    EXPECT_FALSE(text::canonicallyEqual("e", "\xC3\xA9"));
    EXPECT_EQ(text::canonicalCompare("e\xCC\x81", "\xC3\xA9"), std::strong_ordering::equal);
    // Ordered by the scalars of the composed forms: é (U+00E9) sorts after z.
    EXPECT_EQ(text::canonicalCompare("e\xCC\x81", "z"), std::strong_ordering::greater);
    EXPECT_EQ(text::canonicalCompare("B", "a"), std::strong_ordering::less);
    EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(text::nfd("\xC3\xA9"), "e\xCC\x81");
    EXPECT_TRUE(text::isNFC("\xC3\xA9"));
    EXPECT_FALSE(text::isNFC("e\xCC\x81"));
    EXPECT_TRUE(text::hasPrefix("\xC3\xA9t\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(text::hasPrefix("e\xCC\x81t", "e"));  // "e" is not a whole character here
    EXPECT_TRUE(text::hasSuffix("caf\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(text::hasSuffix("a.\xCC\x81", "."));
    EXPECT_TRUE(text::CanonicalLess{}("a", "b"));
}

TEST(Text, Trimming) {
    const std::string ls = "\xE2\x80\xA8";  // U+2028
    EXPECT_EQ(text::trimBlanks(" \t\xC2\xA0x y\xE3\x80\x80 "), "x y");
    EXPECT_EQ(text::trimBlanks(ls + "x" + ls), ls + "x" + ls);
    EXPECT_EQ(text::trimBlanksAndNewlines(ls + " x\r\n" + ls), "x");
    EXPECT_EQ(text::trimBlanksAndNewlines("\x0B\x0C\xC2\x85x\xE2\x80\xA9"), "x");
    EXPECT_EQ(text::trimBlanks("\nx"), "\nx");
    EXPECT_EQ(text::trimBlanks("   "), "");
    EXPECT_EQ(text::trimBlanks("x\xFF "), "x\xFF");  // ill-formed byte is not blank
    EXPECT_EQ(text::trimLeading("  x ", text::TrimSet::blanks), "x ");
    EXPECT_EQ(text::trimTrailing("  x ", text::TrimSet::blanks), "  x");
    // ZERO WIDTH SPACE is neither a space separator nor White_Space.
    EXPECT_EQ(text::trimBlanksAndNewlines("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

TEST(Text, CharacterClasses) {
    EXPECT_TRUE(text::isBlank(U'\t'));
    EXPECT_TRUE(text::isBlank(0x00A0));
    EXPECT_TRUE(text::isBlank(0x3000));
    EXPECT_FALSE(text::isBlank(U'\n'));
    EXPECT_FALSE(text::isBlank(0x2028));
    EXPECT_TRUE(text::isBlankOrNewline(0x2028));
    EXPECT_TRUE(text::isBlankOrNewline(0x0085));
    EXPECT_TRUE(text::isBlankOrNewline(0x000B));
    EXPECT_TRUE(text::isWhiteSpace(0x0085));
    EXPECT_TRUE(text::isWhiteSpace(0x1680));
    EXPECT_FALSE(text::isWhiteSpace(0x200B));
    EXPECT_TRUE(text::isSpaceSeparator(0x202F));
    EXPECT_FALSE(text::isSpaceSeparator(U'\t'));
    EXPECT_TRUE(text::isLetter(U'\u00F1'));
    EXPECT_TRUE(text::isLetter(U'\u4E2D'));
    EXPECT_FALSE(text::isLetter(U'1'));
    EXPECT_FALSE(text::isLetter(U'\u0301'));
    EXPECT_TRUE(text::isNumeric(U'\u0663'));   // Arabic-Indic three
    EXPECT_TRUE(text::isNumeric(U'\u2164'));   // Roman numeral five
    EXPECT_TRUE(text::isNumeric(U'\u00BD'));   // one half
    EXPECT_FALSE(text::isNumeric(U'a'));
    EXPECT_TRUE(text::isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(text::isDecimalDigit(U'\u00BD'));
    EXPECT_TRUE(text::characterIsLetter("e\xCC\x81"));
    EXPECT_FALSE(text::characterIsLetter(""));
    EXPECT_TRUE(text::characterIsNumeric("\xD9\xA3"));
}

TEST(Text, LowerCasingIsLocaleIndependentAndFull) {
    // A Turkish process locale must not change the mapping of I.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(text::lowercased("TITLE I"), "title i");
    EXPECT_EQ(text::lowercased("\xC4\xB0"), "i\xCC\x87");  // İ -> i + combining dot above
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text::lowercased("\xC3\x84PFEL \xE1\xBA\x9E"), "\xC3\xA4pfel \xC3\x9F");  // ÄPFEL ẞ
    EXPECT_EQ(text::lowercased("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");                // ΟΣ -> ος
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(text::lowercased("ABC"), "abc");
    EXPECT_EQ(text::lowercased("A\xFF"), "a\xEF\xBF\xBD");
    std::string out;
    EXPECT_FALSE(text::lowercaseIfNeeded("abc", out));
    EXPECT_TRUE(text::lowercaseIfNeeded("aBc", out));
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(text::caseFolded("Stra\xC3\x9F" "e"), "strasse");
    EXPECT_EQ(text::asciiLowercased("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
    EXPECT_TRUE(text::equalsIgnoringASCIICase("X-Frame-Options", "x-frame-options"));
    EXPECT_FALSE(text::equalsIgnoringASCIICase("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(text::equalsIgnoringASCIICase("ab", "abc"));
    // Both sides are folded, whichever side holds the capitals.
    EXPECT_TRUE(text::equalsIgnoringASCIICase("inf", "INF"));
    EXPECT_TRUE(text::equalsIgnoringASCIICase("x-frame-options", "X-Frame-OPTIONS"));
    EXPECT_FALSE(text::equalsIgnoringASCIICase("[", "{"));  // 0x5B is not a capital of 0x7B
}

TEST(Text, ASCIICharacterClasses) {
    EXPECT_EQ(text::asciiLower('Q'), 'q');
    EXPECT_EQ(text::asciiLower('@'), '@');
    EXPECT_EQ(text::asciiLower('\xC4'), '\xC4');
    EXPECT_TRUE(text::isASCIIHexDigit('F') && text::isASCIIHexDigit('a') && text::isASCIIHexDigit('9'));
    EXPECT_FALSE(text::isASCIIHexDigit('g') || text::isASCIIHexDigit('G') || text::isASCIIHexDigit('/'));
    EXPECT_TRUE(text::isASCIIAlphanumeric('z') && text::isASCIIAlphanumeric('Z') && text::isASCIIAlphanumeric('0'));
    EXPECT_FALSE(text::isASCIILetter('1') || text::isASCIILetter('\xE4') || text::isASCIIDigit(':'));
    EXPECT_TRUE(text::isASCII("robots.txt"));
    EXPECT_FALSE(text::isASCII("M\xC3\xBCnchen"));
}

TEST(Text, StrictInteger) {
    struct Row {
        const char* in;
        std::optional<std::int64_t> out;
    };
    const std::vector<Row> rows = {
        {"+60", 60}, {"60", 60}, {"-1", -1}, {"0", 0}, {"-0", 0}, {"007", 7},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt}, {"++1", std::nullopt},
        {"0x10", std::nullopt}, {"\xD9\xA3", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(text::parseStrictInteger(r.in), r.out) << r.in;
}

TEST(Text, UTF8Decoding) {
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("ok \xC3\xA9")), "ok \xC3\xA9");
    // Maximal subparts: a truncated 3-byte sequence is one U+FFFD, a lone continuation one each.
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("a\xE2\x82" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("\x80\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");      // overlong
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("\xED\xA0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(text::decodeUTF8Lossy(std::string_view("\xF4\x90\x80\x80")).size(), 12u);  // above U+10FFFF
    const std::vector<std::uint8_t> bytes = {'x', 0xFF};
    EXPECT_EQ(text::decodeUTF8Lossy(bytes), "x\xEF\xBF\xBD");
    EXPECT_TRUE(text::isValidUTF8("\xEF\xBF\xBD\xF0\x9F\x98\x80"));
    EXPECT_FALSE(text::isValidUTF8("\xF0\x9F\x98"));
    EXPECT_EQ(text::toValidUTF8("a\xFF"), "a\xEF\xBF\xBD");

    EXPECT_EQ(text::scalars("a\xC3\xA9\xF0\x9F\x98\x80\xFF"), (std::u32string{U'a', U'\u00E9', U'\U0001F600', U'\uFFFD'}));
    EXPECT_EQ(text::scalarCount("a\xC3\xA9"), 2u);
    EXPECT_EQ(text::encodeUTF8(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    std::string out;
    text::appendUTF8(out, 0xD800);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
    std::vector<std::size_t> offsets;
    for (auto item : text::ScalarRange("a\xC3\xA9z")) offsets.push_back(item.offset);
    EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3}));
}
