// Reading JSON from outside: the nesting limit of parseUserJSON and the number reader.
#include <gtest/gtest.h>

#include <string>

#include <TesselCore/JSONFields.h>

namespace tessel::core {
namespace {

std::string nested(int levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(ParseUserJSON, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
    EXPECT_NO_THROW(parseUserJSON(nested(maxNestingDepth)));
    EXPECT_THROW(parseUserJSON(nested(maxNestingDepth + 1)), JSONDecodingError);
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    const std::string text = "[\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"]";
    EXPECT_EQ(parseUserJSON(text).at(0).get<std::string>().size(), 1201u);
    // Broken text reports its syntax error, deep or not (and a deep one builds no deep tree).
    EXPECT_THROW(parseUserJSON(std::string(100'000, '[')), nlohmann::json::parse_error);
    EXPECT_THROW(parseUserJSON("[[1,]"), nlohmann::json::parse_error);
}

TEST(ParseUserJSON, LongArraysOfObjectsAreReadWhole) {
    std::string text = "{\"rows\":[";
    for (int i = 0; i < 50'000; ++i) text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
    text += "]}";
    const nlohmann::json value = parseUserJSON(text);
    ASSERT_EQ(value.at("rows").size(), 50'000u);
    EXPECT_EQ(value.at("rows").back().at("n"), 49'999);
}

TEST(JSONFields, NumbersAreRequiredOrOptionalByType) {
    const nlohmann::json value = {{"i", 3}, {"f", 0.5}, {"s", "1"}, {"n", nullptr}};
    const JSONFields fields(value, "row");
    EXPECT_EQ(fields.requireNumber("i"), 3.0);
    EXPECT_EQ(fields.requireNumber("f"), 0.5);
    EXPECT_EQ(fields.optionalNumber("absent"), std::nullopt);
    EXPECT_EQ(fields.optionalNumber("n"), std::nullopt);
    struct Case {
        const char* key;
        const char* what;
    };
    for (const Case& c : {Case{"s", "typeMismatch(\"row.s\")"}, Case{"absent", "keyNotFound(\"row.absent\")"},
                          Case{"n", "valueNotFound(\"row.n\")"}}) {
        try {
            (void)fields.requireNumber(c.key);
            ADD_FAILURE() << c.key;
        } catch (const JSONDecodingError& error) {
            EXPECT_STREQ(error.what(), c.what);
        }
    }
}

}  // namespace
}  // namespace tessel::core
