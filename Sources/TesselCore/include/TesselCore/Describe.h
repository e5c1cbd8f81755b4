// Swift-style texts of error cases that have no German text of their own, written the same way
// by every module: caseName, caseName("text"), caseName(42), caseName(code: -3),
// caseName("No such file or directory") for system errors (strerror text).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessel::core {

// A system error number, written as its strerror text (locale-independent).
struct SystemError {
    int code;
};

// A payload with a label: describeCase("failed", labeled("code", -3)) -> failed(code: -3).
template <class T>
struct Labeled {
    std::string_view label;
    const T& value;
};
template <class T>
Labeled<T> labeled(std::string_view label, const T& value) {
    return Labeled<T>{label, value};
}

namespace describe_detail {
// Appends a text as a quoted literal with Swift's escapes (\", \\, \n, \r, \t, \0, \u{..}).
void appendQuoted(std::string& out, std::string_view text);
void appendInteger(std::string& out, std::int64_t value);
void appendUnsigned(std::string& out, std::uint64_t value);
void appendDouble(std::string& out, double value);
void appendSystemError(std::string& out, int code);

template <class T>
void appendPayload(std::string& out, const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<V, SystemError>) {
        appendSystemError(out, value.code);
    } else if constexpr (std::is_enum_v<V>) {
        appendInteger(out, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        appendInteger(out, value);
    } else if constexpr (std::is_integral_v<V>) {
        appendUnsigned(out, value);
    } else if constexpr (std::is_floating_point_v<V>) {
        appendDouble(out, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        appendQuoted(out, std::string_view(value));
    } else if constexpr (requires { typename V::value_type; value.has_value(); *value; }) {
        // optionals print as Swift does: Optional(...) or nil
        if (value.has_value()) {
            out += "Optional(";
            appendPayload(out, *value);
            out += ')';
        } else {
            out += "nil";
        }
    } else if constexpr (requires { value.appendDescription(out); }) {
        // A payload type that writes its own text form, such as a duration ("4.0 seconds").
        value.appendDescription(out);
    } else {
        static_assert(sizeof(V) == 0, "describeCase: unsupported payload type");
    }
}

template <class T>
void appendArgument(std::string& out, const T& value) {
    appendPayload(out, value);
}
template <class T>
void appendArgument(std::string& out, const Labeled<T>& item) {
    out += item.label;
    out += ": ";
    appendPayload(out, item.value);
}
}  // namespace describe_detail

// describeCase("malformed") -> malformed; describeCase("unsupportedScheme", "ftp") ->
// unsupportedScheme("ftp"); numbers bare; several payloads separated by ", ".
template <class... Payload>
std::string describeCase(std::string_view name, const Payload&... payload) {
    std::string out(name);
    if constexpr (sizeof...(Payload) > 0) {
        out += '(';
        bool first = true;
        ((out += (first ? "" : ", "), first = false, describe_detail::appendArgument(out, payload)), ...);
        out += ')';
    }
    return out;
}

}  // namespace tessel::core
