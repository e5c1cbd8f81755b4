// InternPool: stores every distinct byte string once and names it by a dense 32-bit InternID,
// so store columns of repeated short texts (hosts, content types, anchor texts, ...) hold only
// IDs. Its little-endian serialised form (count, byte length, (offset, length) pairs, bytes;
// no header) is embedded unchanged in the URL-store, findings and link-graph snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::core {

struct InternID {
    std::uint32_t rawValue = 0xFFFF'FFFFu;

    static const InternID none;  // 0xFFFFFFFF: no string; never handed out for an entry

    friend bool operator==(InternID, InternID) = default;
    friend auto operator<=>(InternID, InternID) = default;
};
inline constexpr InternID InternID::none{0xFFFF'FFFFu};

class InternPool {
public:
    struct Range {
        std::uint32_t offset;
        std::uint32_t length;
        friend bool operator==(Range, Range) = default;
    };

    // An empty pool with room for `reservingBytes` storage bytes (zero or less reserves nothing).
    explicit InternPool(std::int64_t reservingBytes = 0);

    // Number of entries.
    std::int64_t count() const noexcept { return static_cast<std::int64_t>(ranges_.size()); }
    // Number of storage bytes (for memory reports).
    std::int64_t byteSize() const noexcept { return static_cast<std::int64_t>(storage_.size()); }

    // The ID of an equal byte string, adding it first when new. Text is interned as its UTF-8 bytes.
    InternID intern(std::string_view text);
    InternID intern(std::span<const std::uint8_t> bytes);
    InternID intern(const std::vector<std::uint8_t>& bytes) {
        return intern(std::span<const std::uint8_t>(bytes));
    }
    InternID intern(const std::string& text) { return intern(std::string_view(text)); }
    InternID intern(const char* text) { return intern(std::string_view(text ? text : "")); }

    // The ID of an equal byte string when present, without adding anything.
    std::optional<InternID> find(std::string_view bytes) const noexcept;

    // The entry's bytes decoded as UTF-8 (ill-formed sequences become U+FFFD); absent for
    // InternID::none and any ID not below count().
    std::optional<std::string> string(InternID id) const;
    // The entry's raw bytes in place (valid until the pool next grows); absent as for string().
    std::optional<std::string_view> bytes(InternID id) const noexcept;

    // The binary form: u32 N, u32 B, N x (u32 offset, u32 length), B bytes; little-endian.
    std::vector<std::uint8_t> serialized() const;
    // 8 + 8*N + B.
    std::size_t serializedSize() const noexcept;
    // Appends the binary form to `out` (for writers that assemble a larger file).
    void appendSerialized(std::vector<std::uint8_t>& out) const;

    // Reads the binary form (the buffer may point into a mapped file; it is copied). Absent when
    // the buffer is shorter than 8 bytes or than 8 + 8*N + B, or when any range ends past 2^32 or
    // past the B storage bytes. Bytes after the announced length are ignored. Equal strings stored
    // under several IDs stay several IDs; interning such a string returns the lowest of them.
    static std::optional<InternPool> fromSerialized(std::span<const std::uint8_t> buffer);
    static std::optional<InternPool> fromSerialized(const void* data, std::size_t size);

    // Read-only access to the columns (ID order).
    std::span<const Range> ranges() const noexcept { return ranges_; }
    std::span<const std::uint8_t> storage() const noexcept { return storage_; }

private:
    std::optional<InternID> lookup(const std::uint8_t* data, std::size_t size, std::uint64_t h) const noexcept;
    void insertIndex(std::uint32_t id, std::uint64_t h);
    void growIndex();

    std::vector<std::uint8_t> storage_;
    std::vector<Range> ranges_;
    std::vector<std::uint64_t> hashes_;  // per ID, SipHash-1-3 of its bytes
    // Open addressing over IDs (linear probing, no removals): the IDs that share a hash appear
    // along its probe sequence in ascending order, so the first match is the lowest ID.
    std::vector<std::uint32_t> slots_;
};

}  // namespace tessel::core

template <>
struct std::hash<tessel::core::InternID> {
    std::size_t operator()(tessel::core::InternID id) const noexcept { return std::hash<std::uint32_t>{}(id.rawValue); }
};
