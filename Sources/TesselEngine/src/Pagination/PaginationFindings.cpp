/*
 * Collects the pagination data of the indexed rows from the URL store and hands it to the
 * pagination audit. The columns are fetched once before the loop and then read by row number,
 * while URL strings are built per row.
 */
#include "TesselEngine/PaginationFindings.h"

#include <string>
#include <utility>

namespace tessel::engine {

std::vector<parse::PaginationPageInput> paginationInputs(const store::URLStore& store, const store::RowIndex& index) {
    std::vector<parse::PaginationPageInput> pages;
    pages.reserve(static_cast<std::size_t>(index.count()));
    const auto rows = static_cast<std::uint64_t>(store.count());
    const store::Column<std::int16_t> statuses = store.statusCode();
    const store::Column<store::URLFlags> flags = store.flags();
    const store::Column<std::uint16_t> nextLengths = store.nextLength();
    const store::Column<std::uint16_t> prevLengths = store.prevLength();
    for (const std::uint32_t raw : index) {
        // The columns are read by this number, so an entry at or past the row count is dropped
        // first.
        if (raw >= rows) continue;
        const store::URLID id{raw};
        parse::PaginationPageInput page;
        page.url = store.absoluteString(id);
        // A stored length of 0 means no link, and page.next then keeps its default.
        if (nextLengths[raw] != 0) page.next = store.nextURL(id);
        if (prevLengths[raw] != 0) page.prev = store.prevURL(id);
        page.status = statuses[raw];
        page.noindex = flags[raw].contains(store::URLFlags::noindex);
        pages.push_back(std::move(page));
    }
    return pages;
}

std::vector<parse::PaginationFinding> paginationFindings(const store::URLStore& store, const store::RowIndex& index) {
    return parse::PaginationAudit::evaluate(paginationInputs(store, index));
}

}  // namespace tessel::engine
