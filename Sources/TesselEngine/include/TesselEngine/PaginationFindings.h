// The bridge from the URL store to the pagination audit: after a crawl, the rel next/prev
// chains of the chosen rows are checked as a whole. A free function because the store module
// cannot know the audit.
#pragma once

#include <vector>

#include <TesselParse/PaginationAudit.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace tessel::engine {

// One audit input per row of `index`, in the index's order: the absolute URL, the stored
// rel-next and rel-prev URLs (an empty text is absent), the status code and the noindex flag.
// An id that is not a row of the store is left out. Reads the store only.
std::vector<parse::PaginationPageInput> paginationInputs(const store::URLStore& store, const store::RowIndex& index);

// The pagination audit over those inputs.
std::vector<parse::PaginationFinding> paginationFindings(const store::URLStore& store, const store::RowIndex& index);

}  // namespace tessel::engine
