/*
 * Decides whether an address or a host name leads to the local machine or a private network, and
 * renders addresses as text. A socket address is dispatched by family to an IPv4 or IPv6 range
 * test, and IPv6 forms that embed an IPv4 address are handed back to the IPv4 test. A host name is
 * resolved first and each result goes through the same socket address check until one is local. No
 * state is kept between calls.
 */
#include "TesselNet/LocalAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tessel::net {

namespace {

bool isLocalIPv4(std::uint32_t address) noexcept {
    const auto within = [address](std::uint32_t network, int bits) {
        return (address >> (32 - bits)) == (network >> (32 - bits));
    };
    return within(0x7F000000, 8)       // 127/8 loopback
           || within(0x00000000, 8)    // 0/8, "this network": 0.0.0.0 reaches the machine itself
           || within(0x0A000000, 8)    // 10/8
           || within(0xAC100000, 12)   // 172.16/12
           || within(0xC0A80000, 16)   // 192.168/16
           || within(0x64400000, 10)   // 100.64/10, shared address space
           || within(0xA9FE0000, 16);  // 169.254/16 link-local (also cloud metadata services)
}

bool isLocalIPv6(const in6_addr& address) noexcept {
    const std::uint8_t* b = address.s6_addr;
    static constexpr std::array<std::uint8_t, 10> zeros{};
    if (std::memcmp(b, zeros.data(), zeros.size()) == 0) {
        const std::uint32_t v4 =
            (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
        // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, with :: and ::1 among them).
        if (b[10] == 0xFF && b[11] == 0xFF) return isLocalIPv4(v4);
        if (b[10] == 0 && b[11] == 0) return v4 <= 1 || isLocalIPv4(v4);
    }
    // The masks ignore bits outside the prefix: fd12:: matches as 0xFD & 0xFE is 0xFC, and febf::
    // matches as 0xBF & 0xC0 is 0x80, but fec0:: does not.
    return (b[0] & 0xFE) == 0xFC                        // fc00::/7 unique local
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);  // fe80::/10 link-local
}

}  // namespace

bool isLocalAddress(const sockaddr* address) noexcept {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        in_addr v4;
        std::memcpy(&v4, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, sizeof v4);
        // The range constants are in host order, the socket address in network order.
        return isLocalIPv4(ntohl(v4.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        in6_addr v6;
        std::memcpy(&v6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, sizeof v6);
        return isLocalIPv6(v6);
    }
    return false;
}

std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (!address) return {};
    if (address->sa_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text))
        return text;
    if (address->sa_family == AF_INET6 &&
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text))
        return text;
    return {};
}

bool isLocalHost(std::string_view host) {
    // Brackets go before the empty check, so "[]" is caught there and "[::1]" is looked up as
    // "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // c_str() would end at an embedded NUL and a shorter name would be looked up.
    if (host.empty() || host.find('\0') != std::string_view::npos) return false;
    const std::string name(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_IDN;  // a name in full-width digits or other Unicode as curl would look it up
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
    bool local = false;
    // One local result is enough, even among public ones.
    for (const addrinfo* entry = found; entry && !local; entry = entry->ai_next) local = isLocalAddress(entry->ai_addr);
    freeaddrinfo(found);
    return local;
}

}  // namespace tessel::net
