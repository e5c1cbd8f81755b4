/*
 * Checks how a JSON-LD block becomes a flat list of schema nodes. Text passes a UTF-8 check and a
 * nesting limit, is read as JSON, and is then searched for nodes: first the top-level objects,
 * then typed objects inside their properties. A table of blocks covers the whole path through
 * parse, a second table covers the errors, and the remaining tests call single steps directly.
 * Expected nodes are built from types, id, properties written as JSON, and the top-level flag.
 */
#include <gtest/gtest.h>

#include "TesselSchema/JSONLD.h"
#include "TestSupport.h"

namespace tessel::schema {
namespace {

// One row of the block table: a label for failure output, the input, and all three parts of the
// result.
struct BlockCase {
    const char* name;
    std::string text;
    // Order matters in the comparison: a node comes first, followed by the typed objects found
    // inside its properties.
    std::vector<SchemaNode> nodes;
    // True once the root object has a context, even an unusable one such as the number 5. A root
    // array gives false even when its items carry contexts.
    bool hasContext;
    // True when the context has a string containing "schema.org", directly or inside a list or
    // object. "see schema.org!" is enough.
    bool hasSchemaOrgContext;
};

// A graph at the root replaces the root object, even a typed one. In the WebSite row the WebSite
// itself gives no node; the graph gives Person A, the untyped B and, through the inner array, the
// object with id "c", while the bare string is skipped. Below the root a graph is searched like
// any other member, so in the row with types A, C and B, the object C stays a node, followed by B.
TEST(JSONLD, ParsesBlocks) {
    // A top-level object is a node with or without a type, whereas a nested one needs an "@type"
    // key, and even a null value counts. Types and property names lose their schema.org prefix,
    // but ids and property values stay as written. Keyword keys are left out of a node's own
    // properties, yet they remain inside nested values: the Product row keeps "@type" and "@id" of
    // the seller within offers and also lists the seller as its own node. The row on numbers
    // builds its values by hand because 1 and 1.0 must differ.
    const std::vector<BlockCase> cases{
        {"blank text", " \n\t\r\n  ", {}, false, false},
        {"empty array", "[]", {}, false, false},
        {"empty object", "{}", {node({}, std::nullopt, "{}", true)}, false, false},
        {"padded object", "\n  {\"@type\":\"Thing\"}\n ", {node({"Thing"}, std::nullopt, "{}", true)}, false, false},
        {"graph replaces a typed root",
         R"({"@context":"https://schema.org","@type":"WebSite","name":"root",
             "@graph":[{"@type":"Person","name":"A"},{"name":"B"},"text",[{"@id":"c"}]]})",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true), node({}, std::nullopt, R"({"name":"B"})", true),
          node({}, "c", "{}", true)},
         true,
         true},
        {"root array whose items carry contexts",
         R"([{"@context":"https://schema.org","@type":"Person","name":"A"},
             {"@context":"http://schema.org/","@type":"Thing"}])",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true), node({"Thing"}, std::nullopt, "{}", true)},
         false,
         false},
        {"vocab context", R"({"@context":{"@vocab":"https://schema.org/"},"@type":"Person"})",
         {node({"Person"}, std::nullopt, "{}", true)}, true, true},
        {"context list naming schema.org second",
         R"({"@context":["https://example.com/ctx",{"s":"http://schema.org"}],"@type":"Thing"})",
         {node({"Thing"}, std::nullopt, "{}", true)}, true, true},
        {"foreign context", R"({"@context":"https://example.com/","@type":"Thing"})",
         {node({"Thing"}, std::nullopt, "{}", true)}, true, false},
        {"context that is a number", R"({"@context":5})", {node({}, std::nullopt, "{}", true)}, true, false},
        {"context text containing schema.org anywhere", R"({"@context":"see schema.org!"})",
         {node({}, std::nullopt, "{}", true)}, true, true},
        {"type list with a number", R"({"@type":[1,"schema:Person",null,"https://schema.org/Thing","X"]})",
         {node({"Person", "Thing", "X"}, std::nullopt, "{}", true)}, false, false},
        {"type as an object", R"({"@type":{"@id":"http://schema.org/Event"}})",
         {node({"Event"}, std::nullopt, "{}", true)}, false, false},
        {"type object without id", R"({"@type":{"name":"Event"}})", {node({}, std::nullopt, "{}", true)}, false, false},
        {"type that is a number", R"({"@type":3})", {node({}, std::nullopt, "{}", true)}, false, false},
        {"@foo key and keywords",
         R"({"@type":"Thing","@foo":1,"@language":"de","@reverse":{},"@requireAll":true,"@value":"v"})",
         {node({"Thing"}, std::nullopt, R"({"@foo":1})", true)}, false, false},
        {"ids are never shortened, keys are",
         R"({"@type":"schema:Thing","@id":"https://schema.org/Thing","https://schema.org/url":"schema:x"})",
         {node({"Thing"}, "https://schema.org/Thing", R"({"url":"schema:x"})", true)}, false, false},
        {"id as an object", R"({"@id":{"@id":"abc"}})", {node({}, "abc", "{}", true)}, false, false},
        {"id that is a number", R"({"@id":5})", {node({}, std::nullopt, "{}", true)}, false, false},
        {"numbers and truth values stay apart", R"({"a":0,"b":1,"c":1.0,"d":true,"e":null,"f":-3})",
         {SchemaNode{{},
                     std::nullopt,
                     {{"a", JSONLDValue::number(0, true)},
                      {"b", JSONLDValue::number(1, true)},
                      {"c", JSONLDValue::number(1, false)},
                      {"d", JSONLDValue::boolean(true)},
                      {"e", JSONLDValue::null()},
                      {"f", JSONLDValue::number(-3, true)}},
                     true}},
         false,
         false},
        {"untyped nested objects are searched, typed ones are nodes",
         R"({"@type":"Product","offers":{"price":"1","seller":{"@type":"Organization","@id":"org","name":"S"}}})",
         {node({"Product"}, std::nullopt,
               R"({"offers":{"price":"1","seller":{"@type":"Organization","@id":"org","name":"S"}}})", true),
          node({"Organization"}, "org", R"({"name":"S"})", false)},
         false,
         false},
        {"graph is not honoured below the root",
         R"({"@type":"A","p":{"@type":"C","@graph":[{"@type":"B"}]}})",
         {node({"A"}, std::nullopt, R"({"p":{"@type":"C","@graph":[{"@type":"B"}]}})", true),
          node({"C"}, std::nullopt, "{}", false), node({"B"}, std::nullopt, "{}", false)},
         false,
         false},
        {"graph in an untyped root of an array is honoured",
         R"([{"@graph":[{"@type":"A"}]},{"@type":"B"}])",
         {node({"A"}, std::nullopt, "{}", true), node({"B"}, std::nullopt, "{}", true)}, false, false},
        {"empty graph", R"({"@context":"https://schema.org","@graph":[]})", {}, true, true},
        {"nested arrays at the top stay top-level", R"([[{"a":1}],2,"x",null])",
         {node({}, std::nullopt, R"({"a":1})", true)}, false, false},
        {"typed objects inside arrays of properties, depth first",
         R"({"@type":"A","list":[{"@type":"B","x":{"@type":"C"}},{"@type":"D"}]})",
         {node({"A"}, std::nullopt, R"({"list":[{"@type":"B","x":{"@type":"C"}},{"@type":"D"}]})", true),
          node({"B"}, std::nullopt, R"({"x":{"@type":"C"}})", false), node({"C"}, std::nullopt, "{}", false),
          node({"D"}, std::nullopt, "{}", false)},
         false,
         false},
        {"nested object with a null type is still a node", R"({"p":{"@type":null}})",
         {node({}, std::nullopt, R"({"p":{"@type":null}})", true), node({}, std::nullopt, "{}", false)}, false,
         false},
        {"duplicate keys keep the later value", R"({"name":"a","name":"b"})",
         {node({}, std::nullopt, R"({"name":"b"})", true)}, false, false},
        {"byte order mark", "\xEF\xBB\xBF{\"@type\":\"Thing\"}", {node({"Thing"}, std::nullopt, "{}", true)}, false,
         false},
        {"unicode escapes", "{\"name\":\"\\u00e9\\ud83d\\ude00\"}",
         {node({}, std::nullopt, "{\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", true)}, false, false},
    };
    for (const BlockCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Declared outside the macro so that the checks below can still reach it.
        JSONLDBlock block;
        // If parse throws, the test ends here, since comparing an empty block would only add
        // misleading failures.
        ASSERT_NO_THROW(block = JSONLD::parse(testCase.text));
        EXPECT_EQ(block.nodes, testCase.nodes);
        EXPECT_EQ(block.hasContext, testCase.hasContext);
        EXPECT_EQ(block.hasSchemaOrgContext, testCase.hasSchemaOrgContext);
    }
}

