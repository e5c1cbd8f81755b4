/*
 * Pins the exact text describeCase builds from a case name and its values: the bare name without
 * values, otherwise the values in parentheses, with strings quoted and labels written before their
 * value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "TesselCore/Describe.h"

using tessel::core::describeCase;
using tessel::core::labeled;
using tessel::core::SystemError;

TEST(DescribeCase, SwiftStyleTexts) {
    EXPECT_EQ(describeCase("malformed"), "malformed");
    EXPECT_EQ(describeCase("unsupportedScheme", "ftp"), "unsupportedScheme(\"ftp\")");
    EXPECT_EQ(describeCase("unsupportedVersion", 7u), "unsupportedVersion(7)");
    EXPECT_EQ(describeCase("failed", labeled("code", -3)), "failed(code: -3)");
    EXPECT_EQ(describeCase("pair", std::string("a"), 2, true), "pair(\"a\", 2, true)");
    EXPECT_EQ(describeCase("ratio", 1.5, 2.0), "ratio(1.5, 2.0)");
    EXPECT_EQ(describeCase("cannotOpen", SystemError{ENOENT}), "cannotOpen(\"No such file or directory\")");
    // An empty optional prints nil, while a filled one keeps its Optional(...) wrapper around the
    // quoted value.
    EXPECT_EQ(describeCase("maybe", std::optional<int>{}), "maybe(nil)");
    EXPECT_EQ(describeCase("maybe", std::optional<std::string>{"x"}), "maybe(Optional(\"x\"))");
    EXPECT_EQ(describeCase("quoted", "a\"b\\c\nd\x01"), "quoted(\"a\\\"b\\\\c\\nd\\u{1}\")");
    EXPECT_EQ(describeCase("text", "Schreibfehler \xC3\xA4"), "text(\"Schreibfehler \xC3\xA4\")");
}
