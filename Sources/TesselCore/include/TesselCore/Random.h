// Random bytes from the kernel's generator, for names and record identifiers that must not
// collide (temporary files, snapshot and archive record ids). Not for anything secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tessel::core {

// Fills `out` from getrandom, retrying interrupted calls; throws std::system_error if the
// generator fails.
void fillRandomBytes(std::span<std::uint8_t> out);

enum class HexCase { lower, upper };

// A random version 4 UUID in its hyphenated 36-character text form.
std::string randomUUIDText(HexCase letters);

// `byteCount` random bytes as 2 * byteCount hex digits.
std::string randomHex(std::size_t byteCount, HexCase letters);

}  // namespace tessel::core
