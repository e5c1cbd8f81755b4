// A small crawl for the report tests, with a context over it.
#pragma once

#include <memory>

#include "ExportTestSupport.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting::testing {

inline ReportOptions standardReportOptions(std::uint8_t deepThreshold = 4) {
    return ReportOptions{1000, deepThreshold, 10.0, 1000.0};
}

inline store::StructureReport::Options standardStructureOptions() { return {20, 2, 3, 512}; }

inline ReportContext contextFor(std::shared_ptr<const store::URLStore> store,
                                std::optional<store::RowIndex> index = std::nullopt, std::uint8_t deepThreshold = 4,
                                std::shared_ptr<const LinkGraphProviding> linkGraph = nullptr) {
    return ReportContext({.store = std::move(store),
                          .index = std::move(index),
                          .structureOptions = standardStructureOptions(),
                          .options = standardReportOptions(deepThreshold),
                          .focusURL = std::nullopt,
                          .linkGraph = std::move(linkGraph),
                          .pageFindings = nullptr,
                          .greenHosts = std::nullopt});
}

// A context with every input a test may want; the rest as contextFor gives them.
struct ContextExtras {
    std::shared_ptr<const LinkGraphProviding> linkGraph;
    std::shared_ptr<const store::PageFindings> pageFindings;
    std::optional<store::URLID> focusURL;
    std::optional<GreenHosts> greenHosts;
    ReportOptions options = standardReportOptions();
};

inline ReportContext contextWith(std::shared_ptr<const store::URLStore> store, ContextExtras extras,
                                 std::optional<store::RowIndex> index = std::nullopt) {
    return ReportContext({.store = std::move(store),
                          .index = std::move(index),
                          .structureOptions = standardStructureOptions(),
                          .options = extras.options,
                          .focusURL = extras.focusURL,
                          .linkGraph = std::move(extras.linkGraph),
                          .pageFindings = std::move(extras.pageFindings),
                          .greenHosts = std::move(extras.greenHosts)});
}

inline std::string url(const std::string& path) { return "https://example.test" + path; }

}  // namespace tessel::exporting::testing
