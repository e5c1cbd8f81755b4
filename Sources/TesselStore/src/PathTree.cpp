#include "TesselStore/PathTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "TesselCore/Text.h"
#include "TesselStore/ByteKeyTable.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

PathTree::Options::Options(std::int64_t maxDepth, std::int64_t minURLCount, ChildOrder childOrder) noexcept
    : maxDepth(std::max<std::int64_t>(maxDepth, 0)),
      minURLCount(std::max<std::int64_t>(minURLCount, 1)),
      childOrder(childOrder) {}

PathTree::PathTree()
    : segmentOffset_{0},
      segmentLength_{0},
      parentIndex_{-1},
      levelOf_{0},
      childStart_{0},
      childLength_{0},
      urlCounts_{0},
      s2xx_{0},
      s3xx_{0},
      s4xx_{0},
      s5xx_{0},
      sOther_{0},
      indexableCounts_{0},
      depthSum_{0},
      inlinkSum_{0},
      responseSum_{0},
      wordSum_{0} {}

std::size_t PathTree::index(NodeID id) const {
    if (id.rawValue < 0 || id.rawValue >= nodeCount()) {
        throw std::out_of_range("PathTree: node " + std::to_string(id.rawValue) + " is not one of the " +
                                std::to_string(nodeCount()) + " nodes of this tree");
    }
    return static_cast<std::size_t>(id.rawValue);
}

std::string_view PathTree::segmentView(std::size_t i) const noexcept {
    if (segmentLength_[i] == 0) return {};
    return {reinterpret_cast<const char*>(segmentBytes_.data()) + segmentOffset_[i], segmentLength_[i]};
}

std::optional<PathTree::NodeID> PathTree::parent(NodeID id) const {
    const std::int32_t p = parentIndex_[index(id)];
    if (p < 0) return std::nullopt;
    return NodeID{p};
}

std::vector<PathTree::NodeID> PathTree::children(NodeID of) const {
    const std::size_t i = index(of);
    std::vector<NodeID> out;
    out.reserve(static_cast<std::size_t>(childLength_[i]));
    const auto start = static_cast<std::size_t>(childStart_[i]);
    for (std::size_t k = 0; k < static_cast<std::size_t>(childLength_[i]); ++k) out.push_back(NodeID{childList_[start + k]});
    return out;
}

std::string PathTree::segment(NodeID id) const {
    const std::size_t i = index(id);
    if (parentIndex_[i] < 0) return "/";
    return core::text::decodeUTF8Lossy(segmentView(i));
}

std::string PathTree::path(NodeID id) const {
    std::size_t i = index(id);
    if (parentIndex_[i] < 0) return "/";
    std::vector<std::size_t> chain;
    while (parentIndex_[i] >= 0) {
        chain.push_back(i);
        i = static_cast<std::size_t>(parentIndex_[i]);
    }
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        out += core::text::decodeUTF8Lossy(segmentView(*it));
    }
    return out;
}

PathTree::Aggregate PathTree::aggregate(NodeID id) const {
    const std::size_t i = index(id);
    Aggregate a;
    a.status2xx = s2xx_[i];
    a.status3xx = s3xx_[i];
    a.status4xx = s4xx_[i];
    a.status5xx = s5xx_[i];
    a.statusOther = sOther_[i];
    // The u64 sum is shown as a signed count, as its bits say.
    a.inlinkSum = static_cast<std::int64_t>(inlinkSum_[i]);
    if (urlCounts_[i] > 0) {
        const auto n = static_cast<double>(urlCounts_[i]);
        a.averageDepth = static_cast<double>(depthSum_[i]) / n;
        a.indexableRatio = static_cast<double>(indexableCounts_[i]) / n;
        a.averageResponseTimeMS = static_cast<double>(responseSum_[i]) / n;
        a.averageWordCount = static_cast<double>(wordSum_[i]) / n;
    }
    return a;
}

