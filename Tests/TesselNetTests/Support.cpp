/*
 * Builds what the transport tests talk to: a scratch folder, a small certificate hierarchy written
 * into it, and servers on 127.0.0.1. The CA is made first and signs the server and client
 * certificates; the PEM files then feed the HTTPS server, while the PKCS#12 writers reuse the
 * client key pair kept in memory. Each server runs one thread that its destructor stops and joins.
 * The scripted TCP server shares its request list with the test thread under a mutex and is woken
 * for shutdown through a pipe.
 */
#include "Support.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tessel::net::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern has to be a writable string, and only afterwards does it hold the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelmora-net-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// ---- PKI

namespace {

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    return key;
}

// The context names the subject and issuer certificates because values such as "hash" and
// "keyid:always" are computed from them. X509_add_ext stores a copy, so the extension made here is
// freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate signs itself: signer falls back to cert and the signing key to
// its own key. The order matters: the subject is filled before it is copied as issuer name, the
// public key is set before its hash is taken, and signing comes last because it covers everything
// before it. The caller owns the result.
X509* newCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                     bool isCA, const char* extendedUsage) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour ago, so the certificate can be used at once, and ends in 30 days.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelmora Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert, signer, NID_key_usage,
                 isCA ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (extendedUsage) addExtension(cert, signer, NID_ext_key_usage, extendedUsage);
    if (!isCA && std::string(extendedUsage) == "serverAuth")
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) throw std::runtime_error("sign failed");
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied before the BIO is
    // freed.
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is passed, so the key is written unencrypted and the server can load it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string der(PKCS12* p12) {
    unsigned char* data = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, which is why it is released
    // with OPENSSL_free.
    int n = i2d_PKCS12(p12, &data);
    if (n <= 0) throw std::runtime_error("i2d_PKCS12 failed");
    std::string out(reinterpret_cast<char*>(data), static_cast<std::size_t>(n));
    OPENSSL_free(data);
    return out;
}

}  // namespace

// Owns all keys and certificates. The free functions accept null, so a constructor that throws
// halfway still releases what was made until then.
struct TestPKI::Keys {
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* server = nullptr;
    EVP_PKEY* clientKey = nullptr;
    X509* client = nullptr;
    ~Keys() {
        X509_free(ca);
        X509_free(server);
        X509_free(client);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(clientKey);
    }
};

// Only a reference to dir is kept, so the TempDir must outlive this object. The CA has to exist
// before the two leaves that it signs, and the serials 1, 2 and 3 keep the certificates of this
// issuer distinct.
TestPKI::TestPKI(const TempDir& dir) : keys_(std::make_unique<Keys>()), dir_(dir) {
    keys_->caKey = newKey();
    keys_->ca = newCertificate("Pelmora Test CA", keys_->caKey, nullptr, nullptr, 1, true, nullptr);
    keys_->serverKey = newKey();
    keys_->server = newCertificate("127.0.0.1", keys_->serverKey, keys_->ca, keys_->caKey, 2, false, "serverAuth");
    keys_->clientKey = newKey();
    keys_->client = newCertificate("Pelmora Client", keys_->clientKey, keys_->ca, keys_->caKey, 3, false, "clientAuth");
    caFile = dir.file("ca.pem");
    serverCertFile = dir.file("server.pem");
    serverKeyFile = dir.file("server.key");
    clientCertFile = dir.file("client.pem");
    clientKeyFile = dir.file("client.key");
    writeFile(caFile, pem(keys_->ca));
    writeFile(serverCertFile, pem(keys_->server));
    writeFile(serverKeyFile, pem(keys_->serverKey));
    writeFile(clientCertFile, pem(keys_->client));
    writeFile(clientKeyFile, pem(keys_->clientKey));
}

// Defined here because unique_ptr can delete Keys only where that type is complete.
TestPKI::~TestPKI() = default;

std::string TestPKI::writeClientPKCS12(const std::string& name, const std::optional<std::string>& password) const {
    // A missing password is passed as a null pointer, which is not the same as an empty password.
    // The zeros leave algorithms and iteration counts to OpenSSL's defaults.
    PKCS12* p12 = PKCS12_create(password ? password->c_str() : nullptr, "client", keys_->clientKey, keys_->client,
                                nullptr, 0, 0, 0, 0, 0);
    if (!p12) throw std::runtime_error("PKCS12_create failed");
    std::string path = dir_.file(name);
    writeFile(path, der(p12));
    PKCS12_free(p12);
    return path;
}

