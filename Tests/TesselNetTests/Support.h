// Test fixtures: a temporary folder, a private PKI made at test time, a cpp-httplib loopback
// server and a raw TCP server for answers httplib cannot give.
#pragma once

#include <httplib.h>

#include <TesselCore/NormalizedURL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessel::net::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);

// A CA, a server certificate for 127.0.0.1/localhost and a client certificate, as PEM files,
// plus PKCS#12 files of the client identity.
class TestPKI {
public:
    explicit TestPKI(const TempDir& dir);
    ~TestPKI();
    std::string caFile, serverCertFile, serverKeyFile, clientCertFile, clientKeyFile;
    // Client identity encrypted with `password` (nullopt: no password at all).
    std::string writeClientPKCS12(const std::string& name, const std::optional<std::string>& password) const;
    // Only the client certificate, no key.
    std::string writeCertificateOnlyPKCS12(const std::string& name, const std::string& password) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    const TempDir& dir_;
};

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, listening on its own thread.
class LoopbackServer {
public:
    LoopbackServer();  // plain HTTP
    LoopbackServer(const TestPKI& pki, bool requireClientCertificate);  // HTTPS
    ~LoopbackServer();
    httplib::Server& server() { return *server_; }
    void start();
    int port() const { return port_; }
    core::NormalizedURL url(const std::string& path, std::optional<std::string> query = std::nullopt) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool https_ = false;
};

// A TCP server that records each request head and answers it with a fixed text; with
// `holdOpen` it keeps the connection open after answering (or never answers when the reply is
// empty) until the server is destroyed.
class RawServer {
public:
    RawServer(std::string reply, bool holdOpen);
    ~RawServer();
    int port() const { return port_; }
    core::NormalizedURL url(const std::string& path) const;
    int connections() const { return connections_.load(); }
    std::vector<std::string> requests() const;

private:
    void run();
    std::string reply_;
    bool holdOpen_;
    int listenFD_ = -1;
    int wakeFD_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

std::string text(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytes(const std::string& text);

}  // namespace tessel::net::test
