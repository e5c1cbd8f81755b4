/*
 * Stores distinct byte strings back to back in storage_ and names each by a dense 32-bit ID.
 * ranges_ and hashes_ are indexed by that ID, and slots_ is an open-addressing table that leads
 * from a hash to an ID. Interning looks the bytes up first and appends only when they are new, so
 * IDs count up from 0 and stay fixed. The serialized form holds only ranges and bytes; loading
 * recomputes the hashes and rebuilds the table.
 */
#include "TesselCore/InternPool.h"

#include <cstring>
#include <limits>

#include "TesselCore/SipHash13.h"
#include "TesselCore/Text.h"

namespace tessel::core {
namespace {

// Marks a free slot and ends a probe, so no entry can use this value as its ID.
constexpr std::uint32_t emptySlot = 0xFFFF'FFFFu;

// Assembles little-endian bytes one at a time, so neither host byte order nor alignment matters:
// 01 02 00 00 gives 513. The casts come before the shifts to keep the top byte out of the sign bit
// of int.
inline std::uint32_t readU32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

InternPool::InternPool(std::int64_t reservingBytes) {
    // The test also keeps a negative count from turning into a huge size_t in the cast.
    if (reservingBytes > 0) storage_.reserve(static_cast<std::size_t>(reservingBytes));
}

// Linear probing from the low bits of the hash: with 64 slots, hash 130 starts at slot 2, then
// tries 3. The mask works only because capacities are powers of two, and the loop ends only
// because at least half the slots stay free. If a loaded pool holds duplicates, the lowest ID is
// found.
std::optional<InternID> InternPool::lookup(const std::uint8_t* data, std::size_t size, std::uint64_t h) const noexcept {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        const std::uint32_t id = slots_[i];
        if (id == emptySlot) return std::nullopt;
        if (hashes_[id] != h) continue;
        const Range r = ranges_[id];
        // Equal hashes don't prove equal bytes, so length and content decide. The size test keeps
        // memcmp away from the possibly null pointers of empty data.
        if (r.length == size && (size == 0 || std::memcmp(storage_.data() + r.offset, data, size) == 0)) {
            return InternID{id};
        }
    }
}

void InternPool::growIndex() {
    // Doubling once is enough for single inserts, but a loaded pool arrives with all its entries
    // at once: 100 entries need 202 slots, so 64 grows to 128 and then 256.
    std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    while (capacity < (ranges_.size() + 1) * 2) capacity *= 2;
    slots_.assign(capacity, emptySlot);
    // Re-inserting in ascending ID order keeps equal-hash IDs ascending along each probe run.
    for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(hashes_[id]) & mask;
        while (slots_[i] != emptySlot) i = (i + 1) & mask;
        slots_[i] = id;
    }
}

// Expects ranges_ and hashes_ to hold the entry already. With 64 slots, ID 31 still fits (64 is
// not above 64), while ID 32 needs 66 and makes the table grow to 128.
void InternPool::insertIndex(std::uint32_t id, std::uint64_t h) {
    // Load factor at most one half.
    if ((static_cast<std::size_t>(id) + 1) * 2 > slots_.size()) {
        growIndex();  // hashes_ already holds `id`, so this also placed it
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots_[i] != emptySlot) i = (i + 1) & mask;
    slots_[i] = id;
}

InternID InternPool::intern(std::span<const std::uint8_t> bytes) {
    const std::uint64_t h = SipHash13::hash(bytes);
    if (auto found = lookup(bytes.data(), bytes.size(), h)) return *found;
    const auto id = static_cast<std::uint32_t>(ranges_.size());
    // The offset has to be read before the insert below moves the end of storage_.
    const auto offset = static_cast<std::uint32_t>(storage_.size());
    storage_.insert(storage_.end(), bytes.begin(), bytes.end());
    ranges_.push_back(Range{offset, static_cast<std::uint32_t>(bytes.size())});
    // Must come before insertIndex, which may rebuild the whole table from hashes_ and would
    // otherwise lose this entry.
    hashes_.push_back(h);
    insertIndex(id, h);
    return InternID{id};
}

