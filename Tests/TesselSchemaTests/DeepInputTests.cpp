// Pages and blocks shaped to exhaust a recursive reader: everything must come back with the
// expected items and without touching the stack in proportion to the nesting.
#include <gtest/gtest.h>

#include "TesselSchema/HTMLScanner.h"
#include "TesselSchema/JSONLD.h"
#include "TesselSchema/Microdata.h"
#include "TesselSchema/RDFa.h"
#include "TestSupport.h"

namespace tessel::schema {
namespace {

// Each item adds one nesting level, because the markup never closes an li. A reader that recursed
// per element would need about 100,000 stack frames on these pages.
constexpr int listItems = 100'000;

// The number makes every text distinct, so text that lands on the wrong element shows up in a
// comparison. itemText(7) is "Eintrag 7 mit Text".
std::string itemText(int k) { return "Eintrag " + std::to_string(k) + " mit Text"; }

// About 2 MB: one list with 100,000 <li> that are never closed, so each nests in the one before.
std::string unclosedListPage(bool closeList, bool typedItems) {
    // The list carries Microdata and RDFa attributes side by side, so one page can serve both
    // parsers. With typedItems the li elements carry RDFa attributes alone, and each becomes a
    // subject of its own.
    std::string html = R"(<html><body><ul itemscope itemtype="https://schema.org/ItemList" )"
                       R"(vocab="https://schema.org/" typeof="ItemList">)";
    for (int k = 0; k < listItems; ++k) {
        html += typedItems ? R"(<li typeof="ListItem" property="itemListElement">)"
                           : R"(<li itemprop="itemListElement" property="itemListElement">)";
        html += itemText(k);
    }
    // This one end tag has to close all the open li elements together with the list; html and body
    // stay open either way.
    if (closeList) html += "</ul>";
    return html;
}

TEST(DeepInput, ScannerKeepsTextLinearForUnclosedItems) {
    const std::string html = unclosedListPage(false, false);
    EXPECT_GT(html.size(), 2'000'000u);
    const auto roots = HTMLScanner::parse(html);
    ASSERT_EQ(roots.size(), 1u);
    std::size_t depth = 0;
    std::size_t checked = 0;
    HTMLScanner::forEachElement(roots, [&](const HTMLScanner::Element& element, std::size_t level) {
        depth = std::max(depth, level);
        // Items are visited from the outside in, so checked is also the number of the li being
        // looked at. An li left open must hold its own text alone: the first one gives "Eintrag 0
        // mit Text" and nothing from the 99,999 below it. Keeping the nested text on every level
        // would make the total grow with the square of the item count.
        if (element.name == "li" && checked < 3) {
            EXPECT_EQ(element.textContent(), itemText(static_cast<int>(checked)));
            ++checked;
        }
    });
    // Levels count from 0: html is 0, body 1, ul 2, and li number k sits at 3 + k, so the last one
    // is at 3 + 99,999 = 100,002.
    EXPECT_EQ(depth, static_cast<std::size_t>(listItems) + 2);  // html > body > ul > li...
}

TEST(DeepInput, ClosingTheListPassesAllTextDown) {
    const std::string html = unclosedListPage(true, false);
    const auto roots = HTMLScanner::parse(html);
    const HTMLScanner::Element& ul = *roots[0]->children[0]->children[0];
    ASSERT_EQ(ul.name, "ul");
    std::string all;
    // Once the end tag closes the items, each hands its text to its parent, and the pieces join in
    // document order with no separator.
    for (int k = 0; k < listItems; ++k) all += itemText(k);
    EXPECT_EQ(ul.textContent(), all);
    // The first li encloses all later ones, so it ends up with the same text as the list.
    EXPECT_EQ(ul.children[0]->textContent(), all);
}

TEST(DeepInput, MicrodataAndRDFaOverOneHundredThousandUnclosedItems) {
    for (bool closeList : {false, true}) {
        SCOPED_TRACE(closeList ? "list closed" : "list left open");
        const std::string html = unclosedListPage(closeList, false);
        const std::string lastText = itemText(listItems - 1);
        // Every li assigns the same property and the last assignment wins. The last li has nothing
        // nested in it, so its text is "Eintrag 99999 mit Text" whether or not the list was
        // closed, and both variants share one expectation.
        const std::vector<SchemaNode> expected{
            node({"ItemList"}, std::nullopt, R"({"itemListElement":")" + lastText + R"("})", true)};
        EXPECT_EQ(Microdata::parse(html), expected);
        EXPECT_EQ(RDFa::parse(html), expected);
    }
}

TEST(DeepInput, RDFaOverOneHundredThousandNestedSubjects) {
    const std::string html = unclosedListPage(true, true);
    const std::vector<SchemaNode> nodes = RDFa::parse(html);
    // One node for the list and one for each li.
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(listItems) + 1);
    // A subject links only to the li directly below it, and the link holds just the type. Nesting
    // the full content here would make the values as deep as the page.
    EXPECT_EQ(nodes[0], node({"ItemList"}, std::nullopt, R"({"itemListElement":{"@type":"ListItem"}})", true));
    EXPECT_EQ(nodes[1], node({"ListItem"}, std::nullopt, R"({"itemListElement":{"@type":"ListItem"}})", false));
    EXPECT_EQ(nodes.back(), node({"ListItem"}, std::nullopt, "{}", false));
}

TEST(DeepInput, TenThousandNestedItemscopes) {
    constexpr int depth = 10'000;
    std::string html;
    for (int k = 0; k < depth; ++k) {
        // Each div is an item and also the subjectOf property of the div around it. The span is
        // closed at once, so only the div elements nest.
        html += R"(<div itemscope itemtype="https://schema.org/Thing" itemprop="subjectOf"><span itemprop="name">n)" +
                std::to_string(k) + "</span>";
    }
    for (int k = 0; k < depth; ++k) html += "</div>";
    const std::vector<SchemaNode> nodes = Microdata::parse(html);
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(depth));
    // Nodes come in document order, outermost first, so nodes[k] has the name "n" followed by k.
    // The outermost div has no item around it, so its own itemprop goes nowhere.
    EXPECT_EQ(nodes[0], node({"Thing"}, std::nullopt, R"({"name":"n0","subjectOf":{"@type":"Thing"}})", true));
    EXPECT_EQ(nodes[5000], node({"Thing"}, std::nullopt, R"({"name":"n5000","subjectOf":{"@type":"Thing"}})", false));
    // The innermost item has no div below it and therefore no subjectOf.
    EXPECT_EQ(nodes.back(), node({"Thing"}, std::nullopt, R"({"name":"n9999"})", false));
}

