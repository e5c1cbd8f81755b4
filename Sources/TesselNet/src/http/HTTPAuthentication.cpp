/*
 * Decides which origins may receive the password and loads a client certificate from a PKCS#12
 * file. Loading reads the file, decodes its outer structure, finds passphrases that fit, and
 * unpacks key and certificates, with a second try after the legacy algorithms are loaded. The
 * result is written out as PEM text and held by a ClientIdentity, which wipes the key when
 * destroyed. Each failing step throws a ClientCertificateError with a German description.
 * OpenSSL's error queue is shared by all calls of a thread, so it is cleared before the steps
 * whose errors are reported.
 */
#include <TesselNet/HTTPAuthentication.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace tessel::net {

namespace {

// Every scheme other than "https" gets 80.
std::int64_t defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

}  // namespace

HTTPOrigin HTTPOrigin::of(const core::NormalizedURL& url) {
    return HTTPOrigin{url.scheme, url.host, url.port.value_or(defaultPort(url.scheme))};
}

bool HTTPAuthentication::offersPassword(const core::NormalizedURL& url) const {
    const HTTPOrigin target = HTTPOrigin::of(url);
    for (const HTTPOrigin& origin : passwordOrigins) {
        if (origin == target) return true;
        // A site configured as http://host may have moved to https://host: same host, default
        // ports, and the password only travels better protected. Never the reverse.
        if (origin.scheme == "http" && origin.port == 80 && target.scheme == "https" && target.port == 443 &&
            origin.host == target.host)
            return true;
    }
    return false;
}

// ---- ClientCertificateError ----

ClientCertificateError::ClientCertificateError(Kind kind, std::string path, std::int32_t status)
    : kind_(kind), path_(std::move(path)), status_(status) {
    switch (kind_) {
        case Kind::fileUnreadable: description_ = "Client-Zertifikat nicht lesbar: " + path_; break;
        case Kind::notAPKCS12:
            description_ = "Datei ist keine gültige PKCS#12-Datei (Status " + std::to_string(status_) + ").";
            break;
        case Kind::wrongPassword: description_ = "Falsches Passwort für das Client-Zertifikat."; break;
        case Kind::noIdentity: description_ = "Die PKCS#12-Datei enthält kein Schlüsselpaar, nur Zertifikate."; break;
        case Kind::unsupportedPlatform:
            description_ = "Client-Zertifikate brauchen Security.framework — auf dieser Plattform nicht verfügbar.";
            break;
    }
}

ClientCertificateError ClientCertificateError::fileUnreadable(std::string path) {
    return ClientCertificateError(Kind::fileUnreadable, std::move(path), 0);
}
ClientCertificateError ClientCertificateError::notAPKCS12(std::int32_t status) {
    return ClientCertificateError(Kind::notAPKCS12, {}, status);
}
ClientCertificateError ClientCertificateError::wrongPassword() { return ClientCertificateError(Kind::wrongPassword, {}, 0); }
ClientCertificateError ClientCertificateError::noIdentity() { return ClientCertificateError(Kind::noIdentity, {}, 0); }
ClientCertificateError ClientCertificateError::unsupportedPlatform() {
    return ClientCertificateError(Kind::unsupportedPlatform, {}, 0);
}

// ---- ClientIdentity ----

ClientIdentity::ClientIdentity(std::string certificateChainPEM, std::string privateKeyPEM)
    : certificateChainPEM_(std::move(certificateChainPEM)), privateKeyPEM_(std::move(privateKeyPEM)) {}

ClientIdentity::~ClientIdentity() {
    // A plain overwrite just before the memory is freed could be optimised away; OPENSSL_cleanse
    // is made not to be.
    if (!privateKeyPEM_.empty()) OPENSSL_cleanse(privateKeyPEM_.data(), privateKeyPEM_.size());
}

// ---- loading ----

namespace {

struct PKCS12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct PKeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct X509StackDeleter {
    // Frees the certificates in the stack as well as the stack itself.
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct BIODeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Returns nothing if the file cannot be opened or a read fails. An empty file gives an empty
// string, which the PKCS#12 decoder then rejects.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    char chunk[16384];
    for (;;) {
        std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.append(chunk, n);
        // A short read means end of file or an error. A file of exactly 16384 bytes needs a second
        // read, which returns 0 and ends the loop.
        if (n < sizeof chunk) break;
    }
    // Tells an error from the end of the file, and has to be asked before fclose ends the stream.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

// Files written with `openssl pkcs12 -legacy` (RC2-40, 3DES) need OpenSSL's legacy provider.
// It is loaded only when a file needs it; the default provider is loaded beside it because an
// explicit load otherwise keeps the default one from being loaded automatically.
bool loadLegacyProvider() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        OSSL_PROVIDER* defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        loaded = defaultProvider != nullptr && legacyProvider != nullptr;
    });
    return loaded;
}

// Owns what was unpacked. Any member can be null, since a file may hold certificates without a
// key.
struct ParsedIdentity {
    std::unique_ptr<EVP_PKEY, PKeyDeleter> key;
    std::unique_ptr<X509, X509Deleter> certificate;
    std::unique_ptr<STACK_OF(X509), X509StackDeleter> chain;
};

