/*
 * Holds a span of time as whole seconds plus a count of attoseconds from 0 up to one second, so a
 * negative span has its seconds rounded down and a positive remainder. The factories widen their
 * input to a 128-bit total and pass it through one helper that splits and saturates it. The
 * conversions and the text output start again from the two stored fields.
 */
#include "TesselRender/ExactDuration.h"

#include <charconv>
#include <limits>

namespace tessel::render {

namespace {

using Wide = __int128;

constexpr Wide attoPerSecond = ExactDuration::attosecondsPerSecond;
constexpr std::int64_t attoPerNano = 1'000'000'000;

// Division in C++ truncates toward zero, so a negative remainder is moved up by one second: -1.5 s
// gives -1 and -5e17 first, then {-2, 5e17}.
ExactDuration fromTotalAttoseconds(Wide total) noexcept {
    Wide seconds = total / attoPerSecond;
    Wide rest = total % attoPerSecond;
    if (rest < 0) {
        rest += attoPerSecond;
        seconds -= 1;
    }
    constexpr Wide lowest = std::numeric_limits<std::int64_t>::min();
    constexpr Wide highest = std::numeric_limits<std::int64_t>::max();
    // Out-of-range totals saturate at the ends of the representable range instead of wrapping in
    // the casts below.
    if (seconds < lowest) return {std::numeric_limits<std::int64_t>::min(), 0};
    if (seconds > highest) return {std::numeric_limits<std::int64_t>::max(), attoPerSecond - 1};
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(rest)};
}

}  // namespace

// A pair already in range is returned untouched. Otherwise the excess is carried: (1, -1) becomes
// {0, 999999999999999999}. The product needs Wide, since seconds times 1e18 overflows 64 bits from
// 10 seconds on.
ExactDuration ExactDuration::normalized(std::int64_t seconds, std::int64_t attoseconds) noexcept {
    if (attoseconds >= 0 && attoseconds < attosecondsPerSecond) return {seconds, attoseconds};
    return fromTotalAttoseconds(Wide(seconds) * attoPerSecond + attoseconds);
}

ExactDuration ExactDuration::fromMilliseconds(std::int64_t milliseconds) noexcept {
    return fromTotalAttoseconds(Wide(milliseconds) * 1'000'000'000'000'000);
}

ExactDuration ExactDuration::fromNanoseconds(std::chrono::nanoseconds nanoseconds) noexcept {
    return fromTotalAttoseconds(Wide(nanoseconds.count()) * attoPerNano);
}

std::chrono::nanoseconds ExactDuration::toNanoseconds() const noexcept {
    // With attoseconds in range, dropping the part below a nanosecond rounds toward negative
    // infinity: {-1, 999999999999999999}, one attosecond below zero, gives -1 ns.
    Wide total = Wide(seconds) * 1'000'000'000 + attoseconds / attoPerNano;
    constexpr Wide lowest = std::numeric_limits<std::int64_t>::min();
    constexpr Wide highest = std::numeric_limits<std::int64_t>::max();
    if (total < lowest) total = lowest;
    if (total > highest) total = highest;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

double ExactDuration::toSecondsDouble() const noexcept {
    return static_cast<double>(seconds) + static_cast<double>(attoseconds) / 1e18;
}

void ExactDuration::appendDescription(std::string& out) const {
    // Negative values are stored as {-2, 5e17} for -1.5 s; print them by their magnitude.
    Wide total = Wide(seconds) * attoPerSecond + attoseconds;
    if (total < 0) {
        out += '-';
        total = -total;
    }
    const auto whole = static_cast<unsigned __int128>(total / attoPerSecond);
    auto fraction = static_cast<std::uint64_t>(total % attoPerSecond);

    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned __int128 w = whole;
    // The do-while writes one digit even for zero, so half a second prints as "0.5 seconds".
    do {
        *--p = static_cast<char>('0' + static_cast<int>(w % 10));
        w /= 10;
    } while (w != 0);
    out.append(p, end);
    out += '.';
    if (fraction == 0) {
        out += '0';
    } else {
        char buf[18];
        // Filling all 18 places from the right keeps leading zeros: 5e16 becomes
        // "050000000000000000", which is trimmed to "05".
        for (int i = 17; i >= 0; --i) {
            buf[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int length = 18;
        while (length > 1 && buf[length - 1] == '0') --length;
        out.append(buf, static_cast<std::size_t>(length));
    }
    out += " seconds";
}

std::string ExactDuration::description() const {
    std::string out;
    appendDescription(out);
    return out;
}

}  // namespace tessel::render
