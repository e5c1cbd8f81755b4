/*
 * Checks the estimated pixel width of search result titles and descriptions. A text is divided
 * into characters as a reader sees them, each is looked up in a table of widths per 1000 units of
 * font size, and the sum is scaled to the size asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "TesselParse/SerpPixelWidth.h"

using tessel::parse::SerpPixelWidth;

namespace {
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}
}  // namespace

TEST(SerpPixelWidth, KnownWidths)
{
    // H 722, a 556, twice l 222 and o 556 add up to 2278; times 20 / 1000 this is 45.56.
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("Hallo", 20), 45.56, 1e-9);
    // Titles are measured at size 20: 30 * 944 * 20 / 1000 = 566.4. Two more letters give 604.16,
    // so the title limit lies between the two.
    EXPECT_NEAR(SerpPixelWidth::titlePixelWidth(repeat("W", 30)), 566.4, 1e-9);
    EXPECT_LT(SerpPixelWidth::titlePixelWidth(repeat("W", 30)), SerpPixelWidth::titleMaxPixels);
    EXPECT_NEAR(SerpPixelWidth::titlePixelWidth(repeat("W", 32)), 604.16, 1e-9);
    EXPECT_GT(SerpPixelWidth::titlePixelWidth(repeat("W", 32)), SerpPixelWidth::titleMaxPixels);
    EXPECT_EQ(SerpPixelWidth::pixelWidth("", 20), 0.0);
    EXPECT_NEAR(SerpPixelWidth::descriptionPixelWidth("a"), 14 * 0.556, 1e-9);
}

TEST(SerpPixelWidth, TheTableHoldsTheHelveticaMetrics)
{
    const auto& w = SerpPixelWidth::widths();
    EXPECT_EQ(w.size(), 110u);
    const std::pair<const char*, double> telling[] = {
        {" ", 278}, {"a", 556}, {"i", 222}, {"l", 222}, {"m", 833}, {"W", 944}, {"@", 1015},
        {"'", 191}, {"`", 333}, {"|", 260}, {"{", 334}, {"}", 334}, {"0", 556}, {"7", 556},
        {"\u00C4", 667}, {"\u00D6", 778}, {"\u00DF", 611}, {"H", 722}, {"~", 584},
    };
    for (const auto& [c, width] : telling) {
        // A missing key has to end the test here, since at() below would throw.
        ASSERT_TRUE(w.count(c)) << c;
        EXPECT_EQ(w.at(c), width) << c;
        // At size 1000 the scaling cancels out and the result is the table value itself.
        EXPECT_NEAR(SerpPixelWidth::pixelWidth(c, 1000), width, 1e-9) << c;
    }
}

TEST(SerpPixelWidth, CharactersOutsideTheTableCountAsADigit)
{
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\xF0\x9F\x98\x80", 1000), 556, 1e-9);          // emoji
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1000), 556, 1e-9);  // emoji + skin tone: one character
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\xE4\xB8\xAD\xE6\x96\x87", 1000), 2 * 556, 1e-9);  // two Chinese characters
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\xC5\x81", 1000), 556, 1e-9);                  // Ł
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\t", 1000), 556, 1e-9);
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\r\n", 1000), 556, 1e-9);                      // one character
}

TEST(SerpPixelWidth, LookupUnderCanonicalEquivalence)
{
    // "É" precomposed (667) and as "E" + combining acute: one character of the same width.
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("\xC3\x89", 1000), 667, 1e-9);
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("E\xCC\x81", 1000), 667, 1e-9);
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("e\xCC\x81", 1000), 556, 1e-9);
    // The decomposed first letter counts once with the width of "Ä", 667, followed by r, g, e and
    // r.
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("A\xCC\x88rger", 1000), 667 + 333 + 556 + 556 + 333, 1e-9);
    // "a" with a mark that composes to nothing in the table is one foreign character.
    EXPECT_NEAR(SerpPixelWidth::pixelWidth("a\xCC\xA3", 1000), 556, 1e-9);
}
