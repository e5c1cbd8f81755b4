/*
 * Picks the highest-scored pages of a report and the links among them, and writes them as GraphML
 * or DOT text. text() runs the whole path: it gets the scores from the link graph, lets select()
 * choose nodes and edges, and hands these to the writer for the format. Both writers take node
 * names from appendNodeID, which is what ties an edge's ends to its nodes. A report without a link
 * graph, or with no link left between the chosen pages, yields no text.
 */
#include "TesselExport/GraphExport.h"

#include <algorithm>
#include <unordered_set>

#include <TesselCore/PrintfFormat.h>
#include "TesselExport/TableEscaping.h"
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLID;

namespace {

constexpr std::string_view graphMLNamespace = "http://graphml.graphdrawing.org/xmlns";

// Row 42 becomes "n42". The leading letter lets DOT take the name as an identifier without quotes.
void appendNodeID(std::string& out, URLID row) {
    out += 'n';
    out += cells::number(row.rawValue);
}

// The path as a quoted DOT string's content: backslashes doubled first, then quotes escaped,
// so an escaped quote's own backslash is not doubled again.
std::string dotLabel(std::string path) {
    // An empty path is shown as the root, which is also the label dot() ends up with for a row
    // beyond the store.
    if (path.empty()) return "/";
    std::string out;
    out.reserve(path.size() + 8);
    for (const char c : path) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Ranks by the raw scores, cuts to the node limit, then keeps only links with both ends among the
// chosen nodes.
GraphExport::Selection GraphExport::select(const ReportContext& context, const store::InternalLinkScore::Result& scores,
                                           const Options& options) {
    Selection selection;
    const LinkGraphProviding* graph = context.linkGraph();
    if (graph == nullptr) return selection;
    const std::vector<double>& score = scores.scores;
    std::vector<URLID> candidates;
    candidates.reserve(static_cast<std::size_t>(context.index().count()));
    for (const std::uint32_t r : context.index()) {
        // Rows without a score are left out, which also keeps the lookups in the sort below within
        // the vector.
        if (r < score.size()) candidates.push_back(URLID{r});
    }
    // A stable sort leaves equal scores in index order, so the same input is cut at the same page
    // each time.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](URLID a, URLID b) { return score[a.rawValue] > score[b.rawValue]; });
    // Taking the smaller number means resize never adds nodes when the limit exceeds the
    // candidates.
    const auto limit = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(candidates.size()), options.maximumNodes()));
    candidates.resize(limit);
    selection.nodes = std::move(candidates);

    std::unordered_set<std::uint32_t> chosen;
    chosen.reserve(selection.nodes.size() * 2);
    for (const URLID node : selection.nodes) chosen.insert(node.rawValue);
    // Walking only the inlinks of chosen targets finds a link from its target's side, so outlinks
    // need no second pass. With nodes 5 and 2 and the links 5 to 2 and 9 to 2, only the first
    // stays. Repeated links in the graph are not merged.
    for (const URLID target : selection.nodes) {
        for (const LinkEdge& edge : graph->inlinkEdges(target)) {
            if (chosen.contains(edge.from.rawValue)) selection.edges.push_back(Edge{edge.from, target});
        }
    }
    return selection;
}

std::optional<std::string> GraphExport::text(const ReportContext& context, Format format, const Options& options) {
    const LinkGraphProviding* graph = context.linkGraph();
    // Asked before the scores are fetched, so a graph without edges costs no score calculation.
    if (graph == nullptr || !graph->hasEdges()) return std::nullopt;
    const store::InternalLinkScore::Result scores = graph->internalLinkScores();
    const Selection selection = select(context, scores, options);
    if (selection.edges.empty()) return std::nullopt;
    if (format == Format::dot) return dot(selection.nodes, selection.edges, context.store());
    return graphml(selection.nodes, selection.edges, context.store(), scores);
}

std::string GraphExport::graphml(std::span<const URLID> nodes, std::span<const Edge> edges,
                                 const store::URLStore& store, const store::InternalLinkScore::Result& scores) {
    // The file shows normalized scores, while select() ranked by the raw ones; they are computed
    // once here for all nodes.
    const std::vector<double> normalized = scores.normalized();
    const auto status = store.statusCode();
    std::string out;
    // The sizes are estimates that save reallocations; longer URLs merely make the string grow.
    out.reserve(256 + nodes.size() * 200 + edges.size() * 48);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<graphml xmlns=\"";
    out += graphMLNamespace;
    out += "\">\n";
    out += "  <key id=\"url\" for=\"node\" attr.name=\"url\" attr.type=\"string\"/>\n";
    out += "  <key id=\"status\" for=\"node\" attr.name=\"status\" attr.type=\"int\"/>\n";
    out += "  <key id=\"score\" for=\"node\" attr.name=\"linkScore\" attr.type=\"double\"/>\n";
    out += "  <graph edgedefault=\"directed\">\n";
    for (const URLID node : nodes) {
        out += "    <node id=\"";
        appendNodeID(out, node);
        out += "\">\n      <data key=\"url\">";
        // URLs often carry "&" between query parameters, which would break the XML if written as
        // it is.
        TableEscaping::appendXMLText(out, cells::urlOf(store, node));
        out += "</data>\n      <data key=\"status\">";
        // Status and score are declared as numbers above, so a row beyond either column gets a
        // zero rather than an empty element.
        out += node.rawValue < status.size() ? cells::number(status[node.rawValue]) : "0";
        out += "</data>\n      <data key=\"score\">";
        core::appendPrintf(out, "%.6f",
                           std::array<core::FormatArgument, 1>{
                               node.rawValue < normalized.size() ? normalized[node.rawValue] : 0.0});
        out += "</data>\n    </node>\n";
    }
    std::size_t k = 0;
    for (const Edge& edge : edges) {
        out += "    <edge id=\"e";
        // Numbers the edges from e0 in list order, so two links between the same pages still have
        // different ids.
        out += cells::number(k++);
        out += "\" source=\"";
        appendNodeID(out, edge.from);
        out += "\" target=\"";
        appendNodeID(out, edge.to);
        out += "\"/>\n";
    }
    out += "  </graph>\n</graphml>\n";
    return out;
}

std::string GraphExport::dot(std::span<const URLID> nodes, std::span<const Edge> edges, const store::URLStore& store) {
    std::string out;
    out.reserve(64 + nodes.size() * 80 + edges.size() * 24);
    out += "digraph pelmora {\n  rankdir=LR;\n  node [shape=box];\n";
    for (const URLID node : nodes) {
        out += "  ";
        appendNodeID(out, node);
        out += " [label=\"";
        // The range is checked before path() is called.
        out += dotLabel(node.rawValue < store.count() ? store.path(node) : std::string());
        out += "\"];\n";
    }
    for (const Edge& edge : edges) {
        out += "  ";
        appendNodeID(out, edge.from);
        out += " -> ";
        appendNodeID(out, edge.to);
        out += ";\n";
    }
    out += "}\n";
    return out;
}

}  // namespace tessel::exporting
