/*
 * Gathers the natural and rendered sizes of a page's images and judges whether they mismatch. A
 * JavaScript expression lists the images as plain objects, parse() turns the JSON text of such a
 * list into samples, and sizeIssue() compares the two sizes of a sample. The keys written by the
 * snippet must match those read in parse(): a missing number silently becomes 0, and a size of 0
 * yields no issue.
 */
#include "TesselParse/ImageDimensions.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tessel::parse {

const std::string_view ImageDimensions::snippetSource = R"JS((function () {
  function whole(value) {
    return Number.isFinite(value) ? Math.round(value) : 0;
  }
  return Array.prototype.map.call(document.images, function (image) {
    var box = image.getBoundingClientRect();
    var src = image.getAttribute("src");
    return {
      src: src === null ? "" : src,
      naturalWidth: image.naturalWidth || 0,
      naturalHeight: image.naturalHeight || 0,
      renderedWidth: whole(box.width),
      renderedHeight: whole(box.height)
    };
  });
})())JS";

namespace {

// A JSON number truncated toward zero and held within the 64-bit range; anything else is 0.
std::int64_t integerValue(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) {
        // An unsigned value can lie above the signed range; it is held at the maximum, since a
        // plain cast would turn it negative.
        if (it->is_number_unsigned()) {
            auto value = it->get<std::uint64_t>();
            return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(value);
        }
        return it->get<std::int64_t>();
    }
    double value = std::trunc(it->get<double>());
    // NaN is the one value unequal to itself. It has to leave here because both range tests below
    // are false for it, and casting it is undefined.
    if (!(value == value)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest signed value, so equality
    // must be caught too.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::vector<ImageDimensions::Sample> ImageDimensions::parse(std::string_view snippetJSON) {
    // With exceptions switched off, malformed text comes back as a discarded value and ends in an
    // empty list.
    nlohmann::json document = nlohmann::json::parse(snippetJSON, nullptr, false);
    if (document.is_discarded() || !document.is_array()) return {};
    std::vector<Sample> samples;
    samples.reserve(document.size());
    for (const auto& element : document) {
        if (!element.is_object()) continue;
        auto src = element.find("src");
        if (src == element.end() || !src->is_string()) continue;
        samples.push_back({src->get<std::string>(), integerValue(element, "naturalWidth"),
                           integerValue(element, "naturalHeight"), integerValue(element, "renderedWidth"),
                           integerValue(element, "renderedHeight")});
    }
    return samples;
}

namespace {
// a >= 2 * b for positive values, without forming 2 * b.
bool atLeastTwice(std::int64_t a, std::int64_t b) noexcept { return b <= a / 2; }
}  // namespace

std::optional<ImageDimensions::SizeIssue> ImageDimensions::sizeIssue(std::int64_t naturalWidth,
                                                                     std::int64_t naturalHeight,
                                                                     std::int64_t renderedWidth,
                                                                     std::int64_t renderedHeight) noexcept {
    if (naturalWidth <= 0 || naturalHeight <= 0 || renderedWidth <= 0 || renderedHeight <= 0) {
        return std::nullopt;
    }
    // Both axes must agree. 800x600 shown at 400x300 is downscaled (400 <= 800 / 2 and 300 <= 600
    // / 2), but at 401x300 it is no issue.
    if (atLeastTwice(naturalWidth, renderedWidth) && atLeastTwice(naturalHeight, renderedHeight)) {
        return SizeIssue::downscaled;
    }
    if (atLeastTwice(renderedWidth, naturalWidth) && atLeastTwice(renderedHeight, naturalHeight)) {
        return SizeIssue::upscaled;
    }
    return std::nullopt;
}

std::optional<ImageDimensions::SizeIssue> ImageDimensions::Sample::sizeIssue() const noexcept {
    return ImageDimensions::sizeIssue(naturalWidth, naturalHeight, renderedWidth, renderedHeight);
}

}  // namespace tessel::parse
