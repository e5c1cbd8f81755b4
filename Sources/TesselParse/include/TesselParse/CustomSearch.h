// The user's named regular-expression searches, run over every crawled page: over the raw
// markup or over a rough text form of it. Patterns use ICU's syntax; positions and the
// context radius count UTF-16 code units. A guard rejects patterns shaped for
// catastrophic backtracking before they are compiled, and every pattern that runs is
// bounded by a time and a backtracking-stack limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

enum class CustomSearchSpace : std::uint8_t {
    raw,   // the text unchanged
    text,  // tags turned into blanks and five entities decoded
};

// Option bits as the settings store them. Unknown bits are ignored.
namespace CustomSearchOptions {
inline constexpr std::uint64_t caseInsensitive = 1;
inline constexpr std::uint64_t allowCommentsAndWhitespace = 2;
inline constexpr std::uint64_t ignoreMetacharacters = 4;
inline constexpr std::uint64_t dotMatchesLineSeparators = 8;
inline constexpr std::uint64_t anchorsMatchLines = 16;
inline constexpr std::uint64_t useUnixLineSeparators = 32;
inline constexpr std::uint64_t useUnicodeWordBoundaries = 64;
}  // namespace CustomSearchOptions

struct CustomSearchQuery {
    std::string name;
    std::string pattern;
    std::uint64_t options = 0;
    CustomSearchSpace searchSpace = CustomSearchSpace::raw;
    std::int64_t maxMatches = 5;     // matches turned into texts; below 1: none, count only
    std::int64_t contextRadius = 40;  // UTF-16 code units each side; negative counts as 0

    bool operator==(const CustomSearchQuery&) const = default;
};

struct CustomSearchMatch {
    std::string matchedText;
    std::string context;

    bool operator==(const CustomSearchMatch&) const = default;
};

struct CustomSearchResult {
    std::string name;
    std::int64_t matchCount = 0;
    std::vector<CustomSearchMatch> matches;
    // The pattern did not compile, or its matching ran past the time or stack limit.
    bool invalidPattern = false;
    // The guard rejected the pattern; it was never compiled.
    bool rejectedAsUnsafe = false;

    bool operator==(const CustomSearchResult&) const = default;
};

struct CustomSearch {
    CustomSearch() = delete;

    // Matching work one search may spend, in ICU's time-limit steps (each about 10,000
    // backtracking states, on the order of a millisecond). A pattern that needs more is
    // reported as invalid instead of holding a crawl worker.
    static constexpr std::int32_t matchTimeLimitSteps = 1000;
    // Backtracking stack one search may use, in bytes.
    static constexpr std::int32_t matchStackLimitBytes = 8 * 1024 * 1024;

    // One result per query, in query order. Never fails.
    static std::vector<CustomSearchResult> run(std::span<const CustomSearchQuery> queries, std::string_view text);
    static CustomSearchResult run(const CustomSearchQuery& query, std::string_view text);

    // Lines of "name: pattern" (or a bare pattern) into queries; "#" starts a comment line.
    static std::vector<CustomSearchQuery> bulkImport(std::span<const std::string> lines);

    // The text form searched for CustomSearchSpace::text: every "<...>" run as one blank,
    // then "&amp;" decoded, then "&lt;", "&gt;", "&nbsp;" and "&quot;".
    static std::string strippedText(std::string_view markup);
};

struct CatastrophicPatternDetector {
    CatastrophicPatternDetector() = delete;

    // Whether the pattern has nested or overlapping unbounded repetition. A pattern the
    // reader cannot follow is not reported; the compiler judges it.
    static bool looksCatastrophic(std::string_view pattern);
};

}  // namespace tessel::parse
