// NormalizedURL: an absolute http/https address already in canonical form (see URLNormalizer).
// Its text form is what the system shows, exports and hashes; `key()` (SipHash-1-3 of that
// text) is the identity of a page in the stores, the frontier and per-page file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::core {

struct NormalizedURL {
    std::string scheme;                 // "http" or "https", lower case
    std::string host;                   // lower-cased, no user info or port; IPv6 keeps brackets
    std::optional<std::int64_t> port;   // absent for none or the scheme's default port
    std::string path = "/";             // begins with "/", never empty
    std::optional<std::string> query;   // without "?", never empty when present

    // Aggregate: NormalizedURL{scheme, host, port, path, query} stores the five fields unchecked;
    // whoever rebuilds values from stored records is responsible for canonical content.

    friend bool operator==(const NormalizedURL&, const NormalizedURL&) = default;

    // scheme "://" host [":" port] path ["?" query]; nothing is escaped on the way.
    std::string absoluteString() const;
    std::string description() const { return absoluteString(); }
    // Appends the text form to `out` (no temporary string).
    void appendAbsoluteString(std::string& out) const;

    // SipHash-1-3 of the UTF-8 bytes of absoluteString(); stable across runs and machines.
    std::uint64_t key() const noexcept;

    // host without one leading "www." (exactly those four characters); no public-suffix logic.
    std::string_view registrableHost() const& noexcept;
    std::string registrableHost() && { return std::string(static_cast<const NormalizedURL&>(*this).registrableHost()); }

    // The path split at every "/", empty pieces left out; the views point into `path`.
    std::vector<std::string_view> pathSegments() const&;
    std::vector<std::string_view> pathSegments() && = delete;  // would dangle
};

}  // namespace tessel::core

template <>
struct std::hash<tessel::core::NormalizedURL> {
    // In-memory only (consistent with ==); what is stored across runs is key().
    std::size_t operator()(const tessel::core::NormalizedURL& url) const noexcept;
};
