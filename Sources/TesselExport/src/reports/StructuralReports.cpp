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

ReportTable OrphanPagesReport::rows(const ReportContext& context) {
    ReportTable table;
    for (const std::uint32_t row : context.structure().orphans) table.push_back(depthRow(context.store(), row));
    return table;
}

ReportTable PagesWithoutTitleReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const RowIndex missing = store.filtered(context.index(), URLStore::Filter::missingTitle());
    const auto status = store.statusCode();
    const auto depth = store.depth();
    ReportTable table;
    table.reserve(static_cast<std::size_t>(missing.count()));
    for (const std::uint32_t row : missing) {
        table.push_back(
            cells::row(cells::url(store, URLID{row}), cells::number(status[row]), cells::number(depth[row])));
    }
    return table;
}

ReportTable SlowPagesReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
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
    for (const std::uint32_t row : sorted) table.push_back(depthRow(store, row));
    return table;
}

ReportTable DuplicateTitlesReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows DuplicateTitlesReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    return cells::duplicateTextRows(context, URLStore::SortColumn::title, store.titleOffset(), store.titleLength(),
                                    &URLStore::title);
}

}  // namespace tessel::exporting
