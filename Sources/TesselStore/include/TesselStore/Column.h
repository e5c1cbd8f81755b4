// Columns of the stores: one contiguous array per attribute.
//
// A store appends into a reference-counted buffer and hands out `Column` views of it. A view
// shows the elements that existed when it was taken and keeps its buffer alive, so it never
// dangles and never changes:
// - appends write only past the end of every existing view, into spare capacity, or into a
//   new buffer when the capacity runs out (the old buffer stays with its views);
// - an in-place change of an existing element copies the buffer first when a view shares it.
// A sort job on another thread can therefore hold the blob while the crawl keeps appending,
// without the store copying the blob on every append.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tessel::store {

namespace detail {

// Memory advice for large column buffers (no effect below a few MiB or where the system
// refuses it):
// - adviseLargeBuffer: asks for transparent huge pages, so that filling and scanning a column
//   of millions of rows takes 512 times fewer page faults and TLB entries;
// - prefaultForWrite: maps the pages of a range that is about to be written in full in one
//   system call instead of one fault per page.
void adviseLargeBuffer(void* data, std::size_t bytes) noexcept;
void prefaultForWrite(void* data, std::size_t bytes) noexcept;
// Maps the pages of [data, data + bytes) of a mapped buffer in one system call, whatever the
// size; false where the system refuses (an older kernel, no memory left), the pages then fault
// in one by one at their first write as before. The contents are unchanged.
bool populateForWrite(void* data, std::size_t bytes) noexcept;

// A growing mapped column maps this much ahead of its appends in one call: on a virtual machine
// every first touch of a page traps to the hypervisor, and one call for 4 pages costs about
// half of 4 separate faults (more pages at once gain little more). Small enough that the spare
// pages made resident ahead (at most this much per column, a store has about a hundred) stay a
// few bytes per row.
inline constexpr std::size_t populateAheadBytes = std::size_t{16} << 10;

// Large buffers are mapped straight from the system rather than taken from the heap:
// - growing one that no view shares moves its pages (mremap) instead of copying them, so a
//   column of hundreds of megabytes does not briefly need its old and new buffer side by side;
// - freeing one gives its pages back at once, where an allocator would keep them resident
//   for reuse;
// - spare capacity that is never written never becomes resident.
// Smaller buffers stay with the allocator, which packs them tighter than whole pages. The
// bound is low (16 pages): a store has well over a hundred columns, and from the heap every one
// of them would be resident up to its capacity and leave its outgrown copies behind as freed
// pages the allocator keeps, a quarter of a crawl's memory and more.
inline constexpr std::size_t mappedBufferBytes = std::size_t{64} << 10;
// Page-rounded mapping of at least `bytes` bytes, or null (mapped memory is zero-filled); from
// about a huge page on, its byte `headerBytes` (at most a page) starts on a huge-page boundary
// and the range from there asks for huge pages. The address returned is the buffer's first byte.
void* mapBuffer(std::size_t bytes, std::size_t& mappedBytes, std::size_t headerBytes = 0) noexcept;
void unmapBuffer(void* data, std::size_t mappedBytes) noexcept;
// The mapping moved or grown to at least `bytes` with its contents kept, or null (the old
// mapping is then unchanged). Only for a mapping without a header page (see mapBuffer): it
// must be one piece with one advice.
void* remapBuffer(void* data, std::size_t mappedBytes, std::size_t bytes, std::size_t& newMappedBytes) noexcept;

// Fixed-capacity element buffer with an atomic reference count. Elements are not initialised.
template <class T>
class SharedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "columns hold raw little-endian elements");

    struct Header {
        std::atomic<std::size_t> refs;
        std::size_t capacity;
        std::size_t mappedBytes;  // 0: from the heap
        bool headerPage;          // mapped with the header on a small page in front (see allocate)
    };
    // The elements start on a cache line; this also keeps every element type aligned.
    static constexpr std::size_t kDataOffset = 64;
    static constexpr std::align_val_t kAlignment{64};

