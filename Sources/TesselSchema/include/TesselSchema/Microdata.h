// Microdata: one item per element with "itemscope".
#pragma once

#include <string_view>
#include <vector>

#include "TesselSchema/HTMLScanner.h"
#include "TesselSchema/SchemaModel.h"

namespace tessel::schema::Microdata {

// The page's items in document order of their start tags, an item before the items inside it.
// Never fails.
std::vector<SchemaNode> parse(std::string_view html);

// The "itemtype" split at white space, each piece shortened.
std::vector<std::string> itemTypes(const HTMLScanner::Element& element);

// A meta's "content" (even empty), else the trimmed text.
std::string propertyValue(const HTMLScanner::Element& element);

}  // namespace tessel::schema::Microdata
