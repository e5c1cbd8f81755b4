// The keyed form of each render record, shared by the records' own coding and the wire.
#pragma once

#include "TesselRender/JavaScriptErrorLog.h"
#include "TesselRender/RenderResult.h"
#include "Keyed.h"

namespace tessel::render::keyed {

// Both absent, or both present and canonically equal: the equality of optional texts fields.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b);

Value encode(const JavaScriptErrorEntry& entry);
Value encode(const RenderedSubresource& value);
Value encode(const RenderSnippet& value);
Value encode(const RenderSnippetResult& value);

JavaScriptErrorEntry decodeErrorEntry(const Reader& in);
RenderedSubresource decodeSubresource(const Reader& in);
RenderSnippet decodeSnippet(const Reader& in);
RenderSnippetResult decodeSnippetResult(const Reader& in);

}  // namespace tessel::render::keyed
