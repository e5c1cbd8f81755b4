#include "TesselExport/ChainReports.h"

#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLID;
using store::URLStore;

ReportTable RedirectChainsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    ReportTable table;
    for (const auto& chain : context.structure().chains) {
        table.push_back(cells::row(cells::url(store, chain.start), cells::number(chain.length()),
                                   std::string(cells::outcomeText(chain.outcome)),
                                   cells::outcomeTarget(store, chain.outcome)));
    }
    return table;
}

ReportTable RedirectsToErrorsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto redirectsTo = store.redirectsTo();
    const auto status = store.statusCode();
    ReportTable table;
    for (const std::uint32_t row : context.index()) {
        if (row >= redirectsTo.size() || redirectsTo[row] == URLID::none) continue;
        const auto chain = store::RedirectChain::follow(store, URLID{row}, context.structureOptions().maxHops);
        const std::optional<URLID> end = chain.destination();
        if (!end || end->rawValue >= status.size() || status[end->rawValue] < 400) continue;
        table.push_back(cells::row(cells::url(store, URLID{row}), cells::number(chain.length()),
                                   cells::url(store, *end), cells::number(status[end->rawValue])));
    }
    return table;
}

ReportTable CanonicalChainsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto canonical = store.canonical();
    const auto& options = context.structureOptions();
    ReportTable table;
    // At most one row per index row: the bound only reserves address space, the pages a
    // short table never reaches are never touched, and the table never moves while it grows.
    table.reserve(static_cast<std::size_t>(context.index().count()));
    for (const std::uint32_t row : context.index()) {
        if (row >= canonical.size()) continue;
        const URLID target = canonical[row];
        if (target == URLID::none || target.rawValue == row) continue;
        const ChainWalkResult walk = ChainWalk::follow(URLID{row}, canonical.span(), store.count(), options.maxHops);
        const auto hops = static_cast<std::int64_t>(walk.hops.size());
        if (hops < options.minChainHops && walk.outcome.kind != ChainOutcome::Kind::cycle) continue;
        table.push_back(cells::row(cells::url(store, URLID{row}), cells::number(hops),
                                   std::string(cells::outcomeText(walk.outcome)),
                                   cells::outcomeTarget(store, walk.outcome)));
    }
    return table;
}

ReportTable NonIndexableCanonicalsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto canonical = store.canonical();
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto rowCount = static_cast<std::uint64_t>(store.count());
    ReportTable table;
    table.reserve(static_cast<std::size_t>(context.index().count()));  // one row at most per index row
    for (const std::uint32_t row : context.index()) {
        if (row >= canonical.size()) continue;
        const URLID target = canonical[row];
        if (target == URLID::none || target.rawValue == row) continue;
        if (target.rawValue >= rowCount || target.rawValue >= canonical.size()) {
            table.push_back(cells::row(cells::url(store, URLID{row}), std::string(), "Ziel nicht erfasst"));
            continue;
        }
        const std::uint32_t t = target.rawValue;
        std::string reasons;
        auto add = [&reasons](std::string_view reason) {
            if (!reasons.empty()) reasons += "; ";
            reasons += reason;
        };
        if (status[t] != 200) add("Ziel-Status " + cells::number(status[t]));
        if (flags[t].contains(store::URLFlags::noindex)) add("Ziel ist noindex");
        if (canonical[t] != URLID::none && canonical[t] != target) add("Ziel verweist selbst weiter");
        if (reasons.empty()) continue;
        table.push_back(cells::row(cells::url(store, URLID{row}), cells::url(store, target), std::move(reasons)));
    }
    return table;
}

}  // namespace tessel::exporting
