// LinkMap: a crawl's link graph condensed into a small weighted graph that can be drawn. Each
// node is a site section (the rows whose path starts with the same first segments) or a single
// page; each edge counts the links from one node to another, and links inside a node are
// counted on the node. Built by LinkMap::build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TesselStore/URLTypes.h"

namespace tessel::store {

class LinkGraph;
class RowIndex;
class URLStore;

// `sections(depth)` groups rows by their first `depth` path segments, `pages` makes one node
// per page. Two `pages` groupings are equal whatever `depth` holds.
struct LinkMapGrouping {
    enum class Kind : std::uint8_t { sections, pages };
    Kind kind = Kind::sections;
    std::int64_t depth = 1;  // meaningful for sections only

    static constexpr LinkMapGrouping sections(std::int64_t depth) noexcept { return {Kind::sections, depth}; }
    static constexpr LinkMapGrouping pages() noexcept { return {Kind::pages, 0}; }
    constexpr bool isPages() const noexcept { return kind == Kind::pages; }

    friend constexpr bool operator==(const LinkMapGrouping& a, const LinkMapGrouping& b) noexcept {
        return a.kind == b.kind && (a.kind == Kind::pages || a.depth == b.depth);
    }
};

struct LinkMapOptions {
    LinkMapGrouping grouping;
    std::int64_t maxNodes = 0;  // the largest number of nodes kept
    friend bool operator==(const LinkMapOptions&, const LinkMapOptions&) = default;
};

struct LinkMap {
    using Grouping = LinkMapGrouping;
    using Options = LinkMapOptions;

    struct Node {
        std::int64_t id = 0;             // the node's position in `nodes`
        std::string label;               // section: its path prefix; page: its path
        std::int64_t urlCount = 0;       // rows in the node
        std::int64_t indexableCount = 0; // the site's own rows that are HTML, not noindex and answered 200
        std::int64_t incoming = 0;       // links from other nodes
        std::int64_t outgoing = 0;       // links to other nodes
        std::int64_t internalLinks = 0;  // links between rows of this node
        URLID representative;            // section: its first row in the given order; page: itself

        double indexableRatio() const noexcept {
            return urlCount <= 0 ? 0.0 : static_cast<double>(indexableCount) / static_cast<double>(urlCount);
        }
        friend bool operator==(const Node&, const Node&) = default;
    };

    struct Edge {
        std::int64_t source = 0;  // node positions
        std::int64_t target = 0;
        std::int64_t weight = 0;  // number of links
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    struct UndirectedEdge {
        std::int64_t a = 0;  // node positions, a < b
        std::int64_t b = 0;
        std::int64_t weight = 0;  // links in both directions together
        bool mutual = false;      // links exist in both directions
        friend bool operator==(const UndirectedEdge&, const UndirectedEdge&) = default;
    };

    std::vector<Node> nodes;
    std::vector<Edge> edges;
    Grouping grouping = Grouping::sections(1);
    std::int64_t omittedNodes = 0;  // nodes that did not fit under maxNodes
    std::int64_t omittedURLs = 0;   // rows in those nodes

    // The link graph condensed to sections or pages of the given rows of `store`. Rows that are
    // not rows of the store, and edges with an endpoint that is not, are left out. Only reads
    // the store and the graph; never fails.
    static LinkMap build(const URLStore& store, const RowIndex& rows, const LinkGraph& graph, const Options& options);

    bool isEmpty() const noexcept { return nodes.empty(); }

    // The directed edges folded per node pair, ordered by weight, then a, then b, ascending.
    std::vector<UndirectedEdge> undirected() const;

    friend bool operator==(const LinkMap&, const LinkMap&) = default;
};

namespace detail {
inline std::size_t combineLinkMapHash(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9E37'79B9'7F4A'7C15ULL + (seed << 6) + (seed >> 2));
}
}  // namespace detail

}  // namespace tessel::store

template <>
struct std::hash<tessel::store::LinkMap::Grouping> {
    std::size_t operator()(const tessel::store::LinkMap::Grouping& g) const noexcept {
        // Pages ignore depth, as equality does.
        using Kind = tessel::store::LinkMap::Grouping::Kind;
        return g.kind == Kind::pages ? 0x5A6E5ULL : std::hash<std::int64_t>{}(g.depth);
    }
};

template <>
struct std::hash<tessel::store::LinkMap::Node> {
    std::size_t operator()(const tessel::store::LinkMap::Node& n) const noexcept {
        using tessel::store::detail::combineLinkMapHash;
        std::hash<std::int64_t> h;
        std::size_t s = h(n.id);
        s = combineLinkMapHash(s, std::hash<std::string>{}(n.label));
        s = combineLinkMapHash(s, h(n.urlCount));
        s = combineLinkMapHash(s, h(n.indexableCount));
        s = combineLinkMapHash(s, h(n.incoming));
        s = combineLinkMapHash(s, h(n.outgoing));
        s = combineLinkMapHash(s, h(n.internalLinks));
        return combineLinkMapHash(s, std::hash<std::uint32_t>{}(n.representative.rawValue));
    }
};

template <>
struct std::hash<tessel::store::LinkMap::Edge> {
    std::size_t operator()(const tessel::store::LinkMap::Edge& e) const noexcept {
        using tessel::store::detail::combineLinkMapHash;
        std::hash<std::int64_t> h;
        return combineLinkMapHash(combineLinkMapHash(h(e.source), h(e.target)), h(e.weight));
    }
};

template <>
struct std::hash<tessel::store::LinkMap::UndirectedEdge> {
    std::size_t operator()(const tessel::store::LinkMap::UndirectedEdge& e) const noexcept {
        using tessel::store::detail::combineLinkMapHash;
        std::hash<std::int64_t> h;
        return combineLinkMapHash(combineLinkMapHash(combineLinkMapHash(h(e.a), h(e.b)), h(e.weight)), e.mutual ? 1u : 0u);
    }
};
