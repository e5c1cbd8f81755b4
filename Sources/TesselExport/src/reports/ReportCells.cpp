#include "reports/ReportCells.h"

#include <algorithm>

#include "TesselExport/TextColumns.h"

namespace tessel::exporting::cells {

std::string urlOf(const store::URLStore& store, store::URLID id) {
    if (id == store::URLID::none || id.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    return store.absoluteString(id);
}

ReportTable duplicateTextRows(const ReportContext& context, store::URLStore::SortColumn column,
                              store::Column<std::uint32_t> offsets, store::Column<std::uint16_t> lengths,
                              std::string (store::URLStore::*text)(store::URLID) const) {
    const store::URLStore& store = context.store();
    const store::RowIndex sorted = store.sorted(context.index(), column, true);
    std::vector<std::vector<store::URLID>> groups =
        TextColumns::runsOfEqualNonEmptyText(store, sorted, offsets.span(), lengths.span());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.size() != b.size()) return a.size() > b.size();
        return a.front() < b.front();
    });
    ReportTable table;
    for (std::vector<store::URLID>& group : groups) {
        std::sort(group.begin(), group.end());
        const std::string shared = (store.*text)(group.front());
        const std::string size = number(group.size());
        for (const store::URLID member : group) table.push_back({shared, size, store.absoluteString(member)});
    }
    return table;
}

std::string_view outcomeText(const ChainOutcome& outcome) noexcept {
    switch (outcome.kind) {
        case ChainOutcome::Kind::resolved: return "Aufgelöst";
        case ChainOutcome::Kind::cycle: return "Zyklus";
        case ChainOutcome::Kind::dangling: return "Ziel nicht erfasst";
        case ChainOutcome::Kind::truncated: return "Abgebrochen (maxHops erreicht)";
    }
    return "";
}

std::string outcomeTarget(const store::URLStore& store, const ChainOutcome& outcome) {
    if (outcome.kind != ChainOutcome::Kind::resolved) return {};
    if (outcome.row == store::URLID::none || outcome.row.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    return store.absoluteString(outcome.row);
}

}  // namespace tessel::exporting::cells
