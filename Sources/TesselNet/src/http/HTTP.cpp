/*
 * Holds the small value types around a request and a pool of reusable body buffers. Small buffers
 * go to a slot of their own thread without a lock; larger ones go to a short list shared by all
 * threads under a mutex, and the largest are not kept. A transfer's body can start with the
 * thread's buffer, move to a large one while it grows, and be handed back at the end. The rest
 * maps method names, builds JSON requests, classifies the content type and gives each transport
 * error its description.
 */
#include <TesselNet/HTTP.h>

#include <TesselCore/Describe.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace tessel::net {

std::string_view rawValue(HTTPMethod method) noexcept {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::head: return "HEAD";
        case HTTPMethod::post: return "POST";
    }
    // Reached only by a value outside the named cases.
    return "GET";
}

// The comparison is exact, so "get" gives no method.
std::optional<HTTPMethod> httpMethod(std::string_view raw) noexcept {
    if (raw == "GET") return HTTPMethod::get;
    if (raw == "HEAD") return HTTPMethod::head;
    if (raw == "POST") return HTTPMethod::post;
    return std::nullopt;
}

namespace {
// One slot per thread, so it needs no lock. It may still hold old bytes; takeBodyBuffer clears
// them.
thread_local Bytes recycledBody;

// The large buffers, shared: few pages need one, and rarely many at once.
struct SharedBodies {
    static constexpr std::size_t kept = 4;
    std::mutex mutex;
    std::vector<Bytes> buffers;  // at most `kept`
};

SharedBodies& sharedBodies() {
    static SharedBodies bodies;
    return bodies;
}

// Locking and reserving can throw, but the function is noexcept, so failure just means that the
// buffer is not kept.
void shareBodyBuffer(Bytes&& body) noexcept {
    SharedBodies& shared = sharedBodies();
    try {
        std::lock_guard lock(shared.mutex);
        if (shared.buffers.size() < SharedBodies::kept) {
            // Reserving before the push means that a failed allocation happens while body is still
            // untouched.
            shared.buffers.reserve(SharedBodies::kept);
            shared.buffers.push_back(std::move(body));
            return;
        }
        // Full: the buffer replaces the smallest kept one if it is larger.
        auto smallest = std::min_element(shared.buffers.begin(), shared.buffers.end(),
                                         [](const Bytes& a, const Bytes& b) { return a.capacity() < b.capacity(); });
        // After the swap the caller's object holds the smaller buffer, which is released with it.
        // The list thus drifts towards the largest buffers.
        if (smallest->capacity() < body.capacity()) std::swap(*smallest, body);
    } catch (...) {
        // Not kept: freed with `body`.
    }
}
}  // namespace

// Sorts a used buffer by capacity, not size, since the allocated memory is what is worth keeping.
// A buffer above maxRecycledBodyBytes is not moved from and stays with the caller.
void recycleBodyBuffer(Bytes&& body) noexcept {
    if (body.capacity() > maxRecycledBodyBytes) return;
    if (body.capacity() > maxThreadBodyBytes) {
        body.clear();
        shareBodyBuffer(std::move(body));
        return;
    }
    // The slot keeps the larger of the two buffers.
    if (body.capacity() <= recycledBody.capacity()) return;
    recycledBody = std::move(body);
}

// Moves body, contents included, into a buffer with room for bytes, and returns true only if it
// did; otherwise body is unchanged. If no shared buffer fits, a new one is sized: with bytes above
// maxThreadBodyBytes, a need of 5 MB, an old capacity of 4 MB and most at 20 MB reserve 8 MB. With
// most at 6 MB it is 6 MB, and never less than bytes.
bool takeLargeBodyBuffer(Bytes& body, std::size_t bytes, std::size_t most) noexcept {
    // A page a thread's own buffer can hold leaves the large buffers to the large pages.
    if (bytes <= maxThreadBodyBytes || bytes <= body.capacity()) return false;
    SharedBodies& shared = sharedBodies();
    // A capacity of zero later means that no shared buffer was found, as a found one has at least
    // bytes.
    Bytes taken;
    try {
        {
            // The lock ends with the inner block. The new allocation and the copy run without it,
            // and recycleBodyBuffer below may lock the same mutex, which would deadlock if it were
            // still held.
            std::lock_guard lock(shared.mutex);
            auto best = shared.buffers.end();
            for (auto it = shared.buffers.begin(); it != shared.buffers.end(); ++it) {
                // Picks the smallest buffer that is large enough and leaves larger ones for larger
                // bodies.
                if (it->capacity() >= bytes && (best == shared.buffers.end() || it->capacity() < best->capacity()))
                    best = it;
            }
            if (best != shared.buffers.end()) {
                taken = std::move(*best);
                shared.buffers.erase(best);
            }
        }
        // None has room: a new one, grown twofold at least so that a body arriving in pieces
        // moves a few times only.
        if (taken.capacity() == 0) taken.reserve(std::min(std::max(bytes, 2 * body.capacity()), std::max(bytes, most)));
        taken.assign(body.begin(), body.end());  // within its capacity: no allocation
    } catch (...) {
        return false;
    }
    // Only after the copy has succeeded is the old buffer given away.
    recycleBodyBuffer(std::move(body));
    body = std::move(taken);
    return true;
}

Bytes takeBodyBuffer() noexcept {
    Bytes body = std::move(recycledBody);
    // Leaves the slot with the capacity of a fresh buffer, so the next recycled one with any
    // capacity is accepted.
    recycledBody = Bytes();
    body.clear();
    return body;
}

// The two assignments run after the caller's headers are in place and so replace values under the
// same keys.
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
    // Prefixes let parameters follow, as in "text/html; charset=utf-8", and cover
    // "application/xhtml+xml".
    return v.starts_with("text/html") || v.starts_with("application/xhtml");
}

// The body reads text_ and not the parameter, which has already been moved from.
HTTPTransportError::HTTPTransportError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
    switch (kind_) {
        case Kind::connectionFailed: description_ = core::describeCase("connectionFailed", text_); break;
        case Kind::other: description_ = core::describeCase("other", text_); break;
        case Kind::timeout: description_ = core::describeCase("timeout"); break;
        case Kind::tooManyBytes: description_ = core::describeCase("tooManyBytes"); break;
        case Kind::cancelled: description_ = core::describeCase("cancelled"); break;
        case Kind::refusedAddress: description_ = core::describeCase("refusedAddress", text_); break;
    }
}

HTTPTransportError HTTPTransportError::connectionFailed(std::string text) {
    return HTTPTransportError(Kind::connectionFailed, std::move(text));
}
HTTPTransportError HTTPTransportError::other(std::string text) { return HTTPTransportError(Kind::other, std::move(text)); }
HTTPTransportError HTTPTransportError::timeout() { return HTTPTransportError(Kind::timeout, {}); }
HTTPTransportError HTTPTransportError::tooManyBytes() { return HTTPTransportError(Kind::tooManyBytes, {}); }
HTTPTransportError HTTPTransportError::cancelled() { return HTTPTransportError(Kind::cancelled, {}); }
HTTPTransportError HTTPTransportError::refusedAddress(const std::string& address) {
    return HTTPTransportError(Kind::refusedAddress, "nicht abgerufen: lokale oder private Adresse (" + address + ")");
}

}  // namespace tessel::net
