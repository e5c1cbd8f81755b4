// RowIndex: an ordered list of row ids of a URLStore, the currency in which the grid, the
// reports and the analyses say which rows to show or process, and in which order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "TesselStore/URLTypes.h"

namespace tessel::store {

// An immutable value. The ids live in one shared, read-only array, so copying an index (and
// handing the same index back from a filter that keeps every row) costs no copy of the ids.
// Ids need not be distinct or sorted; every id must be a row of the store it is used with.
class RowIndex {
public:
    RowIndex() = default;
    explicit RowIndex(std::vector<std::uint32_t> ids);

    // The ids 0, 1, ..., n - 1. Throws std::out_of_range unless 0 <= n <= 2^32 - 1.
    static RowIndex identityUpTo(std::int64_t n);

    std::int64_t count() const noexcept { return ids_ ? static_cast<std::int64_t>(ids_->size()) : 0; }
    bool empty() const noexcept { return count() == 0; }

    // The id at a position; throws std::out_of_range outside 0 ..< count().
    URLID operator[](std::int64_t position) const;

    const std::vector<std::uint32_t>& ids() const noexcept;
    std::span<const std::uint32_t> span() const noexcept { return ids(); }
    const std::uint32_t* begin() const noexcept { return ids().data(); }
    const std::uint32_t* end() const noexcept { return ids().data() + ids().size(); }

    // True when both indexes share one id array (a filter that kept the index as it was).
    bool sharesStorageWith(const RowIndex& other) const noexcept { return ids_ == other.ids_; }

    friend bool operator==(const RowIndex& a, const RowIndex& b) noexcept { return a.ids() == b.ids(); }

private:
    std::shared_ptr<const std::vector<std::uint32_t>> ids_;
};

}  // namespace tessel::store