PathTree::Node PathTree::node(NodeID id) const {
    return Node{id, segment(id), path(id), level(id), urlCount(id), aggregate(id), children(id)};
}

PathTree::Outline PathTree::outline(NodeID from, std::int64_t maxDepth) const {
    // Breadth-first over the subtree, then assembled from the deepest nodes up, so a deep tree
    // costs no deep recursion. A node's children are consecutive in `order`.
    struct Entry {
        std::int32_t node;
        std::int64_t depth;
        std::size_t firstChild;  // position of the first child in `order`
        std::size_t childCount;
    };
    std::vector<Entry> order{{from.rawValue, 0, 0, 0}};
    index(from);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto i = static_cast<std::size_t>(order[k].node);
        if (order[k].depth >= maxDepth) continue;
        order[k].firstChild = order.size();
        order[k].childCount = static_cast<std::size_t>(childLength_[i]);
        const std::int64_t depth = order[k].depth + 1;
        for (std::int32_t c = 0; c < childLength_[i]; ++c) {
            order.push_back({childList_[static_cast<std::size_t>(childStart_[i] + c)], depth, 0, 0});
        }
    }
    std::vector<Outline> built(order.size());
    for (std::size_t k = order.size(); k-- > 0;) {
        const NodeID id{order[k].node};
        Outline& o = built[k];
        o.id = id;
        o.segment = segment(id);
        o.path = path(id);
        o.urlCount = urlCount(id);
        o.aggregate = aggregate(id);
        o.children.reserve(order[k].childCount);
        for (std::size_t c = 0; c < order[k].childCount; ++c) {
            o.children.push_back(std::move(built[order[k].firstChild + c]));
        }
    }
    return std::move(built.front());
}

std::optional<PathTree::Node> PathTree::nodeAt(std::string_view path) const {
    const bool partsValid = core::text::isValidUTF8(path);
    std::size_t current = 0;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            ++at;
            continue;
        }
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end;
        // Segments compare as text: equal bytes match; ill-formed bytes on either side match
        // what they read as.
        std::optional<std::string> partText;
        bool found = false;
        const auto start = static_cast<std::size_t>(childStart_[current]);
        for (std::size_t c = 0; c < static_cast<std::size_t>(childLength_[current]) && !found; ++c) {
            const auto child = static_cast<std::size_t>(childList_[start + c]);
            const std::string_view bytes = segmentView(child);
            bool equal = bytes == part;
            if (!equal && !(partsValid && core::text::isValidUTF8(bytes))) {
                if (!partText) partText = core::text::decodeUTF8Lossy(part);
                equal = core::text::decodeUTF8Lossy(bytes) == *partText;
            }
            if (equal) {
                current = child;
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return node(NodeID{static_cast<std::int32_t>(current)});
}

namespace {

using detail::LargeVector;

// One node as the build counts it: everything a row adds on one cache line. The URL count is
// the sum of the five status counters; levels follow from the parents when the tree is written.
struct alignas(64) BuildNode {
    std::uint64_t depthSum = 0;
    std::uint64_t inlinkSum = 0;
    std::uint64_t responseSum = 0;
    std::uint64_t wordSum = 0;
    std::int32_t parent = -1;
    std::int32_t key = -1;             // segment key id; -1 for the root
    std::uint32_t status[5] = {};      // 2xx, 3xx, 4xx, 5xx, other
    std::uint32_t indexable = 0;

    std::int32_t urlCount() const noexcept {
        return static_cast<std::int32_t>(status[0] + status[1] + status[2] + status[3] + status[4]);
    }
};
static_assert(sizeof(BuildNode) == 64);

// A quick hash of a segment's bytes under its parent, for the child lookup only (never stored
// or compared across builds): eight bytes per multiply, then a final mix.
inline std::uint64_t childHash(std::int32_t parent, const std::uint8_t* p, std::size_t n) noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(parent)) + 1) * 0x9E37'79B9'7F4A'7C15ULL;
    h ^= n;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0xBF58'476D'1CE4'E5B9ULL;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        h = (h ^ v) * 0x94D0'49BB'1331'11EBULL;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51'AFD7'ED55'8CCDULL;
    h ^= h >> 33;
    return h;
}

