#include "TesselSchema/Microdata.h"

#include "TesselSchema/SchemaName.h"
#include "TextSupport.h"

namespace tessel::schema::Microdata {

namespace {

using HTMLScanner::Element;
using HTMLScanner::ElementPtr;

// Which element a property was last assigned from. Values are built only once the item is
// complete: the last assignment wins, and building every replaced value would copy large
// texts again and again.
struct Assignment {
    const Element* source;
    bool isLink;  // a nested item: the value is an object with its first type
};
using Assignments = std::map<std::string, Assignment, std::less<>>;

void assign(const std::string& names, const Element& source, bool isLink, Assignments& assignments) {
    for (std::string_view piece : detail::splitAtWhiteSpace(names)) {
        assignments.insert_or_assign(SchemaName::shortName(piece), Assignment{&source, isLink});
    }
}

// Pre-order walk of an element's subtree that stops at nested items.
void collectProperties(const Element& root, bool skipRoot, Assignments& assignments) {
    if (!skipRoot) {
        if (const std::string* itemprop = root.attribute("itemprop")) assign(*itemprop, root, false, assignments);
    }
    std::vector<const Element*> stack;
    auto pushChildren = [&stack](const Element& element) {
        for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
            stack.push_back(child->get());
        }
    };
    pushChildren(root);
    while (!stack.empty()) {
        const Element& element = *stack.back();
        stack.pop_back();
        const std::string* itemprop = element.attribute("itemprop");
        if (element.hasAttribute("itemscope")) {
            // Its descendants belong to the nested item.
            if (itemprop != nullptr) assign(*itemprop, element, true, assignments);
            continue;
        }
        if (itemprop != nullptr) assign(*itemprop, element, false, assignments);
        pushChildren(element);
    }
}

JSONLDValue linkValue(const Element& item) {
    const std::vector<std::string> types = itemTypes(item);
    JSONLDValue::Object object;
    if (!types.empty()) object.emplace("@type", JSONLDValue::string(types.front()));
    return JSONLDValue::object(std::move(object));
}

// What an element named by "itemref" contributes, computed once per element: many items may
// name the same large element, and applying its final assignments gives the same map as
// walking it again for each of them.
using ReferenceCache = std::unordered_map<const Element*, Assignments>;

std::map<std::string, JSONLDValue, std::less<>> properties(
    const Element& item, const std::unordered_map<std::string, ElementPtr>& byID, ReferenceCache& references) {
    Assignments assignments;
    collectProperties(item, true, assignments);
    if (const std::string* itemref = item.attribute("itemref")) {
        for (std::string_view id : detail::splitAtWhiteSpace(*itemref)) {
            auto found = byID.find(std::string(id));
            if (found == byID.end()) continue;
            const Element* referenced = found->second.get();
            auto cached = references.find(referenced);
            if (cached == references.end()) {
                Assignments own;
                collectProperties(*referenced, false, own);
                cached = references.emplace(referenced, std::move(own)).first;
            }
            for (const auto& [name, assignment] : cached->second) assignments.insert_or_assign(name, assignment);
        }
    }
    std::map<std::string, JSONLDValue, std::less<>> result;
    for (auto& [name, assignment] : assignments) {
        result.emplace(name, assignment.isLink ? linkValue(*assignment.source)
                                               : JSONLDValue::string(propertyValue(*assignment.source)));
    }
    return result;
}

}  // namespace

std::vector<std::string> itemTypes(const Element& element) {
    std::vector<std::string> types;
    if (const std::string* itemtype = element.attribute("itemtype")) {
        for (std::string_view piece : detail::splitAtWhiteSpace(*itemtype)) types.push_back(SchemaName::shortName(piece));
    }
    return types;
}

std::string propertyValue(const Element& element) {
    if (element.name == "meta") {
        if (const std::string* content = element.attribute("content")) return *content;
    }
    return std::string(detail::trimmed(element.textContent()));
}

std::vector<SchemaNode> parse(std::string_view html) {
    const std::vector<ElementPtr> elements = HTMLScanner::parse(html);
    const auto byID = HTMLScanner::indexByID(elements);
    std::vector<SchemaNode> nodes;
    ReferenceCache references;

    // Document order of start tags, without recursion: (element, inside another item).
    std::vector<std::pair<const Element*, bool>> stack;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) stack.emplace_back(element->get(), false);
    while (!stack.empty()) {
        const auto [element, nested] = stack.back();
        stack.pop_back();
        bool childrenNested = nested;
        if (element->hasAttribute("itemscope")) {
            SchemaNode node;
            node.types = itemTypes(*element);
            if (const std::string* itemid = element->attribute("itemid"); itemid != nullptr && !itemid->empty()) {
                node.id = *itemid;
            }
            node.properties = properties(*element, byID, references);
            node.isTopLevel = !nested;
            nodes.push_back(std::move(node));
            childrenNested = true;
        }
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) {
            stack.emplace_back(child->get(), childrenNested);
        }
    }
    return nodes;
}

}  // namespace tessel::schema::Microdata
