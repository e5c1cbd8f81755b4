


#include "TesselStore/PathTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <TesselCore/Text.h>
#include "TesselStore/ContentPages.h"
#include "TesselStore/NaturalOrder.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

PathTreeOptions::PathTreeOptions(std::int64_t maxDepth, std::int64_t minURLCount, PathTreeChildOrder childOrder) noexcept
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

// One node as the build counts it: everything a row adds on one cache line. During the scan a
// row is counted only at the deepest node it reaches; the totals of the nodes above follow in
// one pass from the last node created to the first, each child added into its parent. The URL
// count is the sum of the five status counters.
struct alignas(64) BuildNode {
    std::uint64_t depthSum = 0;
    std::uint64_t inlinkSum = 0;
    std::uint64_t responseSum = 0;
    std::uint64_t wordSum = 0;
    std::int32_t parent = -1;
    std::uint32_t segment = 0;         // start of the segment's bytes in the builder's `bytes`
    std::uint32_t status[5] = {};      // 2xx, 3xx, 4xx, 5xx, other
    std::uint32_t indexable = 0;

    std::int32_t urlCount() const noexcept {
        return static_cast<std::int32_t>(status[0] + status[1] + status[2] + status[3] + status[4]);
    }

    // Counters add as unsigned and sums wrap: a count past 2^31 (beyond the supported range)
    // wraps the same whichever order the additions come in.
    void add(const BuildNode& other) noexcept {
        depthSum += other.depthSum;
        inlinkSum += other.inlinkSum;
        responseSum += other.responseSum;
        wordSum += other.wordSum;
        for (int s = 0; s < 5; ++s) status[s] += other.status[s];
        indexable += other.indexable;
    }
};
static_assert(sizeof(BuildNode) == 64);

