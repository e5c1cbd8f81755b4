/*
 * Turns the parts of a normalised URL into text, a 64-bit key, host and path views, and a hash.
 * appendAbsoluteString() defines the text form, and key() hashes those same bytes without building
 * a heap string, so the two must change together.
 */
#include "TesselCore/NormalizedURL.h"

#include <charconv>

#include "TesselCore/SipHash13.h"

namespace tessel::core {

void NormalizedURL::appendAbsoluteString(std::string& out) const {
    out += scheme;
    out += "://";
    out += host;
    if (port) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *port).ptr;
        out += ':';
        out.append(digits, end);
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
}

std::string NormalizedURL::absoluteString() const {
    std::string out;
    // The 21 covers ':' and the longest signed 64-bit decimal, 20 characters.
    out.reserve(scheme.size() + 3 + host.size() + (port ? 21 : 0) + path.size() + (query ? query->size() + 1 : 0));
    appendAbsoluteString(out);
    return out;
}

std::uint64_t NormalizedURL::key() const noexcept {
    char digits[24];
    std::size_t digitCount = 0;
    if (port) {
        digits[0] = ':';
        digitCount = static_cast<std::size_t>(std::to_chars(digits + 1, digits + sizeof digits, *port).ptr - digits);
    }
    // Most addresses fit a small buffer and are hashed in one pass; feeding the hasher piece by
    // piece costs more than copying them, as it carries a partial block from piece to piece.
    char text[256];
    const std::size_t size =
        scheme.size() + 3 + host.size() + digitCount + path.size() + (query ? 1 + query->size() : 0);
    // For scheme "https", host "example.com", port 8080 and path "/a" the size is 5 + 3 + 11 + 5 +
    // 2 = 26, so the buffer is used. The pieces must add up to exactly `size`, or the hash would
    // cover the wrong bytes.
    if (size <= sizeof text) {
        char* out = text;
        const auto put = [&out](std::string_view piece) {
            piece.copy(out, piece.size());
            out += piece.size();
        };
        put(scheme);
        put("://");
        put(host);
        put(std::string_view(digits, digitCount));
        put(path);
        if (query) {
            put("?");
            put(*query);
        }
        return SipHash13::hashBuffer(text, size);
    }
    // Hashes the text form piece by piece; same value as hashing absoluteString().
    SipHash13::Hasher h;
    h.update(scheme);
    h.update("://");
    h.update(host);
    h.update(digits, digitCount);
    h.update(path);
    if (query) {
        h.update("?");
        h.update(*query);
    }
    return h.finish();
}

std::string_view NormalizedURL::registrableHost() const& noexcept {
    std::string_view h(host);
    if (h.starts_with("www.")) h.remove_prefix(4);
    return h;
}

// Empty segments are dropped, so "/a//b/" gives "a" and "b". The views point into `path`.
std::vector<std::string_view> NormalizedURL::pathSegments() const& {
    std::vector<std::string_view> out;
    std::string_view p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        if (slash == std::string_view::npos) slash = p.size();
        if (slash > start) out.push_back(p.substr(start, slash - start));
        // After the last segment slash equals the size, so start passes it and the loop ends.
        start = slash + 1;
    }
    return out;
}

}  // namespace tessel::core

std::size_t std::hash<tessel::core::NormalizedURL>::operator()(const tessel::core::NormalizedURL& url) const noexcept {
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string_view> hs;
    combine(hs(url.scheme));
    combine(hs(url.host));
    combine(url.port.has_value());
    combine(std::hash<std::int64_t>{}(url.port.value_or(0)));
    combine(hs(url.path));
    // Mixing in presence separates a missing query from an empty one, which have different text
    // forms; the port is treated likewise.
    combine(url.query.has_value());
    combine(hs(url.query ? std::string_view(*url.query) : std::string_view()));
    return seed;
}
