/*
 * Opens a connection, checks the handshake on the constructing thread, and then lets a reader
 * thread match replies to calls by id. send files the callback in open_ before it writes the call;
 * whoever removes the entry runs the callback, which is why it runs only once. mutex_ guards the
 * ids, open_ and ended_, while writeMutex_ keeps the frames of concurrent senders apart.
 */
#include <PelmoraShared/ClientConnection.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Frame.h>
#include <PelmoraShared/RenderServiceProtocol.h>
#include <PelmoraShared/ServiceProcess.h>

namespace pelmora::renderservice {

ClientConnection::ClientConnection(int controlFd, std::optional<std::chrono::milliseconds> handshakeLimit)
    : fd_(openConnection(controlFd)) {
    if (fd_ < 0) throw std::runtime_error("the render service cannot be reached");
    try {
        if (handshakeLimit) {
            // poll also returns when the peer hangs up; readFrame then reports the closed stream,
            // so that case ends as a missing handshake and not as a timeout.
            pollfd ready{fd_, POLLIN, 0};
            int n;
            do {
                n = ::poll(&ready, 1, static_cast<int>(handshakeLimit->count()));
            } while (n < 0 && errno == EINTR);
            if (n == 0) throw std::runtime_error("the render service sent no handshake in time");
        }
        const FrameRead frame = readFrame(fd_);
        if (frame.status != FrameRead::Status::frame) throw std::runtime_error("the render service sent no handshake");
        try {
            handshake_ = decodeHandshake(frame.payload);
        } catch (const EnvelopeError& error) {
            throw HandshakeRefused(error.what());
        }
        // Only the protocol name decides here; the announced version is left for the caller to
        // read through handshake().
        if (handshake_.protocol != protocolName) throw HandshakeRefused("not the render service's protocol");
    } catch (...) {
        ::close(fd_);
        throw;
    }
    // Started last, when the handshake has been consumed, so the reader can take every further
    // frame for a reply.
    reader_ = std::thread([this] { readReplies(); });
}

ClientConnection::~ClientConnection() {
    // The order matters: the shutdown wakes a reader blocked in readFrame, the join waits for its
    // last callbacks, and only then is the descriptor closed, so its number cannot be reused under
    // the reader. A callback must not destroy the connection, since the reader would then join
    // itself.
    close();
    reader_.join();
    ::close(fd_);
}

// Shuts the stream down but keeps the descriptor open, because the reader or a sender may still be
// using it.
void ClientConnection::close() { ::shutdown(fd_, SHUT_RDWR); }

std::uint64_t ClientConnection::send(std::string_view selector, const std::optional<Bytes>& argument,
                                     Completion done) {
    Call call;
    call.selector = std::string(selector);
    if (argument) call.argument = *argument;
    bool ended;
    {
        // Checking ended_ and filing the callback under one lock leaves no gap: either the final
        // sweep finds the entry, or this call sees that the connection has ended. Filing comes
        // before writing because the reply may arrive before send returns.
        std::lock_guard lock(mutex_);
        call.id = ++lastId_;
        ended = ended_;
        if (!ended) open_.emplace(call.id, std::move(done));
    }
    if (ended) {
        // Here the callback runs on the caller's thread, before send returns.
        done(std::nullopt);
        return call.id;
    }
    const Bytes bytes = encode(call);
    bool written;
    {
        // A lock of its own, so a long write does not keep the reader from taking entries out of
        // open_.
        std::lock_guard lock(writeMutex_);
        written = writeFrame(fd_, bytes);
    }
    if (!written) {
        // Complete it here unless the reader's sweep at the end of the connection already did.
        Completion mine;
        {
            std::lock_guard lock(mutex_);
            if (auto it = open_.find(call.id); it != open_.end()) {
                mine = std::move(it->second);
                open_.erase(it);
            }
        }
        if (mine) mine(std::nullopt);
    }
    return call.id;
}

std::future<std::optional<Reply>> ClientConnection::call(std::string_view selector,
                                                        const std::optional<Bytes>& argument) {
    // std::function needs a copyable callable and a promise can only be moved, so the callback
    // holds it through a shared pointer.
    auto promise = std::make_shared<std::promise<std::optional<Reply>>>();
    auto result = promise->get_future();
    send(selector, argument, [promise](std::optional<Reply> reply) { promise->set_value(std::move(reply)); });
    return result;
}

void ClientConnection::readReplies() {
    for (;;) {
        const FrameRead frame = readFrame(fd_);
        if (frame.status != FrameRead::Status::frame) break;
        Reply reply;
        try {
            reply = decodeReply(frame.payload);
        } catch (const EnvelopeError&) {
            break;  // a service that breaks the protocol is not trusted further
        }
        Completion done;
        {
            std::lock_guard lock(mutex_);
            auto it = open_.find(reply.id);
            if (it == open_.end()) continue;  // not a call of ours, or already answered
            done = std::move(it->second);
            open_.erase(it);
        }
        // Called without the lock, so a callback may itself send another call on this connection.
        done(std::move(reply));
    }
    ::shutdown(fd_, SHUT_RDWR);
    failOpenCalls();
}

void ClientConnection::failOpenCalls() {
    std::map<std::uint64_t, Completion> open;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Swapped out so that the callbacks run unlocked. With calls 3 and 5 open, both get no
        // reply, in that order; a send made from one of them sees ended_ and completes at once.
        open.swap(open_);
    }
    for (auto& [id, done] : open) done(std::nullopt);
}

}  // namespace pelmora::renderservice
