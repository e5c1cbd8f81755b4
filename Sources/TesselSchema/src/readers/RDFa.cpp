/*
 * Reads RDFa attributes from HTML and yields one SchemaNode for each element with "typeof", in
 * document order. An outer walk in parse() finds the subjects, and for each one
 * collectProperties() walks the same subtree again, stopping at nested subjects. Both walks use an
 * explicit stack of Frames and share one PrefixScopes, so each enter() must be matched by a
 * leave() with the count it returned. Names go through resolveWith(), which expands prefixes and
 * the vocabulary before shortening. Scopes and frames hold pointers and views into the element
 * tree, which must outlive them.
 */
#include "TesselSchema/RDFa.h"

#include <unordered_map>

#include "TesselSchema/SchemaName.h"
#include "TextSupport.h"

namespace tessel::schema::RDFa {

namespace {

using HTMLScanner::Element;
using HTMLScanner::ElementPtr;

// The (name, address) pairs of a "prefix" value in order; views into `value`.
std::vector<std::pair<std::string_view, std::string_view>> prefixPairs(std::string_view value) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    const std::vector<std::string_view> pieces = detail::splitAtWhiteSpace(value);
    // Pieces are taken two at a time, and a last piece without a partner is dropped: "a: X b:"
    // gives only (a, X).
    for (std::size_t k = 0; k + 1 < pieces.size(); k += 2) {
        std::string_view name = pieces[k];
        // Just one colon is removed, and a name written without one is accepted as it is.
        if (name.ends_with(':')) name.remove_suffix(1);
        pairs.emplace_back(name, pieces[k + 1]);
    }
    return pairs;
}

// Expands a term and then shortens the result. Absolute http(s) terms are tested first, because
// their own colon would otherwise be read as a prefix separator. With "ex" mapped to "A/",
// "ex:name" becomes "A/name" before shortening; a leading colon, as in ":name", selects the
// vocabulary instead. The lookup is a parameter so that the live scopes and a plain PrefixMap
// follow the same rules.
template <class Lookup>
std::string resolveWith(std::string_view term, std::optional<std::string_view> vocab, const Lookup& lookup) {
    std::string result;
    if (term.starts_with("http://") || term.starts_with("https://")) {
        result = term;
    } else if (const std::size_t colon = term.find(':'); colon != std::string_view::npos) {
        const std::string_view head = term.substr(0, colon);
        const std::string_view rest = term.substr(colon + 1);
        if (head.empty()) {
            result = vocab ? std::string(*vocab).append(rest) : std::string(rest);
        } else if (const std::optional<std::string_view> address = lookup(head)) {
            result = std::string(*address).append(rest);
        } else {
            // An undeclared prefix leaves the term whole, colon included, and does not fall back
            // to the vocabulary.
            result = term;
        }
    } else {
        // Plain concatenation: a vocabulary without a final "/" runs into the term.
        result = vocab ? std::string(*vocab).append(term) : std::string(term);
    }
    return SchemaName::shortName(result);
}

std::optional<std::string_view> optionalVocab(const std::string* vocab) {
    return vocab == nullptr ? std::nullopt : std::optional<std::string_view>(*vocab);
}

// The prefix mappings in force at the current element of a walk: each name maps to a stack of
// addresses, entering an element pushes its declarations and leaving it pops them. Lookups
// stay constant-time however deep declarations nest, and no map is copied per element.
class PrefixScopes {
public:
    // Returns how many declarations were pushed; the caller keeps that number for leave(). The
    // stored addresses are views into the attribute text, so the element must stay alive until
    // then.
    std::size_t enter(const Element& element) {
        const std::string* value = element.attribute("prefix");
        if (value == nullptr) return 0;
        const auto pairs = prefixPairs(*value);
        // A later pair of the same name sits above the earlier one, so it wins.
        for (const auto& [name, address] : pairs) {
            table_[std::string(name)].push_back(address);
            undo_.push_back(name);
        }
        return pairs.size();
    }

