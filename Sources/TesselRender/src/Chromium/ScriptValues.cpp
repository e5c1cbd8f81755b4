/*
 * Turns JSON values received from the browser into text and integers without trusting their type.
 * appendCompactJSON walks a value recursively and hands strings to appendString and numbers to
 * numberText. The member readers look up one key and treat a missing or differently typed entry as
 * absent, and wholeNumber applies range checks before it converts.
 */
#include "ScriptValues.h"

#include <charconv>
#include <cmath>

namespace tessel::render::chromium {

namespace {

void appendString(std::string& out, const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied unchanged, which keeps UTF-8 text intact.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string numberText(const nlohmann::json& number) {
    char buf[40];
    // Must come before the integer test, which is true for unsigned values as well:
    // 18446744073709551615 read as int64 would turn into -1.
    if (number.is_number_unsigned()) {
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, number.get<std::uint64_t>()).ptr);
    }
    if (number.is_number_integer()) {
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, number.get<std::int64_t>()).ptr);
    }
    const double value = number.get<double>();
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Without a precision, to_chars writes the shortest text that reads back as the same double;
    // 3.0 becomes "3".
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// Appends to out, so nested values share one string. {"b":[1,true],"a":"x/y"} becomes
// {"a":"x\/y","b":[1,true]}.
void appendCompactJSON(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            // nlohmann's object is a std::map: its keys are already in byte order.
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ',';
                first = false;
                appendString(out, key);
                out += ':';
                appendCompactJSON(out, item);
            }
            out += '}';
            break;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                appendCompactJSON(out, item);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::string: appendString(out, value.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: out += numberText(value); break;
        default: out += "null"; break;
    }
}

// The pointer refers into the caller's object and is valid only as long as that object lives and
// the member stays in place.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* evaluatedValue(const nlohmann::json& answer) {
    const nlohmann::json* result = member(answer, "result");
    return result != nullptr ? member(*result, "value") : nullptr;
}

std::string textMember(const nlohmann::json& object, const char* key, std::string fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only numbers stored as integers count; 3.0 gives the fallback, unlike in wholeNumber.
std::int64_t integerMember(const nlohmann::json& object, const char* key, std::int64_t fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Strictly a JSON true: 1 or "true" gives false.
bool flagMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // Values above INT64_MAX would wrap to negative numbers in the cast.
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The range is tested before the cast,
    // because converting a double that does not fit is undefined behaviour; -2^63 itself still
    // fits.
    const double cut = std::trunc(value.get<double>());
    // 2^63 is exactly representable; everything at or above it does not fit.
    if (!std::isfinite(cut) || cut < -9223372036854775808.0 || cut >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

}  // namespace tessel::render::chromium
