// A map from 64-bit URL keys to small values for the session's per-key bookkeeping (inbound
// link counts, the row of each key): open addressing with linear probing, a power-of-two
// capacity and at most 70 % fill, like the frontier's key table. Every link of every page
// touches it, so it keeps keys and values in one flat array and no URL texts.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace tessel::engine::detail {

// Storage for large flat tables: 2 MiB aligned, and from the second block on marked for huge
// pages, so that hundreds of megabytes of edges fault in 2 MiB at a time instead of 4 KiB (a
// page fault per 512 edge keys was a large part of the ingest cost). Small crawls stay on
// ordinary pages and keep their memory small.
inline constexpr std::size_t hugePageBytes = std::size_t{1} << 21;

inline std::size_t roundedToHugePages(std::size_t bytes) noexcept {
    return (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
}

// Zeroed memory straight from the kernel, outside the heap: no gaps of an aligned heap block
// for other allocations to dirty, and given back whole on release. Only what is touched is resident.
inline void* allocateLarge(std::size_t bytes, bool hugePages) {
    const std::size_t size = roundedToHugePages(bytes);
    // Mapped with a huge page of slack, then trimmed to a 2 MiB aligned start.
    void* mapped = ::mmap(nullptr, size + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + hugePageBytes - 1) & ~(std::uintptr_t{hugePageBytes} - 1);
    if (aligned > begin) ::munmap(mapped, aligned - begin);
    const std::uintptr_t tail = aligned + size;
    if (begin + size + hugePageBytes > tail) ::munmap(reinterpret_cast<void*>(tail), begin + size + hugePageBytes - tail);
    void* memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    if (hugePages) ::madvise(memory, size, MADV_HUGEPAGE);  // only advice: failure changes nothing
#else
    (void)hugePages;
#endif
    return memory;
}

inline void freeLarge(void* memory, std::size_t bytes) noexcept {
    if (memory) ::munmap(memory, roundedToHugePages(bytes));
}

// Marks the whole 2 MiB pages inside [data, data + bytes) of an existing allocation for huge
// pages; a buffer of some megabytes that is filled right away then faults in far fewer steps.
inline void adviseHugePages(const void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + hugePageBytes - 1) & ~(std::uintptr_t{hugePageBytes} - 1);
    const std::uintptr_t last = (begin + bytes) & ~(std::uintptr_t{hugePageBytes} - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// A fixed-size array of zeroed trivially copyable elements; one of 2 MiB or more sits on huge
// pages, since a table that large is touched all over at once.
template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t size) : size_(size) {
        const std::size_t bytes = size * sizeof(T);
        if (bytes >= hugePageBytes) {
            data_ = static_cast<T*>(allocateLarge(bytes, true));  // fresh mappings read as zeros
            mapped_ = true;
        } else {
            data_ = static_cast<T*>(std::calloc(size, sizeof(T)));
            if (!data_ && size > 0) throw std::bad_alloc();
        }
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    ~ZeroedArray() {
        if (mapped_) {
            freeLarge(data_, size_ * sizeof(T));
        } else {
            std::free(data_);
        }
    }

    void swap(ZeroedArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
    }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::size_t size() const noexcept { return size_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

template <class Value>
class KeyMap {
public:
    explicit KeyMap(std::size_t minimumCapacity = 16) { rehash(capacityFor(minimumCapacity)); }

    // The value of `key`, inserted as Value{} when absent.
    Value& operator[](std::uint64_t key) {
        if (key != 0 && (occupied_ + 1) * 10 > slots_.size() * 7) rehash(slots_.size() * 2);
        return findOrInsertReserved(key);
    }

    // As operator[], within room made by reserveFor: the table is known not to grow, so the
    // lookup of every link does not ask again.
    Value& findOrInsertReserved(std::uint64_t key) noexcept {
        if (key == 0) {
            hasZero_ = true;
            return zeroValue_;
        }
        std::size_t index = key & mask_;
        while (true) {
            Slot& slot = slots_[index];
            const std::uint64_t found = slot.key();
            if (found == key) return slot.value;
            if (found == 0) {
                slot.setKey(key);
                slot.value = Value{};
                ++occupied_;
                return slot.value;
            }
            index = (index + 1) & mask_;
        }
    }

    // Room for `more` keys to be inserted without growing: references to values stay valid
    // until that many keys are new.
    void reserveFor(std::size_t more) {
        std::size_t capacity = slots_.size();
        while ((occupied_ + more) * 10 > capacity * 7) capacity *= 2;
        if (capacity != slots_.size()) rehash(capacity);
    }

    // The value of `key`, or null.
    const Value* find(std::uint64_t key) const noexcept {
        if (key == 0) return hasZero_ ? &zeroValue_ : nullptr;
        std::size_t index = key & mask_;
        while (true) {
            const Slot& slot = slots_[index];
            const std::uint64_t found = slot.key();
            if (found == key) return &slot.value;
            if (found == 0) return nullptr;
            index = (index + 1) & mask_;
        }
    }

    // Asks the processor to load the slot where a lookup of `key` starts, so that a run of
    // lookups of unrelated keys waits for memory in parallel rather than one after another.
    void prefetch(std::uint64_t key) const noexcept { __builtin_prefetch(&slots_[key & mask_]); }

    std::size_t size() const noexcept { return occupied_ + (hasZero_ ? 1 : 0); }
    std::size_t capacity() const noexcept { return slots_.size(); }

private:
    // Key and value side by side: one cache line holds both. The key is kept as two 4-byte
    // words, so a slot with a 4-byte value takes 12 bytes rather than 16 padded ones (a quarter
    // less memory for the per-key tables of a large crawl).
    struct Slot {
        std::uint32_t keyWords[2];  // 0 marks an empty slot
        Value value;

        std::uint64_t key() const noexcept {
            std::uint64_t key;
            std::memcpy(&key, keyWords, sizeof key);
            return key;
        }
        void setKey(std::uint64_t key) noexcept { std::memcpy(keyWords, &key, sizeof key); }
    };

    static std::size_t capacityFor(std::size_t n) {
        std::size_t c = 16;
        while (c * 7 < n * 10) c *= 2;
        return c;
    }

    // Out of line, so that the lookup it interrupts once in a long while stays small enough to inline.
    [[gnu::noinline]] void rehash(std::size_t capacity) {
        ZeroedArray<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        for (const Slot& entry : old) {
            const std::uint64_t key = entry.key();
            if (key == 0) continue;
            std::size_t index = key & mask_;
            while (slots_[index].key() != 0) index = (index + 1) & mask_;
            slots_[index] = entry;
        }
    }

    ZeroedArray<Slot> slots_;  // all zero bytes: every slot empty
    std::size_t mask_ = 0;
    std::size_t occupied_ = 0;
    bool hasZero_ = false;  // 0 cannot live in a slot
    Value zeroValue_{};
};

// An append-only sequence in blocks of fixed size: growing never moves what is stored, so tens
// of millions of elements are appended without the copies of a doubling array.
template <class T>
class BlockList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr std::size_t blockSize = hugePageBytes / sizeof(T);

    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList() { clear(); }

    void push_back(const T& value) {
        if (next_ == end_) addBlock();
        *next_++ = value;
        ++size_;
    }
    // Appends project(element) for every element of `source`, a block at a time.
    template <class Source, class Project>
    void append(const Source& source, Project project) {
        auto element = std::begin(source);
        const auto last = std::end(source);
        while (element != last) {
            if (next_ == end_) addBlock();
            T* const stop = next_ + std::min<std::size_t>(static_cast<std::size_t>(end_ - next_),
                                                          static_cast<std::size_t>(last - element));
            size_ += static_cast<std::size_t>(stop - next_);
            while (next_ != stop) *next_++ = project(*element++);
        }
    }
    // Where up to `n` elements can be written in a row in the last block, or null when fewer
    // than `n` fit there; `commit` then counts those written.
    T* contiguousRoom(std::size_t n) noexcept { return static_cast<std::size_t>(end_ - next_) >= n ? next_ : nullptr; }
    void commit(std::size_t written) noexcept {
        next_ += written;
        size_ += written;
    }
    const T& operator[](std::size_t i) const noexcept { return blocks_[i / blockSize][i % blockSize]; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        for (T* block : blocks_) freeLarge(block, hugePageBytes);
        std::vector<T*>().swap(blocks_);
        next_ = end_ = nullptr;
        size_ = 0;
    }

private:
    [[gnu::noinline]] void addBlock() {
        blocks_.reserve(blocks_.size() + 1);  // before the allocation, which would leak on a throw here
        T* block = static_cast<T*>(allocateLarge(hugePageBytes, !blocks_.empty()));
        blocks_.push_back(block);
        next_ = block;
        end_ = block + blockSize;
    }

    std::vector<T*> blocks_;
    T* next_ = nullptr;  // where the next element goes in the last block
    T* end_ = nullptr;
    std::size_t size_ = 0;
};

// A sequence of 32-bit values read back in order, each stored as its difference from the value
// before (zigzag, so that small steps down are small too) in 7-bit groups: 1 byte for a step
// below 64, 5 at most. The link targets of a page mostly name the same navigation and the
// URLs it discovered in a row, which are close ordinals: a quarter to a half of 4 bytes each.
class DeltaList {
public:
    [[gnu::always_inline]] void push_back(std::uint32_t value) {
        const std::int64_t delta = static_cast<std::int64_t>(value) - static_cast<std::int64_t>(last_);
        std::uint64_t code = (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63);
        // Every value of every link passes here: written straight into the block while a whole
        // code fits, byte by byte (out of line) only at a block's end.
        if (std::uint8_t* const room = bytes_.contiguousRoom(maxCodeBytes)) [[likely]] {
            // Steps up to 2^20 (three bytes) spelled out: most steps of a crawl's ordinals.
            if (code < (std::uint64_t{1} << 7)) {
                room[0] = static_cast<std::uint8_t>(code);
                bytes_.commit(1);
            } else if (code < (std::uint64_t{1} << 14)) {
                room[0] = static_cast<std::uint8_t>(code | 0x80);
                room[1] = static_cast<std::uint8_t>(code >> 7);
                bytes_.commit(2);
            } else if (code < (std::uint64_t{1} << 21)) {
                room[0] = static_cast<std::uint8_t>(code | 0x80);
                room[1] = static_cast<std::uint8_t>((code >> 7) | 0x80);
                room[2] = static_cast<std::uint8_t>(code >> 14);
                bytes_.commit(3);
            } else {
                std::size_t n = 0;
                while (code >= 0x80) {
                    room[n++] = static_cast<std::uint8_t>(code | 0x80);
                    code >>= 7;
                }
                room[n++] = static_cast<std::uint8_t>(code);
                bytes_.commit(n);
            }
        } else {
            pushAtBlockEnd(code);
        }
        last_ = value;
        ++size_;
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t byteSize() const noexcept { return bytes_.size(); }
    void clear() noexcept {
        bytes_.clear();
        last_ = 0;
        size_ = 0;
    }

    // Reads the values from the first on; next() at most size() times. The list must not change
    // while read.
    class Reader {
    public:
        explicit Reader(const DeltaList& list) noexcept : list_(&list) {}
        std::uint32_t next() noexcept {
            std::uint64_t code = 0;
            unsigned shift = 0;
            std::uint8_t byte;
            do {
                byte = list_->bytes_[position_++];
                code |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                shift += 7;
            } while (byte & 0x80);
            const auto delta = static_cast<std::int64_t>((code >> 1) ^ (~(code & 1) + 1));
            value_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(value_) + delta);
            return value_;
        }

    private:
        const DeltaList* list_;
        std::size_t position_ = 0;
        std::uint32_t value_ = 0;
    };
    Reader reader() const noexcept { return Reader(*this); }

private:
    static constexpr std::size_t maxCodeBytes = 5;  // 33 bits of a zigzag step in 7-bit groups

    [[gnu::noinline]] void pushAtBlockEnd(std::uint64_t code) {
        while (code >= 0x80) {
            bytes_.push_back(static_cast<std::uint8_t>(code | 0x80));
            code >>= 7;
        }
        bytes_.push_back(static_cast<std::uint8_t>(code));
    }

    BlockList<std::uint8_t> bytes_;
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

// Per target key of any link: the rows linking to it, and the key's place in the pending edges'
// table of distinct targets (0: no edge names it yet).
struct TargetEntry {
    std::uint32_t inlinks = 0;
    std::uint32_t ordinal = 0;
};

// Link edges awaiting the end sequence, column-wise: the target of each edge as an ordinal into
// the distinct target keys (a page's links mostly name keys seen before), delta-coded in about
// 1 to 3 bytes, and the number of edges of each row, delta-coded too (pages of a site mostly
// have about as many links as the page before: a byte per row). A row's edges follow those of
// the row before, so the source of an edge is found from these counts instead of being stored. Kind, rel flags and anchor are kept only for a graph that stores its edges.
struct PendingEdges {
    // Ordinals are 1-based; at most this many distinct targets get one (edges to further new
    // keys are left out, like edges past the graph's own limit).
    static constexpr std::uint32_t maxOrdinal = std::numeric_limits<std::uint32_t>::max() - 1;

    DeltaList targetOrdinals;
    BlockList<std::uint64_t> keysByOrdinal;  // ordinal n's key at n - 1
    DeltaList rowEdgeCounts;                 // per row: the number of its edges
    BlockList<std::uint16_t> kindAndRel;     // full mode: kind in the low byte, rel flags in the high byte
    std::string anchorBlob;                  // full mode: the anchors one after the other
    BlockList<std::uint64_t> anchorEnds;     // full mode: end of each edge's anchor in the blob

    std::size_t size() const noexcept { return targetOrdinals.size(); }
    // Released, not only emptied: tens of millions of edges are freed at the end.
    void clear() {
        targetOrdinals.clear();
        keysByOrdinal.clear();
        rowEdgeCounts.clear();
        kindAndRel.clear();
        std::string().swap(anchorBlob);
        anchorEnds.clear();
    }
};

}  // namespace tessel::engine::detail
