/*
 * Runs serveConnection on threads of the test process and checks how calls, replies, faults and
 * the closing of a connection behave. The first group holds the client end through Served and
 * exchanges raw frames, so it can also send bytes a proper client would not. The second group puts
 * ClientConnection in front of InProcessService, which receives connections over a control socket.
 * Handlers run while the test continues, so a Gate holds chosen calls back to fix the order of
 * events. Whatever a handler refers to is declared before the object that serves it, and so
 * outlives it.
 */
#include <PelmoraShared/ServiceConnection.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/ClientConnection.h>
#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/RenderServiceProtocol.h>
#include <PelmoraShared/ServiceProcess.h>

namespace rs = pelmora::renderservice;

namespace {

rs::Bytes bytesOf(std::string_view s) { return rs::Bytes(s.begin(), s.end()); }

// A gate that calls wait on until the test opens it.
class Gate {
public:
    // Stays open for good: current waiters are all released, and later calls to wait return at
    // once.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The condition covers a gate opened before the wait began as well as spurious wakeups.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Serves one in-process connection on a thread; the test holds the client end.
class Served {
public:
    // Returns only after the service's handshake has been read and checked, so the first frame a
    // test reads is already the answer to its own traffic.
    explicit Served(rs::ServiceConnectionHandlers handlers, rs::ServiceConnectionOptions options = {}) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = fds[0];
        auto userClosed = std::move(handlers.closed);
        // Wraps the test's own closed handler so that closedRan is fulfilled after it. The lambda
        // keeps a pointer to this object, which therefore has to stay in place until the thread is
        // joined. A promise can be fulfilled once only; a second run would throw.
        handlers.closed = [this, userClosed] {
            if (userClosed) userClosed();
            closedRan.set_value();
        };
        // The thread hands its end of the pair to serveConnection; this class closes only the
        // client end. The lambda is mutable so that the handlers can be moved out of it.
        server = std::thread([fd = fds[1], handlers = std::move(handlers), options]() mutable {
            rs::serveConnection(fd, 1234, std::move(handlers), options);
        });
        const auto handshake = rs::readFrame(client);
        EXPECT_EQ(handshake.status, rs::FrameRead::Status::frame);
        const auto decoded = rs::decodeHandshake(handshake.payload);
        EXPECT_EQ(decoded.protocol, "RenderServiceProtocol");
        EXPECT_EQ(decoded.pid, 1234);
    }
    ~Served() {
        ::shutdown(client, SHUT_RDWR);
        // The shutdown above ends the stream for the service, which lets serveConnection return.
        // The descriptor is closed only after the join, so its number cannot be reused while the
        // thread runs.
        server.join();
        ::close(client);
    }

    // A failed assertion leaves only this function; the calling test carries on.
    void send(const rs::Call& call) { ASSERT_TRUE(rs::writeFrame(client, rs::encode(call))); }
    rs::Reply reply() {
        const auto frame = rs::readFrame(client);
        EXPECT_EQ(frame.status, rs::FrameRead::Status::frame);
        // Without a frame there is nothing to decode, so the failure is recorded above and an
        // empty reply is returned.
        return frame.status == rs::FrameRead::Status::frame ? rs::decodeReply(frame.payload) : rs::Reply{};
    }
    // For tests that expect the stream to end: the payload of any frame read here is dropped.
    rs::FrameRead::Status next() { return rs::readFrame(client).status; }

    int client = -1;
    std::thread server;
    std::promise<void> closedRan;
};

// Sends the argument back as data and the selector as text, so a reply shows what the handler
// received.
rs::ServiceConnectionHandlers echoHandlers() {
    return {[](std::string_view selector, std::optional<rs::Bytes> argument) {
                return rs::CallResult{std::move(argument), std::string(selector)};
            },
            {}};
}

}  // namespace

TEST(ServiceConnection, RepliesInCompletionOrderWhileEarlierCallsStillRun) {
    Gate slow;
    Served served({[&](std::string_view, std::optional<rs::Bytes> argument) {
                       if (argument == bytesOf("slow")) slow.wait();
                       return rs::CallResult{std::move(argument), std::nullopt};
                   },
                   {}});
    // Both calls use the same selector and differ only in the argument that the handler checks. A
    // service running calls one after another would hang at the first reply, since the gate opens
    // only after that.
    served.send({1, std::string(rs::selector::render), bytesOf("slow")});
    served.send({2, std::string(rs::selector::render), bytesOf("fast")});
    EXPECT_EQ(served.reply().id, 2u);  // the second call answers while the first one waits
    slow.open();
    const auto first = served.reply();
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.data, bytesOf("slow"));
}

