/*
 * Feeds small HTML snippets to the RDFa reader and compares the result with hand-written schema
 * nodes. The first test runs the whole path from markup to nodes: scopes opened by vocab and
 * prefix, subjects opened by typeof, and values collected from property elements. The other two
 * pin the string rules underneath it, splitting a prefix attribute into a map and turning a term
 * into a full or shortened name. All three are table-driven and share no state, so a new rule
 * usually means a new row.
 */
#include <gtest/gtest.h>

#include "TesselSchema/RDFa.h"
#include "TestSupport.h"

namespace tessel::schema {
namespace {

// One row of the parse table. The expected nodes come from the node helper, whose arguments here
// are the types, the optional identifier, the properties as JSON text, and a flag that is true for
// an outermost subject and false for one inside another subject.
struct RDFaCase {
    const char* name;
    std::string html;
    // Compared as a whole vector, so count and order matter: an outer subject comes before the
    // subjects nested in it, and siblings follow document order.
    std::vector<SchemaNode> nodes;
};

TEST(RDFa, ParsesSubjects) {
    // Fallbacks differ by attribute. An empty about falls through to resource, so subject B gets
    // "#r", and an empty resource gives no identifier. An empty content still counts as a value,
    // so "e" becomes "" and not the element's text. A nested subject with a property appears
    // twice: as a reference carrying only its first type, {"@type":"Person"}, and as its own node
    // with both types.
    const std::vector<RDFaCase> cases{
        {"no vocab anywhere", R"(<div typeof="Person"><span property="name">A</span></div>)",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true)}},
        {"https vocab", R"(<div vocab="https://schema.org/" typeof="Person"><span property="name"> A </span></div>)",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true)}},
        {"http vocab inherited", R"(<body vocab="http://schema.org/"><div typeof="Person"><b property="name">A</b></div></body>)",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true)}},
        {"vocab without a final slash runs into the term",
         R"(<div vocab="https://schema.org" typeof="Person"><b property="name">A</b></div>)",
         {node({"https://schema.orgPerson"}, std::nullopt, R"({"https://schema.orgname":"A"})", true)}},
        {"foreign vocab gives full addresses",
         R"(<div vocab="https://example.com/v#" typeof="Thing"><b property="p">x</b></div>)",
         {node({"https://example.com/v#Thing"}, std::nullopt, R"({"https://example.com/v#p":"x"})", true)}},
        {"an empty vocab replaces the inherited one",
         R"(<div vocab="https://example.com/"><p vocab="" typeof="Person"><b property="name">A</b></p></div>)",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true)}},
        {"three-piece prefix uses the first pair",
         R"(<div prefix="ex: http://example.com/ dc:" typeof="ex:Thing dc:Thing schema:Person"></div>)",
         {node({"http://example.com/Thing", "dc:Thing", "Person"}, std::nullopt, "{}", true)}},
        {"prefix redeclared on a descendant, for that subtree only",
         R"(<div prefix="ex: http://a.example/" typeof="ex:T"><p prefix="ex: http://b.example/"><b property="ex:p">1</b></p><i property="ex:q">2</i></div>)",
         {node({"http://a.example/T"}, std::nullopt, R"({"http://b.example/p":"1","http://a.example/q":"2"})", true)}},
        {"prefix maps merge",
         R"(<div prefix="a: http://a.example/"><p prefix="b: http://b.example/" typeof="a:X b:Y"></p></div>)",
         {node({"http://a.example/X", "http://b.example/Y"}, std::nullopt, "{}", true)}},
        {"prefix mapped to schema.org shortens",
         R"(<div prefix="s: https://schema.org/" typeof="s:Person"><b property="s:name">A</b></div>)",
         {node({"Person"}, std::nullopt, R"({"name":"A"})", true)}},
        {":term with and without a vocab",
         R"(<div vocab="https://schema.org/" typeof=":Person"></div><div typeof=":Thing"></div>)",
         {node({"Person"}, std::nullopt, "{}", true), node({"Thing"}, std::nullopt, "{}", true)}},
        {"unknown prefix stays as written",
         R"(<div vocab="https://example.com/" typeof="foo:Bar"></div>)",
         {node({"foo:Bar"}, std::nullopt, "{}", true)}},
        {"full addresses are not joined to the vocab",
         R"(<div vocab="https://example.com/" typeof="http://schema.org/Event"></div>)",
         {node({"Event"}, std::nullopt, "{}", true)}},
        {"a two-term property is one term",
         R"(<div vocab="https://schema.org/" typeof="Thing"><b property="name description">x</b></div>)",
         {node({"Thing"}, std::nullopt, R"({"name description":"x"})", true)}},
        {"about before resource",
         R"(<p typeof="A" about="#a" resource="#r"></p><p typeof="B" about="" resource="#r"></p><p typeof="C" resource=""></p>)",
         {node({"A"}, "#a", "{}", true), node({"B"}, "#r", "{}", true), node({"C"}, std::nullopt, "{}", true)}},
        {"content before text, link targets ignored",
         R"(<div typeof="T"><span property="a" content="c">text</span><a property="b" href="/x"> link </a><span property="e" content="">t</span><img property="i" src="x.png"></div>)",
         {node({"T"}, std::nullopt, R"({"a":"c","b":"link","e":"","i":""})", true)}},
        {"nested subject without property",
         R"(<div typeof="A"><div typeof="B"><b property="n">x</b></div></div>)",
         {node({"A"}, std::nullopt, "{}", true), node({"B"}, std::nullopt, R"({"n":"x"})", false)}},
        {"nested subject with property becomes a typed object",
         R"(<div vocab="https://schema.org/" typeof="A"><div property="author" typeof="Person Agent"><b property="name">n</b></div><p property="x" typeof="">y</p></div>)",
         {node({"A"}, std::nullopt, R"({"author":{"@type":"Person"},"x":{}})", true),
          node({"Person", "Agent"}, std::nullopt, R"({"name":"n"})", false), node({}, std::nullopt, "{}", false)}},
        {"nested subject resolves with its own scope",
         R"(<div typeof="A"><div vocab="https://schema.org/" property="p" typeof="B"></div></div>)",
         {node({"A"}, std::nullopt, R"({"p":{"@type":"B"}})", true), node({"B"}, std::nullopt, "{}", false)}},
        {"empty typeof is an item without types",
         R"(<div typeof=""><b property="n">x</b></div>)", {node({}, std::nullopt, R"({"n":"x"})", true)}},
        {"the subject's own property is not its property",
         R"(<div typeof="A" property="self"><b property="n">x</b></div>)",
         {node({"A"}, std::nullopt, R"({"n":"x"})", true)}},
        {"last assignment wins, property value not trimmed",
         R"(<div typeof="A"><b property="n">1</b><b property="n">2</b><i property=" n">3</i></div>)",
         {node({"A"}, std::nullopt, R"({"n":"2"," n":"3"})", true)}},
        {"properties outside any subject are ignored", R"(<b property="name">x</b>)", {}},
    };
    for (const RDFaCase& testCase : cases) {
        // The rows share one EXPECT_EQ and a failure doesn't stop the loop, so the trace is what
        // ties a failure to its row.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(RDFa::parse(testCase.html), testCase.nodes);
    }
}

TEST(RDFa, ParsesPrefixes) {
    // At most one final colon is taken off a name: "a: 1" and "a 1" both give the key "a", but
    // "a:: 1" gives "a:". When a name repeats, the later address replaces the earlier one.
    const std::vector<std::pair<std::string, RDFa::PrefixMap>> cases{
        {"", {}},
        {"ex:", {}},
        {"ex: http://e.example/", {{"ex", "http://e.example/"}}},
        {"ex: http://e.example/ dc:", {{"ex", "http://e.example/"}}},
        {" a: 1\n\tb: 2 ", {{"a", "1"}, {"b", "2"}}},
        {"a 1", {{"a", "1"}}},
        {"a:: 1", {{"a:", "1"}}},
        {"a: 1 a: 2", {{"a", "2"}}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(RDFa::parsePrefixes(value), expected) << value;
    }
}

// Resolution is tested without any markup, so the vocab and the prefixes that parse would gather
// from enclosing elements are passed in directly.
TEST(RDFa, ResolvesTerms) {
    const RDFa::PrefixMap prefixes{{"ex", "http://e.example/"}, {"s", "https://schema.org/"}};
    struct Case {
        std::string term;
        // Distinguishes no vocab at all from an empty one, though both leave "Person" unchanged.
        // The view refers to string literals, which outlive the table.
        std::optional<std::string_view> vocab;
        std::string expected;
    };
    // The vocab is joined only to plain terms and to terms with a leading colon. A term with an
    // unknown prefix, such as "zz:name", or a full address is kept, apart from the schema.org
    // shortening. An empty remainder is allowed: "ex:" gives the bare prefix address, and ":" with
    // "v/" gives "v/".
    const std::vector<Case> cases{
        {"Person", std::nullopt, "Person"},
        {"Person", "https://schema.org/", "Person"},
        {"Person", "http://schema.org/", "Person"},
        {"Person", "https://schema.org", "https://schema.orgPerson"},
        {"Person", "", "Person"},
        {":Person", "https://schema.org/", "Person"},
        {":Person", std::nullopt, "Person"},
        {"ex:Thing", "https://schema.org/", "http://e.example/Thing"},
        {"s:name", std::nullopt, "name"},
        {"schema:name", "https://example.com/", "name"},
        {"zz:name", std::nullopt, "zz:name"},
        {"https://schema.org/Event", "https://example.com/", "Event"},
        {"http://e.example/x", "https://example.com/", "http://e.example/x"},
        {"ftp://x", std::nullopt, "ftp://x"},
        {"ex:", std::nullopt, "http://e.example/"},
        {":", "v/", "v/"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(RDFa::resolve(testCase.term, testCase.vocab, prefixes), testCase.expected) << testCase.term;
    }
}

}  // namespace
}  // namespace tessel::schema
