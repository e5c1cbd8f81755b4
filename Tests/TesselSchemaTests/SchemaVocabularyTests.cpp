/*
 * Tests how a schema.org vocabulary is loaded from JSON-LD and then queried. Refused documents
 * come first, then an empty graph, then a shared fixture that covers class, data type, pending and
 * range rules, and finally the vocabulary file shipped with the library. Loading fills name sets
 * and a range map, and the queries read from these, so the tests check sometimes the sets and
 * sometimes the query functions. Checks on the fixture can be exact, while those on the shipped
 * file mostly use samples and lower bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "TesselSchema/SchemaVocabulary.h"
#include "ValidationTestSupport.h"

namespace tessel::schema {
namespace {

// Turns the outcome of a load into text, so that the callers can compare messages. Only
// SchemaVocabularyError is caught; another exception escapes and fails the test.
std::string loadError(const std::string& document) {
    try {
        SchemaVocabulary::fromJSONLD(document);
    } catch (const SchemaVocabularyError& error) {
        // Runs for both groups of refused documents, so broken JSON and a missing graph share one
        // error case and differ only in their message.
        EXPECT_EQ(error.errorCase(), SchemaVocabularyError::Case::invalidGraph);
        return error.message();
    }
    // Reached when loading succeeds. The text matches neither expected message, so an accepted
    // document makes the caller's check fail.
    return "(no error)";
}

// These are all valid JSON, but the root isn't an object with an array under "@graph". A graph
// inside a root array isn't searched for, and an object or text in its place isn't accepted.
TEST(SchemaVocabularyLoading, RefusesDocumentsWithoutGraph) {
    for (const char* document : {"[1, 2]", "[{\"@graph\": []}]", "{}", "{\"@graph\": {}}", "{\"@graph\": \"x\"}",
                                 "\"text\"", "42", "null"}) {
        EXPECT_EQ(loadError(document), "kein @graph an der Wurzel") << document;
    }
}

// Besides syntax errors, this covers text after the end of the document, a byte that is invalid in
// UTF-8, and excessive nesting, all reported as invalid JSON.
TEST(SchemaVocabularyLoading, RefusesTextThatIsNoJSON) {
    // Balanced brackets, so only the depth is at fault. If the depth were accepted, the root would
    // be an array and the message would be the one about the missing graph.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Here the root has a proper "@graph" array, so the nesting below it is the only reason to
    // refuse the document.
    const std::string deepGraph = "{\"@graph\": " + std::string(2000, '[') + std::string(2000, ']') + "}";
    for (const std::string& document : {std::string("garbage"), std::string(""), std::string("{\"@graph\": [}"),
                                        std::string("{\"@graph\": []} trailing"), std::string("{\"a\": \"\xff\"}"),
                                        deep, deepGraph}) {
        const std::string message = loadError(document);
        // Only the start of the message is fixed. The rest must be present but may change its
        // wording without breaking the test.
        EXPECT_TRUE(message.starts_with("kein gültiges JSON: ")) << message;
        EXPECT_GT(message.size(), std::string("kein gültiges JSON: ").size());
    }
}

// A graph without entries is valid input, not an error, and must leave no trace that sets the
// result apart from a default-constructed vocabulary.
TEST(SchemaVocabularyLoading, EmptyGraphGivesEmptyVocabulary) {
    const SchemaVocabulary vocabulary = SchemaVocabulary::fromJSONLD(R"({"@graph": []})");
    EXPECT_EQ(vocabulary, SchemaVocabulary{});
}

// Lookups take the short name exactly as stored: "Product" is known, while "product" and the full
// address are not.
TEST(SchemaVocabularyLoading, ClassesAndPropertiesOfTheFixture) {
    const SchemaVocabulary& vocabulary = fixtureVocabulary();
    for (const char* name : {"Thing", "Product", "Offer", "Text", "URL", "Number", "Integer", "Level1", "Level2",
                             "Distance", "Draft", "ObjectId", "Mixed", "Swapped", "DataType"}) {
        EXPECT_TRUE(vocabulary.isKnownType(name)) << name;
    }
    // Only the first text of "@type" counts; names are kept shortened, and prefixed names are unknown.
    for (const char* name : {"Quantity", "Enumerated", "", "NoId", "schema:Thing", "https://schema.org/Product",
                             "name", "product"}) {
        EXPECT_FALSE(vocabulary.isKnownType(name)) << name;
    }
    for (const char* name : {"name", "price", "offers", "noRange", "draftProperty", "color"}) {
        EXPECT_TRUE(vocabulary.isKnownProperty(name)) << name;
    }
    // Types and properties are kept apart, so "Product" is no property, just as "name" is no type
    // above.
    EXPECT_FALSE(vocabulary.isKnownProperty("Product"));
    EXPECT_FALSE(vocabulary.isKnownProperty("schema:name"));
}

// A class is a data type when it is marked itself or when some path through its super-classes
// reaches a marked class. The path runs through known classes only.
TEST(SchemaVocabularyLoading, DataTypesFollowTheSuperClassChain) {
    const SchemaVocabulary& vocabulary = fixtureVocabulary();
    // Directly marked, sub-classes, and a chain through a sub-class written with other prefixes.
    for (const char* name : {"Text", "URL", "Number", "Integer", "Boolean", "Date", "Level1", "Level2"}) {
        EXPECT_TRUE(vocabulary.isDataType(name)) << name;
    }
    // A cycle that never reaches a marked class; a class under an entry that is no class; a later
    // record that replaced the super-classes; ordinary classes.
    for (const char* name : {"CycleA", "CycleB", "Distance", "Quantity", "Swapped", "Thing", "Product", "DataType"}) {
        EXPECT_FALSE(vocabulary.isDataType(name)) << name;
    }
}

// Guards against storing an unfinished answer. Starting at A, the walk enters B, which leads back
// to A while A is still open. Recording B as "no data type" at that point would be wrong, because
// A goes on to reach N.
TEST(SchemaVocabularyLoading, ACycleThatReachesAMarkedClassMakesEveryMemberADataType) {
    // LoopA -> [LoopB, Number], LoopB -> LoopA: both reach Number, whichever is asked first.
    const SchemaVocabulary& vocabulary = fixtureVocabulary();
    EXPECT_TRUE(vocabulary.isDataType("LoopA"));
    EXPECT_TRUE(vocabulary.isDataType("LoopB"));
    // The same three classes in opposite file order, with A naming B before N both times. The
    // result must depend neither on which class comes first nor on whether the marked class is
    // already known.
    for (const char* order : {R"({"@graph": [
            {"@id": "schema:N", "@type": ["rdfs:Class", "schema:DataType"]},
            {"@id": "schema:A", "@type": "rdfs:Class", "rdfs:subClassOf": ["schema:B", "schema:N"]},
            {"@id": "schema:B", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:A"}]})",
                              R"({"@graph": [
            {"@id": "schema:B", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:A"},
            {"@id": "schema:A", "@type": "rdfs:Class", "rdfs:subClassOf": ["schema:B", "schema:N"]},
            {"@id": "schema:N", "@type": ["rdfs:Class", "schema:DataType"]}]})"}) {
        const SchemaVocabulary small = SchemaVocabulary::fromJSONLD(order);
        EXPECT_EQ(small.dataTypes, (NameSet{"N", "A", "B"}));
    }
}

// Comparing whole sets also proves that no other fixture term is marked as pending, which single
// lookups couldn't show.
TEST(SchemaVocabularyLoading, PendingTermsByTheirPartOfHost) {
    const SchemaVocabulary& vocabulary = fixtureVocabulary();
    EXPECT_EQ(vocabulary.pendingTypes, (NameSet{"Draft"}));
    EXPECT_EQ(vocabulary.pendingProperties, (NameSet{"draftProperty"}));
    EXPECT_FALSE(vocabulary.isPendingType("Elsewhere"));
    EXPECT_TRUE(vocabulary.isPendingProperty("draftProperty"));
}

// Ranges keep the order of the file and are replaced, not merged, when a later record describes
// the same property.
TEST(SchemaVocabularyLoading, RangesInFileOrderAndReplacedByLaterRecords) {
    const SchemaVocabulary& vocabulary = fixtureVocabulary();
    EXPECT_EQ(vocabulary.ranges("price"), (std::vector<std::string>{"Number", "Text"}));
    EXPECT_EQ(vocabulary.ranges("url"), (std::vector<std::string>{"URL"}));
    // The later record wins; elements that are no reference are skipped.
    EXPECT_EQ(vocabulary.ranges("color"), (std::vector<std::string>{"Text"}));
    EXPECT_TRUE(vocabulary.ranges("noRange").empty());
    // ranges() returns an empty list both for a property without ranges and for an unknown one, so
    // the map itself is checked: "noRange" has an entry.
    EXPECT_EQ(vocabulary.rangesByProperty.count("noRange"), 1u);
    EXPECT_TRUE(vocabulary.ranges("unknownProperty").empty());
}

// Runs against the real vocabulary, which guards against a file that can't be loaded or that fits
// the rules differently from the fixture.
TEST(SchemaVocabularyShipped, LoadsTheVendoredFile) {
    const SchemaVocabulary& vocabulary = SchemaVocabulary::shared();
    // Equal addresses show that repeated calls return the same object instead of building another
    // one.
    EXPECT_EQ(&vocabulary, &SchemaVocabulary::shared());
    // Prints the counts for information only; the checks further down set just the limits.
    std::cout << "schema.org vocabulary: " << vocabulary.typeNames.size() << " types, "
              << vocabulary.propertyNames.size() << " properties, " << vocabulary.dataTypes.size() << " data types, "
              << vocabulary.pendingTypes.size() << " pending types, " << vocabulary.pendingProperties.size()
              << " pending properties\n";
    // "URL" is expected here although it is no data type below: being a known class and being a
    // data type are independent answers.
    for (const char* name : {"Product", "Offer", "ItemList", "Organization", "WebSite", "URL", "Number"}) {
        EXPECT_TRUE(vocabulary.isKnownType(name)) << name;
    }
    for (const char* name : {"Number", "Integer", "Date", "Float", "DateTime", "Time", "Boolean"}) {
        EXPECT_TRUE(vocabulary.isDataType(name)) << name;
    }
    EXPECT_FALSE(vocabulary.pendingTypes.empty());
    EXPECT_FALSE(vocabulary.pendingProperties.empty());
    // Lower bounds instead of exact counts, so that a newer vocabulary file with more terms still
    // passes.
    EXPECT_GT(vocabulary.typeNames.size(), 500u);
    EXPECT_GT(vocabulary.propertyNames.size(), 1000u);
    EXPECT_TRUE(vocabulary.isKnownProperty("name"));
    EXPECT_EQ(vocabulary.ranges("name"), (std::vector<std::string>{"Text"}));
    // The fixture lists Number before Text for the same property, here it is the other way round.
    // Sorting the ranges would break this line.
    EXPECT_EQ(vocabulary.ranges("price"), (std::vector<std::string>{"Text", "Number"}));

    // The file lists "schema:DataType" first for Text and Quantity, so under the first-type rule
    // neither is a class, and Text's sub-classes are no data types.
    EXPECT_FALSE(vocabulary.isKnownType("Text"));
    EXPECT_FALSE(vocabulary.isKnownType("Quantity"));
    EXPECT_FALSE(vocabulary.isDataType("Text"));
    EXPECT_FALSE(vocabulary.isDataType("URL"));
}

}  // namespace
}  // namespace tessel::schema