TEST(ServiceConnection, ManyConcurrentCallsEachGetExactlyOneReply) {
    std::atomic<int> calls{0};
    Served served({[&](std::string_view, std::optional<rs::Bytes> argument) {
                       calls.fetch_add(1);
                       return rs::CallResult{std::move(argument), std::nullopt};
                   },
                   {}},
                  rs::ServiceConnectionOptions{rs::maxFrameBytes, 8});
    constexpr std::uint64_t count = 200;
    // Sending runs beside the reading below. If one thread sent all 200 calls first, unread
    // replies could fill the socket buffers and stall both sides.
    std::thread sender([&] {
        for (std::uint64_t id = 0; id < count; ++id) {
            // The argument repeats the id in one byte, which is unambiguous because the ids stop
            // at 199. A reply paired with the wrong call therefore shows in its data.
            served.send({id, std::string(rs::selector::warmUp), rs::Bytes{static_cast<std::uint8_t>(id)}});
        }
    });
    std::vector<int> seen(count, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto reply = served.reply();
        // Checked before the id is used as an index.
        ASSERT_LT(reply.id, count);
        ++seen[reply.id];
        EXPECT_EQ(reply.data, rs::Bytes{static_cast<std::uint8_t>(reply.id)});
    }
    sender.join();
    // Replies may come in any order, so they are counted by id: a lost one leaves 0 and a repeated
    // one gives 2.
    for (std::uint64_t id = 0; id < count; ++id) EXPECT_EQ(seen[id], 1) << id;
    EXPECT_EQ(calls.load(), static_cast<int>(count));
}

