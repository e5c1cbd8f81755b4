// NormalizationPolicy: how URLNormalizer canonicalises an address (tracking parameters,
// query order, trailing slash, www and scheme folding), with the two shared presets:
// `crawl()` (identity of crawled rows) and the looser `diff()` (joining outside data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tessel::core {

struct NormalizationPolicy {
    enum class TrailingSlash : std::uint8_t { preserve = 0, add = 1, remove = 2 };

    // Ordered, with transparent lookup so query names are found without building a string.
    using NameSet = std::set<std::string, std::less<>>;

    NameSet strippedQueryParameters;            // lower-case names removed from every query
    bool sortQueryParameters = false;           // order the remaining pieces by lower-cased name
    bool stripAllQueryParameters = false;       // drop the whole query
    TrailingSlash trailingSlash = TrailingSlash::preserve;
    bool ignoreWWW = false;                     // remove a leading "www." from the host
    bool ignoreScheme = false;                  // write every scheme as "https"

    // Aggregate: NormalizationPolicy{params, sort, stripAll, trailingSlash, ignoreWWW, ignoreScheme}.

    // Set equality on the names, plain equality on the other five fields.
    friend bool operator==(const NormalizationPolicy&, const NormalizationPolicy&) = default;

    // The 30 tracking parameter names, lower case. Built once, thread-safe, shared read-only.
    static const NameSet& trackingParameters();
    // crawl: tracking parameters stripped, sorted, trailing slash preserved, www and scheme kept.
    static const NormalizationPolicy& crawl();
    // diff: as crawl, but trailing slash removed, "www." ignored and every scheme https.
    static const NormalizationPolicy& diff();
};

}  // namespace tessel::core

template <>
struct std::hash<tessel::core::NormalizationPolicy> {
    std::size_t operator()(const tessel::core::NormalizationPolicy& policy) const noexcept;
};
