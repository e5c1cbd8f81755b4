/*
 * Gives the subresource and snippet records their equality and their JSON hooks. The hooks
 * delegate to the keyed functions, so this JSON has the same shape as the records' keyed form.
 */
#include "TesselRender/RenderResult.h"

#include <TesselCore/Text.h>

#include "KeyedRecords.h"

namespace tessel::render {

// Sizes and durations compare exactly, with no tolerance, so a NaN duration makes a record unequal
// even to itself.
bool operator==(const RenderedSubresource& a, const RenderedSubresource& b) {
    return core::text::canonicallyEqual(a.url, b.url) && core::text::canonicallyEqual(a.initiatorType, b.initiatorType) &&
           a.transferSizeBytes == b.transferSizeBytes && a.durationMS == b.durationMS;
}

bool operator==(const RenderSnippet& a, const RenderSnippet& b) {
    return core::text::canonicallyEqual(a.name, b.name) && core::text::canonicallyEqual(a.source, b.source);
}

// A result without a value differs from one whose value is an empty text.
bool operator==(const RenderSnippetResult& a, const RenderSnippetResult& b) {
    return core::text::canonicallyEqual(a.name, b.name) && keyed::sameText(a.value, b.value) &&
           keyed::sameText(a.errorMessage, b.errorMessage);
}

void to_json(nlohmann::json& out, const RenderedSubresource& value) { out = keyed::encode(value); }
// The name given to the reader becomes the root of failure paths, as in "RenderedSubresource.url".
// The target is assigned only after decoding succeeds, so a throw leaves it unchanged.
void from_json(const nlohmann::json& in, RenderedSubresource& value) {
    value = keyed::decodeSubresource(keyed::Reader(in, "RenderedSubresource"));
}
void to_json(nlohmann::json& out, const RenderSnippet& value) { out = keyed::encode(value); }
void from_json(const nlohmann::json& in, RenderSnippet& value) {
    value = keyed::decodeSnippet(keyed::Reader(in, "RenderSnippet"));
}
void to_json(nlohmann::json& out, const RenderSnippetResult& value) { out = keyed::encode(value); }
void from_json(const nlohmann::json& in, RenderSnippetResult& value) {
    value = keyed::decodeSnippetResult(keyed::Reader(in, "RenderSnippetResult"));
}

}  // namespace tessel::render
