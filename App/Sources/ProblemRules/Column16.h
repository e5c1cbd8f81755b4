// A per-row column of 16-bit values, whatever the element's declared type (plain counts or a
// 16-bit option set such as SecurityHeaderFlags): the selectors test such columns alike.
// A view: the store that owns the column must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace pelmora {

class Column16 {
public:
    Column16() = default;

    template <class T>
        requires(sizeof(T) == 2 && std::is_trivially_copyable_v<T>)
    Column16(std::span<const T> values)  // NOLINT: a view of any 16-bit column converts
        : bytes_(reinterpret_cast<const unsigned char*>(values.data())), size_(values.size()) {}

    std::size_t size() const noexcept { return size_; }
    std::uint16_t operator[](std::size_t row) const noexcept {
        std::uint16_t value;
        std::memcpy(&value, bytes_ + 2 * row, sizeof value);
        return value;
    }

private:
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace pelmora
