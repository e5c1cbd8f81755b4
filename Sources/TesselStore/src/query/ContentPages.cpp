/*
 * Narrows a row index to the rows that `isContentPage` accepts by flags and status, keeping their
 * order.
 */
#include "TesselStore/ContentPages.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "TesselStore/URLStore.h"

namespace tessel::store {

RowIndex contentPages(const URLStore& store, const RowIndex& index) {
    const auto flags = store.flags();
    const auto status = store.statusCode();
    const auto rows = static_cast<std::uint64_t>(store.count());
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t id : index) {
        // The id is tested against both column lengths as well as the row count, because the spans
        // are indexed without a check below.
        if (id >= rows || id >= flags.size() || id >= status.size()) {
            throw std::out_of_range("contentPages: row " + std::to_string(id) + " is not in the store");
        }
        if (isContentPage(flags[id], status[id])) kept.push_back(id);
    }
    return RowIndex(std::move(kept));
}

}  // namespace tessel::store
