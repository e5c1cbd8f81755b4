/*
 * Draws random bytes from the Linux getrandom call and formats them as UUID text or plain hex.
 * Both formatters fill a byte buffer through fillRandomBytes, then write two digits a byte, high
 * half first.
 */
#include "TesselCore/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tessel::core {
namespace {

const char* hexDigits(HexCase letters) {
    return letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
}

}  // namespace

void fillRandomBytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // The kernel may deliver fewer bytes than asked, so the loop continues behind those
        // already filled. An interrupted call is repeated, and other errors throw.
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
}

std::string randomUUIDText(HexCase letters) {
    std::uint8_t bytes[16];
    fillRandomBytes(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const char* digits = hexDigits(letters);
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits and 4
        // hyphens fill the reserved 36.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string randomHex(std::size_t byteCount, HexCase letters) {
    std::vector<std::uint8_t> bytes(byteCount);
    fillRandomBytes(bytes);
    const char* digits = hexDigits(letters);
    std::string out;
    out.reserve(2 * byteCount);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace tessel::core
