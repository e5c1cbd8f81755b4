/*
 * Holds a list of row ids behind a shared pointer to a constant vector, so copies of an index can
 * share one list that none of them changes.
 */
#include "TesselStore/RowIndex.h"

#include <numeric>
#include <stdexcept>
#include <string>

namespace tessel::store {

RowIndex::RowIndex(std::vector<std::uint32_t> ids)
    : ids_(std::make_shared<const std::vector<std::uint32_t>>(std::move(ids))) {}

RowIndex RowIndex::identityUpTo(std::int64_t n) {
    // The upper limit keeps every generated id, at most n - 1, within 32 bits.
    if (n < 0 || n > std::int64_t{0xFFFF'FFFF}) {
        throw std::out_of_range("RowIndex::identityUpTo: " + std::to_string(n) + " is outside 0 ... 4294967295");
    }
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(n));
    std::iota(ids.begin(), ids.end(), std::uint32_t{0});
    return RowIndex(std::move(ids));
}

URLID RowIndex::operator[](std::int64_t position) const {
    if (position < 0 || position >= count()) {
        throw std::out_of_range("RowIndex: position " + std::to_string(position) + " outside 0 ..< " +
                                std::to_string(count()));
    }
    return URLID{(*ids_)[static_cast<std::size_t>(position)]};
}

const std::vector<std::uint32_t>& RowIndex::ids() const noexcept {
    // An index without a list returns this shared empty vector, so the reference stays valid.
    static const std::vector<std::uint32_t> none;
    return ids_ ? *ids_ : none;
}

}  // namespace tessel::store