// All three keys shorten to "name" and have to share one entry. Which value survives is left open
// on purpose, so callers must not depend on it; only a value that was not in the input would fail.
TEST(JSONLD, KeyAndPrefixedKeyCollideIntoOneProperty) {
    const JSONLDBlock block = JSONLD::parse(R"({"@type":"Thing","name":"a","schema:name":"b","http://schema.org/name":"c"})");
    ASSERT_EQ(block.nodes.size(), 1u);
    const auto& properties = block.nodes[0].properties;
    ASSERT_EQ(properties.size(), 1u);
    const std::string* survivor = properties.at("name").asString();
    // asString gives a null pointer for a value that is not a string, so this has to stop the test
    // before the pointer is read.
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(*survivor == "a" || *survivor == "b" || *survivor == "c") << *survivor;
}

TEST(JSONLD, KeywordKeysAreTheTwentyFive) {
    const auto& keys = JSONLD::keywordKeys();
    // The size fixes the number of keywords, while the loop below samples seven of them. A keyword
    // added to the set needs a new count here.
    EXPECT_EQ(keys.size(), 25u);
    for (const char* key : {"@context", "@type", "@id", "@graph", "@omitDefault", "@requireAll", "@direction"}) {
        EXPECT_TRUE(keys.contains(key)) << key;
    }
    // An unknown key with an at sign is not a keyword, so it stays an ordinary property, as the
    // "@foo" row above shows.
    EXPECT_FALSE(keys.contains("@foo"));
    // Keywords match by exact case.
    EXPECT_FALSE(keys.contains("@Type"));
}

TEST(JSONLD, SchemaOrgContextTest) {
    // Goes through the JSON library and the conversion, which lets each check be written as plain
    // JSON text.
    auto value = [](const char* text) { return JSONLDValue::from(nlohmann::json::parse(text)); };
    EXPECT_TRUE(JSONLD::isSchemaOrgContext(value(R"("https://schema.org")")));
    EXPECT_TRUE(JSONLD::isSchemaOrgContext(value(R"("http://schema.org/")")));
    // The search is case-sensitive, so "Schema.org" does not match.
    EXPECT_FALSE(JSONLD::isSchemaOrgContext(value(R"("https://Schema.org")")));
    // The match lies three levels down: list, object value, inner list. The search has to pass
    // through both kinds of container.
    EXPECT_TRUE(JSONLD::isSchemaOrgContext(value(R"(["x", {"a": ["y", "schema.org"]}])")));
    // Only values are searched, not keys.
    EXPECT_FALSE(JSONLD::isSchemaOrgContext(value(R"({"schema.org": "x"})")));
    EXPECT_FALSE(JSONLD::isSchemaOrgContext(value(R"([1, true, null, {}])")));
}

TEST(JSONLD, ReportsUnreadableBlocks) {
    // One row per kind of failure; the texts are whole inputs to parse.
    struct ErrorCase {
        const char* name;
        std::string text;
        // Compared only at the start, because the JSON library continues its messages with
        // position and detail that depend on the input.
        std::string messagePrefix;
    };
    // The UTF-8 check comes before everything else: blank text alone is a valid empty block, but
    // blank text with a stray 0x80 byte is an error. Then come syntax errors, reported in the
    // library's own words. Well-formed JSON still fails when its root is neither an object nor an
    // array, and 513 open brackets are one more than the limit of 512.
    const std::vector<ErrorCase> cases{
        {"invalid byte", "{\"a\":\"\xFF\"}", "kein gültiges UTF-8"},
        {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", "kein gültiges UTF-8"},
        {"overlong form", "{\"a\":\"\xC0\xAF\"}", "kein gültiges UTF-8"},
        {"invalid byte in blank text", "  \x80  ", "kein gültiges UTF-8"},
        {"syntax error", R"({"a":})", "[json.exception.parse_error"},
        {"trailing garbage", R"({} x)", "[json.exception.parse_error"},
        {"unterminated", R"({"a":[1,2)", "[json.exception.parse_error"},
        {"lone surrogate escape", R"({"a":"\ud800"})", "[json.exception.parse_error"},
        {"bare string", R"("hello")", std::string(JSONLD::notContainerMessage)},
        {"bare number", "42", std::string(JSONLD::notContainerMessage)},
        {"bare true", "true", std::string(JSONLD::notContainerMessage)},
        {"bare null", "null", std::string(JSONLD::notContainerMessage)},
        {"one level too deep", std::string(513, '[') + std::string(513, ']'), std::string(JSONLD::tooDeepMessage)},
        {"objects too deep", [] {
             std::string text;
             // Objects count towards the same limit as arrays: 600 of them nested through the key
             // "a" exceed 512.
             for (int k = 0; k < 600; ++k) text += "{\"a\":";
             text += "1";
             for (int k = 0; k < 600; ++k) text += "}";
             return text;
         }(),
         std::string(JSONLD::tooDeepMessage)},
    };
    for (const ErrorCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            JSONLD::parse(testCase.text);
            ADD_FAILURE() << "no error";
        } catch (const JSONLDError& error) {
            // All failures share one case, so the message is what tells them apart.
            EXPECT_EQ(error.errorCase(), JSONLDError::Case::invalid);
            EXPECT_TRUE(error.message().starts_with(testCase.messagePrefix)) << error.message();
            // A caller that catches the error as a standard exception must see the same text.
            EXPECT_EQ(error.message(), std::string(error.what()));
        }
    }
}

TEST(JSONLD, AcceptsNestingUpToTheLimit) {
    // 512 arrays plus the object inside them make 513 levels.
    const std::string text = std::string(512, '[') + "{\"@type\":\"Thing\"}" + std::string(512, ']');
    EXPECT_THROW(JSONLD::parse(text), JSONLDError);  // the object is level 513
    // 511 arrays plus the object make exactly 512, the deepest input that is accepted.
    const std::string atLimit = std::string(511, '[') + "{\"@type\":\"Thing\"}" + std::string(511, ']');
    const JSONLDBlock block = JSONLD::parse(atLimit);
    // Arrays around the root add no node of their own and do not make their content nested, so the
    // object is still top-level after 511 of them.
    EXPECT_EQ(block.nodes, (std::vector<SchemaNode>{node({"Thing"}, std::nullopt, "{}", true)}));
}

TEST(JSONLD, DeeplyNestedTypedObjectsAreAllFound) {
    std::string text;
    // Kept just below the limit of 512, since each object is one level.
    const int depth = 500;
    for (int k = 0; k < depth; ++k) text += "{\"@type\":\"T" + std::to_string(k) + "\",\"child\":";
    text += "null";
    for (int k = 0; k < depth; ++k) text += "}";
    const JSONLDBlock block = JSONLD::parse(text);
    // Every level has a type, so every level must yield a node. The outermost is the only
    // top-level one, because the others are reached through "child".
    ASSERT_EQ(block.nodes.size(), static_cast<std::size_t>(depth));
    EXPECT_TRUE(block.nodes.front().isTopLevel);
    EXPECT_FALSE(block.nodes.back().isTopLevel);
    EXPECT_EQ(block.nodes.back().types, std::vector<std::string>{"T499"});
    // A null value is kept as a property and not dropped.
    EXPECT_EQ(block.nodes.back().properties.at("child"), JSONLDValue::null());
}

TEST(JSONLD, ParseAgreesWithConversionOfTheReaderValue) {
    // Mixes whole and fractional numbers, null, a truth value and nested containers, so a
    // difference between the two conversions would show.
    const std::string text = R"({"@type":"Recipe","a":[1,2.5,{"b":null}],"c":{"d":"e"},"t":false})";
    const JSONLDBlock block = JSONLD::parse(text);
    std::vector<SchemaNode> viaReader;
    // The second route reads the text with the JSON library, converts the result and collects the
    // nodes from it. It must match parse, which means a change to either route has to be made in
    // both.
    JSONLD::appendTopLevel(JSONLDValue::from(nlohmann::json::parse(text)), viaReader);
    EXPECT_EQ(block.nodes, viaReader);
}

TEST(JSONLD, HelperStepsDirectly) {
    auto value = [](const char* text) { return JSONLDValue::from(nlohmann::json::parse(text)); };
    // A null pointer stands for a missing member and gives an empty result, not an error.
    EXPECT_EQ(JSONLD::typeNames(nullptr), std::vector<std::string>{});
    const auto list = value(R"(["schema:A",{"@id":"B"},"C"])");
    // Inside a list only strings count as types, so the object with id "B" is skipped, although a
    // single object in place of the list would supply its id as the type.
    EXPECT_EQ(JSONLD::typeNames(&list), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(JSONLD::idString(nullptr), std::nullopt);
    const auto idObject = value(R"({"@id":"schema:x"})");
    // The prefix stays, because ids are not shortened.
    EXPECT_EQ(JSONLD::idString(&idObject), "schema:x");
    const auto idList = value(R"(["x"])");
    EXPECT_EQ(JSONLD::idString(&idList), std::nullopt);

    std::vector<SchemaNode> nodes;
    // Called on an untyped object, this adds no node for the object itself but searches all its
    // members, with the graph treated as an ordinary one. B is found two levels down, and neither
    // result is marked top-level.
    JSONLD::appendNested(value(R"({"@graph":[{"@type":"A"}],"x":{"y":{"@type":"B"}}})"), nodes);
    EXPECT_EQ(nodes, (std::vector<SchemaNode>{node({"A"}, std::nullopt, "{}", false),
                                              node({"B"}, std::nullopt, "{}", false)}));
}

}  // namespace
}  // namespace tessel::schema
