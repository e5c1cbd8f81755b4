// The service side of one connection. The calling thread becomes the connection's reader: it
// sends the handshake, then reads frames and hands every call to a worker thread of its own, so
// a slow call never holds up the next one and replies leave in completion order. Each call gets
// exactly one reply, written under the connection's write lock.
//
// An unknown selector, a malformed envelope, an oversized frame or a broken stream ends the
// connection as a whole: the socket is shut down at once, so replies still being worked on are
// dropped and the peer sees the connection close. serve() returns once every worker has
// finished and `closed` has run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <PelmoraShared/Frame.h>

namespace pelmora::renderservice {

struct CallResult {
    std::optional<Bytes> data;
    std::optional<std::string> text;
};

struct ServiceConnectionOptions {
    std::uint32_t frameCap = maxFrameBytes;
    // Calls worked on at once; further frames wait in the socket until one finishes, so a peer
    // cannot make the service start threads without bound.
    std::size_t maxCallsInFlight = 256;
};

struct ServiceConnectionHandlers {
    // Runs on a worker thread; its result is the call's one reply. A thrown exception becomes a
    // text reply, so even a faulty handler answers exactly once.
    std::function<CallResult(std::string_view selector, std::optional<Bytes> argument)> call;
    // Runs once on the reader thread after the last worker has finished.
    std::function<void()> closed;
};

// The text of a reply whose encoded size exceeds the frame cap: its data cannot be sent.
std::string responseTooLargeText(std::size_t bytes);

// Takes ownership of `fd` and closes it before returning.
void serveConnection(int fd, std::int64_t servicePid, ServiceConnectionHandlers handlers,
                     ServiceConnectionOptions options = {});

}  // namespace pelmora::renderservice