// Whether a[0 ..< n] and b[0 ..< n] are equal: segments are short, and a call to memcmp for each
// of them would cost more than the comparison.
inline bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    if (n >= 4) {
        // Two overlapping four-byte words cover four to seven bytes.
        std::uint32_t x[2];
        std::uint32_t y[2];
        std::memcpy(&x[0], a, 4);
        std::memcpy(&y[0], b, 4);
        std::memcpy(&x[1], a + n - 4, 4);
        std::memcpy(&y[1], b + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (; n > 0; ++a, ++b, --n) {
        if (*a != *b) return false;
    }
    return true;
}

constexpr std::uint64_t kRootHash = 0x243F'6A88'85A3'08D3ULL;

// A quick hash of a node's whole path, from its parent's hash and its segment's bytes: a node is
// reached by one sequence of segments only, so the hash belongs to the node, and every hash of
// a row's path is known before any node is looked up (the lookups can then be fetched ahead).
// Only for the child lookup of one build, never stored or compared across builds.
inline std::uint64_t childHash(std::uint64_t parentHash, const std::uint8_t* p, std::size_t n) noexcept {
    std::uint64_t h = (parentHash ^ n) * 0x9E37'79B9'7F4A'7C15ULL;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0xBF58'476D'1CE4'E5B9ULL;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        // One to seven bytes as one word, without a byte-wise copy; with the length mixed in
        // above, the word stands for the bytes.
        std::uint64_t v;
        if (n >= 4) {
            std::uint32_t lo;
            std::uint32_t hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            v = lo | (std::uint64_t{hi} << 32);
        } else {
            v = p[0] | (std::uint64_t{p[n / 2]} << 8) | (std::uint64_t{p[n - 1]} << 16);
        }
        h = (h ^ v) * 0x94D0'49BB'1331'11EBULL;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51'AFD7'ED55'8CCDULL;
    h ^= h >> 33;
    return h;
}

// The tree as it grows, nodes in creation order. Each node's segment bytes are copied once, when
// the node is made, into `bytes`; the children are found through `edges`, an open-addressing
// table keyed by the path hash that holds, beside the node number, the parent, the segment's
// place and length and a few more hash bits, so a segment met again costs one hash of its bytes,
// one probe and one comparison of bytes that are usually in cache, and no node is read.
struct PathTreeBuilder {
    explicit PathTreeBuilder(std::int64_t expectedRows) {
        const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(expectedRows, 0, std::int64_t{1} << 24));
        std::size_t capacity = 1024;
        while (capacity < expected) capacity *= 2;
        allocateEdges(capacity);
        // Room for one node per row up front: only the pages used are ever touched, and a crawl
        // rarely has more distinct paths than rows.
        const std::size_t room = std::min<std::size_t>(expected + 1, std::size_t{1} << 21);
        nodes.reserve(room);
        hashes.reserve(room);
        lengths.reserve(room);
        bytes.reserve(room * 16);
        nodes.push_back(BuildNode{});
        hashes.push_back(kRootHash);
        lengths.push_back(0);
    }

    std::size_t slotOf(std::uint64_t hash) const noexcept { return static_cast<std::size_t>(hash >> shift); }
    void prefetch(std::uint64_t hash) const noexcept { __builtin_prefetch(&edges[slotOf(hash)]); }
    // Once the slot is at hand: the bytes (and, for a row's last segment, the node) of the entry
    // there, usually the one the lookup will find.
    void prefetchEntry(std::uint64_t hash, bool node) const noexcept {
        const Edge& e = edges[slotOf(hash)];
        if (e.node < 0) return;
        __builtin_prefetch(bytes.data() + e.segment);
        if (node) __builtin_prefetch(&nodes[static_cast<std::size_t>(e.node)]);
    }

    // The child of `parent` with the segment bytes p[0 ..< n], or -1 with `slot` where it belongs.
    std::int32_t findChild(std::uint64_t hash, std::int32_t parent, const std::uint8_t* p, std::uint16_t n,
                           std::size_t& slot) const noexcept {
        const auto tag = static_cast<std::uint16_t>(hash);
        slot = slotOf(hash);
        for (;;) {
            const Edge& e = edges[slot];
            if (e.node < 0) return -1;
            if (e.tag == tag && e.parent == parent && e.length == n &&
                sameBytes(bytes.data() + e.segment, p, n)) {
                return e.node;
            }
            slot = (slot + 1) & mask;
        }
    }

    // A new child of `parent`; -1, with nothing changed, when the node numbers or the 32-bit
    // byte offsets are used up.
    std::int32_t addChild(std::size_t slot, std::uint64_t hash, std::int32_t parent, const std::uint8_t* p,
                          std::uint16_t n) {
        constexpr std::size_t kMaxNodes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        if (nodes.size() >= kMaxNodes || bytes.size() + n > 0xFFFF'FFFFULL) return -1;
        const auto segment = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), p, p + n);
        BuildNode node;
        node.parent = parent;
        node.segment = segment;
        nodes.push_back(node);
        hashes.push_back(hash);
        lengths.push_back(n);
        const auto child = static_cast<std::int32_t>(nodes.size() - 1);
        edges[slot] = Edge{child, parent, segment, n, static_cast<std::uint16_t>(hash)};
        if (++edgeCount * 2 > edges.size()) growEdges();
        return child;
    }

    // The lookup table's memory, once the scan is over and no lookup follows: `count` records of
    // type T fit in it when it returns non-null. Reusing it saves the system zeroing fresh pages.
    template <class T>
    void* edgeMemoryFor(std::size_t count) noexcept {
        static_assert(alignof(T) <= 16 && std::is_trivially_destructible_v<T>);
        if (count > edges.size() * sizeof(Edge) / sizeof(T)) return nullptr;
        return edges.data();
    }

    LargeVector<BuildNode> nodes;
    LargeVector<std::uint64_t> hashes;   // per node: its path hash
    LargeVector<std::uint16_t> lengths;  // per node: its segment's length (0 for the root)
    LargeVector<std::uint8_t> bytes;     // every node's segment bytes, in creation order