public:
    SharedBuffer() = default;

    // `headerPage`: for a buffer filled once in full (a loaded column), the header goes on a
    // small page of its own in front of elements that start on a huge-page boundary, so that
    // elements left zero over whole huge pages never become resident. Such a buffer is copied,
    // not moved, when it first grows (its header page and elements differ in huge-page advice).
    static SharedBuffer allocate(std::size_t capacity, bool headerPage = false) {
        SharedBuffer buffer;
        if (capacity == 0) return buffer;
        if (capacity > (std::numeric_limits<std::size_t>::max() - kDataOffset) / sizeof(T)) {
            throw std::length_error("column capacity too large");
        }
        const std::size_t bytes = kDataOffset + capacity * sizeof(T);
        if (bytes >= mappedBufferBytes) {
            std::size_t mapped = 0;
            void* raw = mapBuffer(bytes, mapped, headerPage ? kDataOffset : 0);
            if (!raw) throw std::bad_alloc();
            // Below about a huge page there is no header page: the mapping starts at the header.
            const bool ownPage = reinterpret_cast<std::uintptr_t>(raw) % 4'096 != 0;
            buffer.header_ = ::new (raw) Header{{1}, capacity, mapped, ownPage};
        } else {
            void* raw = ::operator new(bytes, kAlignment);
            buffer.header_ = ::new (raw) Header{{1}, capacity, 0, false};
        }
        adviseLargeBuffer(buffer.data(), capacity * sizeof(T));
        return buffer;
    }

    // Grows a mapped buffer that no view shares to `capacity` elements, keeping its elements,
    // by moving its pages rather than copying them. False (buffer unchanged) when the buffer is
    // shared, from the heap, or the system refuses; the caller then copies.
    bool growInPlace(std::size_t capacity) noexcept {
        if (!header_ || header_->mappedBytes == 0 || capacity <= header_->capacity || !isUnique()) return false;
        if (header_->headerPage) return false;  // see allocate
        if (capacity > (std::numeric_limits<std::size_t>::max() - kDataOffset) / sizeof(T)) return false;
        std::size_t mapped = 0;
        void* moved = remapBuffer(header_, header_->mappedBytes, kDataOffset + capacity * sizeof(T), mapped);
        if (!moved) return false;
        header_ = std::launder(static_cast<Header*>(moved));
        header_->capacity = capacity;
        header_->mappedBytes = mapped;
        return true;
    }

    SharedBuffer(const SharedBuffer& other) noexcept : header_(other.header_) {
        if (header_) header_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedBuffer(SharedBuffer&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
    SharedBuffer& operator=(const SharedBuffer& other) noexcept {
        SharedBuffer copy(other);
        swap(copy);
        return *this;
    }
    SharedBuffer& operator=(SharedBuffer&& other) noexcept {
        SharedBuffer moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~SharedBuffer() { release(); }

    void swap(SharedBuffer& other) noexcept { std::swap(header_, other.header_); }

    T* data() const noexcept {
        return header_ ? std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(header_) + kDataOffset))
                       : nullptr;
    }
    std::size_t capacity() const noexcept { return header_ ? header_->capacity : 0; }
    // Mapped from the system rather than the heap: fresh from `allocate`, such a buffer reads as
    // zeros until written.
    bool isMapped() const noexcept { return header_ && header_->mappedBytes != 0; }

    // True when no view shares the buffer. The acquire load pairs with the release in
    // `release()`, so reads through a view that was just dropped happen before our writes.
    bool isUnique() const noexcept { return header_ && header_->refs.load(std::memory_order_acquire) == 1; }

private:
    void release() noexcept {
        if (header_ && header_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const std::size_t mapped = header_->mappedBytes;
            header_->~Header();
            if (mapped != 0) {
                unmapBuffer(header_, mapped);
            } else {
                ::operator delete(static_cast<void*>(header_), kAlignment);
            }
        }
        header_ = nullptr;
    }

    Header* header_ = nullptr;
};

}  // namespace detail

// A read-only view of a column as it was when taken: `size()` elements, indexed by row id.
template <class T>
class Column {
public:
    using value_type = T;
    using const_iterator = const T*;

    Column() = default;
    Column(detail::SharedBuffer<T> buffer, std::size_t size) : buffer_(std::move(buffer)), size_(size) {}

