// How a LinkMap groups rows and how many nodes it keeps, apart from the map so that
// URLStore.h can name them without the whole analysis.
#pragma once

#include <cstdint>

namespace tessel::store {

// `sections(depth)` groups rows by their first `depth` path segments, `pages` makes one node
// per page. Two `pages` groupings are equal whatever `depth` holds.
struct LinkMapGrouping {
    enum class Kind : std::uint8_t { sections, pages };
    Kind kind = Kind::sections;
    std::int64_t depth = 1;  // meaningful for sections only

    static constexpr LinkMapGrouping sections(std::int64_t depth) noexcept { return {Kind::sections, depth}; }
    static constexpr LinkMapGrouping pages() noexcept { return {Kind::pages, 0}; }
    constexpr bool isPages() const noexcept { return kind == Kind::pages; }

    friend constexpr bool operator==(const LinkMapGrouping& a, const LinkMapGrouping& b) noexcept {
        return a.kind == b.kind && (a.kind == Kind::pages || a.depth == b.depth);
    }
};

struct LinkMapOptions {
    LinkMapGrouping grouping;
    std::int64_t maxNodes = 0;  // the largest number of nodes kept
    friend bool operator==(const LinkMapOptions&, const LinkMapOptions&) = default;
};

}  // namespace tessel::store