// The tree as it grows, nodes in creation order, with the segment texts interned in `keys`
// (scope 0) and the children found through `edges`: an open-addressing table of node numbers
// keyed by (parent, segment key). The key's bytes stand for its key id there (one id per byte
// string), so a segment met again costs one hash of its bytes and one probe, and the key
// table is consulted only when a node is created.
struct PathTreeBuilder {
    explicit PathTreeBuilder(std::int64_t expectedRows)
        : keys(std::min<std::int64_t>(expectedRows, 65'536)) {
        const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(expectedRows, 0, std::int64_t{1} << 24));
        std::size_t capacity = 1024;
        while (capacity < expected) capacity *= 2;
        allocateEdges(capacity);
        // Room for one node per row up front: only the pages used are ever touched, and a crawl
        // rarely has more distinct paths than rows.
        nodes.reserve(std::min<std::size_t>(expected + 1, std::size_t{1} << 21));
        nodes.push_back(BuildNode{});
    }

    // The child of `parent` with the segment bytes p[0 ..< n], or -1.
    std::int32_t findChild(std::uint64_t hash, std::int32_t parent, const std::uint8_t* p, std::size_t n,
                           std::size_t& slot) const noexcept {
        const auto tag = static_cast<std::uint32_t>(hash);
        slot = static_cast<std::size_t>(hash >> shift);
        for (;;) {
            const Edge e = edges[slot];
            if (e.node < 0) return -1;
            if (e.tag == tag) {
                const BuildNode& candidate = nodes[static_cast<std::size_t>(e.node)];
                const auto key = static_cast<std::size_t>(candidate.key);
                if (candidate.parent == parent && keys.length[key] == n &&
                    std::memcmp(keys.storage.data() + keys.offset[key], p, n) == 0) {
                    return e.node;
                }
            }
            slot = (slot + 1) & mask;
        }
    }

    void insertChild(std::size_t slot, std::uint64_t hash, std::int32_t node) {
        edges[slot] = Edge{node, static_cast<std::uint32_t>(hash)};
        if (++edgeCount * 2 > edges.size()) growEdges();
    }

    ByteKeyTable keys;
    LargeVector<BuildNode> nodes;

private:
    struct Edge {
        std::int32_t node;
        std::uint32_t tag;  // low half of the hash, so most mismatches cost no byte comparison
    };

    void allocateEdges(std::size_t capacity) {
        mask = capacity - 1;
        shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        edges.assign(capacity, Edge{-1, 0});
    }

    void growEdges() {
        allocateEdges(edges.size() * 2);
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const BuildNode& n = nodes[i];
            const auto key = static_cast<std::size_t>(n.key);
            const std::uint64_t hash = childHash(n.parent, keys.storage.data() + keys.offset[key], keys.length[key]);
            std::size_t slot = static_cast<std::size_t>(hash >> shift);
            while (edges[slot].node >= 0) slot = (slot + 1) & mask;
            edges[slot] = Edge{static_cast<std::int32_t>(i), static_cast<std::uint32_t>(hash)};
        }
    }

    LargeVector<Edge> edges;
    std::size_t mask = 0;
    unsigned shift = 0;
    std::size_t edgeCount = 0;
};

// What one row adds at every node on its path.
struct RowValues {
    int statusClass;
    std::uint32_t indexable;
    std::uint64_t depth, inlinks, responseTime, words;
};

