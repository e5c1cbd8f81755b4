/*
 * Supplies the built-in audit preset: a fixed list of reports with the default columns, as CSV.
 */
#include "TesselExport/ExportPreset.h"

namespace tessel::exporting {

const ExportPreset& ExportPreset::auditBundle() {
    // Built on the first call and then shared, so the returned reference stays valid between
    // calls.
    static const ExportPreset bundle{
        "Technisches Audit",
        {"redirect-chains", "redirects-to-errors", "canonical-chains", "non-indexable-canonicals", "orphan-pages",
         "pages-without-title", "duplicate-titles", "slow-pages", "deep-pages"},
        std::vector<ExportColumn>(ExportColumns::defaultSet.begin(), ExportColumns::defaultSet.end()),
        false,
        TableFormat::csv};
    return bundle;
}

}  // namespace tessel::exporting
