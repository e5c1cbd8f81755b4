// Figures derived from per-page counts: Flesch reading ease (German and English), the
// readability scale with its German labels, text-to-code ratio and the CO2 estimate.
// Also the green-hosting status vocabulary and the library version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessel::core {

namespace PageMetrics {

enum class FleschVariant : uint8_t { german = 0, english = 1 };

// "de", "de-…" and "de_…" (any case) are German; everything else is English.
FleschVariant fleschVariant(std::string_view language);
// The same test on a language code held as UTF-8 bytes, without building a text.
FleschVariant fleschVariant(std::span<const uint8_t> buffer, size_t offset, size_t length);

enum class ReadabilityLevel : uint8_t {
    veryEasy = 0,
    easy = 1,
    fairlyEasy = 2,
    standard = 3,
    fairlyDifficult = 4,
    difficult = 5,
    veryDifficult = 6,
};
inline constexpr std::array<ReadabilityLevel, 7> allReadabilityLevels = {
    ReadabilityLevel::veryEasy,        ReadabilityLevel::easy,      ReadabilityLevel::fairlyEasy,
    ReadabilityLevel::standard,        ReadabilityLevel::fairlyDifficult, ReadabilityLevel::difficult,
    ReadabilityLevel::veryDifficult};

std::optional<double> flesch(int64_t words, int64_t sentences, int64_t syllables, FleschVariant variant);
ReadabilityLevel readabilityLevel(double score);
std::string readabilityLabel(double score);
std::string_view label(ReadabilityLevel level);
std::optional<double> textToCodeRatio(int64_t textBytes, int64_t contentLength);
// 0.81 kWh per GiB transferred at 442 g CO2 per kWh, in milligrams.
std::optional<double> co2Milligrams(int64_t transferredBytes);

}  // namespace PageMetrics

enum class GreenHostStatus : uint8_t { green, grey, unknown };
inline constexpr std::array<GreenHostStatus, 3> allGreenHostStatuses = {GreenHostStatus::green, GreenHostStatus::grey,
                                                                       GreenHostStatus::unknown};
std::optional<GreenHostStatus> greenHostStatus(std::string_view rawValue);
std::string_view rawValue(GreenHostStatus status);
std::string_view label(GreenHostStatus status);

namespace TesselVersion {
inline constexpr std::string_view marketing = "1.0.4";
inline constexpr std::string_view line = "tessel 1.0.4";
}  // namespace TesselVersion

}  // namespace tessel::core
