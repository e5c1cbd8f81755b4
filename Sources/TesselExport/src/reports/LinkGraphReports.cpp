/*
 * Turns the link graph into two tables: the anchor texts used by at least two links, with their
 * targets, and the internal link scores of the indexed rows. The first is built at once as
 * finished strings. The second sorts and copies plain figures while listing and formats a row only
 * when it is read, so what it returns has to own everything it reads later. Both come back empty
 * without a graph or without edges.
 */
#include "TesselExport/LinkGraphReports.h"

#include <algorithm>

#include <TesselCore/Prefetch.h>
#include <TesselCore/PrintfFormat.h>
#include <TesselStore/RadixSort.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLID;
using store::URLStore;

namespace {

constexpr std::size_t kListedTargets = 20;

}  // namespace

// The targets are already distinct, so ten links with one text to the same page count as one
// target and are not "uneinheitlich". The generic lookup uses the normalised text (lower case,
// single spaces). Both labels can apply, giving "uneinheitlich, generisch"; with neither the cell
// stays empty.
std::string AnchorTextReport::art(const AnchorTextGroup& group, const parse::AnchorTextAnalyzer& analyzer) {
    std::string out;
    if (group.targets.size() >= 2) out = "uneinheitlich";
    if (analyzer.genericTexts().contains(group.normalizedText)) {
        if (!out.empty()) out += ", ";
        out += "generisch";
    }
    return out;
}

ReportTable AnchorTextReport::rows(const ReportContext& context) {
    ReportTable table;
    const LinkGraphProviding* graph = context.linkGraph();
    if (!graph || !graph->hasEdges()) return table;
    const parse::AnchorTextAnalyzer& analyzer = parse::AnchorTextAnalyzer::standard();
    std::vector<AnchorTextGroup> groups = graph->anchorTextGroups(2);
    // The sort must be stable: LinkGraphQueries returns the groups ordered by text, and that order
    // decides between groups equal in both targets and occurrences.
    std::stable_sort(groups.begin(), groups.end(), [](const AnchorTextGroup& a, const AnchorTextGroup& b) {
        if (a.targets.size() != b.targets.size()) return a.targets.size() > b.targets.size();
        return a.occurrences > b.occurrences;
    });
    const URLStore& store = context.store();
    table.reserve(groups.size());
    for (const AnchorTextGroup& group : groups) {
        std::string targets;
        const std::size_t listed = std::min(group.targets.size(), kListedTargets);
        for (std::size_t i = 0; i < listed; ++i) {
            if (i != 0) targets += " | ";
            targets += cells::urlOf(store, group.targets[i]);
        }
        // The cell is cut, the count column is not: with 23 targets it lists the first 20 and ends
        // in "… (3 weitere)", while the next-to-last column still says 23.
        if (group.targets.size() > kListedTargets) {
            targets += " | \u2026 (" + cells::number(group.targets.size() - kListedTargets) + " weitere)";
        }
        table.push_back(cells::row(group.normalizedText, art(group, analyzer), cells::number(group.occurrences),
                                   cells::number(group.targets.size()), std::move(targets)));
    }
    return table;
}

ReportTable InternalLinkScoreReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows InternalLinkScoreReport::listed(const ReportContext& context) {
    const LinkGraphProviding* graph = context.linkGraph();
    if (!graph || !graph->hasEdges()) return {};
    const store::InternalLinkScore::Result result = graph->internalLinkScores();
    const std::vector<double> normalized = result.normalized();
    // The figures as they are now: link counts may still change after the listing.
    struct Scored {
        std::uint32_t row;
        std::uint32_t inlinks = 0;
        double score;
        double normalized = 0;
        std::uint32_t outlinks = 0;
    };
    const URLStore& store = context.store();
    const auto rowCount = static_cast<std::uint64_t>(store.count());
    // Highest score first, equal scores in index order.
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> rows;
    keys.reserve(static_cast<std::size_t>(context.index().count()));
    rows.reserve(static_cast<std::size_t>(context.index().count()));
    for (const std::uint32_t row : context.index()) {
        // Rows without a score or beyond the store are dropped here, because the loops below index
        // the scores and link counts by row without another check. Only `normalized` is tested
        // again, and a row it lacks shows 0.
        if (row >= result.scores.size() || row >= rowCount) continue;
        // The complement turns the ascending radix sort into a descending one. Reversing the
        // sorted rows instead would also reverse rows of equal score.
        keys.push_back(~cells::ascendingKey(result.scores[row]));
        rows.push_back(row);
    }
    store::RadixSort::sort(keys, rows);
    const auto inlinks = store.inlinks();
    const auto outlinks = store.outlinks();
    std::vector<Scored> scored;
    scored.reserve(rows.size());
    // In score order the rows lie anywhere: their figures are asked for a few rows ahead.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const std::size_t next = i + ahead; next < rows.size()) {
            const std::uint32_t later = rows[next];
            core::prefetch(result.scores.data() + later);
            if (later < normalized.size()) core::prefetch(normalized.data() + later);
            core::prefetch(inlinks.data() + later);
            core::prefetch(outlinks.data() + later);
        }
        const std::uint32_t row = rows[i];
        scored.push_back({.row = row,
                          .inlinks = inlinks[row],
                          .score = result.scores[row],
                          .normalized = row < normalized.size() ? normalized[row] : 0.0,
                          .outlinks = outlinks[row]});
    }
    // Read before the capture below moves `scored` away; arguments have no fixed order of
    // evaluation, so `scored.size()` inside the call could see an emptied vector.
    const std::size_t count = scored.size();
    return ReportRows(count, [scored = std::make_shared<const std::vector<Scored>>(std::move(scored)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        // In score order the rows lie anywhere in the store: their URLs are asked for ahead.
        cells::prefetchURLsAhead(*shared, *scored, row, [](const Scored& next) { return URLID{next.row}; });
        const Scored& s = (*scored)[row];
        cells.resize(5);
        cells::setURL(cells[0], *shared, URLID{s.row});
        cells[1] = core::printfFormat("%.8f", {s.score});
        cells[2] = core::printfFormat("%.4f", {s.normalized});
        cells::setNumber(cells[3], s.inlinks);
        cells::setNumber(cells[4], s.outlinks);
    });
}

}  // namespace tessel::exporting
