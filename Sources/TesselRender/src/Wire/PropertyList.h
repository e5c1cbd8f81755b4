// Property lists to and from the keyed values the records are coded in: binary lists are
// written and read by our own bounded writer and reader; XML lists are parsed by libplist.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "../Records/Keyed.h"

namespace tessel::render::plist {

// The value as a binary property list. Negative integers take the format's 8-byte signed form;
// texts keep every byte (NUL included), ill-formed UTF-8 is written as U+FFFD.
std::vector<std::uint8_t> toBinary(const keyed::Value& value);

// A binary or XML property list (detected) as a keyed value; dates and UIDs, which no record
// uses, become null. Throws DecodingError when the data is no property list or nests deeper
// than any record does.
keyed::Value fromMemory(std::span<const std::uint8_t> data);

}  // namespace tessel::render::plist
