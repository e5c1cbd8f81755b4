#include <TesselNet/URLSessionTransport.h>

#include "CurlOptions.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <TesselCore/Text.h>
#include <TesselNet/LocalAddress.h>

namespace tessel::net {

const std::string URLSessionTransport::defaultUserAgent =
    "Pelmora/0.1 (+https://pelmora.example/bot; Kontakt: crawler@pelmora.example)";

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using core::text::asciiLowercased;
using core::text::equalsIgnoringASCIICase;

// RFC 9110 token characters; anything else cannot be a header name.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Printable form of a header name for an error text (control characters made visible).
std::string visible(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == 0) out += "\\0";
        else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else out += static_cast<char>(c);
    }
    return out;
}

// libcurl writes header lines verbatim, so a CR, LF or NUL would start a header or request of
// the caller's choosing. Such a request is refused before anything is sent.
void validateHeaders(const HTTPRequestHeaders& headers) {
    for (const auto& [name, value] : headers) {
        bool nameOK = !name.empty();
        for (unsigned char c : name) nameOK = nameOK && isTokenChar(c);
        if (!nameOK) throw HTTPTransportError::other("Ungültiger Name eines Request-Headers: " + visible(name));
        for (char c : value) {
            if (c == '\r' || c == '\n' || c == '\0')
                throw HTTPTransportError::other("Ungültiger Wert im Request-Header " + name +
                                                " (Zeilenumbruch oder NUL)");
        }
    }
}

