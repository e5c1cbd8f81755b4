/*
 * Checks how single attributes are read out of an element that is already serialised as text, and
 * how character references are turned back. Attribute values come out unescaped, and nullopt marks
 * an absent one while an empty value stays an empty string.
 */
#include <gtest/gtest.h>

#include "TesselParse/SerializedElement.h"

using tessel::parse::SerializedElement;

TEST(SerializedElement, ReadsDoubleQuotedAttributes)
{
    const std::string element = "<input type=\"hidden\" name=\"token\" value=\"a&amp;b\">";
    EXPECT_EQ(SerializedElement::attribute("name", element), "token");
    EXPECT_EQ(SerializedElement::attribute("value", element), "a&b");
    EXPECT_EQ(SerializedElement::attribute("id", element), std::nullopt);
    EXPECT_EQ(SerializedElement::attribute("Name", element), std::nullopt);  // case-sensitive
    EXPECT_EQ(SerializedElement::attribute("x", "<a x=\"\">"), "");
}

TEST(SerializedElement, AbsentWithoutQuotesOrClosingQuote)
{
    EXPECT_EQ(SerializedElement::attribute("a", "<p a='x'>"), std::nullopt);
    EXPECT_EQ(SerializedElement::attribute("a", "<p a=x>"), std::nullopt);
    EXPECT_EQ(SerializedElement::attribute("a", "<p a=\"unterminated"), std::nullopt);
    EXPECT_EQ(SerializedElement::attribute("a", "<p a=\""), std::nullopt);
    EXPECT_EQ(SerializedElement::attribute("a", "<p\ta=\"x\">"), std::nullopt);  // only a blank before the name
}

TEST(SerializedElement, TheSearchIsTextual)
{
    // The first blank followed by the name, "=" and a double quote wins, even inside another
    // attribute's value. In the next case a hyphen stands before "value" in data-value, so the
    // search moves on.
    EXPECT_EQ(SerializedElement::attribute("value", "<input title='see value=\"inner\"' value=\"z\">"), "inner");
    EXPECT_EQ(SerializedElement::attribute("value", "<input data-value=\"d\" value=\"z\">"), "z");
}

TEST(SerializedElement, UnescapesFiveReferencesInOnePass)
{
    EXPECT_EQ(SerializedElement::unescape("plain"), "plain");
    EXPECT_EQ(SerializedElement::unescape("a&amp;b"), "a&b");
    // The "&" just produced is not looked at again, so the result is "&lt;" and not "<".
    EXPECT_EQ(SerializedElement::unescape("&amp;lt;"), "&lt;");
    EXPECT_EQ(SerializedElement::unescape("&lt;&gt;&quot;&nbsp;"), "<>\"\xC2\xA0");
    EXPECT_EQ(SerializedElement::unescape("&#39;&apos;&amp"), "&#39;&apos;&amp");
    EXPECT_EQ(SerializedElement::unescape("&&amp;"), "&&");
    EXPECT_EQ(SerializedElement::unescape("x&"), "x&");
}
