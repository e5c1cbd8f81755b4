#include <TesselNet/URLSessionTransport.h>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel::net {

const std::string URLSessionTransport::defaultUserAgent =
    "Pelmora/0.1 (+https://pelmora.example/bot; Kontakt: crawler@pelmora.example)";

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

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
class HostLimiter {
public:
    explicit HostLimiter(int limit) : limit_(limit > 0 ? limit : 1) {}

    void acquire(const std::string& key) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return active_[key] < limit_; });
        ++active_[key];
    }
    void release(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            auto it = active_.find(key);
            if (--it->second == 0) active_.erase(it);
        }
        changed_.notify_all();
    }

private:
    int limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, int> active_;
};

struct HostSlot {
    HostLimiter& limiter;
    std::string key;
    HostSlot(HostLimiter& l, std::string k) : limiter(l), key(std::move(k)) { limiter.acquire(key); }
    ~HostSlot() { limiter.release(key); }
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
    std::string name = asciiLowered(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length" && !agreesWithLength(*transfer, value)) return 0;
    transfer->headers.emplace_back(std::move(name), std::string(value));
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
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
    transfer->body.insert(transfer->body.end(), reinterpret_cast<unsigned char*>(data),
                          reinterpret_cast<unsigned char*>(data) + length);
    return length;
}

}  // namespace

class URLSessionTransport::Impl {
public:
    Impl(int maxConnectionsPerHost, const std::optional<std::string>& caFile) : limiter(maxConnectionsPerHost) {
        globalInit();
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        supportsNTLM = info && (info->features & CURL_VERSION_NTLM) != 0;

        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

        if (caFile) loadExtraCAs(*caFile);
    }

