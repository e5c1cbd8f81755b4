/*
 * Strips a leading schema.org prefix by trying a fixed list in order; shortName copies the view
 * that shortNameView yields.
 */
#include "TesselSchema/SchemaName.h"

#include <array>

namespace tessel::schema::SchemaName {

std::string_view shortNameView(std::string_view name) noexcept {
    static constexpr std::array<std::string_view, 3> prefixes{"https://schema.org/", "http://schema.org/", "schema:"};
    for (std::string_view prefix : prefixes) {
        // Returning at the first match removes one prefix: "schema:schema:Product" becomes
        // "schema:Product".
        if (name.starts_with(prefix)) return name.substr(prefix.size());
    }
    return name;
}

std::string shortName(std::string_view name) { return std::string(shortNameView(name)); }

}  // namespace tessel::schema::SchemaName
