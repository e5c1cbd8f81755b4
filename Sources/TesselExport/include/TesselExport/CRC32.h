// CRC32: the reflected CRC-32 of ISO 3309 / ITU-T V.42 that ZIP uses (polynomial 0xEDB88320).
// The tables are built once per process, safely from any thread, and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessel::exporting {

class CRC32 {
public:
    CRC32() = delete;

    // Entry n is n put through eight steps of the reflected polynomial.
    static const std::array<std::uint32_t, 256>& table() noexcept;

    // The checksum of a whole byte sequence; 0 for an empty one.
    static std::uint32_t checksum(std::span<const std::uint8_t> bytes) noexcept;
    static std::uint32_t checksum(std::string_view bytes) noexcept;

    // A checksum carried across pieces: update with each piece in order, then read value().
    class Running {
    public:
        void update(std::span<const std::uint8_t> bytes) noexcept;
        void update(std::string_view bytes) noexcept;
        std::uint32_t value() const noexcept { return ~state_; }

    private:
        std::uint32_t state_ = 0xFFFF'FFFFu;
    };
};

}  // namespace tessel::exporting
