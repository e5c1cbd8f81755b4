/*
 * Bundles what the reports read: the store, the rows in scope, a structure report built once from
 * both, and the remaining options and optional inputs.
 */
#include "TesselExport/ReportContext.h"

#include <stdexcept>
#include <TesselStore/StructureReport.h>

namespace tessel::exporting {

namespace {

const store::URLStore& required(const std::shared_ptr<const store::URLStore>& store) {
    if (!store) throw std::invalid_argument("a report context needs a store");
    return *store;
}

}  // namespace

// Initialization follows the class's declaration order, so store_ must precede index_, and index_
// structure_. Both uses check the store because a supplied index skips the first check.
ReportContext::ReportContext(Inputs inputs)
    : store_(std::move(inputs.store)),
      index_(inputs.index ? std::move(*inputs.index) : store::RowIndex::identityUpTo(required(store_).count())),
      structure_(std::make_shared<const store::StructureReport>(
          store::StructureReport::build(required(store_), index_, inputs.structureOptions))),
      structureOptions_(inputs.structureOptions),
      options_(inputs.options),
      focusURL_(inputs.focusURL),
      linkGraph_(std::move(inputs.linkGraph)),
      pageFindings_(std::move(inputs.pageFindings)),
      greenHosts_(std::move(inputs.greenHosts)) {}

}  // namespace tessel::exporting