// Changes out only on success, so a failed candidate leaves nothing behind for the next one. The
// queue is cleared first so that firstErrorReason reports this attempt and not an older error.
bool parse(PKCS12* p12, const char* passphrase, ParsedIdentity& out) {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    ERR_clear_error();
    if (PKCS12_parse(p12, passphrase, &key, &certificate, &chain) != 1) {
        return false;
    }
    out.key.reset(key);
    out.certificate.reset(certificate);
    out.chain.reset(chain);
    return true;
}

// Takes the oldest entry in the queue, usually the one closest to the cause, and then empties the
// queue. With no entry the result is -1.
std::int32_t firstErrorReason() {
    unsigned long code = ERR_peek_error();
    ERR_clear_error();
    if (code == 0) return -1;
    return static_cast<std::int32_t>(ERR_GET_REASON(code));
}

// Copies the text out; the memory behind data still belongs to the BIO.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// Throws on every failure, so a returned identity has both a certificate and a key.
std::shared_ptr<const ClientIdentity> ClientCertificate::loadIdentity(const std::string& path,
                                                                      const std::optional<std::string>& password) {
    std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes) throw ClientCertificateError::fileUnreadable(path);

    ERR_clear_error();
    // d2i_PKCS12 advances the pointer it is given, so it gets a separate cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes->data());
    std::unique_ptr<PKCS12, PKCS12Deleter> p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes->size())));
    if (!p12) throw ClientCertificateError::notAPKCS12(firstErrorReason());

    // OpenSSL distinguishes the empty passphrase from none; files in the wild use either, so
    // an absent or empty password tries both (as PKCS12_parse does for the MAC).
    std::vector<const char*> candidates;
    if (password && !password->empty()) {
        candidates.push_back(password->c_str());
    } else {
        candidates.push_back("");
        candidates.push_back(nullptr);
    }

    // The MAC allows a passphrase to be checked without decrypting the contents. Only candidates
    // that pass are kept, so with a MAC a later failure is not blamed on the password.
    const bool hasMAC = PKCS12_mac_present(p12.get()) == 1;
    if (hasMAC) {
        std::vector<const char*> verified;
        for (const char* candidate : candidates) {
            ERR_clear_error();
            // A length of -1 lets OpenSSL measure the string; the null candidate has no string to
            // measure and gets 0.
            if (PKCS12_verify_mac(p12.get(), candidate, candidate ? -1 : 0) == 1) verified.push_back(candidate);
        }
        ERR_clear_error();
        if (verified.empty()) throw ClientCertificateError::wrongPassword();
        candidates = verified;
    }

    ParsedIdentity identity;
    bool parsed = false;
    std::int32_t reason = -1;
    // The first round uses the providers already available, the second adds the legacy one. All
    // candidates are tried in each round, because a failure may come from the passphrase or from a
    // missing algorithm.
    for (int attempt = 0; attempt < 2 && !parsed; ++attempt) {
        // If the provider cannot be loaded, reason still holds the error from the first round.
        if (attempt == 1 && !loadLegacyProvider()) break;
        for (const char* candidate : candidates) {
            if (parse(p12.get(), candidate, identity)) {
                parsed = true;
                break;
            }
            // Each failure overwrites the last, so the reported reason belongs to the final
            // attempt.
            reason = firstErrorReason();
        }
    }
    if (!parsed) {
        // Without a MAC a wrong passphrase only shows as undecryptable content.
        if (!hasMAC) throw ClientCertificateError::wrongPassword();
        throw ClientCertificateError::notAPKCS12(reason);
    }
    // Unpacking also succeeds for a file without a private key, so the parts are checked
    // separately.
    if (!identity.key || !identity.certificate) throw ClientCertificateError::noIdentity();

    std::unique_ptr<BIO, BIODeleter> certificateBIO(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BIODeleter> keyBIO(BIO_new(BIO_s_mem()));
    if (!certificateBIO || !keyBIO) throw ClientCertificateError::notAPKCS12(firstErrorReason());
    // The client's own certificate is written first and the chain after it, the order in which TLS
    // libraries read a chain from PEM text.
    bool written = PEM_write_bio_X509(certificateBIO.get(), identity.certificate.get()) == 1;
    if (identity.chain) {
        // The loop stops at the first certificate that cannot be written, and the key is then not
        // written either.
        for (int i = 0; written && i < sk_X509_num(identity.chain.get()); ++i)
            written = PEM_write_bio_X509(certificateBIO.get(), sk_X509_value(identity.chain.get(), i)) == 1;
    }
    written = written &&
              PEM_write_bio_PrivateKey(keyBIO.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!written) throw ClientCertificateError::notAPKCS12(firstErrorReason());

    // The copy must be taken before the wipe below, which overwrites the same bytes.
    std::string keyPEM = bioText(keyBIO.get());
    // The memory BIO held the key too; wipe it before it is freed.
    char* keyData = nullptr;
    long keyLength = BIO_get_mem_data(keyBIO.get(), &keyData);
    if (keyLength > 0) OPENSSL_cleanse(keyData, static_cast<std::size_t>(keyLength));
    // The key text is moved, not copied, into the identity, whose destructor wipes it.
    return std::make_shared<const ClientIdentity>(bioText(certificateBIO.get()), std::move(keyPEM));
}

}  // namespace tessel::net
