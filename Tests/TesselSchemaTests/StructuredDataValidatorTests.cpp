/*
 * Feeds ready-made nodes or JSON-LD block texts to StructuredDataValidator and compares the
 * issues, nodes and rich-result statuses that come back, often including their exact order and
 * German wording. The first suite works on the small fixture vocabulary, mainly through one
 * validator that its tests share; the second uses the process-wide shared instance. Block texts
 * pass through parsing and context checks before their nodes are validated, while node input
 * starts at validation. The building blocks rangeViolation, valueMatches, matches and kindWord are
 * also called directly with tables of cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TesselSchema/StructuredDataValidator.h"
#include "TestSupport.h"
#include "ValidationTestSupport.h"

namespace tessel::schema {
namespace {

using Severity = SchemaIssueSeverity;
using Kind = SchemaIssueKind;

// Built on the first call and kept until the process ends, so the tests calling it share one
// validator. They reach it as const and cannot change it for one another.
const StructuredDataValidator& fixtureValidator() {
    static const StructuredDataValidator validator(fixtureVocabulary(), RichResults::all());
    return validator;
}

// Takes JSON text, so a string needs its own quotes inside the literal: "5" gives a number, while
// R"("5")" gives text. Malformed JSON throws from parse and fails the test.
JSONLDValue value(const std::string& json) { return JSONLDValue::from(nlohmann::json::parse(json)); }

// Keeps the original order of the issues, which lets callers compare the result by index or
// against a whole expected list.
std::vector<SchemaIssue> issuesOf(const std::vector<SchemaIssue>& issues, Kind kind) {
    std::vector<SchemaIssue> result;
    for (const auto& issue : issues) {
        if (issue.kind == kind) result.push_back(issue);
    }
    return result;
}

// With no properties at all, the one required name gives an error and the six recommended names
// give a warning each, hence 7 issues. The error comes first, then the warnings in the order of
// the list below.
TEST(StructuredDataValidator, ProductWithoutNameGivesOneErrorAndSixWarnings) {
    const auto analysis =
        fixtureValidator().analyze({node({"Product"}, std::nullopt, "{}", true)}, SchemaFormat::microdata);
    EXPECT_EQ(analysis.format, SchemaFormat::microdata);
    ASSERT_EQ(analysis.issues.size(), 7u);
    EXPECT_EQ(analysis.validationErrors().size(), 1u);
    EXPECT_EQ(analysis.validationWarnings().size(), 6u);
    EXPECT_EQ(analysis.issues[0], (SchemaIssue{Severity::error, Kind::missingRequired, "Product", "name", "Product",
                                               "Pflichtangabe für Product fehlt"}));
    const std::vector<std::string> recommended{"image", "description", "brand", "review", "aggregateRating", "offers"};
    for (std::size_t k = 0; k < recommended.size(); ++k) {
        EXPECT_EQ(analysis.issues[1 + k], (SchemaIssue{Severity::warning, Kind::missingRecommended, "Product",
                                                       recommended[k], "Product", "Empfehlung für Product fehlt"}));
    }
    EXPECT_EQ(issuesOf(analysis.issues, Kind::missingRequired).size(), 1u);
    ASSERT_EQ(analysis.richResults.size(), 1u);
    // The same six names appear here sorted alphabetically, unlike in the issues, where "image"
    // comes first.
    EXPECT_EQ(analysis.richResults[0],
              (RichResultStatus{"Product",
                                true,
                                {"name"},
                                {"aggregateRating", "brand", "description", "image", "offers", "review"}}));
}

// The first product has only a description, so it lacks name and 5 of the 6 recommended
// properties. The second has an image and a name of mere whitespace, which counts as missing, so
// it lacks name and another 5. That makes 2 errors and 10 warnings, although the second node is
// not top-level. The status holds the union: description is missing in one node, image in the
// other.
TEST(StructuredDataValidator, EveryNodeGetsItsIssuesWhileStatusSetsDeduplicate) {
    const auto analysis = fixtureValidator().analyze(
        {node({"Product"}, std::nullopt, R"({"description": "a"})", true),
         node({"Product"}, std::nullopt, R"({"name": " \n", "image": "https://x/i.png"})", false)},
        SchemaFormat::rdfa);
    EXPECT_EQ(issuesOf(analysis.issues, Kind::missingRequired).size(), 2u);
    EXPECT_EQ(issuesOf(analysis.issues, Kind::missingRecommended).size(), 10u);
    ASSERT_EQ(analysis.richResults.size(), 1u);
    EXPECT_EQ(analysis.richResults[0].missingRequired, (std::vector<std::string>{"name"}));
    // Each name once, over both products.
    EXPECT_EQ(analysis.richResults[0].missingRecommended,
              (std::vector<std::string>{"aggregateRating", "brand", "description", "image", "offers", "review"}));
}

TEST(StructuredDataValidator, OfferPriceMustBePresentAndNotBlank) {
    struct Case {
        const char* properties;
        std::vector<std::string> missing;
    };
    // Empty or whitespace text, null, an empty list and an empty object all count as missing. The
    // number 0 and the text "0" are present, so a free offer passes. An absent property and an
    // empty one give the same message.
    const std::vector<Case> cases{
        {R"({"priceCurrency": "EUR"})", {"price"}},
        {R"({"price": "", "priceCurrency": "EUR"})", {"price"}},
        {R"({"price": " \t\n", "priceCurrency": "EUR"})", {"price"}},
        {R"({"price": 0, "priceCurrency": "EUR"})", {}},
        {R"({"price": "0"})", {"priceCurrency"}},
        {R"({"price": [], "priceCurrency": {}})", {"price", "priceCurrency"}},
        {R"({"price": null, "priceCurrency": "EUR"})", {"price"}},
    };
    for (const Case& c : cases) {
        const auto analysis =
            fixtureValidator().analyze({node({"Offer"}, std::nullopt, c.properties, true)}, SchemaFormat::jsonLD);
        const auto missing = issuesOf(analysis.issues, Kind::missingRequired);
        // Stops the test on a wrong count, because the loop below indexes both lists with the same
        // k.
        ASSERT_EQ(missing.size(), c.missing.size()) << c.properties;
        for (std::size_t k = 0; k < missing.size(); ++k) {
            EXPECT_EQ(missing[k], (SchemaIssue{Severity::error, Kind::missingRequired, "Offer", c.missing[k],
                                               std::nullopt, "Pflichtangabe von Offer fehlt oder ist leer"}));
        }
        // These requirements belong to the Offer type itself and not to a search feature, so the
        // issues carry no feature and no status is made.
        EXPECT_TRUE(analysis.richResults.empty());
    }
}

TEST(StructuredDataValidator, EntityRequirementsApplyOncePerTypeName) {
    // The check runs for each entry of the type list in order, repeats included: Offer gives 2
    // issues, Question 1, and the second Offer 2 again, 5 in all.
    const auto analysis = fixtureValidator().analyze(
        {node({"Offer", "Question", "Offer"}, std::nullopt, R"({"name": "q"})", true)}, SchemaFormat::jsonLD);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& issue : issuesOf(analysis.issues, Kind::missingRequired)) seen.emplace_back(issue.type, issue.property);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Offer", "price"},
                                                                        {"Offer", "priceCurrency"},
                                                                        {"Question", "acceptedAnswer"},
                                                                        {"Offer", "price"},
                                                                        {"Offer", "priceCurrency"}}));
    // "Question" is unknown to the fixture and still checked.
    EXPECT_EQ(issuesOf(analysis.issues, Kind::unknownType),
              (std::vector<SchemaIssue>{{Severity::error, Kind::unknownType, "Question", "", std::nullopt,
                                         "Question ist kein Schema.org-Typ"}}));
}

TEST(StructuredDataValidator, ItemListQualifiesForThreeFeatures) {
    const auto analysis =
        fixtureValidator().analyze({node({"ItemList"}, std::nullopt, "{}", true)}, SchemaFormat::jsonLD);
    ASSERT_EQ(analysis.issues.size(), 3u);
    const std::vector<std::string> features{"Carousel", "Course list", "Movie Carousel"};
    // One missing property is reported three times, once per feature that asks for it. Issues and
    // statuses follow the same feature order.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(analysis.issues[k], (SchemaIssue{Severity::error, Kind::missingRequired, "ItemList",
                                                   "itemListElement", features[k],
                                                   "Pflichtangabe für " + features[k] + " fehlt"}));
        // Uses at() because the number of statuses is checked only after the loop; a short list
        // then throws instead of reading past the end.
        EXPECT_EQ(analysis.richResults.at(k), (RichResultStatus{features[k], true, {"itemListElement"}, {}}));
    }
    EXPECT_EQ(analysis.richResults.size(), 3u);
}

TEST(StructuredDataValidator, TypesAndMissingTypes) {
    // The first node has no type and is top-level, so it gets one missingType, and its odd
    // properties are not looked at. The second is the same but nested, and gives nothing. In the
    // third, the empty type name is skipped, Thing is known, and Widget is reported twice because
    // it is listed twice.
    const auto analysis = fixtureValidator().analyze(
        {node({}, std::nullopt, R"({"name": 5, "bogus": 1})", true),
         node({}, std::nullopt, R"({"name": 5, "bogus": 1})", false),
         node({"", "Widget", "Thing", "Widget"}, std::nullopt, R"({"name": "n"})", true)},
        SchemaFormat::microdata);
    EXPECT_EQ(analysis.issues,
              (std::vector<SchemaIssue>{
                  {Severity::error, Kind::missingType, "", "", std::nullopt, "kein @type"},
                  {Severity::error, Kind::unknownType, "Widget", "", std::nullopt, "Widget ist kein Schema.org-Typ"},
                  {Severity::error, Kind::unknownType, "Widget", "", std::nullopt, "Widget ist kein Schema.org-Typ"},
              }));
}

TEST(StructuredDataValidator, PropertiesAreCheckedAgainstNamesAndRanges) {
    // Each property is checked once, not once per type, and its issues name the first type, Thing.
    // The misspelt "nmae" gets only the unknown-property issue, with no range check of its 42. The
    // properties sit in a sorted map, so name is reported before price whatever the order in this
    // text.
    const auto analysis = fixtureValidator().analyze(
        {node({"Thing", "Product"}, std::nullopt,
              R"({"name": 42, "nmae": 42, "noRange": 42, "offers": 42, "price": true, "url": "/a", "image": 7})", true)},
        SchemaFormat::jsonLD);
    EXPECT_EQ(issuesOf(analysis.issues, Kind::rangeViolation),
              (std::vector<SchemaIssue>{
                  {Severity::error, Kind::rangeViolation, "Thing", "name", std::nullopt,
                   "erwartet Text, Wert ist eine Zahl"},
                  {Severity::error, Kind::rangeViolation, "Thing", "price", std::nullopt,
                   "erwartet Number/Text, Wert ist ein Boolescher Wert"},
              }));
    EXPECT_EQ(issuesOf(analysis.issues, Kind::unknownProperty),
              (std::vector<SchemaIssue>{{Severity::error, Kind::unknownProperty, "Thing", "nmae", std::nullopt,
                                         "nmae ist keine Schema.org-Eigenschaft"}}));
}

TEST(StructuredDataValidator, RangeViolationMessages) {
    struct Case {
        const char* property;
        const char* json;
        std::optional<std::string> message;
    };
    // An unset message means that the value is accepted. Lists are judged by their innermost
    // values, so ["a", ["b", []]] passes as Text, yet the message for ["a", 1] names the outer
    // list and not the 1. A plain object passes as Text but not as Integer, whereas one with "@id"
    // or "@value" passes as Integer too.
    const std::vector<Case> cases{
        {"name", R"("Ann")", std::nullopt},
        {"name", "42", "erwartet Text, Wert ist eine Zahl"},
        {"name", R"({"first": "A"})", std::nullopt},
        {"name", "[]", std::nullopt},
        {"name", R"(["a", ["b", []]])", std::nullopt},
        {"name", R"(["a", 1])", "erwartet Text, Wert ist eine Liste"},
        {"name", R"(["a", [["b", false]]])", "erwartet Text, Wert ist eine Liste"},
        {"name", "null", std::nullopt},
        {"name", "true", "erwartet Text, Wert ist ein Boolescher Wert"},
        {"numberOfItems", "3", std::nullopt},
        {"numberOfItems", "3.5", "erwartet Integer, Wert ist eine Zahl"},
        {"numberOfItems", R"("-12")", std::nullopt},
        {"numberOfItems", R"("1.5")", "erwartet Integer, Wert ist Text"},
        {"numberOfItems", R"({"a": 1})", "erwartet Integer, Wert ist ein Objekt"},
        {"numberOfItems", R"({"@id": "#n"})", std::nullopt},
        {"numberOfItems", R"({"@value": "x"})", std::nullopt},
        {"isFamilyFriendly", "true", std::nullopt},
        {"isFamilyFriendly", R"("true")", "erwartet Boolean, Wert ist Text"},
        {"releaseDate", R"("not a date")", std::nullopt},
        {"releaseDate", "20240101", "erwartet Date, Wert ist eine Zahl"},
        {"url", "1", "erwartet URL, Wert ist eine Zahl"},  // URL is Text's sub-class in the fixture
        {"url", R"("/a")", std::nullopt},
        {"height", "1", std::nullopt},         // Distance is no data type: may hold an item
        {"image", "1", std::nullopt},          // one range is a class of items
        {"noRange", "1", std::nullopt},
        {"unknown", "1", std::nullopt},
        {"price", R"("12,50")", std::nullopt},  // Text fits any string
        {"price", "[1, \"2\", {\"@id\": \"x\"}]", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixtureValidator().rangeViolation(c.property, value(c.json)), c.message)
            << c.property << " " << c.json;
    }
}

TEST(StructuredDataValidator, ValueMatching) {
    struct Case {
        const char* json;
        const char* dataType;
        bool matches;
    };
    // Text counts as an Integer if it is one optional sign followed by ASCII digits and fits 64
    // signed bits: 9223372036854775807 passes and the next number does not. Number also takes
    // fractions and exponents, even the overflowing "1e999", but no decimal comma. JSON 4.0 is no
    // Integer, because the parser stores it as floating point. Date takes any text here, Boolean
    // takes no text, and null or an empty list fits the types tried. A single wrong element,
    // however deep, fails the whole list.
    const std::vector<Case> cases{
        {R"("42")", "Integer", true},       {R"("42")", "Number", true},         {R"("+42")", "Integer", true},
        {R"("-0")", "Integer", true},       {R"("4 2")", "Integer", false},      {R"("4 2")", "Number", false},
        {R"(" 42")", "Integer", false},     {R"("")", "Integer", false},         {R"("+")", "Integer", false},
        {R"("+-1")", "Integer", false},     {R"("9223372036854775807")", "Integer", true},
        {R"("9223372036854775808")", "Integer", false},                          {R"("١٢")", "Integer", false},
        {R"("1.5")", "Integer", false},     {R"("1.5")", "Number", true},        {R"("1.5")", "Float", true},
        {R"("-1e3")", "Number", true},      {R"("+.5")", "Number", true},        {R"("1,5")", "Number", false},
        {R"("1e999")", "Number", true},     {R"("abc")", "Number", false},       {"4", "Integer", true},
        {"4.0", "Integer", false},          {"4.5", "Number", true},             {"4", "Float", true},
        {"true", "Integer", false},         {"true", "Number", false},           {"true", "Boolean", true},
        {R"("true")", "Boolean", false},    {R"("false")", "Boolean", false},    {"0", "Boolean", false},
        {R"("x")", "Text", true},           {"1", "Text", false},                {R"("x")", "URL", true},
        {"true", "URL", false},             {R"("x")", "PronounceableText", true}, {"1", "CssSelectorType", false},
        {"1", "XPathType", false},          {R"("x")", "Date", true},            {"1", "DateTime", false},
        {"1", "Time", false},               {"1", "Quantity", true},             {"true", "Duration", true},
        {R"({"a": 1})", "Text", true},      {R"({"a": 1})", "URL", false},       {R"({"@id": "x"})", "Boolean", true},
        {R"({"@value": 1})", "Date", true}, {"null", "Integer", true},           {"null", "Boolean", true},
        {"[]", "Boolean", true},            {"[true, [false]]", "Boolean", true}, {"[true, [1]]", "Boolean", false},
        {"[[[]]]", "Integer", true},        {R"([null, "7"])", "Integer", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StructuredDataValidator::valueMatches(value(c.json), c.dataType), c.matches)
            << c.json << " as " << c.dataType;
    }
    // One fitting type is enough, so "x" passes through Text although it is no Number. With no
    // types to choose from, nothing fits.
    EXPECT_TRUE(StructuredDataValidator::matches(value(R"("x")"), {"Number", "Text"}));
    EXPECT_FALSE(StructuredDataValidator::matches(value("true"), {"Number", "Text"}));
    EXPECT_FALSE(StructuredDataValidator::matches(value("1"), {}));
}

TEST(StructuredDataValidator, KindWords) {
    // These words end the "Wert ist ..." messages, so they are checked literally. Just the outer
    // kind counts, which is why empty lists and objects still get their own word.
    EXPECT_EQ(StructuredDataValidator::kindWord(value("1")), "eine Zahl");
    EXPECT_EQ(StructuredDataValidator::kindWord(value(R"("a")")), "Text");
    EXPECT_EQ(StructuredDataValidator::kindWord(value("[]")), "eine Liste");
    EXPECT_EQ(StructuredDataValidator::kindWord(value("{}")), "ein Objekt");
    EXPECT_EQ(StructuredDataValidator::kindWord(value("null")), "null");
    EXPECT_EQ(StructuredDataValidator::kindWord(value("false")), "ein Boolescher Wert");
}

TEST(StructuredDataValidator, DeeplyNestedListsAreWalkedWithoutRecursion) {
    JSONLDValue deep = JSONLDValue::string("x");
    // Wraps the text in 2000 lists, one around the other. Moving the value into each new wrapper
    // avoids copying the whole chain at every level.
    for (int k = 0; k < 2000; ++k) {
        JSONLDValue::Array wrapper;
        wrapper.push_back(std::move(deep));
        deep = JSONLDValue::array(std::move(wrapper));
    }
    EXPECT_TRUE(StructuredDataValidator::valueMatches(deep, "Text"));
    EXPECT_FALSE(StructuredDataValidator::valueMatches(deep, "Integer"));
    EXPECT_EQ(fixtureValidator().rangeViolation("name", deep), std::nullopt);
    EXPECT_EQ(fixtureValidator().rangeViolation("numberOfItems", deep), "erwartet Integer, Wert ist eine Liste");
    // Tear down level by level so the test itself stays within a small stack.
    while (JSONLDValue::Array* array = deep.asArray()) {
        // The inner value has to leave the array before deep is overwritten, since that assignment
        // destroys the array holding it. The loop ends when deep is the text "x" again and asArray
        // returns null.
        JSONLDValue inner = std::move(array->front());
        deep = std::move(inner);
    }
}

TEST(StructuredDataValidator, JSONLDBlocks) {
    // The two blank blocks are skipped without an issue, and the cut-off third gives the parse
    // error. Of the next four, all Offers, the first is clean, the second lacks a context, the
    // third points elsewhere and the fourth has a list as its root. The last block gives a wrong
    // context and a missing type. That makes 6 issues and 5 nodes.
    const std::vector<std::string> blocks{
        "",
        "  \n ",
        R"({"@context": "https://schema.org", "@type": "Product", "name": "A",)",
        R"({"@context": "https://schema.org", "@type": "Offer", "price": 5, "priceCurrency": "EUR"})",
        R"({"@type": "Offer", "price": "1", "priceCurrency": "EUR"})",
        R"({"@context": "https://example.org/vocab", "@type": "Offer", "price": "1", "priceCurrency": "EUR"})",
        R"([{"@context": "https://schema.org", "@type": "Offer", "price": "1", "priceCurrency": "EUR"}])",
        R"({"@context": "https://example.org"})",
    };
    const auto analysis = fixtureValidator().analyze(blocks);
    EXPECT_EQ(analysis.format, SchemaFormat::jsonLD);
    ASSERT_EQ(analysis.issues.size(), 6u);
    EXPECT_EQ(analysis.issues[0].kind, Kind::parseError);
    EXPECT_EQ(analysis.issues[0].severity, Severity::error);
    // The wording of a parse error is left open; it just has to say something.
    EXPECT_FALSE(analysis.issues[0].detail.empty());
    EXPECT_EQ(analysis.issues[0].type, "");
    EXPECT_EQ(analysis.issues[0].feature, std::nullopt);
    EXPECT_EQ(analysis.issues[1],
              (SchemaIssue{Severity::error, Kind::missingContext, "", "", std::nullopt, "@context fehlt"}));
    EXPECT_EQ(analysis.issues[2], (SchemaIssue{Severity::error, Kind::missingContext, "", "", std::nullopt,
                                               "@context zeigt nicht auf schema.org"}));
    // The flag comes from the root only: a root list has no context.
    EXPECT_EQ(analysis.issues[3],
              (SchemaIssue{Severity::error, Kind::missingContext, "", "", std::nullopt, "@context fehlt"}));
    // A root object without a type is still a top-level item.
    EXPECT_EQ(analysis.issues[4], (SchemaIssue{Severity::error, Kind::missingContext, "", "", std::nullopt,
                                               "@context zeigt nicht auf schema.org"}));
    EXPECT_EQ(analysis.issues[5], (SchemaIssue{Severity::error, Kind::missingType, "", "", std::nullopt, "kein @type"}));
    ASSERT_EQ(analysis.nodes.size(), 5u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(analysis.nodes[k].types, (std::vector<std::string>{"Offer"}));
    EXPECT_TRUE(analysis.nodes[4].types.empty());
    // The price stays an integer in the node and is not turned into text.
    EXPECT_EQ(analysis.nodes[0].properties.at("price"), JSONLDValue::integer(5));
}

TEST(StructuredDataValidator, ParseErrorThenGoodBlock) {
    // The broken first block does not stop the second. There the Product has a name, so nothing
    // required is missing, but 7 is no Text and gives the one range violation. The two missing
    // entries are price and priceCurrency of the nested Offer, whose node follows its parent.
    const auto analysis = fixtureValidator().analyze(std::vector<std::string>{
        "{not json", R"({"@context": "https://schema.org", "@type": "Product", "name": 7, "offers": {"@type": "Offer"}})"});
    ASSERT_GE(analysis.issues.size(), 1u);
    EXPECT_EQ(analysis.parseErrors().size(), 1u);
    EXPECT_EQ(analysis.issues[0].kind, Kind::parseError);
    ASSERT_EQ(analysis.nodes.size(), 2u);
    EXPECT_EQ(analysis.nodes[0].types, (std::vector<std::string>{"Product"}));
    EXPECT_EQ(analysis.nodes[1].types, (std::vector<std::string>{"Offer"}));
    EXPECT_FALSE(analysis.nodes[1].isTopLevel);
    // The nested offer is validated too.
    EXPECT_EQ(issuesOf(analysis.issues, Kind::missingRequired).size(), 2u);
    EXPECT_EQ(issuesOf(analysis.issues, Kind::rangeViolation).size(), 1u);
}

TEST(StructuredDataValidator, StatusesFollowTheValidatorsOwnRulesWhileChecksUseTheFullTable) {
    const auto& all = RichResults::all();
    // Only two rules, in reversed table order, one of them never present.
    const StructuredDataValidator validator(fixtureVocabulary(), {all[21], all[3], all[0]});
    const auto analysis = validator.analyze(
        {node({"ItemList"}, std::nullopt, "{}", true), node({"Product"}, std::nullopt, R"({"name": "P"})", true)},
        SchemaFormat::jsonLD);
    ASSERT_EQ(analysis.richResults.size(), 2u);
    // Statuses follow the order of the rules passed in: Product comes first although the ItemList
    // node does. The third rule matches no node and leaves no status.
    EXPECT_EQ(analysis.richResults[0].feature, "Product");
    EXPECT_EQ(analysis.richResults[1].feature, "Carousel");
    // Issues still come from all three ItemList rules.
    EXPECT_EQ(issuesOf(analysis.issues, Kind::missingRequired).size(), 3u);
}

TEST(StructuredDataValidator, EmptyInputGivesEmptyAnalysis) {
    // Equality with a default-made analysis also means that its default format is the one analyze
    // sets for blocks, JSON-LD.
    EXPECT_EQ(fixtureValidator().analyze(std::vector<std::string>{}), StructuredDataAnalysis{});
    // The given format is kept even when there is no node to check.
    EXPECT_EQ(fixtureValidator().analyze(std::vector<SchemaNode>{}, SchemaFormat::rdfa),
              (StructuredDataAnalysis{SchemaFormat::rdfa, {}, {}, {}}));
}

// Against the vendored vocabulary.
TEST(StructuredDataValidatorShipped, TextValuedPropertiesPass) {
    const StructuredDataValidator& validator = StructuredDataValidator::shared();
    EXPECT_EQ(&validator, &StructuredDataValidator::shared());
    const auto analysis = validator.analyze(std::vector<std::string>{R"({
        "@context": "https://schema.org",
        "@type": "Product",
        "name": "Wanderschuh", "description": "Leicht", "url": "https://shop.example/schuh", "price": "129.90",
        "image": "https://shop.example/schuh.jpg", "brand": {"@type": "Brand", "name": "Pelz"},
        "offers": {"@type": "Offer", "price": "129.90", "priceCurrency": "EUR", "url": "https://shop.example/schuh"},
        "aggregateRating": {"@type": "AggregateRating", "ratingValue": 4.5, "reviewCount": 12},
        "review": [], "sku": 7
    })"});
    EXPECT_TRUE(issuesOf(analysis.issues, Kind::rangeViolation).empty());
    EXPECT_TRUE(issuesOf(analysis.issues, Kind::unknownType).empty());
    EXPECT_TRUE(issuesOf(analysis.issues, Kind::unknownProperty).empty());
    // Just errors are ruled out; a warning about a recommended property may remain.
    for (const auto& issue : analysis.issues) {
        EXPECT_NE(issue.severity, Severity::error) << issue.detail;
    }
    EXPECT_EQ(validator.rangeViolation("price", value(R"("12,50")")), std::nullopt);
    // A plain number passes for url here, while the fixture vocabulary rejects one as "erwartet
    // URL".
    EXPECT_EQ(validator.rangeViolation("url", value("5")), std::nullopt);

    // Text is no class of the vendored file (its type list begins with schema:DataType).
    const auto textTyped =
        validator.analyze({node({"Text"}, std::nullopt, "{}", true)}, SchemaFormat::jsonLD);
    EXPECT_EQ(textTyped.issues, (std::vector<SchemaIssue>{{Severity::error, Kind::unknownType, "Text", "",
                                                           std::nullopt, "Text ist kein Schema.org-Typ"}}));
    // A property whose ranges are all data types is still checked.
    EXPECT_EQ(validator.rangeViolation("isAccessibleForFree", value(R"("yes")")),
              "erwartet Boolean, Wert ist Text");
}

}  // namespace
}  // namespace tessel::schema
