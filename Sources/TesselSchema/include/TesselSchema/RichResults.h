// The search-engine rich-result features and the properties they need, and the properties that
// some entity types always need.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::schema {

// One rich-result feature.
struct RichResult {
    std::string feature;                   // display name, English
    std::vector<std::string> types;        // bare type names that qualify an item; may be empty
    std::vector<std::string> required;     // properties the feature needs
    std::vector<std::string> recommended;  // properties the feature recommends

    friend bool operator==(const RichResult&, const RichResult&) = default;
};

namespace RichResults {

// The 31 features in their fixed order. Built once, read-only afterwards.
const std::vector<RichResult>& all();

// Type name -> properties every item of that type needs (4 entries).
const std::map<std::string, std::vector<std::string>, std::less<>>& entityRequiredProperties();

// The rules an item (or page) with these type names qualifies for, in table order, each once.
// Exact, case-sensitive comparison; no sub-class reasoning.
std::vector<RichResult> features(const std::vector<std::string>& forTypes);

// The same as a bit set over the positions in all() (bit k = rule k), without copying rules.
std::uint32_t featureMask(const std::vector<std::string>& forTypes);

}  // namespace RichResults

}  // namespace tessel::schema
