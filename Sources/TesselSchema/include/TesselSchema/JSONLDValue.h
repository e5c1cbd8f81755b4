// The value of one structured-data property, in the shape of JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessel::schema {

class JSONLDValue {
public:
    // Cases in their fixed order; the order is also the index of the stored alternative.
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };

    struct Number {
        double value = 0;
        // Whether the source wrote the number as an integer (no fraction, no exponent).
        bool isInteger = false;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };
    using Array = std::vector<JSONLDValue>;
    // No caller relies on member order; a sorted map keeps every walk deterministic.
    using Object = std::map<std::string, JSONLDValue, std::less<>>;

    // Values deeper than this are never produced by the JSON-LD reader; `from` turns anything
    // below it into null so that copies, comparisons and destruction stay within a small stack.
    static constexpr std::size_t maxDepth = 512;

    JSONLDValue() noexcept : storage_(Null{}) {}

    static JSONLDValue boolean(bool value) { return JSONLDValue(std::in_place_index<0>, value); }
    static JSONLDValue number(double value, bool isInteger) {
        return JSONLDValue(std::in_place_index<1>, Number{value, isInteger});
    }
    static JSONLDValue integer(std::int64_t value) { return number(static_cast<double>(value), true); }
    static JSONLDValue string(std::string value) { return JSONLDValue(std::in_place_index<2>, std::move(value)); }
    static JSONLDValue array(Array elements = {}) { return JSONLDValue(std::in_place_index<3>, std::move(elements)); }
    static JSONLDValue object(Object members = {}) { return JSONLDValue(std::in_place_index<4>, std::move(members)); }
    static JSONLDValue null() noexcept { return JSONLDValue(); }

    // Converts a value of the JSON reader; never fails. Integers (signed or unsigned) keep
    // `isInteger`, floating-point numbers do not; true/false stay truth values.
    static JSONLDValue from(const nlohmann::json& value);

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isBool() const noexcept { return kind() == Kind::boolean; }
    bool isNumber() const noexcept { return kind() == Kind::number; }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isArray() const noexcept { return kind() == Kind::array; }
    bool isObject() const noexcept { return kind() == Kind::object; }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The payload when the value is of that case, else nullptr.
    const bool* asBool() const noexcept { return std::get_if<0>(&storage_); }
    const Number* asNumber() const noexcept { return std::get_if<1>(&storage_); }
    const std::string* asString() const noexcept { return std::get_if<2>(&storage_); }
    const Array* asArray() const noexcept { return std::get_if<3>(&storage_); }
    Array* asArray() noexcept { return std::get_if<3>(&storage_); }
    const Object* asObject() const noexcept { return std::get_if<4>(&storage_); }
    Object* asObject() noexcept { return std::get_if<4>(&storage_); }

    // The member of an object, or nullptr (also for values that are no object).
    const JSONLDValue* member(std::string_view key) const noexcept;

    // Strings of only white space and line breaks, empty arrays and objects, and null.
    bool isEmpty() const noexcept;

    // The value as JSON (numbers flagged as integers become JSON integers when they fit).
    nlohmann::json toJSON() const;

    // Structural: same case and equal payloads; objects compare as maps.
    friend bool operator==(const JSONLDValue&, const JSONLDValue&) = default;

private:
    template <std::size_t I, class... Args>
    explicit JSONLDValue(std::in_place_index_t<I> index, Args&&... args)
        : storage_(index, std::forward<Args>(args)...) {}

    std::variant<bool, Number, std::string, Array, Object, Null> storage_;
};

// Compact JSON text of the value, for messages and test output.
std::string describe(const JSONLDValue& value);

}  // namespace tessel::schema