std::string TestPKI::writeCertificateOnlyPKCS12(const std::string& name, const std::string& password) const {
    STACK_OF(X509)* certs = sk_X509_new_null();
    // The stack gets a duplicate, so sk_X509_pop_free below releases that copy and leaves the
    // certificate in keys_ alone.
    sk_X509_push(certs, X509_dup(keys_->client));
    PKCS12* p12 = PKCS12_create(password.c_str(), nullptr, nullptr, nullptr, certs, 0, 0, 0, 0, 0);
    sk_X509_pop_free(certs, X509_free);
    if (!p12) throw std::runtime_error("PKCS12_create failed");
    std::string path = dir_.file(name);
    writeFile(path, der(p12));
    PKCS12_free(p12);
    return path;
}

// ---- servers

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const TestPKI& pki, bool requireClientCertificate)
    : server_(std::make_unique<httplib::SSLServer>(pki.serverCertFile.c_str(), pki.serverKeyFile.c_str(),
                                                   requireClientCertificate ? pki.caFile.c_str() : nullptr)),
      https_(true) {
    if (!server_->is_valid()) throw std::runtime_error("SSL server setup failed");
    // Without a session id context OpenSSL refuses to resume sessions of verified clients with
    // an internal-error alert; real servers set one.
    static const unsigned char context[] = "pelmora-test";
    // The cast is valid because this constructor created an SSLServer. The length leaves out the
    // terminating null byte.
    SSL_CTX_set_session_id_context(static_cast<httplib::SSLServer&>(*server_).ssl_context(), context,
                                   sizeof context - 1);
}

void LoopbackServer::start() {
    // Sanitizer builds on a loaded machine can take seconds for one TLS handshake; the
    // library's 5-second defaults would then drop the connection mid-test.
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    // Binding happens on the calling thread, so port_ is known before the listener thread exists.
    // The wait at the end makes sure that the server is running when start returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind failed");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    // The thread is joinable only if start got past binding; a server that was never started has
    // nothing to stop.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

core::NormalizedURL LoopbackServer::url(const std::string& path, std::optional<std::string> query) const {
    return core::NormalizedURL{https_ ? "https" : "http", "127.0.0.1", port_, path, std::move(query)};
}

RawServer::RawServer(std::string reply, bool holdOpen) : reply_(std::move(reply)), holdOpen_(holdOpen) {
    listenFD_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listenFD_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFD_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFD_, 16) != 0)
        throw std::runtime_error("raw server bind failed");
    // The address was bound with port 0, so the kernel is asked which port it picked.
    socklen_t length = sizeof address;
    ::getsockname(listenFD_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(wakeFD_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The thread starts last because run uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wakeFD_[1], &byte, 1);
    // Joining before the descriptors are closed keeps run from polling a number that is closed or
    // already reused.
    thread_.join();
    ::close(listenFD_);
    ::close(wakeFD_[0]);
    ::close(wakeFD_[1]);
}

// Handles one connection after the other; further clients wait in the listen backlog. The wake
// byte is never read, so once written it also ends the outer loop after an inner read was
// interrupted.
void RawServer::run() {
    std::vector<int> held;
    for (;;) {
        pollfd fds[2] = {{listenFD_, POLLIN, 0}, {wakeFD_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        int client = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        connections_.fetch_add(1);
        std::string head;
        char buffer[4096];
        // Reading stops at the blank line after the head, after 5 seconds without data, on
        // shutdown, or when the client closes. Whatever arrived is recorded, even if incomplete.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd in[2] = {{client, POLLIN, 0}, {wakeFD_[0], POLLIN, 0}};
            if (::poll(in, 2, 5000) <= 0 || in[1].revents) break;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        {
            // Recorded before the reply is sent, so a test that has its response also finds the
            // request in the list.
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        if (!reply_.empty()) {
            // MSG_NOSIGNAL turns a client that has already hung up into an error result instead of
            // a SIGPIPE that would end the test process.
            [[maybe_unused]] auto ignored = ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        if (holdOpen_) held.push_back(client);
        else ::close(client);
    }
    for (int fd : held) ::close(fd);
}

core::NormalizedURL RawServer::url(const std::string& path) const {
    return core::NormalizedURL{"http", "127.0.0.1", port_, path, std::nullopt};
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound but never listened on: connections are refused
    return ntohs(address.sin_port);
}

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::vector<std::uint8_t> bytes(const std::string& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); }

}  // namespace tessel::net::test

// The loopback server library ships uninstrumented: ThreadSanitizer sees its memcpy/memcmp
// calls but not all of its synchronisation, and reports races between its own worker threads.
// Only what that library itself calls is excluded; the transport stays fully checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
