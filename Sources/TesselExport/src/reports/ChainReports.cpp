/*
 * Lists redirect chains, canonical chains and canonicals whose targets cannot be indexed. Each
 * listing first scans the context and copies row ids, hop counts, statuses or outcomes into a
 * small local struct, then hands ReportRows a count and a callback that fills one row's cells on
 * request. The callback shares ownership of both the copied figures and the store, so it can run
 * after the listing has returned, and URL texts are read from the store only then. The table form
 * of each report is that same listing written out.
 */
#include "TesselExport/ChainReports.h"

#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLID;
using store::URLStore;

ReportTable RedirectChainsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows RedirectChainsReport::listed(const ReportContext& context) {
    // The chains' figures, taken now; the cells are made per row into reused strings, not as a
    // table of four allocated texts per chain.
    struct Listed {
        URLID start;
        std::int64_t hops;
        ChainOutcome outcome;
    };
    std::vector<Listed> chains;
    chains.reserve(context.structure().chains.size());
    // The chains come as the context's structure holds them, in its order and with no length test
    // here; the other reports in this file walk the index themselves.
    for (const auto& chain : context.structure().chains) {
        chains.push_back({chain.start, chain.length(), chain.outcome});
    }
    // Taken before the vector is moved into the callback's capture, after which its size can no
    // longer be relied on.
    const std::size_t count = chains.size();
    return ReportRows(count, [chains = std::make_shared<const std::vector<Listed>>(std::move(chains)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        const Listed& c = (*chains)[row];
        cells.resize(4);
        cells::setURL(cells[0], *shared, c.start);
        cells::setNumber(cells[1], c.hops);
        cells[2] = cells::outcomeText(c.outcome);
        cells::setOutcomeTarget(cells[3], *shared, c.outcome);
    });
}

ReportTable RedirectsToErrorsReport::rows(const ReportContext& context) { return listed(context).table(); }

// Follows the redirects from each index row that has one and keeps the row when the final target's
// status is 400 or above. For A → B → C with C at 404, A and B each get a row of their own ending
// at C, provided both are in the index and the hop limit allows the walk.
ReportRows RedirectsToErrorsReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto redirectsTo = store.redirectsTo();
    const auto status = store.statusCode();
    // What the cells say, taken now: redirect targets and statuses may still change.
    struct Found {
        URLID row;
        URLID end;
        std::int64_t hops;
        std::int16_t status;
    };
    std::vector<Found> found;
    for (const std::uint32_t row : context.index()) {
        if (row >= redirectsTo.size() || redirectsTo[row] == URLID::none) continue;
        const auto chain = store::RedirectChain::follow(store, URLID{row}, context.structureOptions().maxHops);
        const std::optional<URLID> end = chain.destination();
        // No destination, an end outside the status column and a status below 400 each drop the
        // row. The bounds test has to come before the status is read.
        if (!end || end->rawValue >= status.size() || status[end->rawValue] < 400) continue;
        found.push_back({URLID{row}, *end, chain.length(), status[end->rawValue]});
    }
    const std::size_t count = found.size();
    return ReportRows(count, [found = std::make_shared<const std::vector<Found>>(std::move(found)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        const Found& f = (*found)[row];
        cells.resize(4);
        cells::setURL(cells[0], *shared, f.row);
        cells::setNumber(cells[1], f.hops);
        cells::setURL(cells[2], *shared, f.end);
        cells::setNumber(cells[3], f.status);
    });
}

ReportTable CanonicalChainsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows CanonicalChainsReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto canonical = store.canonical();
    const auto& options = context.structureOptions();
    // The walks' results: canonical targets may still change after the listing.
    struct Walked {
        URLID row;
        std::uint32_t hops;
        ChainOutcome outcome;
    };
    std::vector<Walked> walked;
    for (const std::uint32_t row : context.index()) {
        if (row >= canonical.size()) continue;
        const URLID target = canonical[row];
        // A page without a canonical, or with one that names itself, starts no chain. The self
        // case must be dropped here, because ChainWalk would report it as a cycle of one hop.
        if (target == URLID::none || target.rawValue == row) continue;
        const ChainWalkResult walk = ChainWalk::follow(URLID{row}, canonical.span(), store.count(), options.maxHops);
        const auto hops = static_cast<std::int64_t>(walk.hops.size());
        // Cycles are listed whatever their length. With a minimum of 3, A → B → C ending at C is
        // dropped for its two hops, while A → B → A, also two hops, stays.
        if (hops < options.minChainHops && walk.outcome.kind != ChainOutcome::Kind::cycle) continue;
        walked.push_back({URLID{row}, static_cast<std::uint32_t>(hops), walk.outcome});
    }
    const std::size_t count = walked.size();
    return ReportRows(count, [walked = std::make_shared<const std::vector<Walked>>(std::move(walked)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        const Walked& w = (*walked)[row];
        cells.resize(4);
        cells::setURL(cells[0], *shared, w.row);
        cells::setNumber(cells[1], w.hops);
        cells[2] = cells::outcomeText(w.outcome);
        cells::setOutcomeTarget(cells[3], *shared, w.outcome);
    });
}

ReportTable NonIndexableCanonicalsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows NonIndexableCanonicalsReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto canonical = store.canonical();
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto rowCount = static_cast<std::uint64_t>(store.count());
    // What the cells say, taken now: canonical targets may still change after the listing.
    enum Reason : std::uint8_t { targetStatus = 1, targetNoindex = 2, targetForwards = 4, notCrawled = 8 };
    struct Found {
        URLID row;
        URLID target;
        std::int16_t status;
        std::uint8_t reasons;
    };
    std::vector<Found> found;
    for (const std::uint32_t row : context.index()) {
        if (row >= canonical.size()) continue;
        const URLID target = canonical[row];
        if (target == URLID::none || target.rawValue == row) continue;
        // Such a target has no row to test, so notCrawled is recorded alone and the checks below
        // are skipped.
        if (target.rawValue >= rowCount || target.rawValue >= canonical.size()) {
            found.push_back({URLID{row}, target, 0, notCrawled});
            continue;
        }
        const std::uint32_t t = target.rawValue;
        // The reasons are bits, so one target can collect several: status 404 with noindex gives 1
        // | 2 = 3, which the callback writes as "Ziel-Status 404; Ziel ist noindex".
        std::uint8_t reasons = 0;
        if (status[t] != 200) reasons |= targetStatus;
        if (flags[t].contains(store::URLFlags::noindex)) reasons |= targetNoindex;
        // A target with no canonical, or with one naming itself, is final. One that names another
        // page counts as forwarding, even when that page is the source row.
        if (canonical[t] != URLID::none && canonical[t] != target) reasons |= targetForwards;
        if (reasons == 0) continue;
        found.push_back({URLID{row}, target, status[t], reasons});
    }
    const std::size_t count = found.size();
    return ReportRows(count, [found = std::make_shared<const std::vector<Found>>(std::move(found)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        const Found& f = (*found)[row];
        cells.resize(3);
        cells::setURL(cells[0], *shared, f.row);
        if (f.reasons & notCrawled) {
            // The caller may pass the same cells for row after row, so the target cell must be
            // emptied or it would keep the previous row's URL.
            cells[1].clear();
            cells[2] = "Ziel nicht erfasst";
            return;
        }
        cells::setURL(cells[1], *shared, f.target);
        std::string& reasons = cells[2];
        reasons.clear();
        auto add = [&reasons](std::string_view reason) {
            if (!reasons.empty()) reasons += "; ";
            reasons += reason;
        };
        if (f.reasons & targetStatus) add("Ziel-Status " + cells::number(f.status));
        if (f.reasons & targetNoindex) add("Ziel ist noindex");
        if (f.reasons & targetForwards) add("Ziel verweist selbst weiter");
    });
}

}  // namespace tessel::exporting
