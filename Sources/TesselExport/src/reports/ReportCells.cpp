#include "reports/ReportCells.h"

namespace tessel::exporting::cells {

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
