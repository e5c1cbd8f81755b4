#include "TesselIntegrations/StoreURLIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>

namespace tessel::integrations {

namespace {

constexpr std::uint32_t emptyRow = store::URLID::none.rawValue;

bool sameBytes(const char* stored, std::string_view key) noexcept {
    return key.empty() || std::memcmp(stored, key.data(), key.size()) == 0;
}

}  // namespace

std::string_view StoreURLIndex::pathKey(std::string_view path, const core::NormalizationPolicy& policy) noexcept {
    if (policy.trailingSlash == core::NormalizationPolicy::TrailingSlash::remove && path.size() > 1 &&
        path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

std::size_t StoreURLIndex::tableSize(std::int64_t rows) noexcept {
    const auto wanted = static_cast<std::size_t>(rows < 8 ? 8 : rows) * 2;
    return std::bit_ceil(wanted);
}

StoreURLIndex::StoreURLIndex(const store::URLStore& store, core::NormalizationPolicy policy)
    : policy_(std::move(policy)) {
    const std::int64_t count = store.count();
    byFullURL_.resize(tableSize(count));
    byPath_.resize(tableSize(count));
    // The stored lengths give the key bytes up front (a path read with repaired UTF-8 may
    // come out a little longer).
    const store::Column<std::uint16_t> lengths = store.pathLength();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) bytes += lengths[i];
    pathBytes_.reserve(bytes);
    // Rows go in blocks: the keys of a block are computed and their home slots fetched into
    // the cache first, then inserted in row order (so the lowest row still wins). Slots of a
    // table far larger than the cache are otherwise a cache and TLB miss per insert.
    constexpr std::int64_t block = 32;
    struct Pending {
        std::uint64_t urlHash = 0;
        bool normalised = false;
        std::uint64_t pathHash = 0;
        std::size_t pathStart = 0;
        std::size_t pathLength = 0;
    };
    Pending pending[block];
    std::string keys;  // the block's path keys, one after another
    for (std::int64_t first = 0; first < count; first += block) {
        const std::int64_t end = std::min(count, first + block);
        keys.clear();
        for (std::int64_t i = first; i < end; ++i) {
            const store::URLID id{static_cast<std::uint32_t>(i)};
            Pending& row = pending[i - first];
            // A row whose address does not normalise gets no full-URL entry but keeps its path.
            const auto url = core::URLNormalizer::tryNormalize(store.absoluteString(id), policy_);
            row.normalised = url.has_value();
            if (url) {
                row.urlHash = url->key();
                __builtin_prefetch(&byFullURL_[row.urlHash & (byFullURL_.size() - 1)], 1);
            }
            const std::string path = store.path(id);
            const std::string_view key = pathKey(path, policy_);
            row.pathStart = keys.size();
            row.pathLength = key.size();
            keys.append(key);
            row.pathHash = core::SipHash13::hash(key);
            __builtin_prefetch(&byPath_[row.pathHash & (byPath_.size() - 1)], 1);
        }
        for (std::int64_t i = first; i < end; ++i) {
            const Pending& row = pending[i - first];
            const auto raw = static_cast<std::uint32_t>(i);
            if (row.normalised) addURL(row.urlHash, raw);
            addPath(std::string_view(keys).substr(row.pathStart, row.pathLength), row.pathHash, raw);
        }
    }
}

void StoreURLIndex::addURL(std::uint64_t hash, std::uint32_t row) {
    const std::size_t mask = byFullURL_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        URLSlot& entry = byFullURL_[slot];
        if (entry.row == emptyRow) {
            entry = {hash, row};
            ++fullURLCount_;
            return;
        }
        if (entry.hash == hash) return;  // an earlier row has the key
    }
}

void StoreURLIndex::addPath(std::string_view key, std::uint64_t hash, std::uint32_t row) {
    const std::size_t mask = byPath_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        PathSlot& entry = byPath_[slot];
        if (entry.row == emptyRow) {
            entry = {hash, pathBytes_.size(), static_cast<std::uint32_t>(key.size()), row};
            pathBytes_.append(key);
            ++pathCount_;
            return;
        }
        if (entry.hash == hash && entry.length == key.size() && sameBytes(pathBytes_.data() + entry.offset, key)) {
            return;  // an earlier row has the key
        }
    }
}

std::optional<store::URLID> StoreURLIndex::urlIdFor(std::string_view url) const {
    const auto normalized = core::URLNormalizer::tryNormalize(url, policy_);
    if (!normalized) return std::nullopt;
    const std::uint64_t hash = normalized->key();
    const std::size_t mask = byFullURL_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const URLSlot& entry = byFullURL_[slot];
        if (entry.row == emptyRow) return std::nullopt;
        if (entry.hash == hash) return store::URLID{entry.row};
    }
}

std::optional<store::URLID> StoreURLIndex::urlIdForPath(std::string_view path) const {
    const std::string_view key = pathKey(path, policy_);
    const std::uint64_t hash = core::SipHash13::hash(key);
    const std::size_t mask = byPath_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const PathSlot& entry = byPath_[slot];
        if (entry.row == emptyRow) return std::nullopt;
        if (entry.hash == hash && entry.length == key.size() && sameBytes(pathBytes_.data() + entry.offset, key)) {
            return store::URLID{entry.row};
        }
    }
}

std::size_t StoreURLIndex::memoryBytes() const noexcept {
    return byFullURL_.capacity() * sizeof(URLSlot) + byPath_.capacity() * sizeof(PathSlot) + pathBytes_.capacity();
}

}  // namespace tessel::integrations
