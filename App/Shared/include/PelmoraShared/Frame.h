// Frames on a stream socket: a 4-byte big-endian length N, then N payload bytes. A length of 0
// or above the cap is a protocol fault, so one garbage prefix can never make the reader
// allocate gigabytes; the buffer also grows only as bytes arrive. Reads and writes resume after
// partial transfers and EINTR; writes use MSG_NOSIGNAL, so a closed peer is an error, never a
// SIGPIPE.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelmora::renderservice {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t maxFrameBytes = 256u * 1024u * 1024u;

struct FrameRead {
    enum class Status {
        frame,      // payload holds one whole frame
        closed,     // the peer closed between frames
        oversized,  // the length prefix was 0 or above the cap
        broken,     // the peer closed inside a frame, or the socket failed
    };
    Status status = Status::broken;
    Bytes payload;
};

// Blocks until one frame, the end of the stream or a fault.
FrameRead readFrame(int fd, std::uint32_t cap = maxFrameBytes);

// Writes one frame whole; false when the payload is empty or above the cap, or the socket failed.
// Callers that share a socket between threads hold their own write lock around it.
bool writeFrame(int fd, std::span<const std::uint8_t> payload, std::uint32_t cap = maxFrameBytes);

// The whole buffer, resuming after partial writes and EINTR (MSG_NOSIGNAL).
bool sendAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace pelmora::renderservice
