// The five link-graph questions reports and the graph export ask, and their answer over the
// store's LinkGraph. The store module knows nothing of reports, so the answer is an adapter
// over a `const LinkGraph&` in this library. Every query only reads the graph and may run on
// any thread while nothing adds edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/InternalLinkScore.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

struct LinkEdge {
    store::URLID from;
    store::URLID to;
    std::string anchorText;  // for image edges: the alternative text
    store::LinkGraph::Kind kind = store::LinkGraph::Kind::anchor;
    store::LinkGraph::RelFlags rel;

    friend bool operator==(const LinkEdge&, const LinkEdge&) = default;
};

struct AnchorTextGroup {
    std::string normalizedText;
    std::int64_t occurrences = 0;        // anchor edges with this normalised text
    std::vector<store::URLID> targets;   // distinct target rows, ascending

    friend bool operator==(const AnchorTextGroup&, const AnchorTextGroup&) = default;
};

class LinkGraphProviding {
public:
    virtual ~LinkGraphProviding() = default;
    // The incoming edges of a row in the graph's incoming-index order; empty for a row at or
    // beyond the indexed row count and for a graph that has not been indexed.
    virtual std::vector<LinkEdge> inlinkEdges(store::URLID to) const = 0;
    // The count of those edges, and the source and anchor text of the `k`-th (k below the
    // count): a report lists (row, k) and reads an edge's texts only when its row is read.
    virtual std::size_t inlinkCount(store::URLID to) const { return inlinkEdges(to).size(); }
    virtual store::URLID inlinkSource(store::URLID to, std::size_t k) const { return inlinkEdges(to)[k].from; }
    virtual void inlinkAnchor(store::URLID to, std::size_t k, std::string& text) const {
        text = inlinkEdges(to)[k].anchorText;
    }
    // The sources of all of them, in that order, appended to `out`: a report reading many rows'
    // inlinks asks once per row, so the reads of the sources can overlap.
    virtual void appendInlinkSources(store::URLID to, std::vector<store::URLID>& out) const {
        for (std::size_t k = 0, count = inlinkCount(to); k < count; ++k) out.push_back(inlinkSource(to, k));
    }
    // Asks for what inlinkAnchor(to, k, ...) will read, without waiting for it: a report reading
    // the anchors of many rows' inlinks asks a few rows ahead. Does nothing by default.
    virtual void prefetchInlinkAnchor(store::URLID /*to*/, std::size_t /*k*/) const {}
    // The same for what appendInlinkSources(to, ...) will read: the edges into a row come from
    // anywhere in the graph. Does nothing by default.
    virtual void prefetchInlinkSources(store::URLID /*to*/) const {}
    virtual bool hasEdges() const = 0;
    // Damping 0.85, at most 50 iterations, epsilon 1e-6, nofollow links carry nothing.
    virtual store::InternalLinkScore::Result internalLinkScores() const = 0;
    // Anchor edges grouped by normalised text, groups of at least `minimumOccurrences` edges,
    // ordered by normalised text (byte order).
    virtual std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t minimumOccurrences) const = 0;
    // Image edges whose alternative text is empty (a blank one counts as present), in edge order.
    virtual std::vector<LinkEdge> imageEdgesWithoutAltText() const = 0;
};

class LinkGraphQueries final : public LinkGraphProviding {
public:
    // Holds the graph by reference: it must outlive the queries.
    explicit LinkGraphQueries(const store::LinkGraph& graph) noexcept : graph_(graph) {}

    std::vector<LinkEdge> inlinkEdges(store::URLID to) const override;
    std::size_t inlinkCount(store::URLID to) const override;
    store::URLID inlinkSource(store::URLID to, std::size_t k) const override;
    void inlinkAnchor(store::URLID to, std::size_t k, std::string& text) const override;
    void appendInlinkSources(store::URLID to, std::vector<store::URLID>& out) const override;
    void prefetchInlinkAnchor(store::URLID to, std::size_t k) const override;
    void prefetchInlinkSources(store::URLID to) const override;
    bool hasEdges() const override { return graph_.edgeCount() > 0; }
    store::InternalLinkScore::Result internalLinkScores() const override;
    std::vector<AnchorTextGroup> anchorTextGroups(std::int64_t minimumOccurrences) const override;
    std::vector<LinkEdge> imageEdgesWithoutAltText() const override;

    // Full Unicode lower-casing, then the pieces between Unicode whitespace (no-break space and
    // line breaks included) joined by one blank; whitespace only gives the empty text.
    static std::string normalizeAnchor(std::string_view text);

private:
    LinkEdge edge(store::EdgeID id) const;
    std::span<const store::EdgeID> incoming(store::URLID to) const;

    const store::LinkGraph& graph_;
};

}  // namespace tessel::exporting
