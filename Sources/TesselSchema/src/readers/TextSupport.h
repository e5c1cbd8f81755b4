// The few text rules the parsers need, over the shared Unicode toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/Text.h>

namespace tessel::schema::detail {

// Whether the scalar at `offset` is White_Space; `length` receives its byte length.
inline bool whiteSpaceAt(std::string_view text, std::size_t offset, std::size_t& length) noexcept {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
        length = 1;
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    }
    const auto decoded = core::text::decodeScalar(text, offset);
    length = decoded.length == 0 ? 1 : decoded.length;
    return core::text::isWhiteSpace(decoded.value);
}

// The pieces between runs of white space, empty pieces dropped; views into `text`.
inline std::vector<std::string_view> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t q = 0;
    while (q < text.size()) {
        std::size_t length = 1;
        if (whiteSpaceAt(text, q, length)) {
            if (q > start) pieces.push_back(text.substr(start, q - start));
            q += length;
            start = q;
        } else {
            q += length;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

// White space and line breaks trimmed from both ends.
inline std::string_view trimmed(std::string_view text) noexcept { return core::text::trimBlanksAndNewlines(text); }

inline std::string lowercased(std::string_view text) { return core::text::lowercased(text); }

}  // namespace tessel::schema::detail