private:
    struct Edge {
        std::int32_t node;      // -1: empty
        std::int32_t parent;
        std::uint32_t segment;  // start of the segment's bytes in `bytes`
        std::uint16_t length;
        std::uint16_t tag;      // low bits of the hash, so most mismatches cost no byte comparison
    };
    static_assert(sizeof(Edge) == 16);

    void allocateEdges(std::size_t capacity) {
        mask = capacity - 1;
        shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        edges.assign(capacity, Edge{-1, 0, 0, 0, 0});
    }

    void growEdges() {
        allocateEdges(edges.size() * 2);
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            std::size_t slot = slotOf(hashes[i]);
            while (edges[slot].node >= 0) slot = (slot + 1) & mask;
            edges[slot] = Edge{static_cast<std::int32_t>(i), nodes[i].parent, nodes[i].segment, lengths[i],
                               static_cast<std::uint16_t>(hashes[i])};
        }
    }

    LargeVector<Edge> edges;
    std::size_t mask = 0;
    unsigned shift = 0;
    std::size_t edgeCount = 0;
};

inline int statusClass(std::uint16_t status) noexcept {
    if (status >= 200 && status <= 599) return status / 100 - 2;
    return 4;
}

// The store's columns the tree reads, for rows below `rowCount` (every column holds them).
struct PathRows {
    std::uint64_t rowCount;
    const std::uint32_t* pathOffset;
    const std::uint16_t* pathLength;
    const std::int16_t* statusCode;
    const URLFlags* flags;
    const std::uint8_t* depth;
    const std::uint32_t* inlinks;
    const std::uint32_t* responseTime;
    const std::uint32_t* words;
    const std::uint8_t* blob;
    std::uint64_t blobSize;
};

// ---- Scan ----

// Rows go in blocks: first every segment of the block's paths is found and hashed and its
// slot fetched ahead, then the bytes and nodes of the entries in those slots (usually the
// ones the lookups find), then the block's rows walk down the tree, each counted at the
// deepest node it reaches. The fetches are only hints: every row is looked up in full.
class RowScanner {
public:
    RowScanner(const PathRows& columns, std::int64_t maxDepth, PathTreeBuilder& builder)
        : c_(columns), maxDepth_(maxDepth), b_(builder) {
        segments_.reserve(kBlock * 8);
    }

    void scan(const RowIndex& rows) {
        for (const std::uint32_t id : rows) {
            // Ids that are no row of this store are a caller's mistake; they are passed over.
            if (id >= c_.rowCount) continue;
            splitPath(id, pending_[inBlock_]);
            if (++inBlock_ == kBlock) {
                walkBlock();
                inBlock_ = 0;
            }
        }
        walkBlock();
    }

private:
    struct Segment {
        std::uint64_t hash;
        std::uint16_t at;
        std::uint16_t length;
    };
    struct PendingRow {
        std::uint32_t id;
        std::uint32_t firstSegment;  // in `segments_`; the row's run ends where the next row's begins
        const std::uint8_t* path;
    };
    static constexpr std::size_t kBlock = 32;

    void splitPath(std::uint32_t id, PendingRow& row) {
        row.id = id;
        row.firstSegment = static_cast<std::uint32_t>(segments_.size());
        row.path = nullptr;
        const std::uint16_t length = c_.pathLength[id];
        if (maxDepth_ <= 0 || length == 0 || c_.pathOffset[id] + std::uint64_t{length} > c_.blobSize) return;
        const std::uint8_t* bytes = c_.blob + c_.pathOffset[id];
        row.path = bytes;
        // One pass over the bytes: segments end at "/", and the first "?" ends the path (the
        // query never contributes). Paths are short, so a plain loop beats a search call per
        // segment.
        std::uint64_t hash = kRootHash;
        std::int64_t count = 0;
        std::size_t at = 0;
        while (count < maxDepth_) {
            while (at < length && bytes[at] == '/') ++at;
            if (at == length || bytes[at] == '?') break;
            std::size_t stop = at + 1;
            while (stop < length && bytes[stop] != '/' && bytes[stop] != '?') ++stop;
            hash = childHash(hash, bytes + at, stop - at);
            b_.prefetch(hash);
            segments_.push_back(Segment{hash, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(stop - at)});
            ++count;
            if (stop == length || bytes[stop] == '?') break;
            at = stop;
        }
    }