// Percent-encodes what may not appear raw in a request target (spaces, controls, non-ASCII
// bytes and the characters RFC 3986 excludes); existing escapes stay as they are.
std::string encodedRequestURL(const core::NormalizedURL& url) {
    std::string out;
    out.reserve(url.host.size() + url.path.size() + 32);
    out += url.scheme;
    out += "://";
    out += url.host;
    if (url.port) {
        out += ':';
        out += std::to_string(*url.port);
    }
    auto append = [&out](std::string_view part) {
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : part) {
            if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>`{}|\\^", c) != nullptr) {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    };
    append(url.path);
    if (url.query) {
        out += '?';
        append(*url.query);
    }
    return out;
}

std::string hostKey(const core::NormalizedURL& url) {
    const HTTPOrigin origin = HTTPOrigin::of(url);
    return origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
}

// Bounds parallel transfers per host: curl's easy interface has no per-host connection limit.
// A transfer running for hangAfter no longer counts: a request that hangs holds its own caller
// only, not the host's other requests.
class HostLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds hangAfter{5};

    explicit HostLimiter(int limit) : limit_(limit > 0 ? limit : 1) {}

    std::uint64_t acquire(const std::string& key) {
        std::unique_lock lock(mutex_);
        for (;;) {
            Host& host = hosts_[key];
            const std::optional<Clock::time_point> nextHang = sweep(host);
            if (static_cast<int>(host.running.size()) < limit_) break;
            if (nextHang) {
                changed_.wait_until(lock, *nextHang);
            } else {
                changed_.wait(lock);
            }
        }
        const std::uint64_t id = nextID_++;
        Host& host = hosts_[key];
        host.running.emplace(id, Clock::now());
        ++host.total;
        return id;
    }
    void release(const std::string& key, std::uint64_t id) {
        {
            std::lock_guard lock(mutex_);
            auto it = hosts_.find(key);
            it->second.running.erase(id);
            if (--it->second.total == 0) hosts_.erase(it);
        }
        changed_.notify_all();
    }

private:
    struct Host {
        std::map<std::uint64_t, Clock::time_point> running;  // counted transfers by id, oldest first
        std::int64_t total = 0;                                // counted and hanging
    };

    // Drops the transfers past hangAfter from the count; the moment the oldest left will hang.
    static std::optional<Clock::time_point> sweep(Host& host) {
        const Clock::time_point now = Clock::now();
        while (!host.running.empty()) {
            const Clock::time_point hangsAt = host.running.begin()->second + hangAfter;
            if (now < hangsAt) return hangsAt;
            host.running.erase(host.running.begin());
        }
        return std::nullopt;
    }

    int limit_;
    std::uint64_t nextID_ = 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Host> hosts_;
};

struct HostSlot {
    HostLimiter& limiter;
    std::string key;
    std::uint64_t id;
    HostSlot(HostLimiter& l, std::string k) : limiter(l), key(std::move(k)), id(limiter.acquire(key)) {}
    ~HostSlot() { limiter.release(key, id); }
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// State of one transfer, touched only by the thread running it.
struct Transfer {
    std::int64_t cap = 0;
    bool truncatesAtCap = false;
    Bytes body;
    bool capExceeded = false;
    bool truncated = false;
    std::int64_t bytesAtCapAbort = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the latest response, arrival order
    // Header and trailer lines of every response of the transfer, each charged with its
    // bookkeeping: curl bounds ordinary header lines but hands trailers through without limit.
    std::int64_t headerBytes = 0;
    bool headersExceeded = false;
    std::optional<std::string> contentLength;  // of the latest response
    std::optional<std::string> conflictingLength;
    std::string refusedAddress;  // the first local address a request that refuses them met
};

// Room a kept header field costs beyond its text (the two strings and the list entry).
constexpr std::int64_t headerFieldOverhead = 64;

std::string_view trimmedBlanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// RFC 9110 8.6: a Content-Length that lists one value several times is that value; different
// values leave the message length unknown, and a body read by either could be cut or run into
// the next response. Returns false when `value` (one field, perhaps a list) contradicts what
// the response said before.
bool agreesWithLength(Transfer& transfer, std::string_view value) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = trimmedBlanks(value.substr(0, comma));
        if (!item.empty()) {
            if (!transfer.contentLength) {
                transfer.contentLength = std::string(item);
            } else if (*transfer.contentLength != item) {
                transfer.conflictingLength = *transfer.contentLength + " und " + std::string(item);
                return false;
            }
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->headerBytes += static_cast<std::int64_t>(length) + headerFieldOverhead;
    if (transfer->headerBytes > URLSessionTransport::maxHeaderBytes) {
        transfer->headersExceeded = true;
        return 0;  // makes curl stop the transfer with CURLE_WRITE_ERROR
    }
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 1xx or an authentication round): only the final
        // response's headers and body count.
        transfer->headers.clear();
        transfer->body.clear();
        transfer->contentLength.reset();
        return length;
    }
    if (line.empty()) return length;
    const auto trim = trimmedBlanks;
    if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
        // Obsolete line folding continues the previous field.
        std::string& value = transfer->headers.back().second;
        std::string_view more = trim(line);
        if (!more.empty()) {
            if (!value.empty()) value += ' ';
            value += more;
        }
        return length;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return length;
    std::string name = asciiLowercased(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length" && !agreesWithLength(*transfer, value)) return 0;
    transfer->headers.emplace_back(std::move(name), std::string(value));
    return length;
}

// curl's receive buffer. curl allocates it afresh for every transfer, one byte longer than
// asked: 32 KiB - 1 makes that the largest block the allocator's per-thread caches keep, so
// every request of a worker gets the same warm block back. A larger buffer is taken from the
// shared arena each time and often lands in pages not touched before (on a documentation tree
// 128 KiB cost 350-480 page faults more per crawl and saved only 12 % of the reads).
constexpr long receiveBufferBytes = 32L * 1024 - 1;

// Most a declared length reserves when the request sets no cap. Past the reservation the body
// grows geometrically as bytes actually arrive.
constexpr std::int64_t maxUncappedReservation = 16 << 20;

// Room for the whole body before its first bytes, from the response's Content-Length: a page
// then lands in one buffer instead of being copied at every doubling (and page-faulted again).
// The peer's number is a hint only: never beyond the cap (or maxUncappedReservation without
// one), so a lying length costs at most what the cap allows anyway; a compressed body's length
// is that of its encoded bytes, and the decoded body grows from there.
void reserveForDeclaredLength(Transfer& transfer) {
    if (!transfer.contentLength) return;
    const std::string& text = *transfer.contentLength;
    std::int64_t declared = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), declared);
    if (error != std::errc() || end != text.data() + text.size() || declared <= 0) return;
    const std::int64_t limit = transfer.cap > 0 ? transfer.cap : maxUncappedReservation;
    const auto wanted = static_cast<std::size_t>(std::min(declared, limit));
    auto& body = transfer.body;
    // A large page goes into a buffer of those shared for large pages.
    if (wanted <= body.capacity() || takeLargeBodyBuffer(body, wanted, wanted)) return;
    if (body.capacity() == 0) {
        body.reserve(wanted);
        return;
    }
    // A recycled buffer serves the thread's later pages too: grown to each new largest page
    // exactly, it would be replaced at every one, and each replacement written (page-faulted)
    // from its first byte again. It grows once, to what a thread keeps; only the bytes written
    // are touched, the room beyond them costs address space, not memory.
    body.reserve(std::min(std::max(wanted, maxThreadBodyBytes), static_cast<std::size_t>(limit)));
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer->body.empty()) reserveForDeclaredLength(*transfer);
    if (transfer->cap > 0 && static_cast<std::int64_t>(transfer->body.size() + length) > transfer->cap) {
        if (transfer->truncatesAtCap) {
            const std::size_t room = static_cast<std::size_t>(transfer->cap) - transfer->body.size();
            transfer->body.insert(transfer->body.end(), reinterpret_cast<unsigned char*>(data),
                                  reinterpret_cast<unsigned char*>(data) + room);
            transfer->truncated = true;
            return 0;
        }
        transfer->capExceeded = true;
        transfer->bytesAtCapAbort = static_cast<std::int64_t>(transfer->body.size() + length);
        return 0;  // makes curl stop the transfer with CURLE_WRITE_ERROR
    }
    // A body growing past its buffer (no length declared, or a decoded one) moves into a large
    // buffer once it is that large, instead of growing the thread's own.
    if (transfer->body.size() + length > transfer->body.capacity()) {
        const std::size_t most = transfer->cap > 0 ? static_cast<std::size_t>(transfer->cap) : SIZE_MAX;
        takeLargeBodyBuffer(transfer->body, transfer->body.size() + length, most);
    }
    transfer->body.insert(transfer->body.end(), reinterpret_cast<unsigned char*>(data),
                          reinterpret_cast<unsigned char*>(data) + length);
    return length;
}

// The connections of a request that refuses local addresses. The address is checked after curl
// parsed and resolved the host, so every spelling of a host ("127.1", "0x7f.1", a name that
// resolves to 10.0.0.1) meets the same test; a refused one is never connected to.
curl_socket_t openCheckedSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && isLocalAddress(&address->addr)) {
        if (transfer->refusedAddress.empty()) transfer->refusedAddress = addressText(&address->addr);
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// The same test on the connection a request is about to be sent on, which may be one kept open
// from an earlier request (no socket is opened for it then).
int checkConnectedAddress(void* user, char* primaryIP, char*, int, int) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    if (inet_pton(AF_INET, primaryIP, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, primaryIP, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        address = reinterpret_cast<const sockaddr*>(&v6);
    }
    if (!isLocalAddress(address)) return CURL_PREREQFUNC_OK;
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->refusedAddress.empty()) transfer->refusedAddress = primaryIP;
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace

class URLSessionTransport::Impl {
public:
    Impl(int maxConnectionsPerHost, const std::optional<std::string>& caFile)
        : limiter(maxConnectionsPerHost), maxConnects(std::max(64L, static_cast<long>(maxConnectionsPerHost) * 4)) {
        globalInit();
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        supportsNTLM = info && (info->features & CURL_VERSION_NTLM) != 0;
        // The proxy variables curl reads for each scheme (it reads "http_proxy" in lower case only).
        const auto set = [](const char* name) {
            const char* value = std::getenv(name);
            return value && *value;
        };
        const bool anyProxy = set("all_proxy") || set("ALL_PROXY");
        httpProxied = anyProxy || set("http_proxy");
        httpsProxied = anyProxy || set("https_proxy") || set("HTTPS_PROXY");

        share = curl_share_init();
        if (!share) {
            shareFailure = "curl_share_init fehlgeschlagen";
        } else {
            // Without its lock functions the share would be used from several workers unguarded:
            // the first refused setting is kept, and every request fails with it. Connections
            // are not shared: libcurl does not support one connection cache used by concurrent
            // threads, and sharing it corrupted the heap in large crawls. Each pooled handle
            // keeps its own connections instead, in the multi handle paired with it (resetting
            // the easy handle leaves them open).
            for (std::string failure : {TESSEL_CURL_SHARE_SET(share, CURLSHOPT_LOCKFUNC, &Impl::lock),
                                        TESSEL_CURL_SHARE_SET(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock),
                                        TESSEL_CURL_SHARE_SET(share, CURLSHOPT_USERDATA, this),
                                        TESSEL_CURL_SHARE_SET(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
                                        TESSEL_CURL_SHARE_SET(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION)}) {
                if (shareFailure.empty()) shareFailure = std::move(failure);
            }
        }

        if (caFile) loadExtraCAs(*caFile);
    }

    ~Impl() {
        for (const Handle& handle : idle) {
            curl_easy_cleanup(handle.easy);
            curl_multi_cleanup(handle.multi);
        }
        curl_share_cleanup(share);
        for (X509* certificate : extraCAs) X509_free(certificate);
    }

    // An easy handle and the multi handle that runs its transfers. The multi handle keeps the
    // pair's open connections between requests.
    struct Handle {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };

    // A pooled pair, or a new one; both null when curl cannot make one.
    Handle takeHandle() {
        {
            std::lock_guard guard(poolMutex);
            if (!idle.empty()) {
                const Handle handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        Handle handle{curl_easy_init(), curl_multi_init()};
        // The connections of one pair: as many as curl_easy_perform would keep for it.
        if (handle.easy && handle.multi &&
            curl_multi_setopt(handle.multi, CURLMOPT_MAXCONNECTS, maxConnects) == CURLM_OK) {
            return handle;
        }
        curl_easy_cleanup(handle.easy);
        curl_multi_cleanup(handle.multi);
        return {};
    }

    // A pair whose transfer did not end cleanly gets a fresh easy handle: curl_easy_reset does
    // not undo everything a failed transfer leaves behind (after a failed name look-up libcurl
    // 7.88 keeps the transfer's receive buffer, and then refuses CURLOPT_BUFFERSIZE on every
    // later request). The multi handle and its open connections stay.
    void returnHandle(Handle handle, bool transferEnded) {
        if (transferEnded) {
            curl_easy_reset(handle.easy);
        } else {
            curl_easy_cleanup(handle.easy);
            handle.easy = curl_easy_init();
            if (!handle.easy) {
                curl_multi_cleanup(handle.multi);
                return;
            }
        }
        std::lock_guard guard(poolMutex);
        idle.push_back(handle);
    }

    static CURLcode addExtraCAs(CURL*, void* sslContext, void* user) {
        auto* self = static_cast<Impl*>(user);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        for (X509* certificate : self->extraCAs) X509_STORE_add_cert(store, certificate);
        return CURLE_OK;
    }

    // Everything a transfer needs set on its handle. The handle has been reset, so every option
    // not set here has curl's default. Throws HTTPTransportError when curl refuses an option.
    void configure(const URLSessionTransport& transport, CURL* curl, const HTTPRequest& request, CURLU* target,
                   curl_slist* headerLines, const std::optional<std::string>& acceptEncoding, void* transfer,
                   char* errorBuffer);

    CURLSH* share = nullptr;
    // Why the share could not be set up; requests fail with it. Empty when it works.
    std::string shareFailure;
    bool supportsNTLM = false;
    // A proxy from the environment carries requests of the scheme: curl then connects to the
    // proxy (often one on the user's own machine), not to the request's host, so a request that
    // refuses local addresses has its host checked by name instead. A host that NO_PROXY sends
    // past the proxy gets the same check by name.
    bool httpProxied = false;
    bool httpsProxied = false;
    bool checksHostByName(const HTTPRequest& request) const {
        return request.refusesLocalAddresses && (request.url.scheme == "https" ? httpsProxied : httpProxied);
    }
    HostLimiter limiter;
    long maxConnects;  // open connections one pooled handle keeps
    std::vector<X509*> extraCAs;
    std::atomic<std::int64_t> capAborts{0};
    std::atomic<std::int64_t> bytesAtLastCapAbort{0};

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    void loadExtraCAs(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file) return;
        while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) extraCAs.push_back(certificate);
        std::fclose(file);
    }

    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMutex;
    std::vector<Handle> idle;
};

URLSessionTransport::URLSessionTransport(std::string userAgent, int maxConnectionsPerHost, double requestTimeout,
                                         bool /*allowsCellular*/, HTTPAuthentication authentication,
                                         std::optional<std::string> additionalTrustedCAFile)
    : userAgent_(std::move(userAgent)),
      maxConnectionsPerHost_(maxConnectionsPerHost > 0 ? maxConnectionsPerHost : 1),
      requestTimeout_(requestTimeout),
      authentication_(std::move(authentication)),
      impl_(std::make_unique<Impl>(maxConnectionsPerHost_, additionalTrustedCAFile)) {
    if (authentication_.clientCertificatePath) {
        try {
            clientIdentity_ =
                ClientCertificate::loadIdentity(*authentication_.clientCertificatePath,
                                                authentication_.clientCertificatePassword);
        } catch (const ClientCertificateError& error) {
            clientCertificateFailure_ = error.description();
        }
    }
}

URLSessionTransport::~URLSessionTransport() = default;

TransportStatistics URLSessionTransport::statistics() const noexcept {
    return TransportStatistics{impl_->capAborts.load(), impl_->bytesAtLastCapAbort.load()};
}

namespace {

HTTPTransportError mapError(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) {
        text += ": ";
        std::string_view d(detail);
        while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
        text += d;
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HTTPTransportError::timeout();
        case CURLE_ABORTED_BY_CALLBACK: return HTTPTransportError::cancelled();
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HTTPTransportError::connectionFailed(std::move(text));
        default: return HTTPTransportError::other(std::move(text));
    }
}

long httpAuthMask(bool ntlm) {
    long mask = CURLAUTH_BASIC | CURLAUTH_DIGEST;
    if (ntlm) mask |= CURLAUTH_NTLM;
    return mask;
}

// The path goes out exactly as normalised, recorded and checked against robots.txt: curl's
// URL parser would otherwise remove dot segments itself (CURLOPT_PATH_AS_IS does not reach a
// URL handed over as a CURLU).
std::unique_ptr<CURLU, CurlURLDeleter> requestTarget(const core::NormalizedURL& url) {
    std::unique_ptr<CURLU, CurlURLDeleter> target(curl_url());
    if (target &&
        curl_url_set(target.get(), CURLUPART_URL, encodedRequestURL(url).c_str(), CURLU_PATH_AS_IS) == CURLUE_OK)
        return target;
    // The query stays out of the text: API keys travel in queries, and error texts reach the
    // user's screen.
    core::NormalizedURL shown = url;
    shown.query.reset();
    throw HTTPTransportError::other("URL nicht darstellbar: " + shown.absoluteString());
}

struct RequestHeaderLines {
    std::unique_ptr<curl_slist, SlistDeleter> lines;
    // What curl announces in Accept-Encoding (and then decodes); none when the caller sent an
    // empty Accept-Encoding.
    std::optional<std::string> acceptEncoding;
};

// Request headers: the caller's replace the defaults of the same name.
RequestHeaderLines requestHeaderLines(const HTTPRequestHeaders& headers, const std::string& userAgent) {
    RequestHeaderLines out;
    out.acceptEncoding = std::string(URLSessionTransport::defaultAcceptEncoding);
    auto add = [&out](const std::string& line) {
        curl_slist* extended = curl_slist_append(out.lines.get(), line.c_str());
        if (!extended) throw HTTPTransportError::other("Kein Speicher für Request-Header");
        (void)out.lines.release();  // the extended list owns every earlier entry
        out.lines.reset(extended);
    };
    bool hasUserAgent = false, hasAccept = false, hasExpect = false;
    for (const auto& [name, value] : headers) {
        if (equalsIgnoringASCIICase(name, "Accept-Encoding")) {
            // curl sends this header itself and then decodes every encoding it asked for.
            if (value.empty()) {
                out.acceptEncoding.reset();
                add(name + ";");
            } else {
                out.acceptEncoding = value;
            }
            continue;
        }
        if (equalsIgnoringASCIICase(name, "User-Agent")) hasUserAgent = true;
        if (equalsIgnoringASCIICase(name, "Accept")) hasAccept = true;
        if (equalsIgnoringASCIICase(name, "Expect")) hasExpect = true;
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!hasUserAgent) add("User-Agent: " + userAgent);
    if (!hasAccept) add(std::string("Accept: ") + URLSessionTransport::defaultAccept);
    // No "Expect: 100-continue" round trip for request bodies.
    if (!hasExpect) add("Expect:");
    return out;
}

// The request header lines of the calling thread's last request, rebuilt only when the caller's
// headers or the user agent change: a crawl sends the same headers with every page. The lines
// stay valid until the thread's next request (curl reads them during the transfer only).
const RequestHeaderLines& reusedRequestHeaderLines(const HTTPRequestHeaders& headers, const std::string& userAgent) {
    struct Cache {
        bool valid = false;
        HTTPRequestHeaders headers;
        std::string userAgent;
        RequestHeaderLines lines;
    };
    thread_local Cache cache;
    if (!cache.valid || cache.headers != headers || cache.userAgent != userAgent) {
        cache.valid = false;  // stays so if building or copying throws
        cache.lines = requestHeaderLines(headers, userAgent);
        cache.headers = headers;
        cache.userAgent = userAgent;
        cache.valid = true;
    }
    return cache.lines;
}

// The method and the request body.
void configureMethod(CURL* curl, const HTTPRequest& request) {
    static const char emptyBody[] = "";
    switch (request.method) {
        case HTTPMethod::get:
            if (request.body) {
                TESSEL_CURL_SET(curl, CURLOPT_CUSTOMREQUEST, "GET");
            } else {
                TESSEL_CURL_SET(curl, CURLOPT_HTTPGET, 1L);
            }
            break;
        case HTTPMethod::head: TESSEL_CURL_SET(curl, CURLOPT_NOBODY, 1L); break;
        case HTTPMethod::post: TESSEL_CURL_SET(curl, CURLOPT_POST, 1L); break;
    }
    if (request.method != HTTPMethod::head && (request.body || request.method == HTTPMethod::post)) {
        const Bytes* body = request.body ? &*request.body : nullptr;
        TESSEL_CURL_SET(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        TESSEL_CURL_SET(curl, CURLOPT_POSTFIELDS,
                        body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : emptyBody);
    }
}

// The body cap and the time limits.
void configureLimits(CURL* curl, const HTTPRequest& request, double requestTimeout, bool endsOnlyOnStall) {
    // A declared length above the cap fails before the body is read; a HEAD answer has none.
    if (request.maxBodyBytes > 0 && request.method != HTTPMethod::head && !request.truncatesAtCap)
        TESSEL_CURL_SET(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));

    if (requestTimeout > 0) {
        const long timeoutMS = static_cast<long>(std::ceil(requestTimeout * 1000.0));
        TESSEL_CURL_SET(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMS);
        TESSEL_CURL_SET(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        TESSEL_CURL_SET(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(requestTimeout))));
        if (!endsOnlyOnStall) TESSEL_CURL_SET(curl, CURLOPT_TIMEOUT_MS, 3 * timeoutMS);
    }
}

// Reads the failure of a transfer that did not end with CURLE_OK (a transfer cut at the cap on
// purpose did) and throws its transport error.
[[noreturn]] void throwTransferFailure(CURLcode code, const Transfer& transfer, const char* errorBuffer,
                                       std::atomic<std::int64_t>& capAborts,
                                       std::atomic<std::int64_t>& bytesAtLastCapAbort) {
    if (!transfer.refusedAddress.empty()) throw HTTPTransportError::refusedAddress(transfer.refusedAddress);
    if (code == CURLE_WRITE_ERROR && transfer.headersExceeded) throw HTTPTransportError::tooManyBytes();
    // curl refuses a header line beyond its own limit (100 KB) before our count sees it, and
    // reports it as CURLE_OUT_OF_MEMORY without a message: the same too-large response as above.
    // (A transfer has no other way to this code but a failed allocation of curl's own.)
    if (code == CURLE_OUT_OF_MEMORY) throw HTTPTransportError::tooManyBytes();
    if (code == CURLE_WRITE_ERROR && transfer.conflictingLength)
        throw HTTPTransportError::other("Widersprüchliche Content-Length-Angaben (" +
                                        visible(*transfer.conflictingLength) + ")");
    if ((code == CURLE_WRITE_ERROR && transfer.capExceeded) || code == CURLE_FILESIZE_EXCEEDED) {
        capAborts.fetch_add(1);
        bytesAtLastCapAbort.store(transfer.capExceeded ? transfer.bytesAtCapAbort : 0);
        throw HTTPTransportError::tooManyBytes();
    }
    throw mapError(code, errorBuffer);
}

// The connection figures of a finished transfer. A figure curl cannot give stays 0: they are
// reported, never acted on, so their results are not checked.
void harvestTiming(CURL* curl, double totalMS, HTTPTiming& timing) {
    curl_off_t pretransfer = 0, starttransfer = 0, bodyBytes = 0;
    long connects = 0, headerBytes = 0, version = 0;
    (void)curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    (void)curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &starttransfer);
    (void)curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    (void)curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    (void)curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerBytes);
    (void)curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);

    timing.totalMS = totalMS;
    timing.ttfbMS = (starttransfer > 0 && starttransfer >= pretransfer)
                        ? static_cast<double>(starttransfer - pretransfer) / 1000.0
                        : totalMS;
    timing.reusedConnection = connects == 0;
    switch (version) {
        case CURL_HTTP_VERSION_1_0: timing.protocolName = "http/1.0"; break;
        case CURL_HTTP_VERSION_1_1: timing.protocolName = "http/1.1"; break;
        case CURL_HTTP_VERSION_2_0: timing.protocolName = "h2"; break;
        case CURL_HTTP_VERSION_3: timing.protocolName = "h3"; break;
        default: break;
    }
    timing.responseBytesReceived = static_cast<std::int64_t>(headerBytes) + static_cast<std::int64_t>(bodyBytes);
}

// The response of a finished transfer: status, headers, body and timing.
HTTPResponse harvestResponse(CURL* curl, const HTTPRequest& request, Transfer& transfer, double totalMS) {
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
        throw HTTPTransportError::other("Keine HTTP-Antwort");
    if (request.maxBodyBytes > 0 && static_cast<std::int64_t>(transfer.body.size()) > request.maxBodyBytes)
        throw HTTPTransportError::tooManyBytes();

    HTTPResponse response;
    response.status = static_cast<int>(status);
    response.truncated = transfer.truncated;
    // Repeated fields (Set-Cookie among them) become one entry, joined in arrival order.
    for (auto& [name, value] : transfer.headers) {
        // try_emplace leaves both untouched when the name is already there.
        auto [it, inserted] = response.headers.try_emplace(std::move(name), std::move(value));
        if (!inserted) {
            it->second += ", ";
            it->second += value;
        }
    }
    if (auto it = response.headers.find("location"); it != response.headers.end()) response.location = it->second;
    response.body = std::move(transfer.body);
    harvestTiming(curl, totalMS, response.timing);
    return response;
}

// Runs the easy handle's transfer on its multi handle, as curl_easy_perform does, but works
// before it waits: curl_easy_perform polls first, and for a fresh transfer that poll can only
// time out at once (one system call per request for nothing). The connection the transfer used
// stays open in the multi handle for the pair's next request.
CURLcode perform(CURL* easy, CURLM* multi) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_BAD_FUNCTION_ARGUMENT;
    CURLMcode failure = CURLM_OK;
    std::optional<CURLcode> result;
    for (;;) {
        int running = 0;
        failure = curl_multi_perform(multi, &running);
        if (failure != CURLM_OK) break;
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
            }
            if (result) break;
            // Nothing left running and no word of our transfer: waiting on would never end.
            failure = CURLM_INTERNAL_ERROR;
            break;
        }
        failure = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (failure != CURLM_OK) break;
    }
    // Removing cannot fail for a handle that was added; the pair is reset (after a failure: given
    // a fresh easy handle) before its next use.
    (void)curl_multi_remove_handle(multi, easy);
    if (failure != CURLM_OK) return failure == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    return *result;
}

}  // namespace

void URLSessionTransport::Impl::configure(const URLSessionTransport& transport, CURL* curl, const HTTPRequest& request,
                                          CURLU* target, curl_slist* headerLines,
                                          const std::optional<std::string>& acceptEncoding, void* transfer,
                                          char* errorBuffer) {
    const HTTPAuthentication& authentication = transport.authentication_;
    const std::shared_ptr<const ClientIdentity>& clientIdentity = transport.clientIdentity_;
    // The policy: only http and https, redirects come back to the caller, the path as recorded.
    TESSEL_CURL_SET(curl, CURLOPT_CURLU, target);
    TESSEL_CURL_SET(curl, CURLOPT_SHARE, share);
    TESSEL_CURL_SET(curl, CURLOPT_NOSIGNAL, 1L);
    TESSEL_CURL_SET(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    TESSEL_CURL_SET(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    TESSEL_CURL_SET(curl, CURLOPT_FOLLOWLOCATION, 0L);
    TESSEL_CURL_SET(curl, CURLOPT_PATH_AS_IS, 1L);
    TESSEL_CURL_SET(curl, CURLOPT_MAXCONNECTS, maxConnects);
    TESSEL_CURL_SET(curl, CURLOPT_HTTPHEADER, headerLines);
    TESSEL_CURL_SET(curl, CURLOPT_ACCEPT_ENCODING, acceptEncoding ? acceptEncoding->c_str() : nullptr);
    // Header and body bytes go through the callbacks that bound them.
    TESSEL_CURL_SET(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    TESSEL_CURL_SET(curl, CURLOPT_HEADERDATA, transfer);
    TESSEL_CURL_SET(curl, CURLOPT_WRITEFUNCTION, &onBody);
    TESSEL_CURL_SET(curl, CURLOPT_WRITEDATA, transfer);
    // A page of up to this size leaves the socket in one read (curl's default is 16 KiB): fewer
    // reads, polls and body callbacks per page.
    TESSEL_CURL_SET(curl, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    if (request.refusesLocalAddresses && !checksHostByName(request)) {
        TESSEL_CURL_SET(curl, CURLOPT_OPENSOCKETFUNCTION, &openCheckedSocket);
        TESSEL_CURL_SET(curl, CURLOPT_OPENSOCKETDATA, transfer);
        TESSEL_CURL_SET(curl, CURLOPT_PREREQFUNCTION, &checkConnectedAddress);
        TESSEL_CURL_SET(curl, CURLOPT_PREREQDATA, transfer);
    }

    configureMethod(curl, request);
    configureLimits(curl, request, transport.requestTimeout_, transport.endsOnlyOnStall_);

    // User name and password only for the origins they belong to, and only when a server asks:
    // with several methods allowed curl first sends the request without credentials.
    if (authentication.hasPasswordCredentials() && authentication.offersPassword(request.url)) {
        TESSEL_CURL_SET(curl, CURLOPT_USERNAME, authentication.username->c_str());
        TESSEL_CURL_SET(curl, CURLOPT_PASSWORD, authentication.password->c_str());
        TESSEL_CURL_SET(curl, CURLOPT_HTTPAUTH, httpAuthMask(supportsNTLM));
    }
    if (clientIdentity) {
        // curl copies the blob records; the PEM bytes stay with the identity, which outlives the
        // transfer (CURL_BLOB_NOCOPY).
        curl_blob certificateBlob{const_cast<char*>(clientIdentity->certificateChainPEM().data()),
                                  clientIdentity->certificateChainPEM().size(), CURL_BLOB_NOCOPY};
        curl_blob keyBlob{const_cast<char*>(clientIdentity->privateKeyPEM().data()),
                          clientIdentity->privateKeyPEM().size(), CURL_BLOB_NOCOPY};
        TESSEL_CURL_SET(curl, CURLOPT_SSLCERT_BLOB, &certificateBlob);
        TESSEL_CURL_SET(curl, CURLOPT_SSLCERTTYPE, "PEM");
        TESSEL_CURL_SET(curl, CURLOPT_SSLKEY_BLOB, &keyBlob);
        TESSEL_CURL_SET(curl, CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!extraCAs.empty()) {
        TESSEL_CURL_SET(curl, CURLOPT_SSL_CTX_FUNCTION, &Impl::addExtraCAs);
        TESSEL_CURL_SET(curl, CURLOPT_SSL_CTX_DATA, this);
    }
}

HTTPResponse URLSessionTransport::fetch(const HTTPRequest& request) {
    if (!impl_->shareFailure.empty()) throw HTTPTransportError::other(impl_->shareFailure);
    validateHeaders(request.headers);
    if (impl_->checksHostByName(request) && isLocalHost(request.url.host))
        throw HTTPTransportError::refusedAddress(request.url.host);
    const std::unique_ptr<CURLU, CurlURLDeleter> target = requestTarget(request.url);
    const RequestHeaderLines& headers = reusedRequestHeaderLines(request.headers, userAgent_);

    HostSlot slot(impl_->limiter, hostKey(request.url));
    struct HandleLease {
        Impl& impl;
        Impl::Handle handle;
        bool transferEnded = false;  // stays false on every way out but a transfer that ended cleanly
        ~HandleLease() {
            if (handle.easy) impl.returnHandle(handle, transferEnded);
        }
    } lease{*impl_, impl_->takeHandle()};
    CURL* curl = lease.handle.easy;
    if (!curl) throw HTTPTransportError::other("curl_easy_init fehlgeschlagen");

    Transfer transfer;
    transfer.body = takeBodyBuffer();
    transfer.cap = request.maxBodyBytes;
    transfer.truncatesAtCap = request.truncatesAtCap;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    impl_->configure(*this, curl, request, target.get(), headers.lines.get(), headers.acceptEncoding, &transfer,
                     errorBuffer);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = perform(lease.handle.easy, lease.handle.multi);
    const double totalMS = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated))
        throwTransferFailure(code, transfer, errorBuffer, impl_->capAborts, impl_->bytesAtLastCapAbort);
    lease.transferEnded = code == CURLE_OK;

    return harvestResponse(curl, request, transfer, totalMS);
}

}  // namespace tessel::net
