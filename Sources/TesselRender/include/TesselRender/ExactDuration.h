// A length of time kept exactly as whole seconds plus attoseconds, the form in which render
// budgets and load times cross the wire. std::chrono::duration<int64_t, std::atto> overflows
// beyond about 9.2 s and nanoseconds cannot carry every wire value back unchanged, hence a
// type of our own. Values are normalised: 0 <= attoseconds < 10^18, so -1.5 s is {-2, 5e17}.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel::render {

struct ExactDuration {
    static constexpr std::int64_t attosecondsPerSecond = 1'000'000'000'000'000'000;

    std::int64_t seconds = 0;
    std::int64_t attoseconds = 0;

    // Carries attoseconds outside [0, 10^18) into the seconds (saturating at the int64 ends).
    static ExactDuration normalized(std::int64_t seconds, std::int64_t attoseconds) noexcept;
    static ExactDuration fromSeconds(std::int64_t seconds) noexcept { return {seconds, 0}; }
    static ExactDuration fromMilliseconds(std::int64_t milliseconds) noexcept;
    static ExactDuration fromNanoseconds(std::chrono::nanoseconds nanoseconds) noexcept;

    // Whole nanoseconds, rounded toward negative infinity and saturated at the int64 range.
    std::chrono::nanoseconds toNanoseconds() const noexcept;
    double toSecondsDouble() const noexcept;

    friend auto operator<=>(const ExactDuration&, const ExactDuration&) = default;
    friend bool operator==(const ExactDuration&, const ExactDuration&) = default;

    // The one text form of durations: exact decimal seconds with at least one fractional digit
    // and " seconds", independent of the locale ("4.0 seconds", "1.5 seconds", "-0.25 seconds").
    void appendDescription(std::string& out) const;
    std::string description() const;
};

}  // namespace tessel::render

template <>
struct std::hash<tessel::render::ExactDuration> {
    std::size_t operator()(const tessel::render::ExactDuration& d) const noexcept {
        const auto s = static_cast<std::uint64_t>(d.seconds);
        const auto a = static_cast<std::uint64_t>(d.attoseconds);
        return static_cast<std::size_t>(s * 0x9E3779B97F4A7C15ULL ^ (a + 0x7F4A7C159E3779B9ULL + (s << 6) + (s >> 2)));
    }
};