    void walkBlock() {
        const std::size_t rowsInBlock = inBlock_;
        pending_[rowsInBlock].firstSegment = static_cast<std::uint32_t>(segments_.size());
        for (std::size_t r = 0; r < rowsInBlock; ++r) {
            const std::uint32_t last = pending_[r + 1].firstSegment;
            for (std::uint32_t s = pending_[r].firstSegment; s < last; ++s) {
                b_.prefetchEntry(segments_[s].hash, s + 1 == last);
            }
        }
        for (std::size_t r = 0; r < rowsInBlock; ++r) {
            const PendingRow& row = pending_[r];
            std::int32_t current = 0;
            for (std::uint32_t s = row.firstSegment; s < pending_[r + 1].firstSegment; ++s) {
                const Segment& seg = segments_[s];
                const std::uint8_t* p = row.path + seg.at;
                std::size_t slot = 0;
                std::int32_t child = b_.findChild(seg.hash, current, p, seg.length, slot);
                if (child < 0) {
                    child = b_.addChild(slot, seg.hash, current, p, seg.length);
                    if (child < 0) break;  // past the build's 32-bit limits: the row counts no deeper
                }
                current = child;
            }
            count(row.id, b_.nodes[static_cast<std::size_t>(current)]);
        }
        segments_.clear();
    }

    void count(std::uint32_t id, BuildNode& n) const noexcept {
        const auto status = static_cast<std::uint16_t>(c_.statusCode[id]);
        const URLFlags f = c_.flags[id];
        ++n.status[statusClass(status)];
        n.indexable += isIndexablePage(f, c_.statusCode[id]) ? 1u : 0u;
        n.depthSum += c_.depth[id];
        n.inlinkSum += c_.inlinks[id];
        n.responseSum += c_.responseTime[id];
        n.wordSum += c_.words[id];
    }

    const PathRows& c_;
    const std::int64_t maxDepth_;
    PathTreeBuilder& b_;
    PendingRow pending_[kBlock + 1];
    std::size_t inBlock_ = 0;
    std::vector<Segment> segments_;
};

// ---- Totals and kept children ----

// Each kept child as a sort record: its count, the first sixteen bytes of its segment as two
// big-endian, zero-padded words, which decide almost every comparison (siblings often share
// their first eight bytes), and where its bytes are.
struct KeptChild {
    std::int32_t count;
    std::int32_t node;
    std::uint64_t prefix[2];
    std::uint32_t segment;
    std::uint16_t length;
};

// The kept children grouped by parent: grouped[childBegin[p] ..< childBegin[p + 1]] are the
// kept children of node p, in creation order.
struct KeptChildren {
    LargeVector<std::uint32_t> childBegin;
    KeptChild* grouped = nullptr;  // in the builder's lookup table or in `own`
    LargeVector<KeptChild> own;
    std::size_t count = 0;
};

