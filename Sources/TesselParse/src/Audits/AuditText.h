// Text rules the page audits share, taken from the core text toolkit, and the
// lower-casing of header maps.
#pragma once

#include <TesselCore/Text.h>

#include <algorithm>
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

// The value lowercasedHeaders(headers) holds under `lowerName` (lower case), found without
// copying the map: the same field wins when several names differ only in case.
template <class HeaderMap>
const std::string* findLowercasedHeader(const HeaderMap& headers, std::string_view lowerName) {
    const std::string* chosen = nullptr;
    std::string_view chosenName;
    for (const auto& [name, value] : headers) {
        const bool ascii =
            std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Full lower-casing only for the rare non-ASCII name (a letter such as the Kelvin sign
        // lower-cases to ASCII).
        if (ascii ? !core::text::equalsIgnoringASCIICase(name, lowerName) : lowercased(name) != lowerName) continue;
        if (std::string_view(name) == lowerName) return &value;
        if (!chosen || std::string_view(name) < chosenName) {
            chosen = &value;
            chosenName = name;
        }
    }
    return chosen;
}

}  // namespace tessel::parse::audit_text
