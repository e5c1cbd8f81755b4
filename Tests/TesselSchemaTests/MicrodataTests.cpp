/*
 * Checks how HTML with Microdata attributes becomes a list of schema nodes. Every row runs a small
 * page through parse, which builds the element forest, finds the elements with itemscope and
 * collects each one's properties from its subtree and from the elements its itemref names. The
 * whole list is compared, so order, types, ids, properties and the top-level flag all count.
 */
#include <gtest/gtest.h>

#include "TesselSchema/Microdata.h"
#include "TestSupport.h"

namespace tessel::schema {
namespace {

// One row of the table: a label for failure output, the page, and the nodes expected from it.
struct MicrodataCase {
    const char* name;
    std::string html;
    // Listed in document order, with an outer item before the items inside it. An item below
    // another is marked as nested even when no itemprop links the two.
    std::vector<SchemaNode> nodes;
};

// Properties are gathered from the item's own subtree first and then from the itemref targets in
// the order listed, and a later value replaces an earlier one. With itemref="b nope a" the item
// takes "own" from its subtree, then x = "2" from b, then x = "1" from a, so "1" remains and the
// unknown id changes nothing. A property that is itself an item appears as an object with just its
// first type, while its own properties stay in its own node.
TEST(Microdata, ParsesItems) {
    // A meta element supplies its content attribute, or an empty string without one. Other
    // elements supply their trimmed text, so a link gives "link" and not its href, and an img
    // gives an empty string. An itemref target that is itself an item is read as plain text: the
    // row with "p" and "q" gives both the value "v", and the target still yields its own top-level
    // node. An unquoted itemtype is cut at the first slash by the scanner, which is why only
    // "https:" is left.
    const std::vector<MicrodataCase> cases{
        {"plain item with trimmed text",
         R"(<div itemscope itemtype="https://schema.org/Person"><span itemprop="name">
              Ann </span></div>)",
         {node({"Person"}, std::nullopt, R"({"name":"Ann"})", true)}},
        {"unquoted full itemtype keeps only the scheme",
         R"(<div itemscope itemtype=https://schema.org/Person></div>)", {node({"https:"}, std::nullopt, "{}", true)}},
        {"several types, each shortened",
         R"(<div itemscope itemtype=" https://schema.org/A	http://schema.org/B  schema:C D "></div>)",
         {node({"A", "B", "C", "D"}, std::nullopt, "{}", true)}},
        {"itemid present, empty and absent",
         R"(<p itemscope itemid="urn:x"></p><p itemscope itemid=""></p><p itemscope></p>)",
         {node({}, "urn:x", "{}", true), node({}, std::nullopt, "{}", true), node({}, std::nullopt, "{}", true)}},
        {"an item below another is nested even without itemprop",
         R"(<div itemscope itemtype="A"><section><div itemscope itemtype="B"><i itemprop="n">x</i></div></section></div>)",
         {node({"A"}, std::nullopt, "{}", true), node({"B"}, std::nullopt, R"({"n":"x"})", false)}},
        {"linked item becomes an object with its first type",
         R"(<div itemscope itemtype="A"><div itemprop="author" itemscope itemtype="schema:B C"><span itemprop="name">n</span></div><p itemprop="x" itemscope>y</p></div>)",
         {node({"A"}, std::nullopt, R"({"author":{"@type":"B"},"x":{}})", true),
          node({"B", "C"}, std::nullopt, R"({"name":"n"})", false), node({}, std::nullopt, "{}", false)}},
        {"itemref order is honoured and unknown ids are ignored",
         R"(<div itemscope itemref="b nope a"><p itemprop="own">o</p></div><p id="a" itemprop="x">1</p><p id="b" itemprop="x">2</p>)",
         {node({}, std::nullopt, R"({"own":"o","x":"1"})", true)}},
        {"itemref is applied after the item's own subtree",
         R"(<div itemscope itemref="r"><p itemprop="x">own</p></div><p id="r" itemprop="x">ref</p>)",
         {node({}, std::nullopt, R"({"x":"ref"})", true)}},
        {"meta content, even empty; link text, not its target",
         R"(<div itemscope><meta itemprop="d" content=""><meta itemprop="e"><a itemprop="u" href="/x"> link </a><img itemprop="i" src="a.png"><time itemprop="t" datetime="2024">May</time></div>)",
         {node({}, std::nullopt, R"({"d":"","e":"","u":"link","i":"","t":"May"})", true)}},
        {"content is only read from meta",
         R"(<div itemscope><span itemprop="p" content="c">text</span></div>)",
         {node({}, std::nullopt, R"({"p":"text"})", true)}},
        {"the last assignment wins",
         R"(<div itemscope><b itemprop="name">first</b><b itemprop="name">second</b></div>)",
         {node({}, std::nullopt, R"({"name":"second"})", true)}},
        {"several names and shortened names",
         R"(<div itemscope><b itemprop="name https://schema.org/alternateName">N</b></div>)",
         {node({}, std::nullopt, R"({"name":"N","alternateName":"N"})", true)}},
        {"text of descendants is included",
         R"(<div itemscope><p itemprop="d">a <b>bold</b> c</p></div>)",
         {node({}, std::nullopt, R"({"d":"a bold c"})", true)}},
        {"nested properties inside a property element",
         R"(<div itemscope><p itemprop="outer">x<b itemprop="inner">y</b></p></div>)",
         {node({}, std::nullopt, R"({"outer":"xy","inner":"y"})", true)}},
        {"itemref naming the item's own descendant",
         R"(<div itemscope itemref="d"><p id="d" itemprop="x">v</p></div>)",
         {node({}, std::nullopt, R"({"x":"v"})", true)}},
        {"an itemref target that is itself an item is read as a property element",
         R"(<div itemscope itemref="r"></div><div id="r" itemscope itemprop="p"><span itemprop="q">v</span></div>)",
         {node({}, std::nullopt, R"({"p":"v","q":"v"})", true), node({}, std::nullopt, R"({"q":"v"})", true)}},
        {"an item's own itemprop is not its property",
         R"(<div itemscope itemprop="self"><span itemprop="a">1</span></div>)",
         {node({}, std::nullopt, R"({"a":"1"})", true)}},
        {"page without itemscope", R"(<div itemprop="name">x</div>)", {}},
        {"upper-case attribute names", R"(<DIV ITEMSCOPE ITEMTYPE="Thing"><SPAN ITEMPROP="name">x</SPAN></DIV>)",
         {node({"Thing"}, std::nullopt, R"({"name":"x"})", true)}},
        {"elements left open keep their own text",
         R"(<ul itemscope itemtype="ItemList"><li itemprop="a">one<li itemprop="b">two)",
         {node({"ItemList"}, std::nullopt, R"({"a":"one","b":"two"})", true)}},
    };
    for (const MicrodataCase& testCase : cases) {
        // All rows share the one comparison below, so the label is what identifies the failing
        // row.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(Microdata::parse(testCase.html), testCase.nodes);
    }
}

}  // namespace
}  // namespace tessel::schema
