#include <Common/ByteCountFormat.h>

#include <array>
#include <charconv>

namespace pelmora {

namespace {

// value / divisor rounded half-to-even, exactly (no floating point on the way).
std::uint64_t roundedQuotient(std::uint64_t value, std::uint64_t divisor) {
    std::uint64_t quotient = value / divisor;
    const std::uint64_t remainder = value % divisor;
    const std::uint64_t rest = divisor - remainder;
    if (remainder > rest || (remainder == rest && quotient % 2 == 1)) ++quotient;
    return quotient;
}

// Whole number with "." between groups of three digits.
void appendGrouped(std::string& out, std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec;  // 24 characters hold every 64-bit number
    const auto length = static_cast<std::size_t>(end - digits.data());
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0 && (length - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
}

// `scaled` is the count in units of 10^-decimals of the unit; trailing zero decimals go away.
void appendDecimal(std::string& out, std::uint64_t scaled, int decimals) {
    std::uint64_t factor = 1;
    for (int i = 0; i < decimals; ++i) factor *= 10;
    appendGrouped(out, scaled / factor);
    std::uint64_t fraction = scaled % factor;
    if (fraction == 0) return;
    while (fraction % 10 == 0) {
        fraction /= 10;
        factor /= 10;
    }
    out.push_back(',');
    for (factor /= 10; factor > 0; factor /= 10) out.push_back(static_cast<char>('0' + (fraction / factor) % 10));
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
    std::string out;
    if (bytes < 0) out.push_back('-');
    // The magnitude of INT64_MIN does not fit int64, so negate in unsigned arithmetic.
    const std::uint64_t magnitude = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);

    if (magnitude < 1000) {
        appendGrouped(out, magnitude);
        out += " Byte";
        return out;
    }
    if (const std::uint64_t kilobytes = roundedQuotient(magnitude, 1000); kilobytes < 1000) {
        appendGrouped(out, kilobytes);
        out += " KB";
        return out;
    }
    if (const std::uint64_t tenthMegabytes = roundedQuotient(magnitude, 100'000); tenthMegabytes < 10'000) {
        appendDecimal(out, tenthMegabytes, 1);
        out += " MB";
        return out;
    }
    appendDecimal(out, roundedQuotient(magnitude, 10'000'000), 2);
    out += " GB";
    return out;
}

}  // namespace pelmora
