// The percent-encoding the clients apply to path segments, query keys and values, and the
// OAuth flow to its parameters: everything outside the RFC 3986 unreserved characters
// (A-Z, a-z, 0-9, "-", ".", "_", "~") becomes "%XX" per UTF-8 byte, upper-case hex.
#pragma once

#include <string>
#include <string_view>

namespace tessel::integrations {

struct RequestEncoding {
    RequestEncoding() = delete;

    static std::string percentEncoded(std::string_view text);
};

}  // namespace tessel::integrations
