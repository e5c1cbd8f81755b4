/*
 * Formats printf-style templates from arguments that carry their own type, so a conversion that
 * does not fit its argument converts the value instead of misreading memory. appendPrintf copies
 * literal text and hands each "%" to readSpec, which fills a Spec and may itself take arguments
 * for "*". The matching append function then builds sign, prefix and digits, and appendPadded lays
 * them out in the field width. All arguments come from one shared cursor, so the order in which
 * they are taken matters.
 */
#include "TesselCore/PrintfFormat.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tessel::core {

std::int64_t FormatArgument::asSigned() const noexcept {
    switch (kind_) {
        case Kind::signedInteger: return signed_;
        case Kind::unsignedInteger: return static_cast<std::int64_t>(unsigned_);
        case Kind::floatingPoint:
            if (!std::isfinite(double_)) return 0;
            // Casting a double outside the target range is undefined, so such values are capped:
            // 1e19 gives the largest int64. The bound is 2^63 itself because that largest value
            // has no exact double. In range, the fraction is dropped, so -2.7 gives -2.
            if (double_ >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
            if (double_ <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(double_);
        case Kind::text: return 0;
    }
    return 0;
}

std::uint64_t FormatArgument::asUnsigned() const noexcept {
    switch (kind_) {
        case Kind::signedInteger: return static_cast<std::uint64_t>(signed_);
        case Kind::unsignedInteger: return unsigned_;
        // Goes through the signed value because casting a negative double straight to unsigned is
        // undefined. This way -1.0 wraps to 2^64 - 1, as a signed -1 does.
        case Kind::floatingPoint: return static_cast<std::uint64_t>(asSigned());
        case Kind::text: return 0;
    }
    return 0;
}

double FormatArgument::asDouble() const noexcept {
    switch (kind_) {
        case Kind::signedInteger: return static_cast<double>(signed_);
        case Kind::unsignedInteger: return static_cast<double>(unsigned_);
        case Kind::floatingPoint: return double_;
        case Kind::text: return 0;
    }
    return 0;
}

namespace {

struct Spec {
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;  // none given
    int lengthBits = 32;  // of a signed argument shown by an unsigned conversion, as printf reads it
    char conversion = 0;
};

// Hands out the arguments strictly in order, to "*" and to values alike: "%*d" takes the width
// first and the number second. It only views the caller's array, and returns null once that is
// used up.
class Arguments {
public:
    explicit Arguments(std::span<const FormatArgument> all) : all_(all) {}
    const FormatArgument* next() noexcept { return used_ < all_.size() ? &all_[used_++] : nullptr; }

private:
    std::span<const FormatArgument> all_;
    std::size_t used_ = 0;
};

// Widths and precisions beyond this are cut: no format of ours needs more, and a hostile "*"
// argument must not make a huge text.
constexpr int kLimit = 4096;

int readNumber(std::string_view format, std::size_t& i) {
    int value = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Growth stops at the limit, so the int cannot overflow, but the remaining digits are
        // still consumed; otherwise they would show up as literal text. Without any digit the
        // result is 0, which makes "%.f" mean precision 0.
        if (value < kLimit) value = value * 10 + (format[i] - '0');
        ++i;
    }
    return value < kLimit ? value : kLimit;
}

int clampedStar(const FormatArgument* argument) {
    if (!argument) return 0;
    // The range is cut while the value is still 64 bits wide, before the cast to int. The lower
    // bound also lets readSpec negate the result without overflow.
    const std::int64_t v = argument->asSigned();
    if (v > kLimit) return kLimit;
    if (v < -kLimit) return -kLimit;
    return static_cast<int>(v);
}

// Appends sign + digits padded to the conversion's width. `digits` holds no sign.
void appendPadded(std::string& out, const Spec& spec, std::string_view sign, std::string_view prefix,
                  std::string_view digits, bool zeroPadAllowed) {
    const std::size_t length = sign.size() + prefix.size() + digits.size();
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    // Compared before subtracting, as the unsigned difference would wrap for text longer than the
    // field. Lengths are counted in bytes.
    const std::size_t fill = width > length ? width - length : 0;
    // Left alignment is tested first, so "-" overrides "0". For "+" and "42" in width 6 the three
    // branches give "+42" with three spaces after it, "+00042", and "+42" with three spaces before
    // it.
    if (spec.leftAlign) {
        out.append(sign).append(prefix).append(digits).append(fill, ' ');
    } else if (spec.zeroPad && zeroPadAllowed) {
        out.append(sign).append(prefix).append(fill, '0').append(digits);
    } else {
        out.append(fill, ' ').append(sign).append(prefix).append(digits);
    }
}

std::string_view signOf(bool negative, const Spec& spec) {
    if (negative) return "-";
    // A plus flag wins over a space flag, as in C.
    if (spec.plus) return "+";
    if (spec.space) return " ";
    return {};
}

void appendInteger(std::string& out, const Spec& spec, const FormatArgument* argument) {
    char buffer[32];
    bool negative = false;
    std::uint64_t magnitude = 0;
    const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    // An unsigned argument keeps its value even under "%d": 2^64 - 1 prints in full and not as -1.
    if (argument && isSigned && argument->kind() != FormatArgument::Kind::unsignedInteger) {
        const std::int64_t v = argument->asSigned();
        negative = v < 0;
        // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude 2^63
        // does not fit the signed type.
        magnitude = negative ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
    } else if (argument) {
        magnitude = argument->asUnsigned();
        // A negative int given to "%x" shows its two's complement in the width printf reads.
        if (argument->kind() == FormatArgument::Kind::signedInteger && spec.lengthBits < 64) {
            // With -1, "%hhx" shows ff, "%x" shows ffffffff and "%lx" shows sixteen f. The shift
            // is only valid below 64 bits, hence the test above.
            magnitude &= (std::uint64_t{1} << spec.lengthBits) - 1;
        }
    }
    const int base = (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : spec.conversion == 'o' ? 8 : 10;
    char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base).ptr;
    if (spec.conversion == 'X') {
        for (char* p = buffer; p != end; ++p) {
            if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
    // An explicit precision is a minimum digit count; precision 0 prints nothing for 0.
    std::string precise;
    if (spec.precision >= 0) {
        if (spec.precision == 0 && magnitude == 0) digits = {};
        if (digits.size() < static_cast<std::size_t>(spec.precision)) {
            // "%.5d" turns 42 into 00042. The padded string is declared outside this block because
            // digits goes on viewing it until the end.
            precise.assign(static_cast<std::size_t>(spec.precision) - digits.size(), '0');
            precise.append(digits);
            digits = precise;
        }
    }
    std::string_view prefix;
    if (spec.alternate && magnitude != 0) {
        if (spec.conversion == 'x') prefix = "0x";
        if (spec.conversion == 'X') prefix = "0X";
        // Octal gets a prefix only when no leading zero is there yet: "%#o" shows 8 as 010, while
        // "%#.4o" already has 0010.
        if (spec.conversion == 'o' && (digits.empty() || digits.front() != '0')) prefix = "0";
    }
    const std::string_view sign = isSigned ? signOf(negative, spec) : std::string_view();
    // A given precision switches off zero filling, as in C: "%05.3d" shows 7 as 007 after two
    // spaces.
    appendPadded(out, spec, sign, prefix, digits, spec.precision < 0);
}

void appendFloating(std::string& out, const Spec& spec, const FormatArgument* argument) {
    const double value = argument ? argument->asDouble() : 0.0;
    const bool upper = spec.conversion == 'F' || spec.conversion == 'E' || spec.conversion == 'G';
    // Reads the sign bit instead of comparing with 0, so -0.0 keeps its minus.
    const bool negative = std::signbit(value);
    const std::string_view sign = signOf(negative, spec);
    if (!std::isfinite(value)) {
        std::string_view word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Infinity and NaN are filled with spaces even under the "0" flag.
        appendPadded(out, spec, sign, {}, word, false);
        return;
    }
    // The digits are made without a sign so that zero filling can go between the two: "%08.2f"
    // shows -3.14159 as -0003.14.
    const double magnitude = std::fabs(value);
    const int precision = spec.precision >= 0 ? spec.precision : 6;
    std::chars_format style = std::chars_format::fixed;
    // Setting this bit folds ASCII capitals to lower case, so one comparison serves both forms.
    const char lower = static_cast<char>(spec.conversion | 0x20);
    if (lower == 'e') style = std::chars_format::scientific;
    if (lower == 'g') style = std::chars_format::general;
    // Room for the largest double in fixed notation with the largest precision.
    char buffer[320 + kLimit];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, style,
                                lower == 'g' && precision == 0 ? 1 : precision);
    if (result.ec != std::errc()) return;
    char* end = result.ptr;
    if (upper) {
        for (char* p = buffer; p != end; ++p) {
            if (*p == 'e') *p = 'E';
        }
    }
    appendPadded(out, spec, sign, {}, std::string_view(buffer, static_cast<std::size_t>(end - buffer)), true);
}

void appendText(std::string& out, const Spec& spec, const FormatArgument* argument) {
    std::string_view text = argument ? argument->asText() : std::string_view();
    // Precision is an upper limit for text, counted in bytes, where for integers it is a minimum.
    if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
        text = text.substr(0, static_cast<std::size_t>(spec.precision));
    }
    appendPadded(out, spec, {}, {}, text, false);
}

void appendCharacter(std::string& out, const Spec& spec, const FormatArgument* argument) {
    const char c = argument ? static_cast<char>(argument->asUnsigned() & 0xFF) : '\0';
    appendPadded(out, spec, {}, {}, argument ? std::string_view(&c, 1) : std::string_view(), false);
}

// Reads one conversion after its "%"; `i` ends after the conversion character. False when the
// text after "%" is no conversion (the caller copies it unchanged).
bool readSpec(std::string_view format, std::size_t& i, Arguments& arguments, Spec& spec) {
    // Flags may come in any order and repeat. In "%08d" the 0 is taken here as a flag, which
    // leaves 8 for the width.
    for (; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '-') spec.leftAlign = true;
        else if (c == '+') spec.plus = true;
        else if (c == ' ') spec.space = true;
        else if (c == '0') spec.zeroPad = true;
        else if (c == '#') spec.alternate = true;
        else break;
    }
    if (i < format.size() && format[i] == '*') {
        ++i;
        const int w = clampedStar(arguments.next());
        // A negative "*" width means left alignment with its absolute value, and a negative "*"
        // precision counts as none given.
        if (w < 0) spec.leftAlign = true;
        spec.width = w < 0 ? -w : w;
    } else {
        spec.width = readNumber(format, i);
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            ++i;
            const int p = clampedStar(arguments.next());
            spec.precision = p < 0 ? -1 : p;
        } else {
            spec.precision = readNumber(format, i);
        }
    }
    std::size_t hs = 0;
    bool wide = false;
    // Length letters affect nothing but lengthBits. Every letter except h selects 64 bits.
    for (; i < format.size() && std::string_view("hljztLq").find(format[i]) != std::string_view::npos; ++i) {
        if (format[i] == 'h') ++hs;
        else wide = true;
    }
    spec.lengthBits = wide ? 64 : hs >= 2 ? 8 : hs == 1 ? 16 : 32;
    // The format ended inside the conversion, so there is no character to read.
    if (i >= format.size()) return false;
    spec.conversion = format[i++];
    return std::string_view("diuxXofFeEgGs@c%").find(spec.conversion) != std::string_view::npos;
}

}  // namespace

