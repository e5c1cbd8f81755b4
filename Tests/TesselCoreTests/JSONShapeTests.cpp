// Parsing outside JSON with a shape: what the shape names is built exactly as a full parse
// builds it, everything else is dropped, and the checks of the full parse still hold.
#include <gtest/gtest.h>

#include <string>

#include <TesselCore/JSONFields.h>

namespace tessel::core {
namespace {

// {"keep": whole, "records": [{"a": …}], "map": {"*": {"x": …}}}
JSONShape sampleShape() {
    // An empty shape keeps the value below it whole. A shape with members applies to an object, or
    // to the objects inside an array, as for records.
    JSONShape record{{{"a", {}}}};
    JSONShape entry{{{"x", {}}}};
    return JSONShape{{{"keep", {}}, {"records", record}, {"map", JSONShape{{{"*", entry}}}}}};
}

struct ShapeCase {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(JSONShape, KeepsNamedMembersWholeAndDropsTheRest) {
    // Filtering goes by name and never by type. In records, {"b":3} becomes {} and 7 stays, so the
    // positions in the array do not shift. In the wrong-type case the array under map hands its
    // shape to its element, where the star matches both x and z.
    const ShapeCase cases[] = {
        {"unnamed members go", R"({"keep":1,"drop":{"deep":[1,2,{"x":3}]}})", R"({"keep":1})"},
        {"a kept member keeps its whole value", R"({"keep":{"any":[1,{"b":2}],"c":null}})",
         R"({"keep":{"any":[1,{"b":2}],"c":null}})"},
        {"records of an array keep their named members", R"({"records":[{"a":1,"b":2},{"b":3},7]})",
         R"({"records":[{"a":1},{},7]})"},
        {"a star takes every name", R"({"map":{"p":{"x":1,"y":2},"q":{"x":[3]}}})",
         R"({"map":{"p":{"x":1},"q":{"x":[3]}}})"},
        {"a wrong type stays for the reader to refuse", R"({"records":"text","map":[{"x":1,"z":2}]})",
         R"({"records":"text","map":[{"x":1,"z":2}]})"},
        {"a non-object answer stays as it is", R"([1,{"keep":2}])", R"([1,{"keep":2}])"},
        {"a dropped member after a dropped subtree", R"({"drop":{"a":{"b":{}}},"keep":[[]],"x":[{"y":1}]})",
         R"({"keep":[[]]})"},
    };
    for (const ShapeCase& c : cases) {
        EXPECT_EQ(parseUserJSON(c.input, sampleShape()), nlohmann::json::parse(c.expected)) << c.name;
    }
}

TEST(JSONShape, SyntaxAndDepthAreCheckedInDroppedParts) {
    // The trailing comma sits inside "drop", which the shape discards, yet it must still fail the
    // parse.
    EXPECT_THROW((void)parseUserJSON(R"({"drop":{"a":[1,}]},"keep":1})", sampleShape()), nlohmann::json::parse_error);
    std::string deep = R"({"drop":)";
    // The object around it adds one more level, so the text is two levels beyond the limit, all of
    // them in a dropped member.
    for (int i = 0; i < maxNestingDepth + 1; ++i) deep += '[';
    for (int i = 0; i < maxNestingDepth + 1; ++i) deep += ']';
    deep += '}';
    try {
        (void)parseUserJSON(deep, sampleShape());
        FAIL() << "nesting beyond the limit must be refused";
    } catch (const JSONDecodingError& error) {
        // Comparing the message tells the depth refusal apart from other decoding errors of the
        // same type.
        EXPECT_EQ(std::string(error.what()), JSONDecodingError::nestedTooDeep().what());
    }
}

TEST(JSONShape, MemberLooksUpItsNameBeforeTheStar) {
    // The two shapes differ in size so that the lookup shows which one was taken: "own" has no
    // members, the star has one. Without a star an unnamed member gives nullptr, the sign to drop
    // it.
    const JSONShape shape{{{"*", JSONShape{{{"star", {}}}}}, {"own", {}}}};
    ASSERT_NE(shape.member("own"), nullptr);
    EXPECT_TRUE(shape.member("own")->members.empty());
    ASSERT_NE(shape.member("other"), nullptr);
    EXPECT_EQ(shape.member("other")->members.size(), 1u);
    const JSONShape closed{{{"only", {}}}};
    EXPECT_EQ(closed.member("other"), nullptr);
}

}  // namespace
}  // namespace tessel::core
