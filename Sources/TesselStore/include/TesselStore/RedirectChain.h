// One redirect chain of a URLStore (RedirectChain::follow, StructureReport::chains).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TesselStore/URLTypes.h"

namespace tessel::store {

class URLStore;

// One redirect chain followed hop by hop from `start`.
struct RedirectChain {
    // How the chain ended: `resolved` at `row`, a row that does not redirect; `cycle` back at
    // the start or a row already on the chain; `dangling` at a target that is no row of the
    // store; `truncated` after the hop limit with the last row still redirecting. `row` is
    // URLID::none for every kind but `resolved`.
    struct Outcome {
        enum class Kind : std::uint8_t { resolved, cycle, dangling, truncated };

        Kind kind = Kind::dangling;
        URLID row = URLID::none;

        static constexpr Outcome resolved(URLID at) noexcept { return {Kind::resolved, at}; }
        static constexpr Outcome cycle() noexcept { return {Kind::cycle, URLID::none}; }
        static constexpr Outcome dangling() noexcept { return {Kind::dangling, URLID::none}; }
        static constexpr Outcome truncated() noexcept { return {Kind::truncated, URLID::none}; }

        friend constexpr bool operator==(const Outcome&, const Outcome&) = default;
    };

    // The chain of `store` from `start`, followed for at most `maxHops` hops. Only reads the
    // store; throws nothing.
    static RedirectChain follow(const URLStore& store, URLID start, std::int64_t maxHops);

    URLID start;
    std::vector<URLID> hops;  // the rows reached, in order, without `start`
    Outcome outcome;

    std::int64_t length() const noexcept { return static_cast<std::int64_t>(hops.size()); }
    bool isCycle() const noexcept { return outcome.kind == Outcome::Kind::cycle; }
    // The row the chain resolves to; absent for every other outcome.
    std::optional<URLID> destination() const noexcept {
        if (outcome.kind == Outcome::Kind::resolved) return outcome.row;
        return std::nullopt;
    }

    friend bool operator==(const RedirectChain&, const RedirectChain&) = default;
};

}  // namespace tessel::store