    const T* data() const noexcept { return buffer_.data(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    std::span<const T> span() const noexcept { return {data(), size_}; }
    operator std::span<const T>() const noexcept { return span(); }

private:
    detail::SharedBuffer<T> buffer_;
    std::size_t size_ = 0;
};

namespace detail {

// The writable side of a column, owned by one store. Not copyable: two writers must never
// append into one shared buffer.
template <class T>
class GrowableColumn {
public:
    GrowableColumn() = default;
    GrowableColumn(const GrowableColumn&) = delete;
    GrowableColumn& operator=(const GrowableColumn&) = delete;
    GrowableColumn(GrowableColumn&& other) noexcept
        : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)), ready_(std::exchange(other.ready_, 0)) {}
    GrowableColumn& operator=(GrowableColumn&& other) noexcept {
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        ready_ = std::exchange(other.ready_, 0);
        return *this;
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return buffer_.capacity(); }
    // Elements from the start that can be appended without a page fault or a growth: the
    // capacity of a heap buffer; of a mapped one, as far as its pages were mapped ahead (see
    // ensureRoom). A store that checks its rows against this once per row calls ensureRoom
    // on its columns only when one of them runs out.
    std::size_t readyCapacity() const noexcept { return ready_; }
    const T* data() const noexcept { return buffer_.data(); }
    const T& operator[](std::size_t i) const noexcept { return buffer_.data()[i]; }

    Column<T> view() const { return Column<T>(buffer_, size_); }

    // A second owner of the elements present now, for a read-only copy of a store. It shares
    // the buffer as a view does: this column's later appends land past its end, in-place
    // changes copy first. Never written to: its spare capacity is this column's.
    GrowableColumn frozenCopy() const {
        GrowableColumn copy;
        copy.buffer_ = buffer_;
        copy.size_ = size_;
        copy.ready_ = size_;
        return copy;
    }

    // Exactly `n` entries of room (no rounding), so memory reports match what was asked for.
    void reserve(std::size_t n) {
        if (n > capacity()) reallocate(n);
    }

    // Room for `extra` more elements, growing by half of the capacity at least. In a mapped
    // buffer the pages up to populateAheadBytes past the room asked for are mapped in one call
    // (never past the capacity), so appends do not fault page by page.
    // The check is inline and the growth out of line: a store asks every column of every row.
    [[gnu::always_inline]] void ensureRoom(std::size_t extra) {
        if (ready_ >= size_ && extra <= ready_ - size_) [[likely]] return;
        growRoom(extra);
    }

    // Only after `ensureRoom`: writes past the end of every view.
    void pushUnchecked(T value) noexcept { buffer_.data()[size_++] = value; }
    void appendUnchecked(const T* values, std::size_t n) noexcept {
        if (n == 0) return;
        std::memcpy(buffer_.data() + size_, values, n * sizeof(T));
        size_ += n;
    }
    void push(T value) {
        ensureRoom(1);
        pushUnchecked(value);
    }

    // In-place change of an existing element; copies first when a view shares the buffer.
    void set(std::size_t i, T value) {
        if (!buffer_.isUnique()) reallocate(capacity());
        buffer_.data()[i] = value;
    }

    // Replaces the contents with `n` elements copied from raw little-endian bytes.
    void assignBytes(const void* bytes, std::size_t n) {
        SharedBuffer<T> fresh = SharedBuffer<T>::allocate(n);
        prefaultForWrite(fresh.data(), n * sizeof(T));
        if (n != 0) std::memcpy(static_cast<void*>(fresh.data()), bytes, n * sizeof(T));
        buffer_ = std::move(fresh);
        size_ = n;
        ready_ = n;
    }
    // Replaces the contents with `n` elements that `fill(destination, byteCount, isZero)`
    // writes straight into the new buffer (a loader reads a file into it without a copy in
    // between). With `isZero` the buffer is fresh mapped memory that reads as zeros, and `fill`
    // may leave zero bytes unwritten: pages it never writes are never faulted in, so the
    // buffer is not prefaulted either. Without it `fill` writes every byte. When `fill` throws,
    // the contents stay as they were.
    template <class Fill>
    void assignFilled(std::size_t n, Fill&& fill) {
        SharedBuffer<T> fresh = SharedBuffer<T>::allocate(n, true);
        if (n != 0) fill(static_cast<void*>(fresh.data()), n * sizeof(T), fresh.isMapped());
        buffer_ = std::move(fresh);
        size_ = n;
        ready_ = n;
    }
    // Replaces the contents with `n` zero elements (fresh mapped memory is zero already and
    // stays out of memory until written).
    void assignZeros(std::size_t n) {
        SharedBuffer<T> fresh = SharedBuffer<T>::allocate(n, true);
        if (n != 0 && !fresh.isMapped()) std::memset(static_cast<void*>(fresh.data()), 0, n * sizeof(T));
        buffer_ = std::move(fresh);
        size_ = n;
        ready_ = n;
    }

private:
    [[gnu::noinline]] void growRoom(std::size_t extra) {
        if (extra > std::numeric_limits<std::size_t>::max() - size_) throw std::length_error("column too large");
        const std::size_t needed = size_ + extra;
        if (needed <= ready_) return;
        if (needed > capacity()) {
            std::size_t grown = capacity() + capacity() / 2;
            if (grown < 16) grown = 16;
            reallocate(grown > needed ? grown : needed);
        }
        mapAhead(needed);
    }

    // Moved pages keep what was mapped ahead; a copy is mapped as far as it was written.
    void reallocate(std::size_t newCapacity) {
        if (buffer_.growInPlace(newCapacity)) return;
        SharedBuffer<T> fresh = SharedBuffer<T>::allocate(newCapacity);
        prefaultForWrite(fresh.data(), size_ * sizeof(T));
        if (size_ != 0) std::memcpy(static_cast<void*>(fresh.data()), buffer_.data(), size_ * sizeof(T));
        buffer_ = std::move(fresh);
        ready_ = size_;
    }

    // After the capacity holds `needed` elements: extends the ready room to at least `needed`.
    void mapAhead(std::size_t needed) noexcept {
        const std::size_t cap = capacity();
        if (!buffer_.isMapped()) {
            ready_ = cap;
            return;
        }
        const std::size_t ahead = populateAheadBytes / sizeof(T);
        const std::size_t target = cap - needed > ahead ? needed + ahead : cap;
        const std::size_t from = ready_ < size_ ? size_ : ready_;
        // Refused: the pages fault in one at a time as they are written, as without the call;
        // the room up to the capacity is there either way.
        if (target > from && !populateForWrite(buffer_.data() + from, (target - from) * sizeof(T))) {
            ready_ = cap;
            return;
        }
        ready_ = target;
    }

    SharedBuffer<T> buffer_;
    std::size_t size_ = 0;
    // Elements that can be appended without growing or faulting: at most the capacity.
    std::size_t ready_ = 0;
};

}  // namespace detail
}  // namespace tessel::store
