// The HTTP request/response model and the transport interface every program-initiated
// request goes through (crawler fetches, robots.txt, sitemaps, outside-data clients).
// Callers hold the transport as std::shared_ptr<HTTPTransport>, so a test double can stand in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>

namespace tessel::net {

using Bytes = std::vector<std::uint8_t>;

enum class HTTPMethod : std::uint8_t { get, head, post };

// The method token sent on the wire: "GET", "HEAD", "POST".
std::string_view rawValue(HTTPMethod method) noexcept;
// Exact, case-sensitive match of a raw value; anything else gives no method.
std::optional<HTTPMethod> httpMethod(std::string_view rawValue) noexcept;

// Request header names are kept exactly as written (the map is case-sensitive); on the wire a
// request header replaces the transport's default header of the same name, compared
// case-insensitively.
using HTTPRequestHeaders = std::map<std::string, std::string>;
// Response header names are lower case, one value per name.
using HTTPResponseHeaders = std::map<std::string, std::string>;

struct HTTPRequest {
    core::NormalizedURL url;
    HTTPMethod method = HTTPMethod::get;
    HTTPRequestHeaders headers;
    std::optional<Bytes> body;
    std::int64_t maxBodyBytes = 0;  // cap on the response body; 0 or below: no cap
    // With a cap: a longer body is cut at the cap and the response marked `truncated` instead
    // of failing with tooManyBytes (a file of which only the beginning is read).
    bool truncatesAtCap = false;
    // The request may not reach an address of the user's own machine or network (see
    // LocalAddress.h), whatever form its host takes: checked on the address connected to (through
    // a proxy: on the addresses the host's name resolves to), and refused with refusedAddress
    // before anything is sent.
    bool refusesLocalAddresses = false;

    static constexpr std::int64_t jsonMaxBodyBytes = 8'388'608;

    // POST for a JSON web service: "Content-Type" and "Accept" set to application/json
    // (replacing entries of exactly these names), cap 8 MiB.
    static HTTPRequest json(core::NormalizedURL url, std::optional<Bytes> body, HTTPRequestHeaders headers = {});

    friend bool operator==(const HTTPRequest&, const HTTPRequest&) = default;
};

struct HTTPTiming {
    double ttfbMS = 0;      // start of the final transaction to the start of its response
    double totalMS = 0;     // whole request on a monotonic clock
    bool reusedConnection = false;
    std::optional<std::string> protocolName;  // ALPN-style name ("h2", "http/1.1"); absent when unknown
    std::int64_t responseBytesReceived = 0;   // header + raw body bytes on the wire; 0 when unknown

    friend bool operator==(const HTTPTiming&, const HTTPTiming&) = default;
};

struct HTTPResponse {
    int status = 0;
    HTTPResponseHeaders headers;        // lower-case names
    Bytes body;                         // whole body, content encoding decoded
    std::optional<std::string> location;  // "location" exactly as sent, not resolved
    HTTPTiming timing;
    bool truncated = false;             // the body was cut at the request's cap (truncatesAtCap)

    // The "content-type" entry (the map holds lower-case names only).
    std::optional<std::string> contentType() const;
    // "content-type" lower-cased begins with "text/html" or "application/xhtml".
    bool isHTML() const;
    bool isRedirect() const noexcept { return status >= 300 && status <= 399; }

    friend bool operator==(const HTTPResponse&, const HTTPResponse&) = default;
};

// A page's body buffer handed back by the thread that read it, once nothing refers to it any
// more: the next transfer on that thread fills the same memory instead of allocating (and
// page-faulting) a fresh buffer per page. A thread keeps one buffer of up to
// maxThreadBodyBytes (a typical page); larger ones go to a few buffers shared by all threads,
// so each worker does not hold (and touch) room for the largest page it ever saw. Buffers
// above maxRecycledBodyBytes are freed.
inline constexpr std::size_t maxThreadBodyBytes = 64 << 10;
inline constexpr std::size_t maxRecycledBodyBytes = 1 << 20;
void recycleBodyBuffer(Bytes&& body) noexcept;
// The calling thread's recycled buffer, emptied, or an empty one.
Bytes takeBodyBuffer() noexcept;
// For a `body` about to grow to `bytes`, more than maxThreadBodyBytes and its capacity: moves
// its bytes into the smallest shared buffer with room for `bytes`, or into a new one of at most
// max(bytes, most), and keeps `body`'s own buffer for the thread's next page. False when the
// page is not that large (or no memory was left): `body` is unchanged.
bool takeLargeBodyBuffer(Bytes& body, std::size_t bytes, std::size_t most) noexcept;

// Failures below HTTP; every status code is a normal response.
class HTTPTransportError : public std::exception {
public:
    enum class Kind : std::uint8_t { connectionFailed, other, timeout, tooManyBytes, cancelled, refusedAddress };

    static HTTPTransportError connectionFailed(std::string text);
    // A request that refuses local addresses met one (`address` as text, "127.0.0.1"); the text
    // is the German reason "nicht abgerufen: lokale oder private Adresse (<address>)".
    static HTTPTransportError refusedAddress(const std::string& address);
    static HTTPTransportError other(std::string text);
    static HTTPTransportError timeout();
    static HTTPTransportError tooManyBytes();
    static HTTPTransportError cancelled();

    Kind kind() const noexcept { return kind_; }
    // The payload of connectionFailed, other and refusedAddress; empty for the other cases.
    const std::string& text() const noexcept { return text_; }
    // Case name with its payload: connectionFailed("..."), timeout.
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const HTTPTransportError& a, const HTTPTransportError& b) noexcept {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    HTTPTransportError(Kind kind, std::string text);
    Kind kind_;
    std::string text_;
    std::string description_;
};

// One HTTP exchange per call: redirects are never followed, every status is returned, no cookie
// store and no cache, the body cap fails the call with tooManyBytes (never a partial body).
// Blocking; implementations allow many concurrent calls on one instance.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    // Throws HTTPTransportError.
    virtual HTTPResponse fetch(const HTTPRequest& request) = 0;
};

}  // namespace tessel::net
