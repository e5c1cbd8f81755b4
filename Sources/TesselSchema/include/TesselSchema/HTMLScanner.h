// A small, tolerant scanner that turns a page into a forest of elements with lower-cased names,
// raw attribute values and the raw text they contain. It follows none of the HTML parsing rules
// (no implied end tags, no character references, script and style scanned like any text); the
// Microdata and RDFa readers depend on exactly this behaviour.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessel::schema::HTMLScanner {

class Element;
using ElementPtr = std::shared_ptr<Element>;
using Attributes = std::map<std::string, std::string, std::less<>>;

// Shared between the tree and the id index.
class Element {
public:
    Element() = default;
    Element(std::string name, Attributes attributes) : name(std::move(name)), attributes(std::move(attributes)) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    // Releases deep subtrees without recursion (unclosed elements nest arbitrarily deep).
    ~Element();

    std::string name;       // lower-cased
    Attributes attributes;  // names lower-cased, values as written
    std::vector<ElementPtr> children;

    // The raw text of the element and its closed descendants in document order; for an element
    // still open at the end of the page, its own text and that of its closed children.
    std::string_view textContent() const noexcept;

    bool hasAttribute(std::string_view attributeName) const { return attributes.find(attributeName) != attributes.end(); }
    // The value, or nullptr when the attribute is absent.
    const std::string* attribute(std::string_view attributeName) const;

private:
    friend std::vector<ElementPtr> parse(std::string_view html);
    // Text lives in one buffer per scanned page; an element's text is one range of it.
    std::shared_ptr<const std::string> text_;
    std::size_t textBegin_ = 0;
    std::size_t textEnd_ = 0;
};

// "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
// "source", "track", "wbr": never pushed, so they take no children.
const std::unordered_set<std::string_view>& voidElements();

// The top-level elements of the page. Never fails.
std::vector<ElementPtr> parse(std::string_view html);

// The attribute part of one start tag.
Attributes parseAttributes(std::string_view text);

// Elements with a non-empty "id", depth first (element before children); a later one wins.
std::unordered_map<std::string, ElementPtr> indexByID(const std::vector<ElementPtr>& elements);

// Calls visit(element, depth) for every element depth first, element before its children,
// without recursion; depth 0 for the given elements.
void forEachElement(const std::vector<ElementPtr>& elements,
                    const std::function<void(const Element&, std::size_t)>& visit);

}  // namespace tessel::schema::HTMLScanner
