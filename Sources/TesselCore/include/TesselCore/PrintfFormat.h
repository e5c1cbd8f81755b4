// printf-style formatting that never follows the process locale.
//
// A Qt application calls setlocale(LC_ALL, "") at start-up, so snprintf("%.1f") prints "2,5"
// in a German session. Grid cells, report cells and files need "2.5" whatever the session's
// locale, so every printf-style format of those goes through here: numbers are written with
// std::to_chars (decimal point ".", no grouping), rounding the exact binary value as printf
// does.
//
// Supported: the flags "-", "+", " ", "0", "#"; a width and a precision (digits or "*");
// length modifiers (hh, h, l, ll, j, z, t, L, q) are read and ignored, since each argument
// carries its own type; conversions d i u x X o f F e E g G s @ c and "%%". "%@" is a text, as
// "%s" is. A conversion without an argument prints nothing; an argument of another kind is
// converted (an integer for "%f" prints as a floating-point number, a text for "%d" as 0); an
// unknown conversion is copied as it stands. Never throws for any format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessel::core {

// One argument of a printf-style format: a signed or unsigned integer, a floating-point number
// or a text (viewed, not copied: it must outlive the call).
class FormatArgument {
public:
    enum class Kind : std::uint8_t { signedInteger, unsignedInteger, floatingPoint, text };

    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    constexpr FormatArgument(T value) noexcept : kind_(Kind::signedInteger), signed_(value) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    constexpr FormatArgument(T value) noexcept : kind_(Kind::unsignedInteger), unsigned_(value) {}
    constexpr FormatArgument(double value) noexcept : kind_(Kind::floatingPoint), double_(value) {}
    constexpr FormatArgument(float value) noexcept : kind_(Kind::floatingPoint), double_(value) {}
    constexpr FormatArgument(std::string_view value) noexcept : kind_(Kind::text), text_(value) {}
    constexpr FormatArgument(const char* value) noexcept
        : kind_(Kind::text), text_(value ? std::string_view(value) : std::string_view()) {}
    FormatArgument(const std::string& value) noexcept : kind_(Kind::text), text_(value) {}

    Kind kind() const noexcept { return kind_; }
    std::int64_t asSigned() const noexcept;
    std::uint64_t asUnsigned() const noexcept;
    double asDouble() const noexcept;
    std::string_view asText() const noexcept { return kind_ == Kind::text ? text_ : std::string_view(); }

private:
    Kind kind_;
    union {
        std::int64_t signed_;
        std::uint64_t unsigned_;
        double double_;
    };
    std::string_view text_;
};

// Appends the formatted text to `out` (which keeps its capacity, so a reused buffer does not
// allocate once it is large enough).
void appendPrintf(std::string& out, std::string_view format, std::span<const FormatArgument> arguments);

// The formatted text: printfFormat("%.1f %%", 25.0) is "25.0 %", printfFormat("%016llx", 31)
// is "000000000000001f".
std::string printfFormat(std::string_view format, std::initializer_list<FormatArgument> arguments);

}  // namespace tessel::core
