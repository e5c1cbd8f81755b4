// LinkMap::build: groups the given rows into sections or pages and counts the anchor, next
// and prev links of the graph between and inside those groups.

#include "TesselStore/LinkMap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/Text.h>
#include "TesselStore/ByteKeyTable.h"
#include "TesselStore/ContentPages.h"
#include "TesselStore/LinkGraph.h"
#include "TesselStore/RadixSort.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

namespace {

// What both groupings read of the store, taken once as column views.
struct RowColumns {
    Column<std::uint32_t> pathOffset;
    Column<std::uint16_t> pathLength;
    Column<std::int16_t> statusCode;
    Column<URLFlags> flags;
    Column<std::uint32_t> inlinks;
    Column<std::uint8_t> blob;
    std::uint64_t rowCount = 0;

    // The row's path text as a byte range of the blob, clamped to the blob so that a damaged
    // offset can never lead outside it.
    std::pair<std::size_t, std::size_t> pathRange(std::uint32_t r) const noexcept {
        const std::size_t from = std::min<std::size_t>(pathOffset[r], blob.size());
        const std::size_t to = std::min<std::size_t>(from + pathLength[r], blob.size());
        return {from, to};
    }
    bool indexable(std::uint32_t r) const noexcept {
        return isIndexablePage(flags[r], statusCode[r]);
    }
};

struct Grouped {
    std::vector<LinkMap::Node> nodes;
    std::int64_t omittedNodes = 0;
    std::int64_t omittedURLs = 0;
    // One past the largest number the grouping gave a node (kept or not).
    std::size_t numberCount = 0;
};

std::string labelOf(std::span<const std::uint8_t> bytes) {
    return core::text::decodeUTF8Lossy(bytes);
}

// The length of the section key of path text P for depth k >= 1: P up to the end of its k-th
// segment before any "?" (leading slashes kept, trailing slashes and query cut off); with no
// segment, its first byte, or nothing when the "?" is at the start.
std::size_t sectionKeyLength(const std::uint8_t* p, std::size_t size, std::int64_t k) noexcept {
    const void* question = size == 0 ? nullptr : std::memchr(p, '?', size);
    const std::size_t q = question ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(question) - p) : size;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::int64_t segments = 0;
    while (pos < q) {
        while (pos < q && p[pos] == '/') ++pos;
        if (pos == q) break;
        while (pos < q && p[pos] != '/') ++pos;
        ++segments;
        end = pos;
        if (segments == k) break;
    }
    if (segments > 0) return end;
    return q == 0 ? 0 : 1;
}

Grouped gruppiereNachBereich(const RowColumns& c, const RowIndex& rows, std::int64_t depth, std::int64_t maxNodes,
                             std::vector<std::int32_t>& nodeOfRow) {
    // Counts live in plain arrays indexed by key number; node records are made only for the
    // sections that stay on the map.
    ByteKeyTable keys(4096);
    std::vector<std::int64_t> urlCount;
    std::vector<std::int64_t> indexableCount;
    std::vector<std::uint32_t> representative;
    const std::span<const std::uint8_t> blob = c.blob.span();
    for (const std::uint32_t r : rows) {
        if (r >= c.rowCount) continue;
        const auto [from, to] = c.pathRange(r);
        const std::size_t keyLength = sectionKeyLength(blob.data() + from, to - from, depth);
        const std::int32_t key = keys.id(0, blob, from, from + keyLength);
        const auto k = static_cast<std::size_t>(key);
        if (k == urlCount.size()) {
            urlCount.push_back(0);
            indexableCount.push_back(0);
            representative.push_back(r);
        }
        nodeOfRow[r] = key;
        ++urlCount[k];
        if (c.indexable(r)) ++indexableCount[k];
    }

    Grouped g;
    g.numberCount = urlCount.size();
    // Most rows first, equal counts in order of first appearance. Key numbers are distinct, so
    // this order is total and matches a stable sort by count alone.
    std::vector<std::uint32_t> order(g.numberCount);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (urlCount[a] != urlCount[b]) return urlCount[a] > urlCount[b];
        return a < b;
    });

    std::size_t kept = order.size();
    if (static_cast<std::uint64_t>(maxNodes) < order.size()) {
        kept = static_cast<std::size_t>(maxNodes);
        std::vector<bool> dropped(g.numberCount, false);
        for (std::size_t i = kept; i < order.size(); ++i) {
            dropped[order[i]] = true;
            g.omittedURLs += urlCount[order[i]];
        }
        g.omittedNodes = static_cast<std::int64_t>(order.size() - kept);
        for (std::int32_t& entry : nodeOfRow) {
            if (entry >= 0 && dropped[static_cast<std::size_t>(entry)]) entry = -1;
        }
    }

    g.nodes.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint32_t k = order[i];
        LinkMap::Node node;
        node.id = k;
        const auto bytes = keys.bytes(static_cast<std::int32_t>(k));
        node.label = bytes.empty() ? std::string("/") : labelOf(bytes);
        node.urlCount = urlCount[k];
        node.indexableCount = indexableCount[k];
        node.representative = URLID{representative[k]};
        g.nodes.push_back(std::move(node));
    }
    return g;
}