    ~Impl() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
        curl_share_cleanup(share);
        for (X509* certificate : extraCAs) X509_free(certificate);
    }

    CURL* takeHandle() {
        {
            std::lock_guard guard(poolMutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    void returnHandle(CURL* handle) {
        curl_easy_reset(handle);
        std::lock_guard guard(poolMutex);
        idle.push_back(handle);
    }

    static CURLcode addExtraCAs(CURL*, void* sslContext, void* user) {
        auto* self = static_cast<Impl*>(user);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        for (X509* certificate : self->extraCAs) X509_STORE_add_cert(store, certificate);
        return CURLE_OK;
    }

    CURLSH* share = nullptr;
    bool supportsNTLM = false;
    HostLimiter limiter;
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
    std::vector<CURL*> idle;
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

}  // namespace

HTTPResponse URLSessionTransport::fetch(const HTTPRequest& request) {
    validateHeaders(request.headers);

    // The path goes out exactly as normalised, recorded and checked against robots.txt: curl's
    // URL parser would otherwise remove dot segments itself (CURLOPT_PATH_AS_IS does not reach a
    // URL handed over as a CURLU).
    std::unique_ptr<CURLU, CurlURLDeleter> target(curl_url());
    if (!target ||
        curl_url_set(target.get(), CURLUPART_URL, encodedRequestURL(request.url).c_str(), CURLU_PATH_AS_IS) !=
            CURLUE_OK)
        throw HTTPTransportError::other("URL nicht darstellbar: " + request.url.absoluteString());

    // Request headers: the caller's replace the defaults of the same name.
    std::optional<std::string> acceptEncoding = std::string(defaultAcceptEncoding);
    bool hasUserAgent = false, hasAccept = false, hasExpect = false;
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (!extended) throw HTTPTransportError::other("Kein Speicher für Request-Header");
        list = extended;
    };
    std::unique_ptr<curl_slist, SlistDeleter> listOwner;
    try {
        for (const auto& [name, value] : request.headers) {
            if (equalsIgnoringCase(name, "Accept-Encoding")) {
                // curl sends this header itself and then decodes every encoding it asked for.
                if (value.empty()) {
                    acceptEncoding.reset();
                    add(name + ";");
                } else {
                    acceptEncoding = value;
                }
                continue;
            }
            if (equalsIgnoringCase(name, "User-Agent")) hasUserAgent = true;
            if (equalsIgnoringCase(name, "Accept")) hasAccept = true;
            if (equalsIgnoringCase(name, "Expect")) hasExpect = true;
            add(value.empty() ? name + ";" : name + ": " + value);
        }
        if (!hasUserAgent) add("User-Agent: " + userAgent_);
        if (!hasAccept) add(std::string("Accept: ") + defaultAccept);
        // No "Expect: 100-continue" round trip for request bodies.
        if (!hasExpect) add("Expect:");
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    listOwner.reset(list);

    HostSlot slot(impl_->limiter, hostKey(request.url));

    struct HandleLease {
        Impl& impl;
        CURL* handle;
        ~HandleLease() {
            if (handle) impl.returnHandle(handle);
        }
    } lease{*impl_, impl_->takeHandle()};
    CURL* curl = lease.handle;
    if (!curl) throw HTTPTransportError::other("curl_easy_init fehlgeschlagen");

    Transfer transfer;
    transfer.cap = request.maxBodyBytes;
    transfer.truncatesAtCap = request.truncatesAtCap;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_CURLU, target.get());
    curl_easy_setopt(curl, CURLOPT_SHARE, impl_->share);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, static_cast<long>(std::max(64, maxConnectionsPerHost_ * 4)));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, acceptEncoding ? acceptEncoding->c_str() : nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    static const char emptyBody[] = "";
    const bool isHead = request.method == HTTPMethod::head;
    switch (request.method) {
        case HTTPMethod::get:
            if (request.body) {
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
            } else {
                curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            }
            break;
        case HTTPMethod::head: curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
        case HTTPMethod::post: curl_easy_setopt(curl, CURLOPT_POST, 1L); break;
    }
    if (!isHead && (request.body || request.method == HTTPMethod::post)) {
        const Bytes* body = request.body ? &*request.body : nullptr;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                         body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : emptyBody);
    }

    // A declared length above the cap fails before the body is read; a HEAD answer has none.
    if (request.maxBodyBytes > 0 && !isHead && !request.truncatesAtCap)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));

    if (requestTimeout_ > 0) {
        const long timeoutMS = static_cast<long>(std::ceil(requestTimeout_ * 1000.0));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMS);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(requestTimeout_))));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3 * timeoutMS);
    }

    // User name and password only for the origins they belong to, and only when a server asks:
    // with several methods allowed curl first sends the request without credentials.
    if (authentication_.hasPasswordCredentials() && authentication_.offersPassword(request.url)) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, authentication_.username->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, authentication_.password->c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, httpAuthMask(impl_->supportsNTLM));
    }

    curl_blob certificateBlob{}, keyBlob{};
    if (clientIdentity_) {
        certificateBlob = {const_cast<char*>(clientIdentity_->certificateChainPEM().data()),
                           clientIdentity_->certificateChainPEM().size(), CURL_BLOB_NOCOPY};
        keyBlob = {const_cast<char*>(clientIdentity_->privateKeyPEM().data()), clientIdentity_->privateKeyPEM().size(),
                   CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl, CURLOPT_SSLCERT_BLOB, &certificateBlob);
        curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(curl, CURLOPT_SSLKEY_BLOB, &keyBlob);
        curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!impl_->extraCAs.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Impl::addExtraCAs);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, impl_.get());
    }

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    const double totalMS = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated)) {
        if (code == CURLE_WRITE_ERROR && transfer.headersExceeded) throw HTTPTransportError::tooManyBytes();
        if (code == CURLE_WRITE_ERROR && transfer.conflictingLength)
            throw HTTPTransportError::other("Widersprüchliche Content-Length-Angaben (" +
                                            visible(*transfer.conflictingLength) + ")");
        if ((code == CURLE_WRITE_ERROR && transfer.capExceeded) || code == CURLE_FILESIZE_EXCEEDED) {
            impl_->capAborts.fetch_add(1);
            impl_->bytesAtLastCapAbort.store(transfer.capExceeded ? transfer.bytesAtCapAbort : 0);
            throw HTTPTransportError::tooManyBytes();
        }
        throw mapError(code, errorBuffer);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw HTTPTransportError::other("Keine HTTP-Antwort");
    if (request.maxBodyBytes > 0 && static_cast<std::int64_t>(transfer.body.size()) > request.maxBodyBytes)
        throw HTTPTransportError::tooManyBytes();

    HTTPResponse response;
    response.status = static_cast<int>(status);
    response.truncated = transfer.truncated;
    // Repeated fields (Set-Cookie among them) become one entry, joined in arrival order.
    for (auto& [name, value] : transfer.headers) {
        auto [it, inserted] = response.headers.try_emplace(name, value);
        if (!inserted) {
            it->second += ", ";
            it->second += value;
        }
    }
    if (auto it = response.headers.find("location"); it != response.headers.end()) response.location = it->second;
    response.body = std::move(transfer.body);

    curl_off_t pretransfer = 0, starttransfer = 0, bodyBytes = 0;
    long connects = 0, headerBytes = 0, version = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &starttransfer);
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerBytes);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);

    HTTPTiming& timing = response.timing;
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
    return response;
}

}  // namespace tessel::net