    // Undoes the newest declarations first, so scopes must be left in the reverse order of
    // entering. If an element declares "a" twice, its count is 2 and both addresses come off,
    // which uncovers the outer one.
    void leave(std::size_t count) {
        for (; count > 0; --count) {
            auto entry = table_.find(std::string(undo_.back()));
            undo_.pop_back();
            entry->second.pop_back();
            // Removing names that have no address left keeps each stack in the table non-empty,
            // which lookup() relies on when it calls back().
            if (entry->second.empty()) table_.erase(entry);
        }
    }

    std::optional<std::string_view> lookup(std::string_view name) const {
        auto entry = table_.find(std::string(name));
        if (entry == table_.end()) return std::nullopt;
        return entry->second.back();
    }

    std::string resolve(std::string_view term, const std::string* vocab) const {
        return resolveWith(term, optionalVocab(vocab), [this](std::string_view name) { return lookup(name); });
    }

private:
    std::unordered_map<std::string, std::vector<std::string_view>> table_;
    // The declared names in push order, shared by all open elements; the counts from enter() mark
    // where each element's part ends.
    std::vector<std::string_view> undo_;
};

const std::string* vocabOf(const Element& element, const std::string* inherited) {
    const std::string* own = element.attribute("vocab");
    // The test is for presence, so an empty "vocab" still replaces the inherited one.
    return own != nullptr ? own : inherited;
}

std::vector<std::string> resolvedTypes(const std::string& typeofValue, const std::string* vocab,
                                       const PrefixScopes& scopes) {
    std::vector<std::string> types;
    for (std::string_view piece : detail::splitAtWhiteSpace(typeofValue)) types.push_back(scopes.resolve(piece, vocab));
    return types;
}

struct Assignment {
    const Element* source = nullptr;  // literal: "content" or the trimmed text of this element
    bool isLink = false;
    // Stays unset when "typeof" holds no type; the link then becomes an object without "@type".
    std::optional<std::string> linkType;
};
using Assignments = std::map<std::string, Assignment, std::less<>>;

struct Frame {
    const Element* element;
    const std::string* vocab;  // inherited vocabulary; nullptr for none
    bool nested = false;
    bool leaving = false;      // the element's subtree is done: drop its prefixes
    // Used by leaving frames only: the count from enter() that leave() has to take back.
    std::size_t entered = 0;
};

template <class Container>
void pushChildren(std::vector<Frame>& stack, const Container& children, const std::string* vocab, bool nested) {
    // Pushed in reverse so that the first child is popped first. Document order matters here,
    // since a later assignment of the same property replaces an earlier one.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        stack.push_back(Frame{child->get(), vocab, nested, false, 0});
    }
}

