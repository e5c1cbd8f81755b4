/*
 * Checks the framing of byte streams over connected Unix socket pairs: a four-byte length, most
 * significant byte first, then the payload. Bytes go in at one end, through writeFrame, sendAll or
 * plain writes, and readFrame at the other end must return the payload or the status that fits the
 * fault. Tests that need reading and writing to overlap put the writer on a thread and join it
 * before checking results.
 */
#include <PelmoraShared/Frame.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rs = pelmora::renderservice;

namespace {

struct SocketPair {
    int a = -1, b = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~SocketPair() {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
    void closeB() {
        ::close(b);
        // Marks the end as closed, so the destructor does not close a descriptor number that may
        // since have been reused.
        b = -1;
    }
};

rs::Bytes bytesOf(std::string_view s) { return rs::Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Frame, RoundTripsAFrameWrittenOneByteAtATime) {
    SocketPair pair;
    const rs::Bytes payload = bytesOf("hello, frames");
    std::thread writer([&] {
        // Written by hand, so the byte order is checked without relying on writeFrame: 13 payload
        // bytes give 0, 0, 0, 13. One byte holds the length only up to 255.
        const std::array<std::uint8_t, 4> prefix{0, 0, 0, static_cast<std::uint8_t>(payload.size())};
        for (auto byte : prefix) ASSERT_EQ(::write(pair.b, &byte, 1), 1);
        for (auto byte : payload) ASSERT_EQ(::write(pair.b, &byte, 1), 1);
    });
    const rs::FrameRead read = rs::readFrame(pair.a);
    writer.join();
    EXPECT_EQ(read.status, rs::FrameRead::Status::frame);
    EXPECT_EQ(read.payload, payload);
}

TEST(Frame, CarriesALargeFrameAcrossManyPartialTransfers) {
    SocketPair pair;
    rs::Bytes payload(3u << 20);
    // The pattern repeats every 256 bytes (index 37 gives 259, stored as 3), so a piece shifted by
    // any other distance shows up as a mismatch.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    bool written = false;
    // The writer needs its own thread: once the socket buffer is full, it can go on only while
    // readFrame drains the other end. The join below also makes the plain bool readable here.
    std::thread writer([&] { written = rs::writeFrame(pair.b, payload); });
    const rs::FrameRead read = rs::readFrame(pair.a);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(read.status, rs::FrameRead::Status::frame);
    EXPECT_EQ(read.payload, payload);
}

TEST(Frame, ReadsTheEndAndTheFaultsOfAStream) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t cap;
        rs::FrameRead::Status expected;
    };
    // A length of zero counts as oversized, and the cap itself is still allowed. With a cap of 8,
    // the length 9 must be refused from the prefix, although only one payload byte follows.
    const std::vector<Case> cases{
        {"nothing before the close", {}, rs::maxFrameBytes, rs::FrameRead::Status::closed},
        {"close inside the prefix", {0, 0}, rs::maxFrameBytes, rs::FrameRead::Status::broken},
        {"close inside the payload", {0, 0, 0, 5, 'a', 'b'}, rs::maxFrameBytes, rs::FrameRead::Status::broken},
        {"zero length", {0, 0, 0, 0}, rs::maxFrameBytes, rs::FrameRead::Status::oversized},
        {"all-ones length", {0xFF, 0xFF, 0xFF, 0xFF}, rs::maxFrameBytes, rs::FrameRead::Status::oversized},
        {"one above the cap", {0x10, 0, 0, 1}, rs::maxFrameBytes, rs::FrameRead::Status::oversized},
        {"above a small cap", {0, 0, 0, 9, 'x'}, 8, rs::FrameRead::Status::oversized},
        {"exactly the cap", {0, 0, 0, 2, 'o', 'k'}, 2, rs::FrameRead::Status::frame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        if (!c.bytes.empty()) {
            ASSERT_TRUE(rs::sendAll(pair.b, c.bytes));
        }
        // Closing before the read makes missing bytes an end of stream; otherwise readFrame would
        // wait for them.
        pair.closeB();
        EXPECT_EQ(rs::readFrame(pair.a, c.cap).status, c.expected);
    }
}

TEST(Frame, WritingToAClosedPeerFailsWithoutASignal) {
    // SIGPIPE keeps its default action here: a send without MSG_NOSIGNAL would end the test.
    SocketPair pair;
    pair.closeB();
    EXPECT_FALSE(rs::writeFrame(pair.a, bytesOf("x")));
}

TEST(Frame, RefusesToWriteAnEmptyOrOversizedFrame) {
    SocketPair pair;
    EXPECT_FALSE(rs::writeFrame(pair.a, rs::Bytes{}));
    // Five bytes against a cap of four.
    EXPECT_FALSE(rs::writeFrame(pair.a, bytesOf("three"), 4));
}
