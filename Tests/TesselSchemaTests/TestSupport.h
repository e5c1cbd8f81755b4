// Compact builders and printers for structured-data expectations.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TesselSchema/JSONLDValue.h"
#include "TesselSchema/SchemaModel.h"

namespace tessel::schema {

// Properties written as a JSON object text, e.g. R"({"name":"Ann"})".
inline std::map<std::string, JSONLDValue, std::less<>> props(const std::string& jsonObject = "{}") {
    // The named local has to live until the return has copied the map, because asObject points
    // into it. The text must be a JSON object, as the pointer is dereferenced unchecked.
    JSONLDValue value = JSONLDValue::from(nlohmann::json::parse(jsonObject));
    return *value.asObject();
}

inline SchemaNode node(std::vector<std::string> types, std::optional<std::string> id, const std::string& properties,
                       bool isTopLevel) {
    return SchemaNode{std::move(types), std::move(id), props(properties), isTopLevel};
}

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of the types they print.
inline void PrintTo(const JSONLDValue& value, std::ostream* out) { *out << describe(value); }

inline void PrintTo(const SchemaNode& node, std::ostream* out) {
    *out << "{types:[";
    for (std::size_t k = 0; k < node.types.size(); ++k) *out << (k ? "," : "") << '"' << node.types[k] << '"';
    *out << "] id:" << (node.id ? "\"" + *node.id + "\"" : std::string("none")) << " props:";
    // The properties are copied into an object value so that describe can print them like any
    // other JSON.
    JSONLDValue::Object object(node.properties.begin(), node.properties.end());
    *out << describe(JSONLDValue::object(std::move(object))) << " top:" << (node.isTopLevel ? "yes" : "no") << "}";
}

}  // namespace tessel::schema
