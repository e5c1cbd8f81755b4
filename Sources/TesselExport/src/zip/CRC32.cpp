#include "TesselExport/CRC32.h"

#include <cstring>

namespace tessel::exporting {

namespace {

// Eight tables for slicing-by-8: table k maps a byte that lies k positions before the end of
// an 8-byte block. Table 0 is the classic table; the others follow from it, so the result is
// the byte-wise CRC exactly, eight bytes per step.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};

    Tables() noexcept {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB8'8320u : c >> 1;
            t[0][n] = c;
        }
        for (std::size_t k = 1; k < 8; ++k) {
            for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
        }
    }
};

const Tables& tables() noexcept {
    static const Tables instance;  // built once; C++ makes the first use thread-safe
    return instance;
}

std::uint32_t advance(std::uint32_t state, const std::uint8_t* p, std::size_t n) noexcept {
    const auto& t = tables().t;
    while (n >= 8) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= state;  // little-endian: the first byte is the lowest
        state = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
                t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) state = t[0][(state ^ *p++) & 0xFFu] ^ (state >> 8);
    return state;
}

}  // namespace

const std::array<std::uint32_t, 256>& CRC32::table() noexcept { return tables().t[0]; }

std::uint32_t CRC32::checksum(std::span<const std::uint8_t> bytes) noexcept {
    return ~advance(0xFFFF'FFFFu, bytes.data(), bytes.size());
}

std::uint32_t CRC32::checksum(std::string_view bytes) noexcept {
    return ~advance(0xFFFF'FFFFu, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void CRC32::Running::update(std::span<const std::uint8_t> bytes) noexcept {
    state_ = advance(state_, bytes.data(), bytes.size());
}

void CRC32::Running::update(std::string_view bytes) noexcept {
    state_ = advance(state_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace tessel::exporting
