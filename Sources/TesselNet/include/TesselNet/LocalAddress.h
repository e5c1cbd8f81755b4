// Addresses of the user's own machine and network: a crawl of a site elsewhere must not send
// its links' requests there (a page linking "http://127.0.0.1/admin/delete" would otherwise make
// the crawler call the user's own services).
#pragma once

#include <string>
#include <string_view>

struct sockaddr;

namespace tessel::net {

// Loopback (127.0.0.0/8, ::1), unspecified (0.0.0.0/8, ::), private (10/8, 172.16/12,
// 192.168/16, the shared 100.64/10, unique local fc00::/7) and link-local (169.254/16,
// fe80::/10) addresses, also as IPv4-mapped or IPv4-compatible IPv6 addresses. Any other family
// is not local.
bool isLocalAddress(const sockaddr* address) noexcept;

// The address text ("127.0.0.1", "::1") of an IPv4 or IPv6 socket address; empty for others.
std::string addressText(const sockaddr* address);

// The host of an address, as a NormalizedURL holds it (a name, IPv4 in any form the system's
// resolver reads, such as "127.1" or "0x7f.1", or IPv6 in brackets), names a local address:
// itself, or any address its name resolves to. A name that does not resolve is not local.
// May block for a name look-up.
bool isLocalHost(std::string_view host);

}  // namespace tessel::net
