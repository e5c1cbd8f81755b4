/*
 * Pins the JavaScript snippet that runs axe and the parser that turns its JSON answer into
 * violations. The two belong together: the snippet returns either an object with "violations" or
 * one with "error", and the parser has to cope with both. Bad input is tested at three depths: the
 * whole answer, a single entry and a single field.
 */
#include "TesselParse/AxeAudit.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessel::parse;

TEST(AxeAudit, SnippetIsTheFiveLines) {
    const std::string expected =
        "if (typeof axe === 'undefined') {\n"
        "    return JSON.stringify({ error: 'axe-core ist nicht geladen' });\n"
        "}\n"
        "const results = await axe.run();\n"
        "return JSON.stringify({ violations: results.violations });";
    EXPECT_EQ(AxeAudit::snippetSource(), expected);
    EXPECT_EQ(AxeAudit::snippetSource().size(), 195u);
    EXPECT_NE(AxeAudit::snippetSource().back(), '\n');
}

TEST(AxeAudit, UnusableAnswersGiveNoViolations) {
    // The list mixes text that is no JSON, valid JSON of the wrong shape, a cut-off array and
    // bytes that are not UTF-8. An exception would fail the test too, so the parser has to answer
    // with an empty list.
    for (const char* text : {"", "null", "42", "\"text\"", "{\"error\":\"axe-core ist nicht geladen\"}",
                             "{\"violations\":{}}", "{\"violations\":null}", "[{\"id\":\"x\"", "{,}",
                             "[\"x\", 1, null]", "\xff\xfe"}) {
        EXPECT_TRUE(AxeAudit::parse(text).empty()) << text;
    }
}

TEST(AxeAudit, FullViolation) {
    const auto violations = AxeAudit::parse(R"({"violations":[{
        "id":"color-contrast","impact":"serious","help":"Kontrast","description":"Text contrast",
        "tags":["wcag2aa","cat.color"],
        "nodes":[{"target":["#a"]},{"target":["iframe","#inner"]},{"target":[]},
                 {"target":[["iframe","#x"]]},{},{"target":["#f"]},{"target":["#g"]},{"target":["#h"]}]}]})");
    ASSERT_EQ(violations.size(), 1u);
    const AxeViolation& v = violations[0];
    EXPECT_EQ(v.id, "color-contrast");
    EXPECT_EQ(v.impact, "serious");
    EXPECT_EQ(v.help, "Kontrast");
    EXPECT_EQ(v.description, "Text contrast");
    EXPECT_EQ(v.tags, (std::vector<std::string>{"wcag2aa", "cat.color"}));
    // The count covers all eight nodes, even the empty object. A target list gives its first entry
    // if that is a string: ["iframe","#inner"] gives "iframe", while the nested array gives
    // nothing.
    EXPECT_EQ(v.nodeCount, 8);
    // Only the first five nodes are looked at; three of them give no target.
    EXPECT_EQ(v.targets, (std::vector<std::string>{"#a", "iframe"}));
}

TEST(AxeAudit, EightGoodNodesGiveFiveTargets) {
    const auto violations = AxeAudit::parse(R"([{"id":"r","nodes":[
        {"target":["#1"]},{"target":["#2"]},{"target":["#3"]},{"target":["#4"]},
        {"target":["#5"]},{"target":["#6"]},{"target":["#7"]},{"target":["#8"]}]}])");
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].nodeCount, 8);
    EXPECT_EQ(violations[0].targets, (std::vector<std::string>{"#1", "#2", "#3", "#4", "#5"}));
}

TEST(AxeAudit, BareArrayParsesLikeTheViolationsKey) {
    const std::string list = R"([{"id":"a","impact":"minor"},{"id":"b"}])";
    EXPECT_EQ(AxeAudit::parse(list), AxeAudit::parse("{\"violations\":" + list + "}"));
    EXPECT_EQ(AxeAudit::parse(list).size(), 2u);
}

TEST(AxeAudit, EntriesWithoutStringIdAreSkippedInOrder) {
    const auto violations =
        AxeAudit::parse(R"({"violations":[{"id":"first"},{"id":7},"text",{"impact":"x"},{"id":"last"}]})");
    // Of five entries, the number as id, the bare string and the object without id drop out; the
    // rest keep their order.
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_EQ(violations[0].id, "first");
    EXPECT_EQ(violations[1].id, "last");
}

TEST(AxeAudit, WrongTypesBecomeEmpty) {
    const auto violations = AxeAudit::parse(
        R"([{"id":"r","impact":3,"help":null,"description":["d"],"tags":["a",1],"nodes":{"target":["#x"]}}])");
    ASSERT_EQ(violations.size(), 1u);
    // A field of the wrong type does not cost the entry. One number among the tags empties the
    // whole list, so "a" is lost too, and nodes given as an object count as 0.
    const AxeViolation expected{"r", "", "", "", {}, 0, {}};
    EXPECT_EQ(violations[0], expected);
}
