// Keyed records over nlohmann::json values, the common form of the render records' coding and
// of the wire's property lists (the wire converts between the two). Readers carry the path of
// the value they read, so a decoding failure says what failed and where:
//   missing key "runAxe" at Request
//   wrong type at Response.subresources[3].durationMS: expected real, found string
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <TesselRender/DecodingError.h>

namespace tessel::render::keyed {

using Value = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

using DecodingFailure = DecodingError;

// The plist-like name of a value's type, for failure texts.
std::string_view typeName(const Value& value) noexcept;

class Reader {
public:
    // `value` must outlive the reader; fails when it is not a dictionary.
    Reader(const Value& value, std::string path);

    const std::string& path() const noexcept { return path_; }

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    // An integer is accepted where a real is expected (it converts without loss of meaning).
    double real(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<Bytes> optionalData(std::string_view key) const;
    Reader record(std::string_view key) const;
    std::optional<Reader> optionalRecord(std::string_view key) const;

    // Decodes every element of the array under `key` with `decode(Reader)`.
    template <class F>
    auto list(std::string_view key, F decode) const {
        const Value& array = require(key, Value::value_t::array, "array");
        std::vector<decltype(decode(std::declval<Reader>()))> out;
        out.reserve(array.size());
        std::size_t index = 0;
        for (const Value& element : array) {
            out.push_back(decode(Reader(element, elementPath(key, index++))));
        }
        return out;
    }

private:
    const Value* find(std::string_view key) const;
    const Value& require(std::string_view key, Value::value_t type, std::string_view expected) const;
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected, const Value& found) const;
    std::string keyPath(std::string_view key) const;
    std::string elementPath(std::string_view key, std::size_t index) const;

    const Value* value_;
    std::string path_;
};

}  // namespace tessel::render::keyed