Grouped gruppiereNachSeite(const RowColumns& c, const RowIndex& rows, std::int64_t maxNodes,
                           std::vector<std::int32_t>& nodeOfRow) {
    Grouped g;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> order;
    counts.reserve(rows.span().size());
    order.reserve(rows.span().size());
    for (const std::uint32_t r : rows) {
        if (r >= c.rowCount) continue;
        counts.push_back(c.inlinks[r]);
        order.push_back(r);
    }
    // Ascending and stable, so walking from the end takes the most inbound links first and, on
    // equal counts, the row that came later in the given order first.
    RadixSort::sort(counts, order);

    const std::size_t taken = std::min<std::uint64_t>(static_cast<std::uint64_t>(maxNodes), order.size());
    g.nodes.reserve(taken);
    const std::span<const std::uint8_t> blob = c.blob.span();
    for (std::size_t p = 0; p < taken; ++p) {
        const std::uint32_t r = order[order.size() - 1 - p];
        nodeOfRow[r] = static_cast<std::int32_t>(p);
        const auto [from, to] = c.pathRange(r);
        LinkMap::Node node;
        node.id = static_cast<std::int64_t>(p);
        node.label = labelOf(blob.subspan(from, to - from));
        node.urlCount = 1;
        node.indexableCount = c.indexable(r) ? 1 : 0;
        node.representative = URLID{r};
        g.nodes.push_back(std::move(node));
    }
    g.numberCount = taken;
    // Rows of the given index that are no rows of the store count as left out too.
    const auto notTaken = std::max<std::int64_t>(rows.count() - static_cast<std::int64_t>(taken), 0);
    g.omittedNodes = notTaken;
    g.omittedURLs = notTaken;
    return g;
}

