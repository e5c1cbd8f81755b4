// Strict reading of JSON records, shared by the application's settings records (crawl
// settings, profiles, rule overrides) and the outside-data clients: every required key
// present, every value of its JSON type, integers whole and within the signed 64-bit range,
// UUIDs in either letter case, a missing or null optional member absent. The first problem
// ends the reading with a JSONDecodingError that names the key path; nothing is ever partly
// read. Members of other names are never looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel::core {

// Why a JSON value could not be read. what() is the Swift-style case text with the key path,
// such as keyNotFound("formLogin.username") or typeMismatch("maxDepth").
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static JSONDecodingError keyNotFound(std::string_view path);
    static JSONDecodingError valueNotFound(std::string_view path);
    static JSONDecodingError typeMismatch(std::string_view path);
    static JSONDecodingError dataCorrupted(std::string_view path);
    // German, shown as it stands after "Laden fehlgeschlagen: ".
    static JSONDecodingError nestedTooDeep();
};

// Parses JSON from outside (a file the user chose, a service's answer). Objects and arrays
// nested deeper than `maxNestingDepth` are refused before any tree is built: copying or reading
// such a tree recurses once per level, and a small hostile file would overflow the stack.
// Syntax errors throw the parser's exception.
inline constexpr int maxNestingDepth = 512;
nlohmann::json parseUserJSON(std::string_view bytes);

// The members a reader looks at, as a tree of names; "*" stands for every name not listed. A
// node without members keeps its whole value. An array takes its elements through the node of
// the array itself, so the shape of a list of records names the records' members.
struct JSONShape {
    struct Member;
    std::vector<Member> members;

    // The node of member `name`: its own entry, else "*"; none when the member is not read.
    const JSONShape* member(std::string_view name) const noexcept;
};

// A named member and its node (a struct of its own: a pair of an incomplete type is refused by
// some standard libraries).
struct JSONShape::Member {
    std::string name;
    JSONShape shape;
};

// parseUserJSON that builds only what `shape` names: every other member is dropped while
// parsing, so a large answer of which a few members are read never exists as a whole tree.
// The syntax of the dropped parts is still checked, and so is the nesting depth.
nlohmann::json parseUserJSON(std::string_view bytes, const JSONShape& shape);

// The reader of one JSON object at a key path ("" for the top level).
class JSONFields {
public:
    // Throws typeMismatch when `value` is not an object.
    JSONFields(const nlohmann::json& value, std::string path);

    bool requireBool(std::string_view key) const;
    std::int64_t requireInt(std::string_view key) const;
    // Any JSON number, integer or with a fraction.
    double requireNumber(std::string_view key) const;
    std::string requireString(std::string_view key) const;
    // The canonical upper-case text of a UUID written in either case.
    std::string requireUUID(std::string_view key) const;
    const nlohmann::json& requireArray(std::string_view key) const;
    const nlohmann::json& requireObject(std::string_view key) const;
    // The value of a required key, any JSON type but null.
    const nlohmann::json& require(std::string_view key) const;

    // Missing or null: absent; otherwise a value of the named type, or the reading fails.
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    // Any JSON number, integer or with a fraction.
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    const nlohmann::json* optionalArray(std::string_view key) const;
    const nlohmann::json* optionalObject(std::string_view key) const;

    // Whether the key is present with a non-null value.
    bool has(std::string_view key) const;

    const std::string& path() const noexcept { return path_; }
    std::string childPath(std::string_view key) const;
    static std::string elementPath(std::string_view arrayPath, std::size_t index);

    // The integer a JSON number stands for: integral, or a float with no fraction, within int64.
    static std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) noexcept;

private:
    const nlohmann::json& value_;
    std::string path_;
};

// The canonical form of a UUID text (36 characters, hex digits in groups 8-4-4-4-12, either
// case): upper-case digits. Nothing for anything else.
std::optional<std::string> canonicalUUID(std::string_view text);

}  // namespace tessel::core
