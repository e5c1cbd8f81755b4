// One way to hash the records of this library: every field's std::hash folded into one seed in
// declaration order, so equal records (operator==) always hash alike.
#pragma once

#include <cstddef>
#include <functional>

namespace tessel::diff::detail {

struct HashCombiner {
    std::size_t seed = 0;
    template <class T>
    HashCombiner& add(const T& value) noexcept {
        seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
        return *this;
    }
    template <class Range>
    HashCombiner& addAll(const Range& values) noexcept {
        for (const auto& value : values) add(value);
        return *this;
    }
};

}  // namespace tessel::diff::detail