// Every node's totals from its own rows and its children's totals (children are made after
// their parents); then the root and every node with enough URLs are kept (their ancestors
// count at least as many), the kept nodes gathered under their parents in creation order.
KeptChildren keepChildren(PathTreeBuilder& b, std::int64_t minCount) {
    LargeVector<BuildNode>& nodes = b.nodes;
    const std::size_t created = nodes.size();
    // A node's totals are complete once every later node is added in, so the same pass counts
    // the kept children of each parent.
    auto keptNode = [&](std::size_t i) { return nodes[i].urlCount() >= minCount; };
    // Counting sort by parent: a parent's kept children are counted two places on, so that after
    // the running sum and the filling below childBegin[p] ..< childBegin[p + 1] are p's children.
    KeptChildren kept;
    LargeVector<std::uint32_t>& childBegin = kept.childBegin;
    childBegin.assign(created + 2, 0);
    for (std::size_t i = created; i-- > 1;) {
        const auto parent = static_cast<std::size_t>(nodes[i].parent);
        nodes[parent].add(nodes[i]);
        if (keptNode(i)) ++childBegin[parent + 2];
    }
    for (std::size_t i = 0; i <= created; ++i) childBegin[i + 1] += childBegin[i];
    const std::uint8_t* keyBytes = b.bytes.data();
    auto wordAt = [&](std::size_t i, std::size_t from) {
        const std::size_t length = b.lengths[i];
        std::uint64_t v = 0;
        const std::uint8_t* p = keyBytes + nodes[i].segment;
        for (std::size_t k = from; k < std::min(length, from + 8); ++k) v |= std::uint64_t{p[k]} << (56 - 8 * (k - from));
        return v;
    };
    // The lookup table holds at most one entry per two slots, so the records fit in its memory.
    kept.count = childBegin[created + 1];
    kept.grouped = static_cast<KeptChild*>(b.edgeMemoryFor<KeptChild>(kept.count));
    if (kept.grouped == nullptr) {
        kept.own.resize(kept.count);
        kept.grouped = kept.own.data();
    }
    for (std::size_t i = 1; i < created; ++i) {
        if (!keptNode(i)) continue;
        ::new (static_cast<void*>(kept.grouped + childBegin[static_cast<std::size_t>(nodes[i].parent) + 1]++))
            KeptChild{nodes[i].urlCount(), static_cast<std::int32_t>(i), {wordAt(i, 0), wordAt(i, 8)},
                      nodes[i].segment, b.lengths[i]};
    }
    return kept;
}

}  // namespace

bool naturalSegmentLess(std::string_view a, std::string_view b) noexcept {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Numbers of any length: without their leading zeros, the longer is the larger.
            while (i < a.size() && a[i] == '0' && i + 1 < a.size() && digit(a[i + 1])) ++i;
            while (j < b.size() && b[j] == '0' && j + 1 < b.size() && digit(b[j + 1])) ++j;
            std::size_t endA = i, endB = j;
            while (endA < a.size() && digit(a[endA])) ++endA;
            while (endB < b.size() && digit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j;
            if (const int c = a.substr(i, endA - i).compare(b.substr(j, endB - j)); c != 0) return c < 0;
            i = endA;
            j = endB;
            continue;
        }
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();  // a proper prefix first
    // Equal as numbers and text ("a01", "a1"): their bytes decide.
    return a < b;
}