// Link counts per (source node, target node) pair, keyed by one 64-bit number: open addressing
// with linear probing, since a large map looks up every one of millions of edges.
class PairCounter {
public:
    explicit PairCounter(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity <<= 1;
        resize(capacity);
    }
    void add(std::uint64_t key) {
        std::size_t i = slot(key);
        while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
        if (keys_[i] == kEmpty) {
            keys_[i] = key;
            ++size_;
            if (size_ * 2 > keys_.size()) {
                ++weights_[i];
                grow();
                return;
            }
        }
        ++weights_[i];
    }
    // The pairs in ascending key order (source, then target).
    std::vector<std::pair<std::uint64_t, std::int64_t>> sorted() const {
        std::vector<std::pair<std::uint64_t, std::int64_t>> out;
        out.reserve(size_);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] != kEmpty) out.emplace_back(keys_[i], weights_[i]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // Node numbers are below 2^31, so no key has all bits set.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::size_t slot(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15ULL) >> shift_);
    }
    void resize(std::size_t capacity) {
        keys_.assign(capacity, kEmpty);
        weights_.assign(capacity, 0);
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    }
    void grow() {
        std::vector<std::uint64_t> oldKeys = std::move(keys_);
        std::vector<std::int64_t> oldWeights = std::move(weights_);
        resize(oldKeys.size() * 2);
        for (std::size_t j = 0; j < oldKeys.size(); ++j) {
            if (oldKeys[j] == kEmpty) continue;
            std::size_t i = slot(oldKeys[j]);
            while (keys_[i] != kEmpty) i = (i + 1) & mask_;
            keys_[i] = oldKeys[j];
            weights_[i] = oldWeights[j];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::int64_t> weights_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

bool countsOnTheMap(std::uint8_t kind) noexcept {
    return kind == static_cast<std::uint8_t>(LinkGraph::Kind::anchor) ||
           kind == static_cast<std::uint8_t>(LinkGraph::Kind::next) ||
           kind == static_cast<std::uint8_t>(LinkGraph::Kind::prev);
}

}  // namespace

LinkMap LinkMap::build(const URLStore& store, const RowIndex& rows, const LinkGraph& graph, const Options& options) {
    LinkMap map;
    map.grouping = options.grouping;
    const std::int64_t n = store.count();
    if (n <= 0 || options.maxNodes <= 0) return map;

    const RowColumns c{store.pathOffset(), store.pathLength(), store.statusCode(), store.flags(), store.inlinks(),
                       store.blob(), static_cast<std::uint64_t>(n)};
    std::vector<std::int32_t> nodeOfRow(static_cast<std::size_t>(n), -1);
    Grouped g = options.grouping.isPages()
                    ? gruppiereNachSeite(c, rows, options.maxNodes, nodeOfRow)
                    : gruppiereNachBereich(c, rows, std::max<std::int64_t>(options.grouping.depth, 1),
                                           options.maxNodes, nodeOfRow);

    // Renumber: a node's id becomes its position; table entries follow, and a number that
    // belongs to no kept node becomes -1.
    std::vector<std::int32_t> position(g.numberCount, -1);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        position[static_cast<std::size_t>(g.nodes[i].id)] = static_cast<std::int32_t>(i);
        g.nodes[i].id = static_cast<std::int64_t>(i);
    }
    for (std::int32_t& entry : nodeOfRow) {
        if (entry >= 0) entry = position[static_cast<std::size_t>(entry)];
    }

    // Count the links. Edges with an endpoint beyond the store's rows are skipped, never looked
    // up. Pairs are keyed by source node (high 32 bits) and target node (low 32 bits).
    const auto src = graph.edgeSource();
    const auto tgt = graph.edgeTarget();
    const auto kind = graph.edgeKind();
    const std::size_t edges = std::min({src.size(), tgt.size(), kind.size()});
    const std::size_t nodeCount = g.nodes.size();
    const auto rowLimit = static_cast<std::uint64_t>(n);
    std::vector<std::int64_t> internal(nodeCount, 0);
    std::vector<std::pair<std::uint64_t, std::int64_t>> pairs;
    // Calls `addPair(a, b)` for every counted link from node a to another node b; links within
    // one node count towards `internal`.
    const auto forEachCrossLink = [&](auto&& addPair) {
        for (std::size_t i = 0; i < edges; ++i) {
            if (!countsOnTheMap(kind[i])) continue;
            const std::uint32_t s = src[i];
            const std::uint32_t t = tgt[i];
            if (s >= rowLimit || t >= rowLimit) continue;
            const std::int32_t a = nodeOfRow[s];
            const std::int32_t b = nodeOfRow[t];
            if (a < 0 || b < 0) continue;
            if (a == b) {
                ++internal[static_cast<std::size_t>(a)];
            } else {
                addPair(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
            }
        }
    };
    // Few nodes (the usual drawing size): a dense matrix of pair weights; otherwise a hash map.
    constexpr std::size_t denseLimit = 512;
    if (nodeCount <= denseLimit) {
        std::vector<std::int64_t> weight(nodeCount * nodeCount, 0);
        forEachCrossLink([&](std::size_t a, std::size_t b) { ++weight[a * nodeCount + b]; });
        for (std::size_t a = 0; a < nodeCount; ++a) {
            for (std::size_t b = 0; b < nodeCount; ++b) {
                if (const std::int64_t w = weight[a * nodeCount + b]; w > 0) {
                    pairs.emplace_back((static_cast<std::uint64_t>(a) << 32) | b, w);
                }
            }
        }
    } else {
        PairCounter weight(std::min<std::size_t>(edges, 65'536));
        forEachCrossLink([&](std::size_t a, std::size_t b) { weight.add((static_cast<std::uint64_t>(a) << 32) | b); });
        pairs = weight.sorted();
    }

    map.edges.reserve(pairs.size());
    for (const auto& [key, w] : pairs) {
        const auto s = static_cast<std::int64_t>(key >> 32);
        const auto t = static_cast<std::int64_t>(key & 0xFFFF'FFFFu);
        map.edges.push_back(LinkMap::Edge{s, t, w});
        g.nodes[static_cast<std::size_t>(s)].outgoing += w;
        g.nodes[static_cast<std::size_t>(t)].incoming += w;
    }
    for (std::size_t i = 0; i < nodeCount; ++i) g.nodes[i].internalLinks = internal[i];

    map.nodes = std::move(g.nodes);
    map.omittedNodes = g.omittedNodes;
    map.omittedURLs = g.omittedURLs;
    return map;
}

std::vector<LinkMap::UndirectedEdge> LinkMap::undirected() const {
    struct Fold {
        std::int64_t weight = 0;
        bool forward = false;
        bool backward = false;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Fold> folded;
    for (const Edge& e : edges) {
        Fold& f = folded[{std::min(e.source, e.target), std::max(e.source, e.target)}];
        f.weight += e.weight;
        if (e.target >= e.source) {
            f.forward = true;
        } else {
            f.backward = true;
        }
    }
    std::vector<UndirectedEdge> out;
    out.reserve(folded.size());
    for (const auto& [key, f] : folded) out.push_back(UndirectedEdge{key.first, key.second, f.weight, f.forward && f.backward});
    std::stable_sort(out.begin(), out.end(), [](const UndirectedEdge& x, const UndirectedEdge& y) {
        if (x.weight != y.weight) return x.weight < y.weight;
        if (x.a != y.a) return x.a < y.a;
        return x.b < y.b;
    });
    return out;
}

}  // namespace tessel::store
