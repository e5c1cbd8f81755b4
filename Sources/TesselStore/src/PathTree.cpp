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

// Node numbers by (parent, segment key): open addressing over 64-bit keys, which never reach
// the empty marker because both halves are non-negative 32-bit numbers.
class EdgeMap {
public:
    explicit EdgeMap(std::size_t expected) {
        std::size_t capacity = 1024;
        while (capacity < expected * 2) capacity *= 2;
        allocate(capacity);
    }

    // The value stored under `key`, or `make()` stored there when the key is new.
    template <class Make>
    std::int32_t findOrInsert(std::uint64_t key, Make&& make) {
        std::size_t slot = home(key);
        for (;;) {
            const std::uint64_t k = keys_[slot];
            if (k == key) return values_[slot];
            if (k == kEmpty) break;
            slot = (slot + 1) & mask_;
        }
        const std::int32_t value = make();
        if (value < 0) return value;
        keys_[slot] = key;
        values_[slot] = value;
        if (++size_ * 2 > capacity_) grow();
        return value;
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t home(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15ULL) >> shift_);
    }

    void allocate(std::size_t capacity) {
        capacity_ = capacity;
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        keys_ = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
        values_ = std::make_unique_for_overwrite<std::int32_t[]>(capacity);
        std::fill_n(keys_.get(), capacity, kEmpty);
    }

    void grow() {
        auto oldKeys = std::move(keys_);
        auto oldValues = std::move(values_);
        const std::size_t oldCapacity = capacity_;
        allocate(capacity_ * 2);
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (oldKeys[i] == kEmpty) continue;
            std::size_t slot = home(oldKeys[i]);
            while (keys_[slot] != kEmpty) slot = (slot + 1) & mask_;
            keys_[slot] = oldKeys[i];
            values_[slot] = oldValues[i];
        }
    }

    std::unique_ptr<std::uint64_t[]> keys_;
    std::unique_ptr<std::int32_t[]> values_;
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
    std::size_t size_ = 0;
};

