/*
 * Checks how loose HTML becomes a forest of elements. Markup goes through parse, and shape
 * flattens the result to one line, so a whole tree can be compared as a string. Further tests call
 * the attribute parser on bare attribute text, look elements up by id, and walk the forest in
 * depth-first order. The elements are shared: the id index points at the same objects as the
 * forest, and an element can be kept after the forest is gone.
 */
#include <gtest/gtest.h>

#include "TesselSchema/HTMLScanner.h"

namespace tessel::schema::HTMLScanner {
namespace {

// The forest as text: name[attr=value,...]"text"(children...), siblings separated by blanks.
std::string shape(const std::vector<ElementPtr>& elements) {
    std::string out;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const Element& element = *elements[k];
        if (k > 0) out += ' ';
        out += element.name;
        if (!element.attributes.empty()) {
            out += '[';
            bool first = true;
            for (const auto& [name, value] : element.attributes) {
                if (!first) out += ',';
                first = false;
                out += name + "=" + value;
            }
            out += ']';
        }
        // The quotes are written even around empty text, so an element without text, such as br"",
        // can be told from one whose text is blank.
        out += '"';
        out += element.textContent();
        out += '"';
        // Recursion takes one stack frame per level, so shape suits the small pages here and not
        // deeply nested input.
        if (!element.children.empty()) out += "(" + shape(element.children) + ")";
    }
    return out;
}

TEST(HTMLScanner, BuildsTheForest) {
    // A new p or li does not close the one before it. In "<div><p>a<p>b</div>tail" the second p
    // nests in the first; the end tag closes all three and passes text up, giving "b", "ab" and
    // "ab", while "tail" lies outside every element and is dropped. Elements still open at the end
    // pass nothing up, so in "<ul><li>a<li>b" the list has no text. A comment ends at the first
    // ">", and a "<" before a blank or digit is plain text.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"before<p>a</p>after", R"(p"a")"},
        {"<p>a < b</p>", R"(p"a < b")"},
        {"<p>1<3 and 2<=4</p>", R"(p"1<3 and 2<=4")"},
        {"<p>x<</p>", R"(p"x<")"},
        {"<section><div/>x</section>", R"(section"x"(div""))"},
        {"<section><div class=a/>x</section>", R"(section"x"(div[class=a]""))"},
        {"<div><p>a<p>b</div>tail", R"(div"ab"(p"ab"(p"b")))"},
        {"<ul><li>a<li>b", R"(ul""(li"a"(li"b")))"},
        {"<div>x<b>y</b>z<i>w", R"(div"xyz"(b"y" i"w"))"},
        {"<p>a</span>b</p>", R"(p"ab")"},
        {"<div><span><b>x</div>dropped", R"(div"x"(span"x"(b"x")))"},
        {"<p>a<!-- x > y -->b</p>", R"(p"a y -->b")"},
        {"<!DOCTYPE html><?xml version=\"1.0\"?><p>a</p>", R"(p"a")"},
        {"<p>a<!-- never closed", R"(p"a")"},
        {"<p>a<", R"(p"a")"},
        {"<script>var s = \"<em>hi</em>\";</script>", R"(script"var s = "hi";"(em"hi"))"},
        {"<P Class=X>t</P>", R"(p[class=X]"t")"},
        {"<br><img src=a.png>text<hr/>", R"(br"" img[src=a.png]"" hr"")"},
        {"<p>a<br>b</p>", R"(p"ab"(br""))"},
        {"<a title=\"x>y\">t</a>", R"(a[title=x>y]"t")"},
        {"<a title=\"x>y", R"(a[title=x>y]"")"},
        {"<p\xC2\xA0id=a>t</p>", R"(p[id=a]"t")"},
        {"<\xC3\x89" "cole>t</\xC3\xA9" "COLE>", "\xC3\xA9" "cole\"t\""},
        {"<caf\xC3\xA9>t</cafe\xCC\x81>x", "caf\xC3\xA9\"t\""},
        {"<p>a</ p>b</p>", R"(p"ab")"},
        {"<p>a</>b", R"(p"ab")"},
        {"<p>a</p", R"(p"a")"},
        {"<div><p>x</p><p>y</p></div>", R"(div"xy"(p"x" p"y"))"},
        {"<a><b>1</a><c>2</c>", R"(a"1"(b"1") c"2")"},
        {"", ""},
        {"just text", ""},
    };
    for (const auto& [html, expected] : cases) {
        EXPECT_EQ(shape(parse(html)), expected) << html;
    }
}

