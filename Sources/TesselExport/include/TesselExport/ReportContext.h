// ReportContext: everything a report's row builder may read. Built fresh for every report run
// and every export; it computes the structure report once, for whichever reports then use it.
// A context may run on any thread, one run at a time, while nothing appends to its stores.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <TesselCore/PageMetrics.h>
#include "TesselExport/LinkGraphProviding.h"
#include "TesselExport/NamedReport.h"
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/StructureReport.h>
#include <TesselStore/URLStore.h>

namespace tessel::exporting {

using GreenHosts = std::unordered_map<std::string, core::GreenHostStatus>;

class ReportContext {
public:
    struct Inputs {
        std::shared_ptr<const store::URLStore> store;  // required
        std::optional<store::RowIndex> index;          // none: every row of the store at this moment
        store::StructureReport::Options structureOptions;
        ReportOptions options;
        std::optional<store::URLID> focusURL;
        std::shared_ptr<const LinkGraphProviding> linkGraph;
        std::shared_ptr<const store::PageFindings> pageFindings;  // of the same crawl
        std::optional<GreenHosts> greenHosts;
    };

    // Throws std::invalid_argument without a store.
    explicit ReportContext(Inputs inputs);

    const store::URLStore& store() const noexcept { return *store_; }
    const std::shared_ptr<const store::URLStore>& sharedStore() const noexcept { return store_; }
    const store::RowIndex& index() const noexcept { return index_; }
    const store::StructureReport& structure() const noexcept { return *structure_; }
    const store::StructureReport::Options& structureOptions() const noexcept { return structureOptions_; }
    const ReportOptions& options() const noexcept { return options_; }
    const std::optional<store::URLID>& focusURL() const noexcept { return focusURL_; }
    const LinkGraphProviding* linkGraph() const noexcept { return linkGraph_.get(); }
    const std::shared_ptr<const LinkGraphProviding>& sharedLinkGraph() const noexcept { return linkGraph_; }
    const store::PageFindings* pageFindings() const noexcept { return pageFindings_.get(); }
    const std::optional<GreenHosts>& greenHosts() const noexcept { return greenHosts_; }

private:
    std::shared_ptr<const store::URLStore> store_;
    store::RowIndex index_;
    std::shared_ptr<const store::StructureReport> structure_;
    store::StructureReport::Options structureOptions_;
    ReportOptions options_;
    std::optional<store::URLID> focusURL_;
    std::shared_ptr<const LinkGraphProviding> linkGraph_;
    std::shared_ptr<const store::PageFindings> pageFindings_;
    std::optional<GreenHosts> greenHosts_;
};

}  // namespace tessel::exporting
