/*
 * Turns the text of one JSON-LD block into a flat list of SchemaNode items. parse checks the bytes
 * and lets the nlohmann event reader drive ValueBuilder, which assembles one JSONLDValue tree; the
 * tree's root is then tested for a schema.org context and the tree is walked for items.
 * appendTopLevel and appendNested run the same walk and differ only in the level it starts on.
 * Property values stay whole, so a nested typed object shows up inside its parent's property and
 * also as a node of its own.
 */
#include "TesselSchema/JSONLD.h"

#include <nlohmann/json.hpp>

#include "TesselSchema/SchemaName.h"
#include "TextSupport.h"

namespace tessel::schema::JSONLD {

namespace {

using json = nlohmann::json;

// Builds the value straight from the reader's events (no intermediate document) and stops the
// reader as soon as the nesting passes the limit.
class ValueBuilder {
public:
    // Like the other event methods, returns true to let the reader go on; false makes sax_parse
    // stop and return false.
    bool null() { return put(JSONLDValue::null()); }
    bool boolean(bool value) { return put(JSONLDValue::boolean(value)); }
    // The flag tells integer literals from the rest: 5 passes true, 5.0 arrives at number_float
    // and passes false. The double is exact only up to 2^53, so 9007199254740993 is stored as
    // 9007199254740992.
    bool number_integer(json::number_integer_t value) {
        return put(JSONLDValue::number(static_cast<double>(value), true));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return put(JSONLDValue::number(static_cast<double>(value), true));
    }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return put(JSONLDValue::number(value, false));
    }
    bool string(json::string_t& value) { return put(JSONLDValue::string(std::move(value))); }
    // Required by the reader's event interface; JSON text has no binary values.
    bool binary(json::binary_t& /*value*/) { return put(JSONLDValue::null()); }

