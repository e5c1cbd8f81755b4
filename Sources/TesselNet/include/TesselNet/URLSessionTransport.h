// The system HTTP transport over libcurl: no cookie engine, no cache, redirects returned rather
// than followed, a body cap enforced while the body arrives, timing from curl's transfer
// times, password answers to server challenges and a client certificate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <TesselNet/HTTP.h>
#include <TesselNet/HTTPAuthentication.h>

namespace tessel::net {

struct TransportStatistics {
    std::int64_t capAborts = 0;                 // transfers stopped because the body passed the cap
    std::int64_t bodyBytesAtLastCapAbort = 0;   // decoded body bytes read when the last one stopped
};

class URLSessionTransport final : public HTTPTransport {
public:
    // "Pelmora/0.1 (+https://pelmora.example/bot; Kontakt: crawler@pelmora.example)"
    static const std::string defaultUserAgent;
    static constexpr const char* defaultAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    static constexpr const char* defaultAcceptEncoding = "gzip, deflate, br";
    // Header and trailer bytes kept per transfer, each field charged 64 bytes beyond its line:
    // past it the transfer stops and fails with tooManyBytes. curl itself allows ordinary
    // headers up to 300 KiB but passes trailers through unbounded; 1 MiB leaves room for what
    // curl lets through (5,000 cookies among it) and bounds a worker's header memory.
    static constexpr std::int64_t maxHeaderBytes = 1'048'576;

    // requestTimeout: longest wait for more data, in seconds; the whole transfer may take three
    // times as long (unless the transport ends transfers only on a stall). allowsCellular is
    // accepted for interface parity and has no effect here.
    // additionalTrustedCAFile: a PEM file of certificate authorities trusted on top of the
    // system store (tests against a private CA); certificate verification is never switched off.
    // Never fails: a client certificate that cannot be loaded is reported through
    // clientCertificateFailure() and requests run without it; a connection share that libcurl
    // will not set up fails every request with an `other` error naming the refused setting.
    URLSessionTransport(std::string userAgent, int maxConnectionsPerHost, double requestTimeout, bool allowsCellular,
                        HTTPAuthentication authentication,
                        std::optional<std::string> additionalTrustedCAFile = std::nullopt);
    ~URLSessionTransport() override;
    URLSessionTransport(const URLSessionTransport&) = delete;
    URLSessionTransport& operator=(const URLSessionTransport&) = delete;

    HTTPResponse fetch(const HTTPRequest& request) override;

    // With `true`, transfers end when no data arrives for requestTimeout, never on their total
    // time: long downloads (update archives) over slow lines finish. Set before the first fetch.
    void setEndsOnlyOnStall(bool value) noexcept { endsOnlyOnStall_ = value; }

    // The German description of the ClientCertificateError met at construction, if any.
    const std::optional<std::string>& clientCertificateFailure() const noexcept { return clientCertificateFailure_; }
    bool hasClientIdentity() const noexcept { return clientIdentity_ != nullptr; }
    const HTTPAuthentication& authentication() const noexcept { return authentication_; }
    int maxConnectionsPerHost() const noexcept { return maxConnectionsPerHost_; }
    TransportStatistics statistics() const noexcept;

    class Impl;

private:
    std::string userAgent_;
    int maxConnectionsPerHost_;
    double requestTimeout_;
    bool endsOnlyOnStall_ = false;
    HTTPAuthentication authentication_;
    std::shared_ptr<const ClientIdentity> clientIdentity_;
    std::optional<std::string> clientCertificateFailure_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessel::net
