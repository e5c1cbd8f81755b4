// Natural versus rendered image sizes, measured in the rendered page by a script snippet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

struct ImageDimensions {
    ImageDimensions() = delete;

    enum class SizeIssue : std::uint8_t { downscaled = 0, upscaled = 1 };

    struct Sample {
        std::string src;
        std::int64_t naturalWidth = 0;
        std::int64_t naturalHeight = 0;
        std::int64_t renderedWidth = 0;
        std::int64_t renderedHeight = 0;

        std::optional<SizeIssue> sizeIssue() const noexcept;
        bool operator==(const Sample&) const = default;
    };

    // The name under which the render service returns the snippet's value.
    static constexpr std::string_view snippetName = "__pelmora_image_dimensions";
    // A self-invoking script whose completion value is the array of image sizes.
    static const std::string_view snippetSource;

    // Samples of the snippet's JSON answer; anything but an array gives an empty list.
    static std::vector<Sample> parse(std::string_view snippetJSON);

    // downscaled when the natural size is at least twice the rendered one in both
    // directions, upscaled for the reverse; no verdict unless all four are positive.
    static std::optional<SizeIssue> sizeIssue(std::int64_t naturalWidth, std::int64_t naturalHeight,
                                              std::int64_t renderedWidth,
                                              std::int64_t renderedHeight) noexcept;
};

}  // namespace tessel::parse
