// The calling side of one connection to the render service: opened over the service's control
// socket, it reads the handshake, then sends calls that may overlap; a reader thread of its own
// hands each reply to the callback of its call, in the order the replies arrive. When the
// connection ends, every call still open is answered with no reply, once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <PelmoraShared/Envelope.h>

namespace pelmora::renderservice {

// The peer answered, but its handshake is not the render service's protocol.
class HandshakeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ClientConnection {
public:
    // Runs on the reader thread; no reply means the connection ended before one came.
    using Completion = std::function<void(std::optional<Reply>)>;

    // Throws HandshakeRefused when the handshake is malformed or names another protocol, and
    // std::runtime_error when the connection cannot be opened or brings no handshake.
    // Without a time limit the handshake is awaited for as long as the service takes; with one,
    // a service that sends nothing within it (stopped, stuck) counts as unreachable.
    explicit ClientConnection(int controlFd, std::optional<std::chrono::milliseconds> handshakeLimit = std::nullopt);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    const Handshake& handshake() const noexcept { return handshake_; }
    int fd() const noexcept { return fd_; }

    // Returns the call's id. A call that cannot be written is completed at once without reply.
    std::uint64_t send(std::string_view selector, const std::optional<Bytes>& argument, Completion done);
    std::future<std::optional<Reply>> call(std::string_view selector, const std::optional<Bytes>& argument = std::nullopt);

    // Ends the connection; open calls complete without reply. Also done by the destructor.
    void close();

private:
    void readReplies();
    void failOpenCalls();

    int fd_ = -1;
    Handshake handshake_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, Completion> open_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace pelmora::renderservice
