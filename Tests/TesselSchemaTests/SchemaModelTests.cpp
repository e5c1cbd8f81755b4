/*
 * Checks the value types that the schema readers and the validation share: shortened names, the
 * JSON-LD value tree, the format and issue enums, and the analysis that bundles nodes with issues.
 * Values are either built through the factory functions or converted from nlohmann::json, then
 * compared structurally, so the equality tests support the conversion tests. The analysis tests
 * show that its error and warning lists are computed from one issue list by kind and severity.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "TesselSchema/SchemaModel.h"
#include "TesselSchema/SchemaName.h"
#include "TestSupport.h"

namespace tessel::schema {
namespace {

// Exactly one prefix is removed, and only at the very start with exact case. "schema:schema:name"
// therefore becomes "schema:name", and the same text remains when the address form stands in
// front. An input that is nothing but a prefix becomes empty.
TEST(SchemaName, ShortensOnlyTheFirstMatchingPrefix) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://schema.org/Person", "Person"},
        {"http://schema.org/Person", "Person"},
        {"schema:Person", "Person"},
        {"Person", "Person"},
        {"https://schema.org/", ""},
        {"schema:", ""},
        {"HTTPS://schema.org/Person", "HTTPS://schema.org/Person"},
        {"https://Schema.org/Person", "https://Schema.org/Person"},
        {"schema:schema:name", "schema:name"},
        {"https://schema.org/schema:name", "schema:name"},
        {"see https://schema.org/Person", "see https://schema.org/Person"},
        {"https://example.com/Person", "https://example.com/Person"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SchemaName::shortName(input), expected) << input;
        // The view form must agree with the copying form on every row. Its input lives in the
        // table, so the view stays valid during the comparison.
        EXPECT_EQ(SchemaName::shortNameView(input), expected) << input;
    }
}

// Emptiness means blank text, a container without entries, or null.
TEST(JSONLDValue, IsEmptyByCase) {
    EXPECT_TRUE(JSONLDValue::string("").isEmpty());
    // The no-break space and the line separator lie outside ASCII, so a check for ASCII blanks
    // alone would fail here.
    EXPECT_TRUE(JSONLDValue::string(" \t\r\n\u00A0\u2028 ").isEmpty());
    EXPECT_FALSE(JSONLDValue::string(" x ").isEmpty());
    EXPECT_TRUE(JSONLDValue::array().isEmpty());
    // The check doesn't look into the elements: an array holding one null has an entry and so
    // isn't empty, although null by itself is.
    EXPECT_FALSE(JSONLDValue::array({JSONLDValue::null()}).isEmpty());
    EXPECT_TRUE(JSONLDValue::object().isEmpty());
    EXPECT_FALSE(JSONLDValue::object({{"a", JSONLDValue::null()}}).isEmpty());
    EXPECT_TRUE(JSONLDValue::null().isEmpty());
    // Zero and false are real values and must not be mistaken for missing ones.
    EXPECT_FALSE(JSONLDValue::number(0, true).isEmpty());
    EXPECT_FALSE(JSONLDValue::boolean(false).isEmpty());
}

// The kind of value takes part in the comparison, so 1, true and "1" all differ. Arrays are
// compared in order, objects by key.
TEST(JSONLDValue, EqualityIsStructural) {
    EXPECT_EQ(JSONLDValue::number(1, true), JSONLDValue::integer(1));
    // The second argument marks the number as an integer and counts in equality, so 1 and 1.0 are
    // different values even though they are numerically equal.
    EXPECT_NE(JSONLDValue::number(1, true), JSONLDValue::number(1, false));
    EXPECT_NE(JSONLDValue::number(1, true), JSONLDValue::boolean(true));
    EXPECT_NE(JSONLDValue::string("1"), JSONLDValue::integer(1));
    EXPECT_NE(JSONLDValue::null(), JSONLDValue::string(""));
    EXPECT_EQ(JSONLDValue::array({JSONLDValue::integer(1), JSONLDValue::string("a")}),
              JSONLDValue::array({JSONLDValue::integer(1), JSONLDValue::string("a")}));
    EXPECT_NE(JSONLDValue::array({JSONLDValue::integer(1), JSONLDValue::string("a")}),
              JSONLDValue::array({JSONLDValue::string("a"), JSONLDValue::integer(1)}));
    // Objects compare as maps, whatever order they were built in.
    JSONLDValue::Object first;
    first.emplace("b", JSONLDValue::integer(2));
    first.emplace("a", JSONLDValue::object({{"x", JSONLDValue::null()}}));
    JSONLDValue::Object second;
    second.emplace("a", JSONLDValue::object({{"x", JSONLDValue::null()}}));
    second.emplace("b", JSONLDValue::integer(2));
    EXPECT_EQ(JSONLDValue::object(first), JSONLDValue::object(second));
    // Replaces the value stored under "b" with the same number but without the integer mark, the
    // smallest change that must make the two objects unequal.
    second["b"] = JSONLDValue::number(2, false);
    EXPECT_NE(JSONLDValue::object(first), JSONLDValue::object(second));
}

// The integer mark comes from how the number was written: 1 carries it, 1.0 and 1e2 don't, even
// though 1e2 is the whole number 100.
TEST(JSONLDValue, FromReaderValuesKeepsNumbersAndTruthValuesApart) {
    const auto value = JSONLDValue::from(nlohmann::json::parse(
        R"({"zero":0,"one":1,"float":1.0,"exp":1e2,"neg":-7,"big":18446744073709551615,"t":true,"f":false,
            "n":null,"s":"x","a":[1,"b"],"o":{"k":[]}})"));
    // Fatal, because member() returns a null pointer when the value is no object, and the
    // following lines dereference its result.
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(*value.member("zero"), JSONLDValue::number(0, true));
    EXPECT_EQ(*value.member("one"), JSONLDValue::number(1, true));
    EXPECT_EQ(*value.member("float"), JSONLDValue::number(1, false));
    EXPECT_EQ(*value.member("exp"), JSONLDValue::number(100, false));
    EXPECT_EQ(*value.member("neg"), JSONLDValue::number(-7, true));
    // The largest unsigned 64-bit number, beyond the signed range. It must still count as an
    // integer, and it is compared with a floating-point literal, which can't hold all its digits
    // and rounds to 2^64.
    EXPECT_EQ(*value.member("big"), JSONLDValue::number(18446744073709551615.0, true));
    EXPECT_EQ(*value.member("t"), JSONLDValue::boolean(true));
    EXPECT_EQ(*value.member("f"), JSONLDValue::boolean(false));
    EXPECT_EQ(*value.member("n"), JSONLDValue::null());
    EXPECT_EQ(*value.member("s"), JSONLDValue::string("x"));
    EXPECT_EQ(*value.member("a"), JSONLDValue::array({JSONLDValue::integer(1), JSONLDValue::string("b")}));
    EXPECT_EQ(*value.member("o"), JSONLDValue::object({{"k", JSONLDValue::array()}}));
    EXPECT_EQ(value.member("missing"), nullptr);
    EXPECT_EQ(JSONLDValue::string("x").member("a"), nullptr);
}

// Builds an array nested deeper than the limit and walks down the first elements. Without a limit
// the walk would take 600 steps and stop at the innermost empty array.
TEST(JSONLDValue, FromDropsContainersBelowTheDepthLimit) {
    nlohmann::json deep = nlohmann::json::array();
    // Calling array() explicitly wraps the old value in a new one-element array. Plain braces
    // around a single json value may copy it instead of nesting it, depending on the compiler.
    for (int level = 0; level < 600; ++level) deep = nlohmann::json::array({deep});
    const JSONLDValue value = JSONLDValue::from(deep);
    std::size_t depth = 0;
    const JSONLDValue* current = &value;
    // Stops at the first value that is no array or has no elements, so depth counts the non-empty
    // arrays passed on the way.
    while (current->isArray() && !current->asArray()->empty()) {
        current = &current->asArray()->front();
        ++depth;
    }
    EXPECT_EQ(depth, JSONLDValue::maxDepth);
    // Shows that the container beyond the limit was replaced by null. An empty array in its place
    // would give the same depth but a different value.
    EXPECT_TRUE(current->isNull());
}

// Checks the mapping in both directions and, through the shared index, the order of the format
// list. Reading back is strict: other capitalisation or a trailing blank gives no format.
TEST(SchemaFormat, RawValuesBothWays) {
    EXPECT_EQ(allSchemaFormats.size(), 3u);
    const std::vector<std::string> raws{"jsonLD", "microdata", "rdfa"};
    for (std::size_t k = 0; k < raws.size(); ++k) {
        EXPECT_EQ(rawValue(allSchemaFormats[k]), raws[k]);
        EXPECT_EQ(schemaFormatFromRawValue(raws[k]), allSchemaFormats[k]);
    }
    for (const char* other : {"jsonld", "JSONLD", "Microdata", "RDFa", "", "jsonLD "}) {
        EXPECT_FALSE(schemaFormatFromRawValue(other).has_value()) << other;
    }
}

// Fixes the numeric values at chosen points. With parseError at 0 and missingRecommended at 7,
// inserting a kind between them without explicit numbers would shift the latter and fail here.
TEST(SchemaIssueKind, PositionsAreStable) {
    EXPECT_EQ(static_cast<int>(SchemaIssueKind::parseError), 0);
    EXPECT_EQ(static_cast<int>(SchemaIssueKind::missingRecommended), 7);
    EXPECT_EQ(static_cast<int>(SchemaIssueSeverity::warning), 1);
    std::unordered_set<SchemaIssueKind> kinds{SchemaIssueKind::rangeViolation, SchemaIssueKind::rangeViolation};
    std::unordered_set<SchemaFormat> formats{SchemaFormat::rdfa};
    EXPECT_EQ(kinds.size(), 1u);
    EXPECT_TRUE(formats.contains(SchemaFormat::rdfa));
}

// Parse errors and validation errors share the severity error and are separated by kind. The
// issues are interleaved on purpose: positions 0 and 3 go to the parse errors, 1 and 4 to the
// validation errors, and 2 to the warnings, each list keeping its relative order.
TEST(StructuredDataAnalysis, DerivedListsKeepIssueOrder) {
    using enum SchemaIssueSeverity;
    using enum SchemaIssueKind;
    const SchemaIssue parse1{error, parseError, "", "", std::nullopt, "a"};
    const SchemaIssue unknown{error, unknownType, "Foo", "", std::nullopt, "Foo ist kein Schema.org-Typ"};
    const SchemaIssue warn{warning, missingRecommended, "Product", "image", "Product", "Empfehlung für Product fehlt"};
    const SchemaIssue parse2{error, parseError, "", "", std::nullopt, "b"};
    const SchemaIssue required{error, missingRequired, "Product", "name", "Product", "Pflichtangabe für Product fehlt"};
    StructuredDataAnalysis analysis{SchemaFormat::jsonLD, {}, {parse1, unknown, warn, parse2, required}, {}};
    EXPECT_EQ(analysis.parseErrors(), (std::vector<SchemaIssue>{parse1, parse2}));
    EXPECT_EQ(analysis.validationErrors(), (std::vector<SchemaIssue>{unknown, required}));
    EXPECT_EQ(analysis.validationWarnings(), (std::vector<SchemaIssue>{warn}));
}

// A node with an identifier and properties but no type doesn't count, and neither does an analysis
// that only has issues.
TEST(StructuredDataAnalysis, ContainsStructuredDataOnlyWithATypedNode) {
    StructuredDataAnalysis analysis{SchemaFormat::microdata, {node({}, "x", R"({"name":"a"})", true)},
                                    {SchemaIssue{SchemaIssueSeverity::error, SchemaIssueKind::missingType, "", "",
                                                 std::nullopt, "kein @type"}},
                                    {}};
    EXPECT_FALSE(analysis.containsStructuredData());
    // Adds a typed node with the last flag false, which shows that a type is sufficient even when
    // the node isn't marked as outermost.
    analysis.nodes.push_back(node({"Person"}, std::nullopt, "{}", false));
    EXPECT_TRUE(analysis.containsStructuredData());
    EXPECT_FALSE(StructuredDataAnalysis{}.containsStructuredData());
}

}  // namespace
}  // namespace tessel::schema
