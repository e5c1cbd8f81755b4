// A bounded reader of the one shape an envelope has: a binary property list whose top object is
// a dictionary of string keys. Only the wanted keys are materialised, nested containers are
// never entered, and every offset, reference and length is checked against the data, so no
// input can make it recurse, loop, read out of bounds or allocate beyond its own size.
// (libplist 2.2's reader asserts on some malformed input, and the peer controls these bytes.)
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmora::renderservice::flatplist {

// Integers as int64 (16-byte integers keep their low 64 bits); a value of a type the envelope
// never carries (real, date, array, dictionary, ...) is Unsupported.
struct Unsupported {};
using Value = std::variant<Unsupported, bool, std::int64_t, std::string, std::vector<std::uint8_t>>;

// Keys outside `wanted` are skipped unread. Throws std::runtime_error saying what is malformed:
// no binary property list, a top object that is no dictionary, a key that is no string, a
// repeated key, or any reference outside the data.
std::map<std::string, Value, std::less<>> readDictionary(std::span<const std::uint8_t> data,
                                                         std::span<const std::string_view> wanted);

}  // namespace pelmora::renderservice::flatplist
