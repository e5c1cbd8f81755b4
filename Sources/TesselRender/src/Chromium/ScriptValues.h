// Script values read from pages: the text form of a value and the guarded conversion of page
// numbers to integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessel::render::chromium {

// Compact JSON with sorted keys, no blanks and "/" written "\/" (as the platform's JSON writer
// that the snippet results were defined against does); no off-the-shelf dump writes that.
void appendCompactJSON(std::string& out, const nlohmann::json& value);

// A number as its shortest decimal text: 42 gives "42", 2.5 gives "2.5".
std::string numberText(const nlohmann::json& number);

// A page's number as a whole int64, cut toward zero; absent for NaN, infinities, values
// beyond the int64 range (a page can report 1e300) and non-numbers.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value);

// Members of browser messages, read without throwing: a member that is missing or of another
// type gives the fallback.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
// result.value of a Runtime.evaluate answer (by value), or nullptr.
const nlohmann::json* evaluatedValue(const nlohmann::json& answer);
std::string textMember(const nlohmann::json& object, const char* key, std::string fallback = {});
std::int64_t integerMember(const nlohmann::json& object, const char* key, std::int64_t fallback);
bool flagMember(const nlohmann::json& object, const char* key);

}  // namespace tessel::render::chromium
