/*
 * Converts between parsed nlohmann JSON and the library's own JSONLDValue tree, and answers simple
 * questions about such a tree. Input enters through from(), which hands over to the recursive
 * convert(); output leaves through toJSON(), which describe() turns into text. The trip is not
 * lossless: numbers pass through double, containers beyond the depth limit become null, and binary
 * values become null too.
 */
#include "TesselSchema/JSONLDValue.h"

#include <nlohmann/json.hpp>

#include "TextSupport.h"

namespace tessel::schema {

namespace {

JSONLDValue convert(const nlohmann::json& value, std::size_t depth) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::boolean: return JSONLDValue::boolean(value.get<bool>());
        case Type::number_integer:
            // The value is held as a double and the flag records that it was whole. Above 2^53
            // neighbouring integers merge: 9007199254740993 is kept as 9007199254740992.
            return JSONLDValue::number(static_cast<double>(value.get<nlohmann::json::number_integer_t>()), true);
        case Type::number_unsigned:
            return JSONLDValue::number(static_cast<double>(value.get<nlohmann::json::number_unsigned_t>()), true);
        case Type::number_float: return JSONLDValue::number(value.get<double>(), false);
        case Type::string: return JSONLDValue::string(value.get<std::string>());
        case Type::array: {
            // Containers below the depth limit are dropped rather than recursed into.
            if (depth >= JSONLDValue::maxDepth) return JSONLDValue::null();
            JSONLDValue::Array elements;
            elements.reserve(value.size());
            for (const auto& element : value) elements.push_back(convert(element, depth + 1));
            return JSONLDValue::array(std::move(elements));
        }
        case Type::object: {
            // Depth counts the enclosing containers and starts at 0 for the root, so maxDepth
            // nested containers survive and the next one becomes null. A scalar at that same depth
            // is still kept.
            if (depth >= JSONLDValue::maxDepth) return JSONLDValue::null();
            JSONLDValue::Object members;
            for (const auto& [key, member] : value.items()) members.insert_or_assign(key, convert(member, depth + 1));
            return JSONLDValue::object(std::move(members));
        }
        case Type::null:
        case Type::binary:
        case Type::discarded: break;
    }
    return JSONLDValue::null();
}

}  // namespace

JSONLDValue JSONLDValue::from(const nlohmann::json& value) { return convert(value, 0); }

const JSONLDValue* JSONLDValue::member(std::string_view key) const noexcept {
    const Object* object = asObject();
    // Null covers both a value that is not an object and an absent key, so lookups can be chained
    // after a null test.
    if (object == nullptr) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

bool JSONLDValue::isEmpty() const noexcept {
    switch (kind()) {
        // A string of nothing but white space counts as empty, whereas 0 and false are real values
        // and do not.
        case Kind::string: return detail::trimmed(*asString()).empty();
        case Kind::array: return asArray()->empty();
        case Kind::object: return asObject()->empty();
        case Kind::null: return true;
        case Kind::boolean:
        case Kind::number: return false;
    }
    return false;
}

nlohmann::json JSONLDValue::toJSON() const {
    switch (kind()) {
        case Kind::boolean: return *asBool();
        case Kind::number: {
            const Number& number = *asNumber();
            // Whole numbers flagged as integers print without a fraction when they fit.
            if (number.isInteger && number.value >= -9.2e18 && number.value <= 9.2e18) {
                return static_cast<std::int64_t>(number.value);
            }
            return number.value;
        }
        case Kind::string: return *asString();
        case Kind::array: {
            nlohmann::json result = nlohmann::json::array();
            for (const auto& element : *asArray()) result.push_back(element.toJSON());
            return result;
        }
        case Kind::object: {
            nlohmann::json result = nlohmann::json::object();
            for (const auto& [key, member] : *asObject()) result[key] = member.toJSON();
            return result;
        }
        case Kind::null: break;
    }
    return nullptr;
}

std::string describe(const JSONLDValue& value) {
    // Indent -1 keeps the text on one line. The replace handler substitutes U+FFFD for invalid
    // UTF-8, where the default handler would throw.
    return value.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessel::schema