void appendPrintf(std::string& out, std::string_view format, std::span<const FormatArgument> all) {
    Arguments arguments(all);
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            return;
        }
        out.append(format.substr(i, percent - i));
        // A separate cursor keeps the position of the "%", so a rejected conversion can be copied
        // whole: "%y" stays "%y".
        std::size_t cursor = percent + 1;
        Spec spec;
        if (!readSpec(format, cursor, arguments, spec)) {
            out.append(format.substr(percent, cursor - percent));
            i = cursor;
            continue;
        }
        i = cursor;
        // Handled before next() is called, so "%%" uses up no value.
        if (spec.conversion == '%') {
            out.push_back('%');
            continue;
        }
        const FormatArgument* argument = arguments.next();
        // A conversion without an argument left prints nothing, not even its padding: "a%db" gives
        // "ab".
        if (!argument) continue;
        switch (spec.conversion) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
                appendInteger(out, spec, argument);
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
                appendFloating(out, spec, argument);
                break;
            case 'c': appendCharacter(out, spec, argument); break;
            // Takes the two text conversions, "s" and "@", since readSpec has rejected unknown
            // letters.
            default: appendText(out, spec, argument); break;
        }
    }
}

std::string printfFormat(std::string_view format, std::initializer_list<FormatArgument> arguments) {
    std::string out;
    // The span only borrows the list's elements, which live until the caller's full expression
    // ends and so outlast this call.
    appendPrintf(out, format, std::span<const FormatArgument>(arguments.begin(), arguments.size()));
    return out;
}

}  // namespace tessel::core
