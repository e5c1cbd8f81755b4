// Property lists (libplist) to and from the keyed values the records are coded in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Keyed.h"

namespace tessel::render::plist {

// The value as a binary property list. Integers are written as the uint64 of their two's
// complement (libplist's only integer node), texts as UTF-8 with ill-formed sequences replaced.
std::vector<std::uint8_t> toBinary(const keyed::Value& value);

// A binary or XML property list (detected) as a keyed value; dates and UIDs, which no record
// uses, become null. Binary lists are read by our own bounded reader, XML ones by libplist. Throws DecodingError when the data is no property list or nests deeper
// than any record does.
keyed::Value fromMemory(std::span<const std::uint8_t> data);

}  // namespace tessel::render::plist
