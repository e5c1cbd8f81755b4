// A small crawl for the report tests, with a context over it.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "ExportTestSupport.h"
#include "TesselExport/ReportContext.h"
#include <TesselStore/StructureReport.h>

namespace tessel::exporting::testing {

// The values are positional and must follow the order in which ReportOptions takes them. Only the
// depth threshold is a parameter; the expected tables of the report tests rely on the other values
// staying as they are.
inline ReportOptions standardReportOptions(std::uint8_t deepThreshold = 4) {
    return ReportOptions{1000, deepThreshold, 10.0, 1000.0};
}

// Used by both context builders below, so a test gets the same structure limits whichever one it
// calls.
inline store::StructureReport::Options standardStructureOptions() { return {20, 2, 3, 512}; }

// Without an index the context takes the rows the store has at this moment, so pages must be
// appended before the call. Focus, findings and green hosts stay unset; reports that need them,
// such as the cookie and crawl path reports, then give no rows. A null store makes the
// ReportContext constructor throw std::invalid_argument.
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

// The extras are taken by value and moved from inside, so a test that passes a named object keeps
// its own copy and can use it for a further context.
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

// A link graph that the context owns together with its queries.
struct OwnedGraph : LinkGraphProviding {
    // The queries are built from the member graph, not from the parameter g, which has already
    // been moved from by then.
    explicit OwnedGraph(store::LinkGraph g) : graph(std::move(g)), queries(graph) {}
    // Every override forwards unchanged to the queries, so the tests exercise the real link graph
    // queries instead of a stub.
    std::vector<LinkEdge> inlinkEdges(store::URLID to) const override { return queries.inlinkEdges(to); }
    std::size_t inlinkCount(store::URLID to) const override { return queries.inlinkCount(to); }
    store::URLID inlinkSource(store::URLID to, std::size_t k) const override { return queries.inlinkSource(to, k); }
    void appendInlinkSources(store::URLID to, std::vector<store::URLID>& out) const override {
        queries.appendInlinkSources(to, out);
    }
    void prefetchInlinkAnchor(store::URLID to, std::size_t k) const override { queries.prefetchInlinkAnchor(to, k); }
    void inlinkAnchor(store::URLID to, std::size_t k, std::string& text) const override {
        queries.inlinkAnchor(to, k, text);
    }
    bool hasEdges() const override { return queries.hasEdges(); }
    store::InternalLinkScore::Result internalLinkScores() const override { return queries.internalLinkScores(); }
    std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t m) const override { return queries.anchorTextGroups(m); }
    std::vector<LinkEdge> imageEdgesWithoutAltText() const override { return queries.imageEdgesWithoutAltText(); }
    // Must stay declared before queries: members are initialised in declaration order, and queries
    // is constructed from this one.
    store::LinkGraph graph;
    LinkGraphQueries queries;
};

// A full graph of the edges (from, to, anchor text or none, kind), indexed for `rows` rows.
inline std::shared_ptr<const LinkGraphProviding> graphOf(
    std::int64_t rows,
    std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, const char*, store::LinkGraph::Kind>> edges) {
    store::LinkGraph graph(store::LinkGraph::Mode::full);
    for (const auto& [from, to, anchor, kind] : edges) {
        graph.addEdge(store::URLID{from}, store::URLID{to},
                      anchor ? std::optional<std::string_view>(anchor) : std::nullopt, kind, {});
    }
    // Runs after the last edge, so that the index covers them all. The row count should match the
    // store the graph is used with, as with 4 rows for the ids 0 to 3.
    graph.finalizeIndex(rows);
    return std::make_shared<OwnedGraph>(std::move(graph));
}

// Expected URL cells are built here, so scheme and host have to agree with those testing::page
// gives a row. The path brings its own leading slash.
inline std::string url(const std::string& path) { return "https://example.test" + path; }

}  // namespace tessel::exporting::testing