TEST(DeepInput, ManyItemsReferringToOneLargeElement) {
    constexpr int items = 20'000;
    constexpr int parts = 20'000;
    std::string html = "<div id=big>";
    for (int k = 0; k < parts; ++k) html += "<b itemprop=part>" + std::to_string(k) + "</b>";
    html += "<i itemprop=name>Name</i></div>";
    // The items are empty, so all their properties arrive through itemref, and the unknown id
    // "missing" adds nothing. Walking the large element afresh for every item would mean 20,000
    // times 20,000, or 400 million, visits to b elements.
    for (int k = 0; k < items; ++k) html += "<p itemscope itemref=\"big missing\"></p>";
    const std::vector<SchemaNode> nodes = Microdata::parse(html);
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(items));
    // All the b elements assign "part", and the last one, 19999, wins.
    const SchemaNode expected = node({}, std::nullopt, R"({"part":"19999","name":"Name"})", true);
    EXPECT_EQ(nodes.front(), expected);
    EXPECT_EQ(nodes.back(), expected);
}

TEST(DeepInput, DeeplyNestedPrefixesAndVocabularies) {
    constexpr int depth = 50'000;
    std::string html = R"(<div typeof="Root">)";
    // The p elements are never closed, so each prefix is declared one level below the one before.
    // Copying the whole prefix table at every level would add up to more than a billion entries.
    for (int k = 0; k < depth; ++k) html += "<p prefix=\"p" + std::to_string(k) + ": http://x/" + std::to_string(k) + "/\">";
    // One name uses the outermost prefix and one the innermost, so a lookup has to work across all
    // 50,000 levels.
    html += R"(<b property="p0:a">x</b><b property="p49999:b">y</b>)";
    const std::vector<SchemaNode> nodes = RDFa::parse(html);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], node({"Root"}, std::nullopt, R"({"http://x/0/a":"x","http://x/49999/b":"y"})", true));
}

TEST(DeepInput, OneHundredThousandNestedJSONArraysHitTheLimit) {
    // 100,000 levels are far beyond what the parser accepts, and it must answer with its own error
    // before the nesting can use up the stack.
    const std::string text = std::string(100'000, '[') + std::string(100'000, ']');
    try {
        JSONLD::parse(text);
        ADD_FAILURE() << "no error";
    } catch (const JSONLDError& error) {
        EXPECT_EQ(error.message(), JSONLD::tooDeepMessage);
    }
}

}  // namespace
}  // namespace tessel::schema
