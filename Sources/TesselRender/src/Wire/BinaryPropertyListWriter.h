// A writer of binary property lists ("bplist00") straight from keyed values.
//
// libplist 2.2 copies every string up to its first NUL byte (a page's text or a snippet value
// can hold one) and spends most of its time deduplicating; this writer keeps every byte, writes
// integers in the format's own signed form (8 bytes for negative values, which every reader
// takes as negative) and texts as ASCII or UTF-16 as the format asks.
#pragma once

#include <cstdint>
#include <vector>

#include "../Records/Keyed.h"

namespace tessel::render::plist {

std::vector<std::uint8_t> writeBinary(const keyed::Value& value);

}  // namespace tessel::render::plist