TEST(HTMLScanner, ParsesAttributes) {
    const std::vector<std::pair<std::string, Attributes>> cases{
        {R"(a=1 b="2" c='3')", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {R"(a = "x y")", {{"a", "x y"}}},
        {"a b", {{"a", ""}, {"b", ""}}},
        {"=x", {{"x", ""}}},
        {R"(a="unterminated)", {{"a", "unterminated"}}},
        {"A=B", {{"a", "B"}}},
        {"a=x/ b", {{"a", "x"}, {"b", ""}}},
        {"href=https://schema.org/Person", {{"href", "https:"}, {"schema.org", ""}, {"person", ""}}},
        {R"(a="1" A="2")", {{"a", "2"}}},
        {R"(a="")", {{"a", ""}}},
        {R"(data-x='it"s')", {{"data-x", "it\"s"}}},
        {"itemscope", {{"itemscope", ""}}},
        {" \t\n", {}},
        {"/", {}},
        {"a=", {{"a", ""}}},
        {"a\xE2\x80\x83=\xE2\x80\x83v", {{"a", "v"}}},
        {"\xC3\x84=\"&amp;\"", {{"\xC3\xA4", "&amp;"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseAttributes(text), expected) << text;
    }
}

TEST(HTMLScanner, IndexesIdsDepthFirstLaterWins) {
    // The walk meets a, x, the empty id, x and a again. The empty id is not indexed, which leaves
    // two entries.
    const auto roots = parse(R"(<div id="a"><p id="x">1</p><p id="">e</p></div><span id="x">2</span><i id=a>3</i>)");
    const auto index = indexByID(roots);
    ASSERT_EQ(index.size(), 2u);
    // The later element wins even though it sits at a different level than the first one with that
    // id.
    EXPECT_EQ(index.at("x")->name, "span");
    EXPECT_EQ(index.at("a")->name, "i");
    EXPECT_FALSE(index.contains(""));
    // Shared, not copied.
    EXPECT_EQ(index.at("x").get(), roots[1].get());
}

TEST(HTMLScanner, VoidElementsAreTheFourteen) {
    const auto& names = voidElements();
    // The exact size together with the fourteen lookups below proves that the set holds these
    // names and no others.
    EXPECT_EQ(names.size(), 14u);
    for (const char* name : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                             "source", "track", "wbr"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
}

TEST(HTMLScanner, ElementsOutliveTheScan) {
    ElementPtr kept;
    {
        auto roots = parse("<div><span id=s>text</span></div>");
        // Only this copy of the pointer survives the block, so the element must own its text and
        // attributes and not refer back to the forest or the page.
        kept = roots[0]->children[0];
    }
    EXPECT_EQ(kept->textContent(), "text");
    EXPECT_EQ(*kept->attribute("id"), "s");
    // A null pointer means the attribute is absent, which keeps it apart from an attribute with an
    // empty value.
    EXPECT_EQ(kept->attribute("missing"), nullptr);
}

TEST(HTMLScanner, VisitsElementsDepthFirst) {
    // The e element is never closed and must still be visited as a root.
    const auto roots = parse("<a><b><c></c></b><d></d></a><e>");
    std::string order;
    forEachElement(roots, [&order](const Element& element, std::size_t depth) {
        order += element.name + std::to_string(depth);
    });
    // A parent comes before its children, and a whole subtree before the next sibling, so c at
    // level 2 precedes d at level 1.
    EXPECT_EQ(order, "a0b1c2d1e0");
}

}  // namespace
}  // namespace tessel::schema::HTMLScanner