TEST(ServiceConnection, ProtocolFaultsCloseTheConnection) {
    struct Case {
        const char* name;
        rs::Bytes frameBytes;  // written raw, prefix included
    };
    // Puts a correct prefix before the payload, so that only the content is at fault: the 19 bytes
    // of "not a property list" get 0, 0, 0, 19. The last two cases skip this because their prefix
    // is the fault.
    auto framed = [](const rs::Bytes& payload) {
        rs::Bytes out{static_cast<std::uint8_t>(payload.size() >> 24), static_cast<std::uint8_t>(payload.size() >> 16),
                      static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    const std::vector<Case> cases{
        {"unknown selector", framed(rs::encode(rs::Call{1, "launchMissiles:", std::nullopt}))},
        {"malformed envelope", framed(bytesOf("not a property list"))},
        {"all-ones length prefix", rs::Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        {"zero length prefix", rs::Bytes{0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        Served served({[&](std::string_view, std::optional<rs::Bytes>) {
                           calls.fetch_add(1);
                           return rs::CallResult{};
                       },
                       {}});
        ASSERT_TRUE(rs::sendAll(served.client, c.frameBytes));
        EXPECT_EQ(served.next(), rs::FrameRead::Status::closed);
        // The closed handler runs on the service's side and may finish after the client sees the
        // end, so it is awaited with a limit.
        EXPECT_EQ(served.closedRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // None of these faults may reach the handler, not even the well-formed call with an
        // unknown selector.
        EXPECT_EQ(calls.load(), 0);
    }
}

TEST(ServiceConnection, AFaultDropsRepliesStillBeingWorkedOn) {
    Gate slow;
    std::promise<void> started;
    Served served({[&](std::string_view, std::optional<rs::Bytes>) {
                       started.set_value();
                       slow.wait();
                       return rs::CallResult{rs::Bytes{1}, std::nullopt};
                   },
                   {}});
    served.send({1, std::string(rs::selector::render), bytesOf("r")});
    // Makes sure the first call is inside the handler before the faulty one is sent; otherwise the
    // connection could end before any work had begun.
    started.get_future().wait();
    served.send({2, "noSuchSelector:", std::nullopt});
    // The gate is still shut, so the connection must end without waiting for the running call, and
    // without a reply to it.
    EXPECT_EQ(served.next(), rs::FrameRead::Status::closed);
    // Opened before waiting for closedRan, so the wait does not depend on whether the closed
    // handler runs before or after the held call returns.
    slow.open();
    EXPECT_EQ(served.closedRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(ServiceConnection, AReplyAboveTheFrameCapBecomesAText) {
    // The 4,096 data bytes alone exceed the cap of 1,024. The caller must still get an answer
    // under its own id, with a text in place of the data.
    Served served({[](std::string_view, std::optional<rs::Bytes>) { return rs::CallResult{rs::Bytes(4096, 7), {}}; },
                   {}},
                  rs::ServiceConnectionOptions{1024, 16});
    served.send({5, std::string(rs::selector::render), bytesOf("big")});
    const auto reply = served.reply();
    EXPECT_EQ(reply.id, 5u);
    EXPECT_FALSE(reply.data);
    ASSERT_TRUE(reply.text);
    EXPECT_TRUE(reply.text->starts_with("responseTooLarge(")) << *reply.text;
}

TEST(ServiceConnection, AThrowingHandlerStillRepliesOnceWithItsText) {
    // The return type is spelled out because it cannot be deduced from the empty braces.
    Served served({[](std::string_view selector, std::optional<rs::Bytes>) -> rs::CallResult {
                       if (selector == rs::selector::shutdown) throw std::runtime_error("kaputt");
                       return {};
                   },
                   {}});
    served.send({1, std::string(rs::selector::shutdown), std::nullopt});
    // The second call shows that an exception in one handler leaves the connection usable.
    served.send({2, std::string(rs::selector::warmUp), bytesOf("w")});
    std::vector<rs::Reply> replies{served.reply(), served.reply()};
    // Replies arrive in completion order, so they are sorted by id before being compared.
    std::sort(replies.begin(), replies.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(replies[0].text, "kaputt");
    EXPECT_EQ(replies[1].id, 2u);
    EXPECT_FALSE(replies[1].text);
}

TEST(ServiceConnection, ClosedRunsOnceAfterThePeerLeaves) {
    std::atomic<int> closed{0};
    {
        Served served({echoHandlers().call, [&] { closed.fetch_add(1); }});
        served.send({1, std::string(rs::selector::warmUp), bytesOf("x")});
        EXPECT_EQ(served.reply().text, std::string(rs::selector::warmUp));
    }
    // Leaving the block joined the service's thread, so the count is final and a second run would
    // have been seen.
    EXPECT_EQ(closed.load(), 1);
}

namespace {

// A service in this process behind a control socketpair, serving each connection on a thread.
class InProcessService {
public:
    explicit InProcessService(rs::ServiceConnectionHandlers handlers) {
        int fds[2];
        // SOCK_SEQPACKET keeps message boundaries, so the messages on the control socket stay
        // separate.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        control = fds[0];
        acceptor_ = std::thread([this, theirs = fds[1], handlers] {
            std::vector<std::thread> connections;
            // Each received descriptor gets its own thread and its own copy of the handlers. The
            // loop ends when receiveConnection returns a negative value, as it does once the other
            // control end is closed.
            for (int fd; (fd = rs::receiveConnection(theirs)) >= 0;) {
                connections.emplace_back([fd, handlers] { rs::serveConnection(fd, 77, handlers); });
            }
            for (auto& t : connections) t.join();
            ::close(theirs);
        });
    }
    ~InProcessService() {
        ::close(control);
        // Closing the control end stops the acceptor's loop, but the acceptor then joins the
        // connection threads, so this returns only after those connections have ended. Tests
        // declare their client after the service, so it is destroyed first.
        acceptor_.join();
    }
    int control = -1;

private:
    std::thread acceptor_;
};

}  // namespace

TEST(ClientConnection, RoutesOverlappingRepliesToTheirCalls) {
    Gate slow;
    InProcessService service({[&](std::string_view, std::optional<rs::Bytes> argument) {
                                  if (argument == bytesOf("slow")) slow.wait();
                                  return rs::CallResult{std::move(argument), std::nullopt};
                              },
                              {}});
    rs::ClientConnection client(service.control);
    // 77 is the pid that InProcessService passes to serveConnection, which shows that the client
    // read this service's handshake.
    EXPECT_EQ(client.handshake().pid, 77);
    auto first = client.call(rs::selector::render, bytesOf("slow"));
    auto second = client.call(rs::selector::render, bytesOf("fast"));
    // Waits on the later call first: its reply must reach its own future while the earlier call is
    // still held.
    const auto fast = second.get();
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->data, bytesOf("fast"));
    slow.open();
    const auto late = first.get();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->data, bytesOf("slow"));
}

TEST(ClientConnection, OpenCallsEndWithoutReplyWhenTheServiceClosesTheConnection) {
    Gate never;
    InProcessService service({[&](std::string_view, std::optional<rs::Bytes>) {
                                  never.wait();
                                  return rs::CallResult{};
                              },
                              {}});
    rs::ClientConnection client(service.control);
    auto waiting = client.call(rs::selector::render, bytesOf("r"));
    auto refused = client.call("unknownSelector:");  // the service invalidates the connection
    // Both futures must complete with an empty result: the call that caused the closing and the
    // one still held in its handler.
    EXPECT_FALSE(refused.get());
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(client.call(rs::selector::shutdown).get());  // after the end: at once
    // Lets the held handler return before the service, and after it the gate, are destroyed.
    never.open();
}
