// Shortening of schema.org names, shared by every parser and the vocabulary.
#pragma once

#include <string>
#include <string_view>

namespace tessel::schema::SchemaName {

// Removes the first of "https://schema.org/", "http://schema.org/", "schema:" that the name
// begins with (case-sensitive, once, only at the start); other names come back unchanged.
// ("short" itself is a C++ keyword.)
std::string shortName(std::string_view name);

// The same as a view into `name` (no copy); valid as long as `name` is.
std::string_view shortNameView(std::string_view name) noexcept;

}  // namespace tessel::schema::SchemaName
