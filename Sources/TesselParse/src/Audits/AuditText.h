// Text rules the page audits share, taken from the core text toolkit, and the
// lower-casing of header maps.
#pragma once

#include <TesselCore/Text.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::parse::audit_text {

using core::text::lowercased;
using core::text::trimBlanks;  // space separators and the tab

inline std::optional<std::int64_t> strictInteger(std::string_view text) {
    return core::text::parseStrictInteger(text);
}

inline bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Copies a header map with every name lower-cased. When two names differ only in case,
// the one already written in lower case wins, else the smallest name in byte order, so
// the choice does not depend on the map's iteration order.
template <class HeaderMap>
std::map<std::string, std::string, std::less<>> lowercasedHeaders(const HeaderMap& headers) {
    std::map<std::string, std::string, std::less<>> out;
    std::map<std::string, std::string_view, std::less<>> chosenName;
    for (const auto& [name, value] : headers) {
        std::string lower = lowercased(name);
        auto found = chosenName.find(lower);
        if (found != chosenName.end()) {
            const bool currentIsLower = found->second == found->first;
            const bool candidateIsLower = std::string_view(name) == lower;
            if (currentIsLower) continue;
            if (!candidateIsLower && found->second <= std::string_view(name)) continue;
            found->second = name;
            out[lower] = value;
            continue;
        }
        out.emplace(lower, value);
        chosenName.emplace(std::move(lower), std::string_view(name));
    }
    return out;
}

}  // namespace tessel::parse::audit_text
