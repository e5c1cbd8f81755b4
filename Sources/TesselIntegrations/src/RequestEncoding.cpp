/*
 * Percent-encodes text byte by byte for use in a URL, passing letters, digits and four marks
 * through.
 */
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

bool isUnreserved(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string RequestEncoding::percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a slash, 0x2F, becomes %2F; the two UTF-8 bytes of ü, C3 BC, become
            // %C3%BC.
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace tessel::integrations
