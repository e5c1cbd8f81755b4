#include "TesselStore/ParameterInventory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include <TesselCore/SipHash13.h>
#include <TesselCore/Text.h>
#include "TesselStore/ByteKeyTable.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

namespace {

// Slot index of a 64-bit value that is already well mixed (a SipHash value or derived from
// one); the multiplication spreads whatever structure is left over the high bits.
inline std::size_t slotOf(std::uint64_t h, int shift) noexcept {
    return static_cast<std::size_t>((h * 0x9E37'79B9'7F4A'7C15ULL) >> shift);
}

// A set of 64-bit hashes: open addressing, linear probing, at most half full. 0 marks an empty
// slot, so the value 0 is kept in a flag of its own.
class HashSet {
public:
    void insert(std::uint64_t v) {
        if (v == 0) {
            hasZero_ = true;
            return;
        }
        if ((size_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = slotOf(v, shift_);
        const std::size_t mask = slots_.size() - 1;
        while (slots_[i] != 0) {
            if (slots_[i] == v) return;
            i = (i + 1) & mask;
        }
        slots_[i] = v;
        ++size_;
    }
    std::int64_t count() const noexcept { return static_cast<std::int64_t>(size_) + (hasZero_ ? 1 : 0); }

private:
    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        const std::size_t capacity = old.empty() ? 8 : old.size() * 2;
        slots_.assign(capacity, 0);
        shift_ = 64 - std::countr_zero(capacity);
        const std::size_t mask = capacity - 1;
        for (const std::uint64_t v : old) {
            if (v == 0) continue;
            std::size_t i = slotOf(v, shift_);
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = v;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
    int shift_ = 64;
    bool hasZero_ = false;
};

// The URLs that differ at most in the value of one parameter: same path before "?", same
// other name=value pairs in any order.
struct GroupKey {
    std::int32_t parameter = -1;  // -1 marks an empty slot
    std::uint64_t siblings = 0;
};

// The first URL seen in a group; every later one is compared with it.
struct Representative {
    std::uint64_t valueHash = 0;
    std::uint64_t simhash = 0;
};

// Group key to representative: open addressing, linear probing, at most half full; key and
// representative share one slot, so a probe touches one cache line.
class GroupMap {
public:
    GroupMap() { rehash(std::size_t{1} << 14); }

    // The group's representative, and whether it was just created from `fresh`.
    std::pair<Representative*, bool> findOrInsert(GroupKey key, Representative fresh) {
        if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slotOf(hashOf(key), shift_);
        while (slots_[i].key.parameter >= 0) {
            if (slots_[i].key.parameter == key.parameter && slots_[i].key.siblings == key.siblings) {
                return {&slots_[i].representative, false};
            }
            i = (i + 1) & mask;
        }
        slots_[i] = Slot{key, fresh};
        ++size_;
        return {&slots_[i].representative, true};
    }

private:
    struct Slot {
        GroupKey key;
        Representative representative;
    };

    static std::uint64_t hashOf(GroupKey k) noexcept {
        return k.siblings ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.parameter)) << 32 |
                             static_cast<std::uint32_t>(k.parameter));
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        shift_ = 64 - std::countr_zero(capacity);
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.key.parameter < 0) continue;
            std::size_t i = slotOf(hashOf(slot.key), shift_);
            while (slots_[i].key.parameter >= 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    int shift_ = 64;
};

// What one pair of the current row contributes.
struct Pair {
    std::int32_t parameter;
    std::uint64_t valueHash;
    std::uint64_t pairHash;
};

struct Counters {
    std::int64_t occurrences = 0;
    HashSet values;
    std::int64_t comparisons = 0;
    std::int64_t differing = 0;
};

}  // namespace

std::optional<ParameterInventory::Parameter> ParameterInventory::parameter(std::string_view name) const {
    for (const Parameter& p : parameters) {
        if (p.name == name) return p;
    }
    return std::nullopt;
}

ParameterInventory ParameterInventory::build(const URLStore& store, const RowIndex& rows, const Options& options) {
    ParameterInventory result;
    // Names are raw bytes (no percent-decoding, case kept); a name's id indexes `counters`.
    ByteKeyTable names(256);
    std::vector<Counters> counters;
    GroupMap groups;
    std::vector<Pair> pairs;  // the current row's pairs, reused from row to row

    const Column<std::uint8_t> blobColumn = store.blob();
    const Column<std::uint32_t> pathOffsetColumn = store.pathOffset();
    const Column<std::uint16_t> pathLengthColumn = store.pathLength();
    const Column<std::uint64_t> simhashColumn = store.simhash();
    const std::uint8_t* blob = blobColumn.data();
    const std::size_t blobSize = blobColumn.size();
    const std::uint32_t* pathOffsets = pathOffsetColumn.data();
    const std::uint16_t* pathLengths = pathLengthColumn.data();
    const std::uint64_t* simhashes = simhashColumn.data();
    const std::uint64_t rowCount =
        std::min<std::uint64_t>({static_cast<std::uint64_t>(store.count()), pathOffsetColumn.size(),
                                 pathLengthColumn.size(), simhashColumn.size()});
    const std::int64_t threshold = options.hammingThreshold;

    for (const std::uint32_t id : rows) {
        if (id >= rowCount) continue;  // not a row of this store: nothing to read
        const std::uint32_t offset = pathOffsets[id];
        if (offset >= blobSize) continue;
        const std::uint8_t* path = blob + offset;
        const std::size_t length = std::min<std::size_t>(pathLengths[id], blobSize - offset);
        const void* mark = std::memchr(path, '?', length);
        if (!mark) continue;
        const auto question = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - path);
        if (question + 1 >= length) continue;
        const std::span<const std::uint8_t> bytes(path, length);

        pairs.clear();
        std::uint64_t total = 0;
        std::size_t at = question + 1;
        while (at <= length) {
            const void* amp = std::memchr(path + at, '&', length - at);
            const std::size_t end = amp ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(amp) - path) : length;
            if (end > at) {
                const void* eq = std::memchr(path + at, '=', end - at);
                const std::size_t nameEnd = eq ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(eq) - path) : end;
                if (nameEnd > at) {
                    std::int32_t parameter = -1;
                    try {
                        parameter = names.id(0, bytes, at, nameEnd);
                    } catch (const ByteKeyTableCapacityError&) {
                        parameter = -1;  // the table is full: names never seen before are left out
                    }
                    if (parameter >= 0) {
                        if (static_cast<std::size_t>(parameter) == counters.size()) counters.emplace_back();
                        const std::size_t valueStart = eq ? nameEnd + 1 : end;
                        const std::uint64_t valueHash = core::SipHash13::hashBuffer(path + valueStart, end - valueStart);
                        const std::uint64_t pairHash = core::SipHash13::hashBuffer(path + at, end - at);
                        pairs.push_back({parameter, valueHash, pairHash});
                        total += pairHash;
                    }
                }
            }
            if (!amp) break;
            at = end + 1;
        }
        if (pairs.empty()) continue;

        ++result.urlsWithQuery;
        const std::uint64_t mix = core::SipHash13::hashBuffer(path, question) * 0x9E37'79B9'7F4A'7C15ULL;
        const std::uint64_t simhash = simhashes[id];
        for (const Pair& p : pairs) {
            Counters& c = counters[static_cast<std::size_t>(p.parameter)];
            ++c.occurrences;
            c.values.insert(p.valueHash);
            const GroupKey key{p.parameter, (total - p.pairHash) ^ mix};
            const auto [representative, created] = groups.findOrInsert(key, {p.valueHash, simhash});
            if (created || representative->valueHash == p.valueHash) continue;
            if (representative->simhash == 0 || simhash == 0) continue;
            ++c.comparisons;
            if (std::popcount(representative->simhash ^ simhash) > threshold) ++c.differing;
        }
    }

    result.parameters.reserve(counters.size());
    for (std::size_t k = 0; k < counters.size(); ++k) {
        const Counters& c = counters[k];
        ParameterInventory::Parameter p;
        p.name = core::text::decodeUTF8Lossy(names.bytes(static_cast<std::int32_t>(k)));
        p.occurrences = c.occurrences;
        p.distinctValues = c.values.count();
        p.comparisons = c.comparisons;
        p.differingContent = c.differing;
        p.changesContent = c.comparisons > 0 &&
                           static_cast<double>(c.differing) / static_cast<double>(c.comparisons) >= options.contentChangeRatio;
        result.parameters.push_back(std::move(p));
    }
    std::stable_sort(result.parameters.begin(), result.parameters.end(),
                     [](const ParameterInventory::Parameter& a, const ParameterInventory::Parameter& b) {
                         if (a.occurrences != b.occurrences) return a.occurrences > b.occurrences;
                         return a.name < b.name;  // std::string compares bytes as unsigned char
                     });
    return result;
}

}  // namespace tessel::store
