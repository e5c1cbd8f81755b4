// The render service's reader on arbitrary bytes: the stream is cut into frames as the service
// cuts it, and every frame is read as each kind of envelope. Reading either yields a value or a
// clean fault; a decoded envelope survives its own round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/Frame.h>

namespace rs = pelmora::renderservice;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void readEnvelopes(std::span<const std::uint8_t> bytes) {
    try {
        const rs::Call call = rs::decodeCall(bytes);
        const rs::Call again = rs::decodeCall(rs::encode(call));
        check(again.id == call.id && again.argument == call.argument);
    } catch (const rs::EnvelopeError&) {
    }
    try {
        const rs::Reply reply = rs::decodeReply(bytes);
        const rs::Reply again = rs::decodeReply(rs::encode(reply));
        check(again.id == reply.id && again.data == reply.data);
    } catch (const rs::EnvelopeError&) {
    }
    try {
        (void)rs::decodeHandshake(bytes);
    } catch (const rs::EnvelopeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small enough to sit in the socket buffer whole, so one thread can write and then read.
    size = std::min<size_t>(size, 64 * 1024);
    readEnvelopes(std::span(data, size));

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const int sndbuf = 256 * 1024;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    const bool sent = rs::sendAll(fds[1], std::span(data, size));
    ::close(fds[1]);
    if (sent) {
        for (;;) {
            const rs::FrameRead frame = rs::readFrame(fds[0]);
            if (frame.status != rs::FrameRead::Status::frame) break;
            check(!frame.payload.empty() && frame.payload.size() <= size);
            readEnvelopes(frame.payload);
        }
    }
    ::close(fds[0]);
    return 0;
}