// The properties of one subject. `scopes` holds the subject's own scope on entry and again on
// return; the walk stops at nested subjects.
std::map<std::string, JSONLDValue, std::less<>> collectProperties(const Element& subject, const std::string* vocab,
                                                                  PrefixScopes& scopes) {
    Assignments assignments;
    std::vector<Frame> stack;
    // The walk starts at the children because a "property" on the subject itself belongs to the
    // subject around it.
    pushChildren(stack, subject.children, vocab, false);
    while (!stack.empty()) {
        // Taken as a copy, since the pushes further down may reallocate the stack and would
        // invalidate a reference.
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.leaving) {
            scopes.leave(frame.entered);
            continue;
        }
        const Element& element = *frame.element;
        const std::string* ownVocab = vocabOf(element, frame.vocab);
        // Entered before anything is resolved, so an element's own "prefix" already applies to its
        // "property" and "typeof".
        const std::size_t entered = scopes.enter(element);
        const std::string* property = element.attribute("property");
        if (const std::string* typeofValue = element.attribute("typeof")) {
            if (property != nullptr) {
                Assignment link;
                link.isLink = true;
                // A nested subject is recorded as a link that carries its first type only; parse()
                // reaches the same element later and gives it a node of its own.
                if (auto types = resolvedTypes(*typeofValue, ownVocab, scopes); !types.empty()) {
                    link.linkType = std::move(types.front());
                }
                assignments.insert_or_assign(scopes.resolve(*property, ownVocab), std::move(link));
            }
            // This branch pushes no leaving frame, so the scope has to be closed here, or the
            // nested subject's prefixes would leak into its following siblings.
            scopes.leave(entered);
            continue;
        }
        if (property != nullptr) {
            // The whole value is one term; it is not split at white space.
            assignments.insert_or_assign(scopes.resolve(*property, ownVocab), Assignment{&element, false, {}});
        }
        // Placed below the children, this frame surfaces only once the whole subtree has been
        // handled, and then closes the element's prefix scope.
        stack.push_back(Frame{&element, nullptr, false, true, entered});
        pushChildren(stack, element.children, ownVocab, false);
    }

    std::map<std::string, JSONLDValue, std::less<>> properties;
    // Values are built after the walk, so text is gathered only for the assignments that were not
    // replaced.
    for (auto& [name, assignment] : assignments) {
        if (assignment.isLink) {
            JSONLDValue::Object object;
            if (assignment.linkType) object.emplace("@type", JSONLDValue::string(*assignment.linkType));
            properties.emplace(name, JSONLDValue::object(std::move(object)));
        } else if (const std::string* content = assignment.source->attribute("content")) {
            properties.emplace(name, JSONLDValue::string(*content));
        } else {
            properties.emplace(name, JSONLDValue::string(std::string(detail::trimmed(assignment.source->textContent()))));
        }
    }
    return properties;
}

}  // namespace

std::vector<SchemaNode> parse(std::string_view html) {
    const std::vector<ElementPtr> elements = HTMLScanner::parse(html);
    std::vector<SchemaNode> nodes;
    PrefixScopes scopes;
    std::vector<Frame> stack;
    pushChildren(stack, elements, nullptr, false);
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.leaving) {
            scopes.leave(frame.entered);
            continue;
        }
        const Element& element = *frame.element;
        const std::string* vocab = vocabOf(element, frame.vocab);
        const std::size_t entered = scopes.enter(element);
        bool childrenNested = frame.nested;
        if (const std::string* typeofValue = element.attribute("typeof")) {
            SchemaNode node;
            node.types = resolvedTypes(*typeofValue, vocab, scopes);
            node.id = subjectID(element);
            // Must run while this element's scope is still open. The inner walk balances its own
            // enters and leaves, so the outer walk finds the scopes unchanged afterwards.
            node.properties = collectProperties(element, vocab, scopes);
            node.isTopLevel = !frame.nested;
            nodes.push_back(std::move(node));
            // Set only for the children's frames: this node's own isTopLevel comes from the flag
            // it inherited.
            childrenNested = true;
        }
        stack.push_back(Frame{&element, nullptr, false, true, entered});
        pushChildren(stack, element.children, vocab, childrenNested);
    }
    return nodes;
}

PrefixMap parsePrefixes(std::string_view value) {
    PrefixMap prefixes;
    // For a repeated name the last pair wins, as it does in PrefixScopes.
    for (const auto& [name, address] : prefixPairs(value)) prefixes.insert_or_assign(std::string(name), std::string(address));
    return prefixes;
}

std::string resolve(std::string_view term, std::optional<std::string_view> vocab, const PrefixMap& prefixes) {
    return resolveWith(term, vocab, [&prefixes](std::string_view name) -> std::optional<std::string_view> {
        auto found = prefixes.find(name);
        if (found == prefixes.end()) return std::nullopt;
        return std::string_view(found->second);
    });
}

std::optional<std::string> subjectID(const Element& element) {
    // "about" takes precedence, and an empty value counts as absent, so the search moves on to
    // "resource".
    for (std::string_view name : {"about", "resource"}) {
        if (const std::string* value = element.attribute(name); value != nullptr && !value->empty()) return *value;
    }
    return std::nullopt;
}

}  // namespace tessel::schema::RDFa