InternID InternPool::intern(std::string_view text) {
    return intern(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<InternID> InternPool::find(std::string_view bytes) const noexcept {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The text and span overloads of the hash use the same key and bytes, so this finds what
    // either intern overload stored.
    return lookup(data, bytes.size(), SipHash13::hash(bytes));
}

// The view points into storage_, and a later intern may reallocate that buffer, so don't keep the
// view across one. Unknown IDs give nullopt.
std::optional<std::string_view> InternPool::bytes(InternID id) const noexcept {
    if (id == InternID::none || id.rawValue >= ranges_.size()) return std::nullopt;
    const Range r = ranges_[id.rawValue];
    return std::string_view(reinterpret_cast<const char*>(storage_.data()) + r.offset, r.length);
}

std::optional<std::string> InternPool::string(InternID id) const {
    auto raw = bytes(id);
    if (!raw) return std::nullopt;
    return text::decodeUTF8Lossy(*raw);
}

// An 8-byte header, 8 bytes per range, then the raw bytes: "ab" and "cde" take 8 + 16 + 5 = 29.
std::size_t InternPool::serializedSize() const noexcept { return 8 + 8 * ranges_.size() + storage_.size(); }

void InternPool::appendSerialized(std::vector<std::uint8_t>& out) const {
    const std::size_t start = out.size();
    out.resize(start + serializedSize());
    // Taken after the resize, which may have moved the buffer.
    std::uint8_t* p = out.data() + start;
    writeU32(p, static_cast<std::uint32_t>(ranges_.size()));
    writeU32(p + 4, static_cast<std::uint32_t>(storage_.size()));
    p += 8;
    for (const Range& r : ranges_) {
        writeU32(p, r.offset);
        writeU32(p + 4, r.length);
        p += 8;
    }
    if (!storage_.empty()) std::memcpy(p, storage_.data(), storage_.size());
}

std::vector<std::uint8_t> InternPool::serialized() const {
    std::vector<std::uint8_t> out;
    out.reserve(serializedSize());
    appendSerialized(out);
    return out;
}

std::optional<InternPool> InternPool::fromSerialized(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < 8) return std::nullopt;
    const std::uint8_t* p = buffer.data();
    const std::uint64_t n = readU32(p);
    const std::uint64_t b = readU32(p + 4);
    const std::uint64_t total = 8 + 8 * n + b;  // at most about 2^35: no overflow in 64 bits
    // Checked before anything is allocated, so a false count can't ask for more ranges than the
    // buffer really holds. Bytes beyond the total are ignored.
    if (buffer.size() < total) return std::nullopt;

    InternPool pool;
    pool.ranges_.resize(static_cast<std::size_t>(n));
    const std::uint8_t* pairs = p + 8;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t offset = readU32(pairs + 8 * i);
        const std::uint32_t length = readU32(pairs + 8 * i + 4);
        // A range must lie inside the stored bytes; anything else means a damaged section.
        const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
        // With 10 stored bytes, offset 8 and length 3 end at 11 and the whole load is refused.
        if (end > std::numeric_limits<std::uint32_t>::max() || end > b) return std::nullopt;
        pool.ranges_[i] = Range{offset, length};
    }
    pool.storage_.assign(pairs + 8 * n, pairs + 8 * n + b);
    pool.hashes_.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const Range r = pool.ranges_[i];
        pool.hashes_[i] = SipHash13::hashBuffer(pool.storage_.data() + r.offset, r.length);
    }
    // growIndex reads both ranges_ and hashes_, so it runs last. An empty pool keeps no table,
    // which lookup answers at once.
    if (n > 0) pool.growIndex();
    return pool;
}

std::optional<InternPool> InternPool::fromSerialized(const void* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    return fromSerialized(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}

}  // namespace tessel::core
