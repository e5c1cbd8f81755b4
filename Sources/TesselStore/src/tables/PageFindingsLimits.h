// The findings blob's byte limit, replaceable so a test can reach a full store without filling
// 4 GiB. Not for use outside the store and its tests.
#pragma once

#include <cstdint>

namespace tessel::store::detail {

// Installs `bytes` as the most the blob may hold (0: the real limit, 2^32 - 1) and returns the
// limit installed before.
std::uint64_t exchangeFindingsBlobLimit(std::uint64_t bytes) noexcept;

}  // namespace tessel::store::detail
