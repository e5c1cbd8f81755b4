// The render service's protocol: the three operations both programs agree on by selector, and
// the name and version the service announces in its handshake.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pelmora::renderservice {

inline constexpr std::string_view protocolName = "RenderServiceProtocol";
inline constexpr std::int64_t protocolVersion = 1;

namespace selector {
// Argument: an encoded RenderWire.Configuration. Reply: no text on success, else the error text.
inline constexpr std::string_view warmUp = "warmUpWithConfiguration:reply:";
// Argument: an encoded RenderWire.Request. Reply: an encoded RenderWire.Response, or a text.
inline constexpr std::string_view render = "renderWithRequest:reply:";
// No argument. Reply: empty, once the pool has been shut down.
inline constexpr std::string_view shutdown = "shutdownWithReply:";
}  // namespace selector

inline constexpr std::array<std::string_view, 3> selectors{selector::warmUp, selector::render, selector::shutdown};

constexpr bool isSelector(std::string_view name) {
    for (const auto s : selectors) {
        if (s == name) return true;
    }
    return false;
}

}  // namespace pelmora::renderservice
