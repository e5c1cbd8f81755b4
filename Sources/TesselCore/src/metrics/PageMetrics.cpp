/*
 * Turns raw page counts into display figures: a Flesch reading score with its level and German
 * label, the share of text in a page, a CO2 estimate and the hosting status names. A language code
 * first picks the formula, flesch() then computes the score, and readabilityLevel() and label()
 * turn it into words. Inputs that allow no meaningful result give nullopt instead of a number.
 */
#include "TesselCore/PageMetrics.h"

#include <cmath>

#include "TesselCore/Text.h"

namespace tessel::core {

namespace {
using text::asciiLower;
}  // namespace

PageMetrics::FleschVariant PageMetrics::fleschVariant(std::string_view language) {
    // Only ASCII letters can make "de"; any other lower-casing cannot turn a code German.
    if (language.size() < 2) return FleschVariant::english;
    if (asciiLower(language[0]) != 'd' ||
        asciiLower(language[1]) != 'e') {
        return FleschVariant::english;
    }
    if (language.size() == 2) return FleschVariant::german;
    // A third character must be a separator, so "de-AT" and "de_CH" are German while "den" is not.
    return (language[2] == '-' || language[2] == '_') ? FleschVariant::german : FleschVariant::english;
}

PageMetrics::FleschVariant PageMetrics::fleschVariant(std::span<const uint8_t> buffer, size_t offset, size_t length) {
    // The offset is compared with the size before the subtraction, which is unsigned and would
    // wrap. The remainder test then keeps both byte reads inside the buffer.
    if (length < 2 || offset > buffer.size() || buffer.size() - offset < 2) return FleschVariant::english;
    bool german = asciiLower(buffer[offset]) == 'd' && asciiLower(buffer[offset + 1]) == 'e';
    return german ? FleschVariant::german : FleschVariant::english;
}

std::optional<double> PageMetrics::flesch(int64_t words, int64_t sentences, int64_t syllables,
                                          FleschVariant variant) {
    // Also keeps both divisors non-zero. With 100 words, 5 sentences and 150 syllables, asl is 20
    // and asw 1.5, which gives 59.635 in English and 72.25 in German.
    if (words < 1 || sentences < 1 || syllables < 1) return std::nullopt;
    double asl = static_cast<double>(words) / static_cast<double>(sentences);
    double asw = static_cast<double>(syllables) / static_cast<double>(words);
    if (variant == FleschVariant::english) return 206.835 - 1.015 * asl - 84.6 * asw;
    return 180.0 - asl - 58.5 * asw;
}

PageMetrics::ReadabilityLevel PageMetrics::readabilityLevel(double s) {
    // Tested from the top down, so each bound belongs to the higher level: 60 is standard, 59.9
    // fairlyDifficult.
    if (s >= 90) return ReadabilityLevel::veryEasy;
    if (s >= 80) return ReadabilityLevel::easy;
    if (s >= 70) return ReadabilityLevel::fairlyEasy;
    if (s >= 60) return ReadabilityLevel::standard;
    if (s >= 50) return ReadabilityLevel::fairlyDifficult;
    if (s >= 30) return ReadabilityLevel::difficult;
    return ReadabilityLevel::veryDifficult;  // also NaN
}

std::string_view PageMetrics::label(ReadabilityLevel level) {
    switch (level) {
        case ReadabilityLevel::veryEasy: return "Sehr leicht";
        case ReadabilityLevel::easy: return "Leicht";
        case ReadabilityLevel::fairlyEasy: return "Mittelleicht";
        case ReadabilityLevel::standard: return "Mittel";
        case ReadabilityLevel::fairlyDifficult: return "Mittelschwer";
        case ReadabilityLevel::difficult: return "Schwer";
        case ReadabilityLevel::veryDifficult: return "Sehr schwer";
    }
    return "Sehr schwer";
}

std::string PageMetrics::readabilityLabel(double score) { return std::string(label(readabilityLevel(score))); }

std::optional<double> PageMetrics::textToCodeRatio(int64_t textBytes, int64_t contentLength) {
    if (contentLength <= 0) return std::nullopt;
    // A percentage: 2000 of 8000 bytes give 25. It is not capped at 100.
    return static_cast<double>(textBytes) / static_cast<double>(contentLength) * 100.0;
}

std::optional<double> PageMetrics::co2Milligrams(int64_t transferredBytes) {
    if (transferredBytes <= 0) return std::nullopt;
    // Bytes are divided by 2^30 first, so 1 GiB gives 358020 and 1 MiB about 349.6.
    return static_cast<double>(transferredBytes) / 1073741824.0 * 0.81 * 442.0 * 1000.0;
}

// Matches exactly and case-sensitively. Other text gives nullopt, which keeps it apart from a
// literal "unknown".
std::optional<GreenHostStatus> greenHostStatus(std::string_view raw) {
    if (raw == "green") return GreenHostStatus::green;
    if (raw == "grey") return GreenHostStatus::grey;
    if (raw == "unknown") return GreenHostStatus::unknown;
    return std::nullopt;
}

std::string_view rawValue(GreenHostStatus status) {
    switch (status) {
        case GreenHostStatus::green: return "green";
        case GreenHostStatus::grey: return "grey";
        case GreenHostStatus::unknown: return "unknown";
    }
    return "unknown";
}

std::string_view label(GreenHostStatus status) {
    switch (status) {
        case GreenHostStatus::green: return "Grün";
        case GreenHostStatus::grey: return "Grau";
        case GreenHostStatus::unknown: return "Unbekannt";
    }
    return "Unbekannt";
}

}  // namespace tessel::core
