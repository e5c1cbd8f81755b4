/*
 * Maps the render records to keyed dictionaries and back. Encoding and decoding share their key
 * names by spelling alone, so a key renamed on one side must be renamed on the other. Optional
 * fields are left out when absent, and decoding reads a left-out key as absent again.
 */
#include "KeyedRecords.h"

#include <fmt/format.h>

#include <TesselCore/Text.h>

namespace tessel::render::keyed {

// An absent text differs from an empty one. The presence check comes first, so that both sides
// hold a value when they are dereferenced.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || core::text::canonicallyEqual(*a, *b);
}

Value encode(const JavaScriptErrorEntry& entry) {
    Value out = Value::object();
    out["source"] = rawValue(entry.source);
    out["message"] = entry.message;
    // Writing null here instead would break the round trip, because optionalString rejects a key
    // whose value is null.
    if (entry.url) out["url"] = *entry.url;
    if (entry.line) out["line"] = *entry.line;
    if (entry.column) out["column"] = *entry.column;
    return out;
}

Value encode(const RenderedSubresource& value) {
    Value out = Value::object();
    out["url"] = value.url;
    out["initiatorType"] = value.initiatorType;
    out["transferSizeBytes"] = value.transferSizeBytes;
    out["durationMS"] = value.durationMS;
    return out;
}

Value encode(const RenderSnippet& value) {
    Value out = Value::object();
    out["name"] = value.name;
    out["source"] = value.source;
    return out;
}

Value encode(const RenderSnippetResult& value) {
    Value out = Value::object();
    out["name"] = value.name;
    if (value.value) out["value"] = *value.value;
    if (value.errorMessage) out["errorMessage"] = *value.errorMessage;
    return out;
}

// Unlike JavaScriptErrorLog::parse, this throws on an unknown source and on an optional field of
// the wrong type.
JavaScriptErrorEntry decodeErrorEntry(const Reader& in) {
    JavaScriptErrorEntry entry;
    const std::string source = in.string("source");
    const auto kind = javaScriptErrorSource(source);
    if (!kind) {
        throw DecodingFailure(fmt::format("unknown console-error source at {}.source: expected \"console.error\" "
                                          "or \"window.onerror\"",
                                          in.path()));
    }
    entry.source = *kind;
    entry.message = in.string("message");
    entry.url = in.optionalString("url");
    entry.line = in.optionalInteger("line");
    entry.column = in.optionalInteger("column");
    return entry;
}

RenderedSubresource decodeSubresource(const Reader& in) {
    // Braced initialisers run from left to right, so with several bad keys the first in this order
    // is the one reported. The order must also follow the struct's fields.
    return RenderedSubresource{in.string("url"), in.string("initiatorType"), in.integer("transferSizeBytes"),
                               in.real("durationMS")};
}

RenderSnippet decodeSnippet(const Reader& in) { return RenderSnippet{in.string("name"), in.string("source")}; }

RenderSnippetResult decodeSnippetResult(const Reader& in) {
    return RenderSnippetResult{in.string("name"), in.optionalString("value"), in.optionalString("errorMessage")};
}

}  // namespace tessel::render::keyed
