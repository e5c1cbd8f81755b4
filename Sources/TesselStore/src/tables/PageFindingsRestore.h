// Write access to every column of a PageFindings, for the findings snapshot reader (and for
// tests that damage a store on purpose). Internal to the store: the public header keeps the
// columns read-only for everyone else.
#pragma once

#include <cstdint>
#include <utility>

#include "TesselStore/PageFindings.h"

namespace tessel::store::detail {

struct PageFindingsRestore {
    // visit(name, column) with each writable column in snapshot order, the blob last as "blob".
    template <class Visitor>
    static void forEachColumn(PageFindings& findings, Visitor&& visit) {
        findings.forEachColumnForRestore(std::forward<Visitor>(visit));
    }
    // Rows appended afterwards intern into the loaded pool.
    static void setLoadedPool(PageFindings& findings, FindingsPool which, core::InternPool pool) {
        findings.setLoadedPool(which, std::move(pool));
    }
    static void setRowCount(PageFindings& findings, std::int64_t rows) noexcept {
        findings.setRowCountForRestore(rows);
    }
};

}  // namespace tessel::store::detail
