/*
 * Moves length-prefixed messages over a stream socket: four big-endian length bytes, then the
 * payload. Reading and writing both loop over partial transfers, and both refuse empty payloads
 * and those above the caller's cap. Neither side locks, so callers must keep concurrent writers on
 * one descriptor apart.
 */
#include <PelmoraShared/Frame.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::renderservice {

namespace {

// Growth step of the payload buffer: a large prefix costs memory only once its bytes arrive.
constexpr std::size_t growthStep = 1u << 20;

enum class Fill { full, endAtStart, endInside, failed };

// Blocks until `count` bytes have arrived. An end of stream before the first byte is told apart
// from one in the middle, since only the former can be a clean close.
Fill readExactly(int fd, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return done == 0 ? Fill::endAtStart : Fill::endInside;
        } else if (errno != EINTR) {
            return Fill::failed;
        }
    }
    return Fill::full;
}

}  // namespace

bool sendAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
        // end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

FrameRead readFrame(int fd, std::uint32_t cap) {
    std::array<std::uint8_t, 4> prefix{};
    switch (readExactly(fd, prefix.data(), prefix.size())) {
        case Fill::full: break;
        case Fill::endAtStart: return {FrameRead::Status::closed, {}};
        case Fill::endInside:
        case Fill::failed: return {FrameRead::Status::broken, {}};
    }
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    // Checked before any payload is read, so those bytes stay in the stream and the next read
    // would not start at a prefix.
    if (length == 0 || length > cap) return {FrameRead::Status::oversized, {}};

    FrameRead result{FrameRead::Status::frame, {}};
    std::size_t have = 0;
    while (have < length) {
        const std::size_t chunk = std::min<std::size_t>(growthStep, length - have);
        result.payload.resize(have + chunk);
        // Even an end right at a chunk's start is broken here, because the prefix promised more
        // bytes.
        if (readExactly(fd, result.payload.data() + have, chunk) != Fill::full) {
            return {FrameRead::Status::broken, {}};
        }
        have += chunk;
    }
    return result;
}

bool writeFrame(int fd, std::span<const std::uint8_t> payload, std::uint32_t cap) {
    if (payload.empty() || payload.size() > cap) return false;
    // Lossless, since the size is at most the 32-bit cap. A length of 300 is sent as 00 00 01 2C.
    const auto length = static_cast<std::uint32_t>(payload.size());
    const std::array<std::uint8_t, 4> prefix{static_cast<std::uint8_t>(length >> 24),
                                             static_cast<std::uint8_t>(length >> 16),
                                             static_cast<std::uint8_t>(length >> 8),
                                             static_cast<std::uint8_t>(length)};
    // A false result may leave part of a frame sent, after which the stream can't carry another.
    return sendAll(fd, prefix) && sendAll(fd, payload);
}

}  // namespace pelmora::renderservice
