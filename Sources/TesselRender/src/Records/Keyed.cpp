/*
 * Reads typed fields out of a JSON dictionary and fails with an exception that names the path of
 * the offending value. The typed getters look a key up, check its type and convert it, while the
 * optional getters first test for absence and then hand over to the required ones. Nested readers
 * extend the path and point into the same value tree, so that tree must outlive them all.
 */
#include "Keyed.h"

#include <fmt/format.h>

namespace tessel::render::keyed {

// Signed and unsigned integers share one name, because callers see them as the same kind.
std::string_view typeName(const Value& value) noexcept {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::object: return "dictionary";
        case Value::value_t::array: return "array";
        case Value::value_t::string: return "string";
        case Value::value_t::boolean: return "boolean";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned: return "integer";
        case Value::value_t::number_float: return "real";
        case Value::value_t::binary: return "data";
        case Value::value_t::discarded: return "nothing";
    }
    return "nothing";
}

// Checking for a dictionary here lets find look up keys later without testing the type again.
Reader::Reader(const Value& value, std::string path) : value_(&value), path_(std::move(path)) {
    if (!value.is_object()) {
        throw DecodingFailure(fmt::format("wrong type at {}: expected dictionary, found {}", path_, typeName(value)));
    }
}

// A null pointer means the key is absent. A key that is present with a null value still returns a
// pointer, which is what makes the optional getters reject it.
const Value* Reader::find(std::string_view key) const {
    const auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

std::string Reader::keyPath(std::string_view key) const { return fmt::format("{}.{}", path_, key); }

std::string Reader::elementPath(std::string_view key, std::size_t index) const {
    return fmt::format("{}.{}[{}]", path_, key, index);
}

void Reader::wrongType(std::string_view key, std::string_view expected, const Value& found) const {
    throw DecodingFailure(fmt::format("wrong type at {}: expected {}, found {}", keyPath(key), expected, typeName(found)));
}

// Compares the exact type tag, which suits kinds with a single tag. Integers have two tags and
// reals also accept integers, so those getters do their own lookup.
const Value& Reader::require(std::string_view key, Value::value_t type, std::string_view expected) const {
    const Value* found = find(key);
    if (found == nullptr) throw DecodingFailure(fmt::format("missing key \"{}\" at {}", key, path_));
    if (found->type() != type) wrongType(key, expected, *found);
    return *found;
}

std::string Reader::string(std::string_view key) const {
    return require(key, Value::value_t::string, "string").get<std::string>();
}

// Only an absent key gives nullopt. A present null, or any other type, throws as a wrong type.
std::optional<std::string> Reader::optionalString(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return string(key);
}

std::int64_t Reader::integer(std::string_view key) const {
    const Value* found = find(key);
    if (found == nullptr) throw DecodingFailure(fmt::format("missing key \"{}\" at {}", key, path_));
    // is_number_integer is true for both signed and unsigned values. An unsigned
    // 18446744073709551615 comes back as -1.
    if (found->is_number_integer()) {
        // Unsigned values arrive only from outside our own converter; keep their bits, as the
        // wire keeps a negative value as the uint64 of its two's complement.
        return found->is_number_unsigned() ? static_cast<std::int64_t>(found->get<std::uint64_t>())
                                           : found->get<std::int64_t>();
    }
    wrongType(key, "integer", *found);
}

std::optional<std::int64_t> Reader::optionalInteger(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return integer(key);
}

double Reader::real(std::string_view key) const {
    const Value* found = find(key);
    if (found == nullptr) throw DecodingFailure(fmt::format("missing key \"{}\" at {}", key, path_));
    if (found->is_number_float()) return found->get<double>();
    // Going through integer applies the same reading of unsigned values before the conversion, and
    // magnitudes above 2^53 may be rounded to the nearest double.
    if (found->is_number_integer()) return static_cast<double>(integer(key));
    wrongType(key, "real", *found);
}

bool Reader::boolean(std::string_view key) const {
    return require(key, Value::value_t::boolean, "boolean").get<bool>();
}

std::optional<Bytes> Reader::optionalData(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    const auto& binary = require(key, Value::value_t::binary, "data").get_binary();
    // Copies the bytes out, so the result does not depend on the value tree.
    return Bytes(binary.begin(), binary.end());
}

// The child's path is the parent's plus the key, so a failure deeper down reports the whole route
// from the root.
Reader Reader::record(std::string_view key) const {
    return Reader(require(key, Value::value_t::object, "dictionary"), keyPath(key));
}

std::optional<Reader> Reader::optionalRecord(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return record(key);
}

}  // namespace tessel::render::keyed