namespace {

// ---- Breadth-first numbering ----

// The natural order of naturalSegmentLess over the segments' key bytes.
struct SegmentLess {
    const std::uint8_t* keyBytes;
    bool operator()(const KeptChild& x, const KeptChild& y) const noexcept {
        return naturalSegmentLess(
            std::string_view(reinterpret_cast<const char*>(keyBytes) + x.segment, x.length),
            std::string_view(reinterpret_cast<const char*>(keyBytes) + y.segment, y.length));
    }
};

// The kept nodes numbered breadth-first, each node's children in child order.
struct BreadthFirstOrder {
    LargeVector<std::int32_t> queue;     // the old node numbers in new-number order
    LargeVector<std::int32_t> parentOf;  // new parent number, in new-number order
    LargeVector<std::int32_t> childStart;
    LargeVector<std::int32_t> childLength;
    LargeVector<std::int32_t> childList;
};

// Children of one parent never share a segment, so the order is total and a plain sort gives
// what a stable one would.
BreadthFirstOrder numberBreadthFirst(const PathTreeBuilder& b, const KeptChildren& kept, PathTreeChildOrder order) {
    const SegmentLess segmentLess{b.bytes.data()};
    auto countLess = [&](const KeptChild& x, const KeptChild& y) {
        if (x.count != y.count) return x.count > y.count;
        return segmentLess(x, y);
    };
    const std::size_t keptNodes = 1 + kept.count;
    BreadthFirstOrder bfs;
    bfs.childStart.assign(keptNodes, 0);
    bfs.childLength.assign(keptNodes, 0);
    bfs.childList.reserve(keptNodes - 1);
    bfs.queue.reserve(keptNodes);
    bfs.parentOf.reserve(keptNodes);
    bfs.queue.push_back(0);
    bfs.parentOf.push_back(-1);
    // Siblings were made far apart, so each step reads its node's group from a distant place: the
    // group's bounds and then its records are fetched a few nodes ahead along the queue.
    constexpr std::size_t kBoundsAhead = 16;
    constexpr std::size_t kGroupAhead = 8;
    const LargeVector<std::uint32_t>& childBegin = kept.childBegin;
    for (std::size_t k = 0; k < bfs.queue.size(); ++k) {
        if (k + kBoundsAhead < bfs.queue.size()) {
            __builtin_prefetch(&childBegin[static_cast<std::size_t>(bfs.queue[k + kBoundsAhead])]);
        }
        if (k + kGroupAhead < bfs.queue.size()) {
            __builtin_prefetch(kept.grouped + childBegin[static_cast<std::size_t>(bfs.queue[k + kGroupAhead])]);
        }
        const auto old = static_cast<std::size_t>(bfs.queue[k]);
        KeptChild* first = kept.grouped + childBegin[old];
        KeptChild* last = kept.grouped + childBegin[old + 1];
        if (last - first >= 2) {
            if (order == PathTreeChildOrder::urlCountDescending) {
                std::sort(first, last, countLess);
            } else {
                std::sort(first, last, segmentLess);
            }
        }
        bfs.childStart[k] = static_cast<std::int32_t>(bfs.childList.size());
        bfs.childLength[k] = static_cast<std::int32_t>(last - first);
        for (const KeptChild* c = first; c != last; ++c) {
            bfs.childList.push_back(static_cast<std::int32_t>(bfs.queue.size()));
            bfs.queue.push_back(c->node);
            bfs.parentOf.push_back(static_cast<std::int32_t>(k));
        }
    }
    // Every kept node hangs under a kept parent, so the walk reaches them all; should wrapped
    // counters ever say otherwise, the tree holds what the walk reached.
    bfs.childStart.resize(bfs.queue.size());
    bfs.childLength.resize(bfs.queue.size());
    return bfs;
}

}  // namespace

// ---- Node columns ----

// Writes the tree's node columns in the new numbering; a friend of PathTree.
struct PathTreeAssembly {
    static void fillNodes(PathTree& tree, const PathTreeBuilder& b, BreadthFirstOrder& bfs);
};

