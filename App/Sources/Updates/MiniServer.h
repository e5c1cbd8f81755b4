// MiniServer: the update check's feed server. It serves a few fixed files over plain HTTP on
// 127.0.0.1 (a free port), so the updater under test fetches feed and archive over the same road
// as a real update, and records every path it was asked for.
//
// It is deliberately small: one worker thread takes the connections one after the other, reads
// one request of at most 8,192 bytes with a single receive, answers and closes. Only the path (the
// second space-separated piece of the request, "/" when there is none) is looked at. A connection
// that sends nothing, or bytes that are not UTF-8, is closed without an answer.
//
// Threads: created, filled and stopped on one thread; the worker reads the files and records the
// paths under one mutex. `stoppe()` (and the destructor) wake the worker and join it, also while
// it waits for a client that sends nothing or reads nothing, and close the listener, so clients
// still waiting to be taken see their connection end.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

class MiniServer {
public:
    static constexpr std::size_t maxRequestBytes = 8192;
    static constexpr const char* notFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

    // Creates the listening socket (SO_REUSEADDR). Throws UpdateCheck::Fehler when it cannot.
    MiniServer();
    ~MiniServer();
    MiniServer(const MiniServer&) = delete;
    MiniServer& operator=(const MiniServer&) = delete;

    // Binds to 127.0.0.1 on a free port, listens and starts the worker. Throws UpdateCheck::Fehler
    // ("Loopback-Server hat keinen Port bekommen" when no port came).
    void starte();
    // Stops answering: the worker ends and is joined, the listener is closed. Idempotent.
    void stoppe();

    std::uint16_t port() const noexcept { return port_; }

    // Serves `body` under `path` from now on.
    void biete(const std::string& path, std::vector<std::uint8_t> body, const std::string& contentType);
    bool wurdeGeholt(const std::string& path) const;
    std::set<std::string> geholt() const;

    // The path a request asks for: its second space-separated piece, "/" when there is none.
    static std::string pfadDerAnfrage(const std::string& request);

private:
    struct Datei {
        std::vector<std::uint8_t> body;
        std::string contentType;
    };

    void bediene();
    void beantworte(int connection);
    // Sends the whole answer; gives up when the client goes away or the server stops.
    void sendeAlles(int connection, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> antwort(const std::string& path) const;
    // Waits until `fd` is ready for `events` or the server stops; false when it stops.
    bool warteAuf(int fd, short events) const;

    int listener_ = -1;
    int weckruf_ = -1;  // eventfd: written once by stoppe()
    std::uint16_t port_ = 0;
    mutable std::mutex sperre_;
    std::map<std::string, Datei> dateien_;
    std::set<std::string> geholt_;
    std::thread worker_;
};

}  // namespace pelmora
