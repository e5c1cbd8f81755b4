/*
 * Lists pages chosen by a structural trait: orphaned, untitled, slow, deep or sharing a title. The
 * orphan, missing-title and duplicate-title reports define their rows in listed(), which returns
 * ReportRows, and rows() merely turns that into a table. The slow and deep reports instead filter
 * the context's index, sort the result and fill a table at once. Thresholds come from the
 * context's options, and the orphan set from its structure report.
 */
#include "TesselExport/StructuralReports.h"

#include <TesselStore/URLStoreSelection.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::RowIndex;
using store::URLID;
using store::URLStore;

namespace {

// URL, depth, inlinks, status: the row of the orphan and deep-pages reports.
ReportRow depthRow(const URLStore& store, std::uint32_t row) {
    return {cells::url(store, URLID{row}), cells::number(store.depth()[row]), cells::number(store.inlinks()[row]),
            cells::number(store.statusCode()[row])};
}

}  // namespace

ReportTable OrphanPagesReport::rows(const ReportContext& context) { return listed(context).table(); }

// Takes a compact snapshot of the figures now and formats cells when a row is asked for. The URL
// text is not part of the snapshot; it is read from the store at that time.
ReportRows OrphanPagesReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    // The figures as they are now: link counts may still change after the listing.
    struct Orphan {
        std::uint32_t row;
        std::uint32_t inlinks;
        std::int16_t status;
        std::uint8_t depth;
    };
    const auto& orphans = context.structure().orphans;
    std::vector<Orphan> listed;
    listed.reserve(static_cast<std::size_t>(orphans.count()));
    for (const std::uint32_t row : orphans) {
        listed.push_back({row, store.inlinks()[row], store.statusCode()[row], store.depth()[row]});
    }
    // Taken before the call below, where the capture moves listed away. Argument evaluation order
    // is unspecified, so listed.size() written there could read an emptied vector.
    const std::size_t count = listed.size();
    // The function may outlive both this call and the context, so it holds the snapshot and the
    // store through shared pointers. Capturing the local store reference would not keep the store
    // alive.
    return ReportRows(count, [listed = std::make_shared<const std::vector<Orphan>>(std::move(listed)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        // Orphans are a few rows of the store, far apart.
        cells::prefetchURLsAhead(*shared, *listed, row, [](const Orphan& next) { return URLID{next.row}; });
        const Orphan& o = (*listed)[row];
        // The caller may pass a row of another width or one already used, so the size is set
        // before the four cells are written by position. The order is URL, depth, inlinks, status,
        // as in depthRow.
        cells.resize(4);
        cells::setURL(cells[0], *shared, URLID{o.row});
        cells::setNumber(cells[1], o.depth);
        cells::setNumber(cells[2], o.inlinks);
        cells::setNumber(cells[3], o.status);
    });
}

ReportTable PagesWithoutTitleReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows PagesWithoutTitleReport::listed(const ReportContext& context) {
    return cells::statusDepthRows(context, URLStore::Filter::missingTitle());
}

ReportTable SlowPagesReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    // Filtering starts from the context's index, so rows outside the report's scope stay out, and
    // only the rows that remain are sorted.
    const RowIndex slow =
        store.filtered(context.index(), URLStore::Filter::slowerThan(context.options().slowThresholdMS));
    const RowIndex sorted = store.sorted(slow, URLStore::SortColumn::responseTime, false);
    const auto responseTime = store.responseTimeMS();
    const auto status = store.statusCode();
    ReportTable table;
    table.reserve(static_cast<std::size_t>(sorted.count()));
    for (const std::uint32_t row : sorted) {
        table.push_back(
            cells::row(cells::url(store, URLID{row}), cells::number(responseTime[row]), cells::number(status[row])));
    }
    return table;
}

ReportTable DeepPagesReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const RowIndex deep =
        store.filtered(context.index(), URLStore::Filter::deeperThan(context.options().deepThreshold));
    const RowIndex sorted = store.sorted(deep, URLStore::SortColumn::depth, false);
    ReportTable table;
    table.reserve(static_cast<std::size_t>(sorted.count()));
    // The table keeps the order of sorted, so any change to the ranking belongs in the sort above.
    for (const std::uint32_t row : sorted) table.push_back(depthRow(store, row));
    return table;
}

ReportTable DuplicateTitlesReport::rows(const ReportContext& context) { return listed(context).table(); }

// Passes the title's offset and length columns along with the accessor for its text. All three
// must describe the same field, or rows would be grouped by one text and labelled with another.
ReportRows DuplicateTitlesReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    return cells::duplicateTextRows(context, store.titleOffset(), store.titleLength(),
                                    &URLStore::title);
}

}  // namespace tessel::exporting