    bool start_object(std::size_t /*size*/) { return open(JSONLDValue::object()); }
    bool key(json::string_t& key) {
        // The key comes before its value, so it waits in the object's frame until put stores the
        // member.
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(JSONLDValue::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/, const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }

    bool tooDeep() const noexcept { return tooDeep_; }
    const std::string& error() const noexcept { return error_; }
    JSONLDValue takeRoot() { return std::move(root_); }

private:
    struct Frame {
        JSONLDValue value;
        std::string key;
    };

    // Frames count the containers open at one time, not siblings, so maxNestingDepth levels are
    // accepted and one more stops the reader. The flag lets parse tell this stop from a syntax
    // error.
    bool open(JSONLDValue container) {
        if (frames_.size() >= maxNestingDepth) {
            tooDeep_ = true;
            return false;
        }
        frames_.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() {
        // Taken out before pop_back, which destroys the frame; put must then see the parent on
        // top.
        JSONLDValue finished = std::move(frames_.back().value);
        frames_.pop_back();
        return put(std::move(finished));
    }

    // Stores a finished value in the innermost open container, or as the root when none is open.
    // For {"a":[1]}, the 1 goes into the array, closing the array stores it under "a", and closing
    // the object makes it the root.
    bool put(JSONLDValue value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (JSONLDValue::Array* array = top.value.asArray()) {
            array->push_back(std::move(value));
        } else {
            // Of two members with the same key the later one is kept.
            top.value.asObject()->insert_or_assign(std::move(top.key), std::move(value));
            // A moved-from string has an unspecified content, so the key is reset explicitly.
            top.key.clear();
        }
        return true;
    }

    std::vector<Frame> frames_;
    JSONLDValue root_;
    std::string error_;
    bool tooDeep_ = false;
};

const JSONLDValue* memberOf(const JSONLDValue::Object& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

// One step of the iterative walk: a value and whether it is still on the top-level walk.
struct WalkItem {
    // Points into the tree being walked, which must stay alive and unchanged until the walk ends.
    const JSONLDValue* value;
    bool topLevel;
};

// Both walks in one loop with an explicit stack, so nesting never grows the call stack. Items
// are pushed in reverse so they come off in document order, each object's node before the
// nodes found inside it.
void walk(const JSONLDValue& start, bool topLevel, std::vector<SchemaNode>& nodes) {
    std::vector<WalkItem> stack{{&start, topLevel}};
    while (!stack.empty()) {
        const WalkItem item = stack.back();
        stack.pop_back();
        if (const JSONLDValue::Object* object = item.value->asObject()) {
            if (item.topLevel) {
                if (const JSONLDValue* graph = memberOf(*object, "@graph")) {
                    // The graph replaces its object; only the top-level walk honours it.
                    stack.push_back({graph, true});
                    // Skips the object's own node and its other members: {"@graph":[A],"name":"x"}
                    // yields A as a top-level item and nothing for the outer object.
                    continue;
                }
                // A top-level object becomes a node even without "@type", whereas a nested one
                // needs that key.
                appendNode(*object, true, nodes);
            } else if (object->contains("@type")) {
                appendNode(*object, false, nodes);
            }
            // Values under keywords are walked too, so a typed object inside "@reverse" is found
            // although appendNode keeps "@reverse" out of the properties. Below this point nothing
            // is top-level.
            for (auto member = object->rbegin(); member != object->rend(); ++member) {
                stack.push_back({&member->second, false});
            }
        } else if (const JSONLDValue::Array* array = item.value->asArray()) {
            for (auto element = array->rbegin(); element != array->rend(); ++element) {
                // A list passes its own level on, so the elements of a root array or of a "@graph"
                // list count as top-level.
                stack.push_back({&*element, item.topLevel});
            }
        }
    }
}

}  // namespace

// Compared exactly by appendNode; a key starting with "@" that is not listed here becomes an
// ordinary property.
const std::unordered_set<std::string_view>& keywordKeys() {
    static const std::unordered_set<std::string_view> keys{
        "@context", "@type",     "@id",       "@graph",    "@reverse",   "@value",     "@language",
        "@list",    "@set",      "@index",    "@vocab",    "@base",      "@container", "@prefix",
        "@included", "@nest",    "@none",     "@version",  "@direction", "@propagate", "@protected",
        "@embed",   "@explicit", "@omitDefault", "@requireAll"};
    return keys;
}

JSONLDBlock parse(std::string_view text) {
    if (!core::text::isValidUTF8(text)) throw JSONLDError::invalid(std::string(invalidUTF8Message));
    const std::string_view trimmedText = detail::trimmed(text);
    // A blank block is not an error; it gives a block without nodes.
    if (trimmedText.empty()) return JSONLDBlock{};

    ValueBuilder builder;
    const bool ok = json::sax_parse(trimmedText.begin(), trimmedText.end(), &builder, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        // Tested first because a stop made by open raises no parse_error event and leaves error()
        // empty.
        if (builder.tooDeep()) throw JSONLDError::invalid(std::string(tooDeepMessage));
        throw JSONLDError::invalid(builder.error().empty() ? std::string("JSON-Lesefehler") : builder.error());
    }
    const JSONLDValue root = builder.takeRoot();
    // A bare 42 or "text" is valid JSON but cannot hold an item, so it is refused.
    if (!root.isObject() && !root.isArray()) throw JSONLDError::invalid(std::string(notContainerMessage));

    JSONLDBlock block;
    // Only a root object is asked for its context; with a root array both flags keep their
    // defaults, whatever the elements contain.
    if (const JSONLDValue::Object* object = root.asObject(); object != nullptr && !object->empty()) {
        if (const JSONLDValue* context = memberOf(*object, "@context")) {
            block.hasContext = true;
            block.hasSchemaOrgContext = isSchemaOrgContext(*context);
        }
    }
    appendTopLevel(root, block.nodes);
    return block;
}

bool isSchemaOrgContext(const JSONLDValue& value) {
    // Contexts are at most maxNestingDepth deep; an explicit stack keeps this iterative anyway.
    std::vector<const JSONLDValue*> stack{&value};
    while (!stack.empty()) {
        const JSONLDValue* current = stack.back();
        stack.pop_back();
        if (const std::string* text = current->asString()) {
            if (text->find("schema.org") != std::string::npos) return true;
        } else if (const JSONLDValue::Array* array = current->asArray()) {
            for (auto element = array->rbegin(); element != array->rend(); ++element) stack.push_back(&*element);
        } else if (const JSONLDValue::Object* object = current->asObject()) {
            for (auto member = object->rbegin(); member != object->rend(); ++member) stack.push_back(&member->second);
        }
    }
    return false;
}

void appendTopLevel(const JSONLDValue& value, std::vector<SchemaNode>& nodes) { walk(value, true, nodes); }

void appendNested(const JSONLDValue& value, std::vector<SchemaNode>& nodes) { walk(value, false, nodes); }

void appendNode(const JSONLDValue::Object& object, bool isTopLevel, std::vector<SchemaNode>& nodes) {
    SchemaNode node;
    const auto& keywords = keywordKeys();
    for (const auto& [key, value] : object) {
        if (keywords.contains(key)) continue;
        // Shortening can make two keys equal: "name" and "schema:name" both end up as "name", and
        // the one visited later wins. The node holds its own value, so it outlives the tree that
        // parse discards.
        node.properties.insert_or_assign(SchemaName::shortName(key), value);
    }
    node.types = typeNames(memberOf(object, "@type"));
    node.id = idString(memberOf(object, "@id"));
    node.isTopLevel = isTopLevel;
    nodes.push_back(std::move(node));
}

// Accepts a string, a list or an object with a string "@id". List elements that are not strings
// are skipped: ["schema:Product", 5, "Offer"] gives "Product" and "Offer". An absent "@type" gives
// an empty list.
std::vector<std::string> typeNames(const JSONLDValue* value) {
    std::vector<std::string> names;
    if (value == nullptr) return names;
    if (const std::string* text = value->asString()) {
        names.push_back(SchemaName::shortName(*text));
    } else if (const JSONLDValue::Array* array = value->asArray()) {
        for (const JSONLDValue& element : *array) {
            if (const std::string* text = element.asString()) names.push_back(SchemaName::shortName(*text));
        }
    } else if (const JSONLDValue* id = value->member("@id")) {
        if (const std::string* text = id->asString()) names.push_back(SchemaName::shortName(*text));
    }
    return names;
}

// Takes a string or an object's string "@id". Unlike type names, the text is not shortened, and an
// empty string still counts as an identifier.
std::optional<std::string> idString(const JSONLDValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->asString()) return *text;
    if (const JSONLDValue* id = value->member("@id")) {
        if (const std::string* text = id->asString()) return *text;
    }
    return std::nullopt;
}

}  // namespace tessel::schema::JSONLD
