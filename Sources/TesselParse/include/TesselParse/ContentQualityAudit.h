// Flags thin pages, error pages answered with 200, and placeholder text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::parse {

struct ContentQualityPage {
    std::int16_t status = 0;      // HTTP status of the response
    std::int64_t wordCount = 0;   // words of the page text
    std::string title;            // "" when the page has none
    std::string textSample;       // a sample of the visible text

    bool operator==(const ContentQualityPage&) const = default;
};

// The findings store mirrors these kinds with the numbers 0, 1, 2.
enum class ContentQualityIssueKind : std::uint8_t { lowContent, soft404, loremIpsum };

struct ContentQualityIssue {
    ContentQualityIssueKind kind = ContentQualityIssueKind::lowContent;
    std::string detail;  // German explanation for the user

    bool operator==(const ContentQualityIssue&) const = default;
};

struct ContentQualityAudit {
    ContentQualityAudit() = delete;

    static constexpr std::int64_t defaultLowContentThreshold = 200;

    // At most one issue of each kind, in the order lowContent, soft404, loremIpsum.
    static std::vector<ContentQualityIssue> evaluate(const ContentQualityPage& page,
                                                     std::int64_t lowContentThreshold = defaultLowContentThreshold);

    // A 200 answer whose title reads like an error page, or that is nearly empty.
    static bool isSoft404(const ContentQualityPage& page);
    // Placeholder text in the title or the text sample, whatever the status.
    static bool isLoremIpsum(const ContentQualityPage& page);
};

}  // namespace tessel::parse