inline void countAt(BuildNode& n, const RowValues& row) noexcept {
    // Counters add as unsigned: a count past 2^31 (beyond the supported range) wraps.
    ++n.status[row.statusClass];
    n.indexable += row.indexable;
    n.depthSum += row.depth;
    n.inlinkSum += row.inlinks;
    n.responseSum += row.responseTime;
    n.wordSum += row.words;
}

inline int statusClass(std::uint16_t status) noexcept {
    if (status >= 200 && status <= 599) return status / 100 - 2;
    return 4;
}

}  // namespace

PathTree URLStore::pathTree(const RowIndex& rows, const PathTree::Options& options) const {
    const std::uint64_t rowCount = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(count_), columns_.pathOffset.size(), columns_.pathLength.size(),
         columns_.statusCode.size(), columns_.flags.size(), columns_.depth.size(), columns_.inlinks.size(),
         columns_.responseTimeMS.size(), columns_.wordCount.size()});
    const std::uint32_t* pathOffset = columns_.pathOffset.data();
    const std::uint16_t* pathLength = columns_.pathLength.data();
    const std::int16_t* statusCode = columns_.statusCode.data();
    const URLFlags* flags = columns_.flags.data();
    const std::uint8_t* depth = columns_.depth.data();
    const std::uint32_t* inlinks = columns_.inlinks.data();
    const std::uint32_t* responseTime = columns_.responseTimeMS.data();
    const std::uint32_t* words = columns_.wordCount.data();
    const std::uint8_t* blob = blob_.data();
    const std::uint64_t blobSize = blob_.size();

    PathTreeBuilder b(rows.count());
    constexpr std::size_t kMaxNodes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

    for (const std::uint32_t id : rows) {
        // Ids that are no row of this store are a caller's mistake; they are passed over.
        if (id >= rowCount) continue;
        const auto status = static_cast<std::uint16_t>(statusCode[id]);
        const URLFlags f = flags[id];
        const RowValues row{statusClass(status),
                            status == 200 && f.contains(URLFlags::isHTML) && !f.contains(URLFlags::noindex) ? 1u : 0u,
                            depth[id], inlinks[id], responseTime[id], words[id]};
        countAt(b.nodes[0], row);

        const std::uint16_t length = pathLength[id];
        if (options.maxDepth <= 0 || length == 0 || pathOffset[id] + std::uint64_t{length} > blobSize) continue;
        const std::uint8_t* bytes = blob + pathOffset[id];
        std::size_t end = length;
        if (const void* q = std::memchr(bytes, '?', length)) {
            end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - bytes);
        }
        const std::span<const std::uint8_t> path(bytes, end);

        std::int32_t current = 0;
        std::int64_t segments = 0;
        std::size_t at = 0;
        while (segments < options.maxDepth) {
            while (at < end && bytes[at] == '/') ++at;
            if (at == end) break;
            const void* slash = std::memchr(bytes + at, '/', end - at);
            const std::size_t stop =
                slash ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - bytes) : end;
            const std::uint8_t* segment = bytes + at;
            const std::size_t segmentLength = stop - at;
            const std::uint64_t hash = childHash(current, segment, segmentLength);
            std::size_t slot = 0;
            std::int32_t child = b.findChild(hash, current, segment, segmentLength, slot);
            if (child < 0) {
                if (b.nodes.size() >= kMaxNodes) break;
                std::int32_t key;
                try {
                    key = b.keys.id(0, path, at, stop);
                } catch (const std::length_error&) {
                    break;  // a key table past its 32-bit limits: the row counts no deeper
                }
                BuildNode node;
                node.parent = current;
                node.key = key;
                b.nodes.push_back(node);
                child = static_cast<std::int32_t>(b.nodes.size() - 1);
                b.insertChild(slot, hash, child);
            }
            current = child;
            countAt(b.nodes[static_cast<std::size_t>(current)], row);
            ++segments;
            at = stop;
        }
    }

    // Finishing: keep the root and every node with enough URLs (their ancestors count at least
    // as many), gather the kept nodes under their parents in creation order, then number them
    // breadth-first, each node's children in child order.
    const LargeVector<BuildNode>& nodes = b.nodes;
    const std::size_t created = nodes.size();
    const std::int64_t minCount = options.minURLCount;
    auto keptNode = [&](std::size_t i) { return nodes[i].urlCount() >= minCount; };
    LargeVector<std::uint32_t> childBegin(created + 1, 0);
    for (std::size_t i = 1; i < created; ++i) {
        if (keptNode(i)) ++childBegin[static_cast<std::size_t>(nodes[i].parent) + 1];
    }
    for (std::size_t i = 0; i < created; ++i) childBegin[i + 1] += childBegin[i];
    // Each kept child as a sort record: its count and the first eight bytes of its segment
    // (big-endian, zero-padded) decide almost every comparison without touching the key bytes.
    struct Child {
        std::int32_t count;
        std::int32_t node;
        std::uint64_t prefix;
    };
    const std::uint8_t* keyBytes = b.keys.storage.data();
    auto prefixOf = [&](std::size_t key) {
        const std::size_t n = std::min<std::size_t>(b.keys.length[key], 8);
        std::uint64_t v = 0;
        const std::uint8_t* p = keyBytes + b.keys.offset[key];
        for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (56 - 8 * i);
        return v;
    };
    LargeVector<Child> grouped(childBegin[created]);
    {
        LargeVector<std::uint32_t> fill(created);
        std::memcpy(fill.data(), childBegin.data(), created * sizeof(std::uint32_t));
        for (std::size_t i = 1; i < created; ++i) {
            if (!keptNode(i)) continue;
            grouped[fill[static_cast<std::size_t>(nodes[i].parent)]++] =
                Child{nodes[i].urlCount(), static_cast<std::int32_t>(i), prefixOf(static_cast<std::size_t>(nodes[i].key))};
        }
    }

    // Segment bytes as unsigned bytes, the first difference deciding, a proper prefix first. A
    // zero-padded prefix that differs already orders the two the same way.
    auto segmentLess = [&](const Child& x, const Child& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        const auto kx = static_cast<std::size_t>(nodes[static_cast<std::size_t>(x.node)].key);
        const auto ky = static_cast<std::size_t>(nodes[static_cast<std::size_t>(y.node)].key);
        const std::size_t lx = b.keys.length[kx];
        const std::size_t ly = b.keys.length[ky];
        const std::size_t common = std::min(lx, ly);
        if (common > 0) {
            // memcmp compares unsigned bytes.
            const int c = std::memcmp(keyBytes + b.keys.offset[kx], keyBytes + b.keys.offset[ky], common);
            if (c != 0) return c < 0;
        }
        return lx < ly;
    };
    auto countLess = [&](const Child& x, const Child& y) {
        if (x.count != y.count) return x.count > y.count;
        return segmentLess(x, y);
    };

    // Breadth-first walk; `queue` lists the old node numbers in new-number order. Children of
    // one parent never share a segment, so the order is total and a plain sort gives what a
    // stable one would.
    const std::size_t kept = 1 + grouped.size();
    PathTree tree;
    tree.childStart_.assign(kept, 0);
    tree.childLength_.assign(kept, 0);
    tree.childList_.clear();
    tree.childList_.reserve(kept - 1);
    LargeVector<std::int32_t> queue;
    LargeVector<std::int32_t> parentOf;  // new parent number, in new-number order
    queue.reserve(kept);
    parentOf.reserve(kept);
    queue.push_back(0);
    parentOf.push_back(-1);
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const auto old = static_cast<std::size_t>(queue[k]);
        Child* first = grouped.data() + childBegin[old];
        Child* last = grouped.data() + childBegin[old + 1];
        if (last - first >= 2) {
            if (options.childOrder == PathTree::ChildOrder::urlCountDescending) {
                std::sort(first, last, countLess);
            } else {
                std::sort(first, last, segmentLess);
            }
        }
        tree.childStart_[k] = static_cast<std::int32_t>(tree.childList_.size());
        tree.childLength_[k] = static_cast<std::int32_t>(last - first);
        for (const Child* c = first; c != last; ++c) {
            tree.childList_.push_back(static_cast<std::int32_t>(queue.size()));
            queue.push_back(c->node);
            parentOf.push_back(static_cast<std::int32_t>(k));
        }
    }

    // Every kept node hangs under a kept parent, so the walk reaches them all; should wrapped
    // counters ever say otherwise, the tree holds what the walk reached.
    const std::size_t reached = queue.size();
    tree.childStart_.resize(reached);
    tree.childLength_.resize(reached);

    std::size_t totalBytes = 0;
    for (std::size_t k = 1; k < reached; ++k) {
        totalBytes += b.keys.length[static_cast<std::size_t>(nodes[static_cast<std::size_t>(queue[k])].key)];
    }
    for (auto* column : {&tree.urlCounts_, &tree.s2xx_, &tree.s3xx_, &tree.s4xx_, &tree.s5xx_, &tree.sOther_,
                         &tree.indexableCounts_, &tree.parentIndex_, &tree.levelOf_}) {
        column->resize(reached);
    }
    for (auto* column : {&tree.depthSum_, &tree.inlinkSum_, &tree.responseSum_, &tree.wordSum_}) column->resize(reached);
    tree.segmentOffset_.resize(reached);
    tree.segmentLength_.resize(reached);
    tree.segmentBytes_.resize(std::min<std::size_t>(totalBytes, 0xFFFF'FFFFULL));
    std::size_t written = 0;
    for (std::size_t k = 0; k < reached; ++k) {
        const BuildNode& n = nodes[static_cast<std::size_t>(queue[k])];
        tree.urlCounts_[k] = n.urlCount();
        tree.s2xx_[k] = static_cast<std::int32_t>(n.status[0]);
        tree.s3xx_[k] = static_cast<std::int32_t>(n.status[1]);
        tree.s4xx_[k] = static_cast<std::int32_t>(n.status[2]);
        tree.s5xx_[k] = static_cast<std::int32_t>(n.status[3]);
        tree.sOther_[k] = static_cast<std::int32_t>(n.status[4]);
        tree.indexableCounts_[k] = static_cast<std::int32_t>(n.indexable);
        tree.depthSum_[k] = n.depthSum;
        tree.inlinkSum_[k] = n.inlinkSum;
        tree.responseSum_[k] = n.responseSum;
        tree.wordSum_[k] = n.wordSum;
        if (k == 0) {
            tree.parentIndex_[k] = -1;
            tree.levelOf_[k] = 0;
            tree.segmentOffset_[k] = 0;
            tree.segmentLength_[k] = 0;
            continue;
        }
        const std::int32_t parent = parentOf[k];
        tree.parentIndex_[k] = parent;
        tree.levelOf_[k] = tree.levelOf_[static_cast<std::size_t>(parent)] + 1;
        // Segment texts are copied per node, so their total must stay within 32-bit offsets; a
        // node beyond that (far outside any real crawl) keeps an empty segment.
        const auto key = static_cast<std::size_t>(n.key);
        const std::size_t length = b.keys.length[key];
        if (written + length > tree.segmentBytes_.size()) {
            tree.segmentOffset_[k] = 0;
            tree.segmentLength_[k] = 0;
            continue;
        }
        tree.segmentOffset_[k] = static_cast<std::uint32_t>(written);
        tree.segmentLength_[k] = static_cast<std::uint16_t>(length);
        if (length > 0) std::memcpy(tree.segmentBytes_.data() + written, keyBytes + b.keys.offset[key], length);
        written += length;
    }
    tree.segmentBytes_.resize(written);
    return tree;
}

}  // namespace tessel::store
