// A user's regular expression (scope patterns, rewrite rules): ICU syntax, compiled once
// without flags, shared read-only by every copy and thread; each search makes its own matcher
// and runs under a step limit, so a pattern with catastrophic backtracking cannot stall a
// worker. A pattern that hits the limit is handled by its caller like one that does not
// compile, and reports the first timeout exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::engine {

// The regular-expression engine's error for a pattern that does not compile.
class RegexError : public std::exception {
public:
    RegexError(std::string pattern, std::string errorName, std::int32_t offset);
    const std::string& pattern() const noexcept { return pattern_; }
    const std::string& errorName() const noexcept { return errorName_; }  // ICU's name, e.g. U_REGEX_MISMATCHED_PAREN
    std::int32_t offset() const noexcept { return offset_; }              // position in the pattern, -1 when unknown
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string pattern_, errorName_, description_;
    std::int32_t offset_;
};

class UserPattern {
public:
    // Match steps allowed per search (ICU's time-limit unit, some 10,000 engine operations,
    // about a millisecond or less). A pattern that opens with ".*" is tried once at the start
    // of the text rather than at every position (same answer), so the patterns users write
    // take time linear in the URL and stay far below the limit on URLs of 8 KiB; a
    // catastrophic pattern stops after about a second at most. Figures: bench_scope_patterns.
    static constexpr std::int32_t timeLimitSteps = 1'000;

    enum class Result : std::uint8_t { noMatch, match, timedOut };

    // Throws RegexError.
    static std::shared_ptr<const UserPattern> compile(std::string_view pattern);
    // None when the pattern does not compile.
    static std::shared_ptr<const UserPattern> tryCompile(std::string_view pattern) noexcept;

    ~UserPattern();
    UserPattern(const UserPattern&) = delete;
    UserPattern& operator=(const UserPattern&) = delete;

    const std::string& text() const noexcept { return text_; }

    // Searches anywhere in `subject` (UTF-8).
    Result find(std::string_view subject) const;
    // Every non-overlapping match replaced by the template ($0-$9, backslash escapes);
    // none on a timeout, a template error, or a result longer than maxReplacementUnits UTF-16
    // units (twice the longest URL the frontier admits).
    static constexpr std::int32_t maxReplacementUnits = 16'384;
    std::optional<std::string> replaceAll(std::string_view subject, std::string_view replacement) const;

    // True once per pattern: for the first caller after the pattern first hit the limit.
    bool takeTimeoutReport() const noexcept;
    bool hasTimedOut() const noexcept { return timedOut_.load(std::memory_order_relaxed); }

private:
    struct Compiled;
    UserPattern(std::string text, std::unique_ptr<Compiled> compiled);
    void noteTimeout() const noexcept;

    std::string text_;
    std::unique_ptr<Compiled> compiled_;
    mutable std::atomic<bool> timedOut_{false};
    mutable std::atomic<bool> reported_{false};
};

}  // namespace tessel::engine
