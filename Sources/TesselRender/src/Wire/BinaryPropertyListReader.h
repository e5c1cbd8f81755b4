// A reader of binary property lists ("bplist00") straight into keyed values.
//
// libplist 2.2's own reader aborts the process on some malformed input (a dictionary key that
// is not a string reaches an assert), and the service reads frames its peer controls, so
// binary payloads are read here. Every object reference, length and offset is checked against
// the data; nesting depth is bounded, and so is the total size of what is materialised, since
// one object can be referenced many times (libplist itself shares equal strings and numbers).
#pragma once

#include <cstdint>
#include <span>

#include "../Records/Keyed.h"

namespace tessel::render::plist {

// Whether the data begins with the binary property-list magic.
bool isBinary(std::span<const std::uint8_t> data) noexcept;

// Throws DecodingError when the data is no well-formed binary property list within the bounds.
keyed::Value readBinary(std::span<const std::uint8_t> data, int maxDepth);

}  // namespace tessel::render::plist