void PathTreeAssembly::fillNodes(PathTree& tree, const PathTreeBuilder& b, BreadthFirstOrder& bfs) {
    const LargeVector<BuildNode>& nodes = b.nodes;
    const std::uint8_t* keyBytes = b.bytes.data();
    const LargeVector<std::int32_t>& queue = bfs.queue;
    const std::size_t reached = queue.size();
    tree.childStart_ = std::move(bfs.childStart);
    tree.childLength_ = std::move(bfs.childLength);
    tree.childList_ = std::move(bfs.childList);

    std::size_t totalBytes = 0;
    for (std::size_t k = 1; k < reached; ++k) totalBytes += b.lengths[static_cast<std::size_t>(queue[k])];
    for (auto* column : {&tree.urlCounts_, &tree.s2xx_, &tree.s3xx_, &tree.s4xx_, &tree.s5xx_, &tree.sOther_,
                         &tree.indexableCounts_, &tree.parentIndex_, &tree.levelOf_}) {
        column->resize(reached);
    }
    for (auto* column : {&tree.depthSum_, &tree.inlinkSum_, &tree.responseSum_, &tree.wordSum_}) column->resize(reached);
    tree.segmentOffset_.resize(reached);
    tree.segmentLength_.resize(reached);
    tree.segmentBytes_.resize(std::min<std::size_t>(totalBytes, 0xFFFF'FFFFULL));
    std::size_t written = 0;
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < reached; ++k) {
        if (k + kAhead < reached) __builtin_prefetch(&nodes[static_cast<std::size_t>(queue[k + kAhead])]);
        // The node fetched half the distance back now says where its segment's bytes are.
        if (k + kAhead / 2 < reached) {
            const auto ahead = static_cast<std::size_t>(queue[k + kAhead / 2]);
            __builtin_prefetch(keyBytes + nodes[ahead].segment);
            __builtin_prefetch(&b.lengths[ahead]);
        }
        const auto old = static_cast<std::size_t>(queue[k]);
        const BuildNode& n = nodes[old];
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
        const std::int32_t parent = bfs.parentOf[k];
        tree.parentIndex_[k] = parent;
        tree.levelOf_[k] = tree.levelOf_[static_cast<std::size_t>(parent)] + 1;
        // Segment texts are copied per node, so their total must stay within 32-bit offsets; a
        // node beyond that (far outside any real crawl) keeps an empty segment.
        const std::size_t length = b.lengths[old];
        if (written + length > tree.segmentBytes_.size()) {
            tree.segmentOffset_[k] = 0;
            tree.segmentLength_[k] = 0;
            continue;
        }
        tree.segmentOffset_[k] = static_cast<std::uint32_t>(written);
        tree.segmentLength_[k] = static_cast<std::uint16_t>(length);
        if (length > 0) std::memcpy(tree.segmentBytes_.data() + written, keyBytes + n.segment, length);
        written += length;
    }
    tree.segmentBytes_.resize(written);
}

PathTree PathTree::build(const URLStore& store, const RowIndex& rows, const Options& options) {
    // The views keep the columns the scan reads alive and unchanged until the tree is built.
    const Column<std::uint32_t> pathOffset = store.pathOffset();
    const Column<std::uint16_t> pathLength = store.pathLength();
    const Column<std::int16_t> statusCode = store.statusCode();
    const Column<URLFlags> flags = store.flags();
    const Column<std::uint8_t> depth = store.depth();
    const Column<std::uint32_t> inlinks = store.inlinks();
    const Column<std::uint32_t> responseTime = store.responseTimeMS();
    const Column<std::uint32_t> words = store.wordCount();
    const Column<std::uint8_t> blob = store.blob();
    const PathRows columns{
        std::min<std::uint64_t>({static_cast<std::uint64_t>(store.count()), pathOffset.size(), pathLength.size(),
                                 statusCode.size(), flags.size(), depth.size(), inlinks.size(), responseTime.size(),
                                 words.size()}),
        pathOffset.data(),
        pathLength.data(),
        statusCode.data(),
        flags.data(),
        depth.data(),
        inlinks.data(),
        responseTime.data(),
        words.data(),
        blob.data(),
        blob.size(),
    };
    PathTreeBuilder builder(rows.count());
    RowScanner(columns, options.maxDepth, builder).scan(rows);
    const KeptChildren kept = keepChildren(builder, options.minURLCount);
    BreadthFirstOrder bfs = numberBreadthFirst(builder, kept, options.childOrder);
    PathTree tree;
    PathTreeAssembly::fillNodes(tree, builder, bfs);
    return tree;
}

}  // namespace tessel::store