// The tree as it grows, nodes in creation order.
struct PathTreeBuilder {
    explicit PathTreeBuilder(std::int64_t expectedRows)
        : keys(std::min<std::int64_t>(expectedRows, 65'536)),
          edges(static_cast<std::size_t>(std::min<std::int64_t>(expectedRows, 1 << 20))) {
        addNode(-1, 0, -1);
    }

    std::int32_t addNode(std::int32_t parent, std::int32_t level, std::int32_t key) {
        parentIndex.push_back(parent);
        levelOf.push_back(level);
        segmentKey.push_back(key);
        urlCounts.push_back(0);
        s2xx.push_back(0);
        s3xx.push_back(0);
        s4xx.push_back(0);
        s5xx.push_back(0);
        sOther.push_back(0);
        indexableCounts.push_back(0);
        depthSum.push_back(0);
        inlinkSum.push_back(0);
        responseSum.push_back(0);
        wordSum.push_back(0);
        return static_cast<std::int32_t>(parentIndex.size() - 1);
    }

    ByteKeyTable keys;
    EdgeMap edges;
    std::vector<std::int32_t> parentIndex, levelOf, segmentKey;
    std::vector<std::int32_t> urlCounts, s2xx, s3xx, s4xx, s5xx, sOther, indexableCounts;
    std::vector<std::uint64_t> depthSum, inlinkSum, responseSum, wordSum;
};

// One row's values, counted at every node on its path.
struct RowValues {
    std::vector<std::int32_t>* statusCounter;
    bool indexable;
    std::uint64_t depth, inlinks, responseTime, words;
};

inline void countAt(PathTreeBuilder& b, std::size_t node, const RowValues& row) noexcept {
    // Counters add as unsigned so a count past 2^31 (beyond the supported range) wraps instead
    // of overflowing.
    auto bump = [](std::int32_t& c) { c = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + 1u); };
    bump(b.urlCounts[node]);
    bump((*row.statusCounter)[node]);
    if (row.indexable) bump(b.indexableCounts[node]);
    b.depthSum[node] += row.depth;
    b.inlinkSum[node] += row.inlinks;
    b.responseSum[node] += row.responseTime;
    b.wordSum[node] += row.words;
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
    constexpr std::int32_t kMaxNodes = std::numeric_limits<std::int32_t>::max();

    for (const std::uint32_t id : rows) {
        // Ids that are no row of this store are a caller's mistake; they are passed over.
        if (id >= rowCount) continue;
        const auto status = static_cast<std::uint16_t>(statusCode[id]);
        RowValues row{};
        if (status >= 200 && status <= 299) {
            row.statusCounter = &b.s2xx;
        } else if (status >= 300 && status <= 399) {
            row.statusCounter = &b.s3xx;
        } else if (status >= 400 && status <= 499) {
            row.statusCounter = &b.s4xx;
        } else if (status >= 500 && status <= 599) {
            row.statusCounter = &b.s5xx;
        } else {
            row.statusCounter = &b.sOther;
        }
        const URLFlags f = flags[id];
        row.indexable = status == 200 && f.contains(URLFlags::isHTML) && !f.contains(URLFlags::noindex);
        row.depth = depth[id];
        row.inlinks = inlinks[id];
        row.responseTime = responseTime[id];
        row.words = words[id];
        countAt(b, 0, row);

        const std::uint16_t length = pathLength[id];
        if (options.maxDepth <= 0 || length == 0 || pathOffset[id] + std::uint64_t{length} > blobSize) continue;
        const std::uint8_t* bytes = blob + pathOffset[id];
        std::size_t end = length;
        if (const void* q = std::memchr(bytes, '?', length)) end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - bytes);
        const std::span<const std::uint8_t> path(bytes, end);

        std::int32_t current = 0;
        std::int64_t segments = 0;
        std::size_t at = 0;
        while (at < end && segments < options.maxDepth) {
            while (at < end && bytes[at] == '/') ++at;
            if (at == end) break;
            std::size_t stop = at;
            if (const void* slash = std::memchr(bytes + at, '/', end - at)) {
                stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - bytes);
            } else {
                stop = end;
            }
            std::int32_t key;
            try {
                key = b.keys.id(0, path, at, stop);
            } catch (const std::length_error&) {
                break;  // a key table past its 32-bit limits: the row counts no deeper
            }
            const std::uint64_t edge = (static_cast<std::uint64_t>(current) << 32) | static_cast<std::uint32_t>(key);
            const std::int32_t parent = current;
            const std::int32_t child = b.edges.findOrInsert(edge, [&]() -> std::int32_t {
                if (b.parentIndex.size() >= static_cast<std::size_t>(kMaxNodes)) return -1;
                return b.addNode(parent, b.levelOf[static_cast<std::size_t>(parent)] + 1, key);
            });
            if (child < 0) break;
            current = child;
            countAt(b, static_cast<std::size_t>(current), row);
            ++segments;
            at = stop;
        }
    }

    // Finishing: keep the root and every node with enough URLs (their ancestors count at least
    // as many), gather the kept nodes under their parents in creation order, then number them
    // breadth-first, each node's children in child order.
    const std::size_t created = b.parentIndex.size();
    const std::int64_t minCount = options.minURLCount;
    std::vector<std::uint32_t> childBegin(created + 1, 0);
    for (std::size_t i = 1; i < created; ++i) {
        if (b.urlCounts[i] >= minCount) ++childBegin[static_cast<std::size_t>(b.parentIndex[i]) + 1];
    }
    for (std::size_t i = 0; i < created; ++i) childBegin[i + 1] += childBegin[i];
    std::vector<std::int32_t> grouped(childBegin[created]);
    {
        std::vector<std::uint32_t> fill(childBegin.begin(), childBegin.end() - 1);
        for (std::size_t i = 1; i < created; ++i) {
            if (b.urlCounts[i] >= minCount) {
                grouped[fill[static_cast<std::size_t>(b.parentIndex[i])]++] = static_cast<std::int32_t>(i);
            }
        }
    }

    const std::vector<std::uint8_t>& keyBytes = b.keys.storage;
    auto segmentLess = [&](std::int32_t x, std::int32_t y) {
        const auto kx = static_cast<std::size_t>(b.segmentKey[static_cast<std::size_t>(x)]);
        const auto ky = static_cast<std::size_t>(b.segmentKey[static_cast<std::size_t>(y)]);
        const std::size_t lx = b.keys.length[kx];
        const std::size_t ly = b.keys.length[ky];
        const std::size_t common = std::min(lx, ly);
        if (common > 0) {
            // memcmp compares unsigned bytes.
            const int c = std::memcmp(keyBytes.data() + b.keys.offset[kx], keyBytes.data() + b.keys.offset[ky], common);
            if (c != 0) return c < 0;
        }
        return lx < ly;
    };
    auto countLess = [&](std::int32_t x, std::int32_t y) {
        const std::int32_t cx = b.urlCounts[static_cast<std::size_t>(x)];
        const std::int32_t cy = b.urlCounts[static_cast<std::size_t>(y)];
        if (cx != cy) return cx > cy;
        return segmentLess(x, y);
    };

    const std::size_t kept = 1 + grouped.size();
    PathTree tree;
    tree.segmentOffset_.assign(kept, 0);
    tree.segmentLength_.assign(kept, 0);
    tree.parentIndex_.assign(kept, -1);
    tree.levelOf_.assign(kept, 0);
    tree.childStart_.assign(kept, 0);
    tree.childLength_.assign(kept, 0);
    tree.childList_.clear();
    tree.childList_.reserve(kept - 1);
    std::vector<std::int32_t> queue;  // old node numbers in new-number order
    queue.reserve(kept);
    queue.push_back(0);
    std::vector<std::int32_t> newNumber(created, -1);
    newNumber[0] = 0;
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const auto old = static_cast<std::size_t>(queue[k]);
        auto* first = grouped.data() + childBegin[old];
        auto* last = grouped.data() + childBegin[old + 1];
        if (last - first >= 2) {
            if (options.childOrder == PathTree::ChildOrder::urlCountDescending) {
                std::stable_sort(first, last, countLess);
            } else {
                std::stable_sort(first, last, segmentLess);
            }
        }
        tree.childStart_[k] = static_cast<std::int32_t>(tree.childList_.size());
        tree.childLength_[k] = static_cast<std::int32_t>(last - first);
        for (auto* c = first; c != last; ++c) {
            const auto number = static_cast<std::int32_t>(queue.size());
            newNumber[static_cast<std::size_t>(*c)] = number;
            queue.push_back(*c);
            tree.childList_.push_back(number);
        }
    }

    // Every kept node hangs under a kept parent, so the walk reaches them all; should wrapped
    // counters ever say otherwise, the tree holds what the walk reached.
    const std::size_t reached = queue.size();
    tree.segmentOffset_.resize(reached);
    tree.segmentLength_.resize(reached);
    tree.parentIndex_.resize(reached);
    tree.childStart_.resize(reached);
    tree.childLength_.resize(reached);
    auto gather = [&](auto& out, const auto& in) {
        out.resize(reached);
        for (std::size_t k = 0; k < reached; ++k) out[k] = in[static_cast<std::size_t>(queue[k])];
    };
    gather(tree.levelOf_, b.levelOf);
    gather(tree.urlCounts_, b.urlCounts);
    gather(tree.s2xx_, b.s2xx);
    gather(tree.s3xx_, b.s3xx);
    gather(tree.s4xx_, b.s4xx);
    gather(tree.s5xx_, b.s5xx);
    gather(tree.sOther_, b.sOther);
    gather(tree.indexableCounts_, b.indexableCounts);
    gather(tree.depthSum_, b.depthSum);
    gather(tree.inlinkSum_, b.inlinkSum);
    gather(tree.responseSum_, b.responseSum);
    gather(tree.wordSum_, b.wordSum);

    std::size_t totalBytes = 0;
    for (std::size_t k = 1; k < reached; ++k) {
        totalBytes += b.keys.length[static_cast<std::size_t>(b.segmentKey[static_cast<std::size_t>(queue[k])])];
    }
    tree.segmentBytes_.reserve(totalBytes);
    for (std::size_t k = 0; k < reached; ++k) {
        const auto old = static_cast<std::size_t>(queue[k]);
        tree.parentIndex_[k] = k == 0 ? -1 : newNumber[static_cast<std::size_t>(b.parentIndex[old])];
        // Segment texts are copied per node, so their total (at most the path bytes read) must
        // stay within 32-bit offsets; a node beyond that keeps an empty segment.
        if (k == 0) continue;
        const auto key = static_cast<std::size_t>(b.segmentKey[old]);
        const std::size_t n = b.keys.length[key];
        if (tree.segmentBytes_.size() + n > 0xFFFF'FFFFULL) continue;
        tree.segmentOffset_[k] = static_cast<std::uint32_t>(tree.segmentBytes_.size());
        tree.segmentLength_[k] = static_cast<std::uint16_t>(n);
        const std::uint8_t* src = keyBytes.data() + b.keys.offset[key];
        tree.segmentBytes_.insert(tree.segmentBytes_.end(), src, src + n);
    }
    return tree;
}

}  // namespace tessel::store
