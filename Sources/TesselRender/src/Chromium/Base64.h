// Base64 (RFC 4648, with padding) for DevTools bodies and screenshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::render::chromium {

std::string base64Encode(std::string_view bytes);
// Absent when the text is not well-formed base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace tessel::render::chromium
