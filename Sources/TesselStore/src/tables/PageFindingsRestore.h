// Write access to every column of a PageFindings, for the findings snapshot reader (and for
// tests that damage a store on purpose). Internal to the store: the public header keeps the
// columns read-only for everyone else.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "TesselStore/PageFindings.h"

namespace tessel::store::detail {

// The column names of every family, as declared in detail/FindingsFamilies.h, so that a reader
// checks stored findings by the families' own declarations rather than a list of its own.
struct PageFindingsLayout {
    struct Family {
        std::vector<std::string_view> items;  // every item column, a text as its offset and length
        std::string_view rowStart;
        std::string_view rowCount;
    };
    std::vector<Family> families;  // in PageFindings' family order
    // The (offset, length) column pairs of every text into the blob, in family order.
    std::vector<std::pair<std::string_view, std::string_view>> texts;
};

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
    // The families' column names (names of TESSEL_PAGE_FINDINGS_SECTIONS), read from `findings`.
    static PageFindingsLayout layout(const PageFindings& findings) {
        PageFindingsLayout layout;
        PageFindings::forEachFamily(findings, [&](const auto& family) {
            using Family = std::remove_cvref_t<decltype(family)>;
            PageFindingsLayout::Family names{{}, findings.columnName(&family.rowStart),
                                             findings.columnName(&family.rowCount)};
            Family::forEachItemColumn(family, [&](const auto& column) { names.items.push_back(findings.columnName(&column)); });
            Family::forEachChild(family, [&](const auto& child) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(child)>, FindingsTextColumn>) {
                    layout.texts.emplace_back(findings.columnName(&child.offset), findings.columnName(&child.length));
                }
            });
            layout.families.push_back(std::move(names));
        });
        return layout;
    }
};

}  // namespace tessel::store::detail
