// JSON-LD script blocks: read as JSON and flattened into the common item list. Shallow on
// purpose: no context expansion, no prefixes beyond the schema.org ones, no references followed.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "TesselSchema/JSONLDValue.h"
#include "TesselSchema/SchemaModel.h"

namespace tessel::schema {

struct JSONLDBlock {
    std::vector<SchemaNode> nodes;
    // The root is a non-empty object with a member "@context".
    bool hasContext = false;
    // That member names schema.org; false whenever hasContext is false.
    bool hasSchemaOrgContext = false;

    friend bool operator==(const JSONLDBlock&, const JSONLDBlock&) = default;
};

// A block that cannot be read. Its message is what the validator shows: "kein gültiges UTF-8",
// the JSON reader's own description, or one of the reader limits below.
class JSONLDError : public std::runtime_error {
public:
    enum class Case : std::uint8_t { invalid };

    static JSONLDError invalid(std::string message) { return JSONLDError(std::move(message)); }

    Case errorCase() const noexcept { return Case::invalid; }
    std::string message() const { return what(); }

private:
    explicit JSONLDError(std::string message) : std::runtime_error(std::move(message)) {}
};

namespace JSONLD {

// Arrays and objects nested deeper than this fail the block (the limit of common JSON readers;
// keeps every walk and every value copy within a small stack).
inline constexpr std::size_t maxNestingDepth = JSONLDValue::maxDepth;

inline constexpr std::string_view invalidUTF8Message = "kein gültiges UTF-8";
inline constexpr std::string_view tooDeepMessage = "JSON ist tiefer als 512 Ebenen verschachtelt";
inline constexpr std::string_view notContainerMessage = "JSON-Wurzel ist weder Array noch Objekt";

// The 25 keys whose members never become properties. Built once, read-only afterwards.
const std::unordered_set<std::string_view>& keywordKeys();

// Reads one block's text; throws JSONLDError. Blank text gives an empty block, not an error.
JSONLDBlock parse(std::string_view text);

// A string containing "schema.org", an array with such an element, an object with such a
// member value (keys are not looked at).
bool isSchemaOrgContext(const JSONLDValue& value);

// The root walk: a root's "@graph" replaces the root; every other object is a top-level node.
void appendTopLevel(const JSONLDValue& value, std::vector<SchemaNode>& nodes);
// The walk below a node: typed objects become nodes, untyped ones are searched through.
void appendNested(const JSONLDValue& value, std::vector<SchemaNode>& nodes);
// One node from one object.
void appendNode(const JSONLDValue::Object& object, bool isTopLevel, std::vector<SchemaNode>& nodes);
// The type names of an "@type" value (nullptr when absent).
std::vector<std::string> typeNames(const JSONLDValue* value);
// The identifier of an "@id" value (nullptr when absent); never shortened.
std::optional<std::string> idString(const JSONLDValue* value);

}  // namespace JSONLD

}  // namespace tessel::schema
