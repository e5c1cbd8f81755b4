#include "reports/ReportCells.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "TesselExport/TextColumns.h"

namespace tessel::exporting::cells {

std::string url(const store::URLStore& store, store::URLID id) {
    thread_local std::string buffer;
    buffer.clear();
    store.appendAbsoluteString(buffer, id);
    return std::string(buffer);
}

std::string oneDecimal(double value) {
    std::string out;
    if (std::signbit(value)) out += '-';
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : "inf";
        return out;
    }
    // Room for the largest double in fixed notation.
    char digits[320];
    const auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 1);
    out.append(digits, result.ptr);
    return out;
}

std::string urlOf(const store::URLStore& store, store::URLID id) {
    if (id == store::URLID::none || id.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    return url(store, id);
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
    std::size_t listed = 0;
    for (const std::vector<store::URLID>& group : groups) listed += group.size();
    ReportTable table;
    table.reserve(listed);
    for (std::vector<store::URLID>& group : groups) {
        std::sort(group.begin(), group.end());
        const std::string shared = (store.*text)(group.front());
        const std::string size = number(group.size());
        for (const store::URLID member : group) table.push_back(cells::row(shared, size, cells::url(store, member)));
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
    if (outcome.row == store::URLID::none || outcome.row.rawValue >= static_cast<std::uint64_t>(store.count()))
        return {};
    return url(store, outcome.row);
}

}  // namespace tessel::exporting::cells
