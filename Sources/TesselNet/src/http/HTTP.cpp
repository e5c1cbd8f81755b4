#include <TesselNet/HTTP.h>

#include <TesselCore/Describe.h>

#include <utility>

namespace tessel::net {

std::string_view rawValue(HTTPMethod method) noexcept {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::head: return "HEAD";
        case HTTPMethod::post: return "POST";
    }
    return "GET";
}

std::optional<HTTPMethod> httpMethod(std::string_view raw) noexcept {
    if (raw == "GET") return HTTPMethod::get;
    if (raw == "HEAD") return HTTPMethod::head;
    if (raw == "POST") return HTTPMethod::post;
    return std::nullopt;
}

namespace {
thread_local Bytes recycledBody;
}  // namespace

void recycleBodyBuffer(Bytes&& body) noexcept {
    if (body.capacity() > maxRecycledBodyBytes || body.capacity() <= recycledBody.capacity()) return;
    recycledBody = std::move(body);
}

Bytes takeBodyBuffer() noexcept {
    Bytes body = std::move(recycledBody);
    recycledBody = Bytes();
    body.clear();
    return body;
}

HTTPRequest HTTPRequest::json(core::NormalizedURL url, std::optional<Bytes> body, HTTPRequestHeaders headers) {
    headers["Content-Type"] = "application/json";
    headers["Accept"] = "application/json";
    return HTTPRequest{std::move(url), HTTPMethod::post, std::move(headers), std::move(body), jsonMaxBodyBytes};
}

std::optional<std::string> HTTPResponse::contentType() const {
    auto it = headers.find("content-type");
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

bool HTTPResponse::isHTML() const {
    auto it = headers.find("content-type");
    if (it == headers.end()) return false;
    // Only an ASCII prefix is compared, so ASCII lower-casing is exact here.
    std::string lowered;
    lowered.reserve(it->second.size());
    for (char c : it->second) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::string_view v(lowered);
    return v.starts_with("text/html") || v.starts_with("application/xhtml");
}

HTTPTransportError::HTTPTransportError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
    switch (kind_) {
        case Kind::connectionFailed: description_ = core::describeCase("connectionFailed", text_); break;
        case Kind::other: description_ = core::describeCase("other", text_); break;
        case Kind::timeout: description_ = core::describeCase("timeout"); break;
        case Kind::tooManyBytes: description_ = core::describeCase("tooManyBytes"); break;
        case Kind::cancelled: description_ = core::describeCase("cancelled"); break;
    }
}

HTTPTransportError HTTPTransportError::connectionFailed(std::string text) {
    return HTTPTransportError(Kind::connectionFailed, std::move(text));
}
HTTPTransportError HTTPTransportError::other(std::string text) { return HTTPTransportError(Kind::other, std::move(text)); }
HTTPTransportError HTTPTransportError::timeout() { return HTTPTransportError(Kind::timeout, {}); }
HTTPTransportError HTTPTransportError::tooManyBytes() { return HTTPTransportError(Kind::tooManyBytes, {}); }
HTTPTransportError HTTPTransportError::cancelled() { return HTTPTransportError(Kind::cancelled, {}); }

}  // namespace tessel::net
