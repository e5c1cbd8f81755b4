// The settings of one render pool: how many browser pages it may keep, the budget of a render
// that brings none of its own, and the user agent every page of the pool sends.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <TesselCore/ProductConstants.h>
#include <TesselRender/RenderBudget.h>

namespace tessel::render {

namespace configuration_detail {
inline constexpr std::string_view userAgentHead = "Pelmora/0.1 (+";
inline constexpr std::string_view userAgentTail = "; Rendering-Modus)";
inline constexpr auto userAgentStorage = [] {
    std::array<char, userAgentHead.size() + core::product::botInformationURL.size() + userAgentTail.size()> text{};
    auto out = std::copy(userAgentHead.begin(), userAgentHead.end(), text.begin());
    out = std::copy(core::product::botInformationURL.begin(), core::product::botInformationURL.end(), out);
    std::copy(userAgentTail.begin(), userAgentTail.end(), out);
    return text;
}();
}  // namespace configuration_detail

struct RenderPoolConfiguration {
    // "Pelmora/0.1 (+https://pelmora.example/bot; Rendering-Modus)"
    static constexpr std::string_view defaultUserAgent{configuration_detail::userAgentStorage.data(),
                                                       configuration_detail::userAgentStorage.size()};

    // No default arguments: whoever creates a pool chooses all three. A pool size below 1
    // (0 or negative) becomes 1.
    RenderPoolConfiguration(std::int64_t poolSize, RenderBudget defaultBudget, std::string userAgent)
        : poolSize(std::max<std::int64_t>(poolSize, 1)),
          defaultBudget(defaultBudget),
          userAgent(std::move(userAgent)) {}

    std::int64_t poolSize;
    RenderBudget defaultBudget;
    std::string userAgent;

    friend bool operator==(const RenderPoolConfiguration&, const RenderPoolConfiguration&) = default;
};

}  // namespace tessel::render
