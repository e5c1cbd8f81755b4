// The rating scale of the Core Web Vitals that the page-speed and the field-data client share:
// good, needs improvement, poor, and the word of a category the page-speed service sent that
// this scale does not know, kept as it came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::integrations {

class CoreWebVitalsCategory {
public:
    enum class Kind : std::uint8_t { unbekannt, good, needsImprovement, poor };

    static CoreWebVitalsCategory unbekannt(std::string word) { return {Kind::unbekannt, std::move(word)}; }
    static CoreWebVitalsCategory good() { return {Kind::good, {}}; }
    static CoreWebVitalsCategory needsImprovement() { return {Kind::needsImprovement, {}}; }
    static CoreWebVitalsCategory poor() { return {Kind::poor, {}}; }

    // The page-speed service's category word, upper-cased by full Unicode mapping, against
    // GOOD and FAST (good), NEEDS_IMPROVEMENT and AVERAGE (needsImprovement), POOR and SLOW
    // (poor); any other word is unbekannt with the word exactly as received.
    static CoreWebVitalsCategory parse(std::string_view word);

    Kind kind() const noexcept { return kind_; }
    // The payload of unbekannt; empty for the other cases.
    const std::string& word() const noexcept { return word_; }
    // good, needsImprovement, poor, unbekannt("…").
    std::string description() const;

    friend bool operator==(const CoreWebVitalsCategory&, const CoreWebVitalsCategory&) = default;

private:
    CoreWebVitalsCategory(Kind kind, std::string word) : kind_(kind), word_(std::move(word)) {}
    Kind kind_;
    std::string word_;
};

}  // namespace tessel::integrations
