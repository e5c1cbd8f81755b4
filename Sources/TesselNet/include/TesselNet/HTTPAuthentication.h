// Credentials for sites protected at the HTTP level: user name and password (answered to
// Basic, Digest and NTLM challenges only) and a client certificate from a PKCS#12 file.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

namespace tessel::net {

// A (scheme, host, port) triple; the port is always the effective one (80/443 filled in).
struct HTTPOrigin {
    std::string scheme;
    std::string host;
    std::int64_t port = 0;

    static HTTPOrigin of(const core::NormalizedURL& url);

    friend bool operator==(const HTTPOrigin&, const HTTPOrigin&) = default;
};

struct HTTPAuthentication {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> clientCertificatePath;
    std::optional<std::string> clientCertificatePassword;
    // The origins the user name and password belong to (the settings model fills them from the
    // crawl's start addresses). No origins: the password is offered to nobody. Client
    // certificates do not depend on it.
    std::vector<HTTPOrigin> passwordOrigins;

    // No user name and no certificate path (the password fields do not count).
    bool isEmpty() const noexcept { return !username && !clientCertificatePath; }
    // A non-empty user name and a password (an empty password counts).
    bool hasPasswordCredentials() const noexcept { return username && !username->empty() && password.has_value(); }
    // Whether user name and password may be offered for a request to `url`: its origin is one
    // of passwordOrigins, or an http origin's host on https (never the other way round).
    bool offersPassword(const core::NormalizedURL& url) const;

    friend bool operator==(const HTTPAuthentication&, const HTTPAuthentication&) = default;
};

class ClientCertificateError : public std::exception {
public:
    enum class Kind : std::uint8_t { fileUnreadable, notAPKCS12, wrongPassword, noIdentity, unsupportedPlatform };

    static ClientCertificateError fileUnreadable(std::string path);
    // status: the OpenSSL reason code (ERR_GET_REASON) of the first error OpenSSL queued while
    // decoding the file as PKCS#12, e.g. 168 (ASN1_R_WRONG_TAG) for a PEM file. Reason codes are
    // part of OpenSSL's stable ABI; -1 when OpenSSL queued none.
    static ClientCertificateError notAPKCS12(std::int32_t status);
    static ClientCertificateError wrongPassword();
    static ClientCertificateError noIdentity();
    // Kept for completeness of the error set; this build always has a PKCS#12 reader.
    static ClientCertificateError unsupportedPlatform();

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    std::int32_t status() const noexcept { return status_; }
    // The user-facing German text.
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ClientCertificateError& a, const ClientCertificateError& b) noexcept {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.status_ == b.status_;
    }

private:
    ClientCertificateError(Kind kind, std::string path, std::int32_t status);
    Kind kind_;
    std::string path_;
    std::int32_t status_ = 0;
    std::string description_;
};

// A loaded client identity: the certificate (followed by any chain certificates) and its private
// key, both PEM, handed to the TLS layer from memory. The key bytes are wiped on destruction.
class ClientIdentity {
public:
    ClientIdentity(std::string certificateChainPEM, std::string privateKeyPEM);
    ~ClientIdentity();
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;

    const std::string& certificateChainPEM() const noexcept { return certificateChainPEM_; }
    const std::string& privateKeyPEM() const noexcept { return privateKeyPEM_; }

private:
    std::string certificateChainPEM_;
    std::string privateKeyPEM_;
};

struct ClientCertificate {
    // Reads a PKCS#12 file. An absent (or empty) password is tried as the empty passphrase and
    // as no passphrase. Throws ClientCertificateError.
    static std::shared_ptr<const ClientIdentity> loadIdentity(const std::string& path,
                                                              const std::optional<std::string>& password);
};

}  // namespace tessel::net
