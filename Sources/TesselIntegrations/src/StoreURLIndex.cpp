#include "TesselIntegrations/StoreURLIndex.h"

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
    for (std::int64_t i = 0; i < count; ++i) {
        const store::URLID id{static_cast<std::uint32_t>(i)};
        // A row whose address does not normalise gets no full-URL entry but keeps its path.
        if (const auto url = core::URLNormalizer::tryNormalize(store.absoluteString(id), policy_)) {
            addURL(url->key(), id.rawValue);
        }
        addPath(pathKey(store.path(id), policy_), id.rawValue);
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

void StoreURLIndex::addPath(std::string_view key, std::uint32_t row) {
    const std::uint64_t hash = core::SipHash13::hash(key);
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
