// RDFa Lite: one item per element with "typeof"; vocab and prefix scopes inherited down the tree.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TesselSchema/HTMLScanner.h"
#include "TesselSchema/SchemaModel.h"

namespace tessel::schema::RDFa {

using PrefixMap = std::map<std::string, std::string, std::less<>>;

// The page's items in document order of their start tags. Never fails.
std::vector<SchemaNode> parse(std::string_view html);

// "name: address name: address ...": pairs after splitting at white space, a final ":" of
// a name removed; a lone piece or an odd last piece is ignored; a later name wins.
PrefixMap parsePrefixes(std::string_view value);

// A term resolved against the vocabulary and the prefixes, then shortened. vocab absent means no
// vocabulary; an empty vocab is a vocabulary of the empty text.
std::string resolve(std::string_view term, std::optional<std::string_view> vocab, const PrefixMap& prefixes);

// "about" when present and not empty, else "resource" when present and not empty.
std::optional<std::string> subjectID(const HTMLScanner::Element& element);

}  // namespace tessel::schema::RDFa
