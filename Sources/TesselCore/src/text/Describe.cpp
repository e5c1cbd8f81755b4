/*
 * Appends strings, numbers and system error codes to a caller's string as readable text, quoted
 * and escaped where the value is text. Numbers go through to_chars, so the process locale does not
 * affect them.
 */
#include "TesselCore/Describe.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tessel::core::describe_detail {

void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xf];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room here.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void appendDouble(std::string& out, double value) {
    // Swift prints whole doubles with ".0" and uses the shortest round-trip digits.
    if (std::isnan(value)) { out += "nan"; return; }
    if (std::isinf(value)) { out += value < 0 ? "-inf" : "inf"; return; }
    char buf[40];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    out += s;
    // 3 becomes "3.0", while 0.5 and 1e+20 already read as floating point.
    if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void appendSystemError(std::string& out, int code) {
    // strerrordesc_np is locale-independent (plain strerror follows LC_MESSAGES).
    const char* text = strerrordesc_np(code);
    // A code without a known text gives "Unknown error " and its number, quoted like the rest.
    if (text != nullptr) {
        appendQuoted(out, text);
    } else {
        std::string unknown = "Unknown error ";
        appendInteger(unknown, code);
        appendQuoted(out, unknown);
    }
}

}  // namespace tessel::core::describe_detail
