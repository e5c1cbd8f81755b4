// The loopback redirect listener: the query parser, the answer pages, and real connections on
// 127.0.0.1 (curl as the browser, raw sockets for speculative and piecewise connections).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <TesselIntegrations/LoopbackRedirectListener.h>

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using Listener = LoopbackRedirectListener;
using Redirect = Listener::Redirect;

// Checks parse() as a pure function on request text, with no socket involved. The connection tests
// further down send requests of the same shape, so a failure here usually explains failures there.
TEST(LoopbackRedirectParse, ReadsCodeStateAndErrorFromTheRequestLine) {
    // Wraps a target in a full GET request with one header and the closing blank line. The last
    // three cases bypass it to pass bare or broken request text.
    const auto line = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; };
    struct Case {
        const char* name;
        std::string request;
        // The fields are code, state and error, in that order. A parameter that is missing or
        // empty is nullopt, not an empty string.
        Redirect expected;
    };
    // Some traces: "a+b%20c" gives "a b c", since a plus and %20 both become a space. In "50%zz+x"
    // the bad escape leaves the whole value raw, so its plus stays a plus. In
    // "code=c?state=s&state=t" the query ends at the second question mark, so the later state=t is
    // lost too.
    const Case cases[] = {
        {"encoded slash", line("/callback?code=a%2Fb&state=s1"), {"a/b", "s1", std::nullopt}},
        {"error", line("/callback?error=access_denied&state=s1"), {std::nullopt, "s1", "access_denied"}},
        {"plus and escape", line("/callback?code=a+b%20c"), {"a b c", std::nullopt, std::nullopt}},
        {"invalid escape stays raw", line("/callback?code=50%zz+x"), {"50%zz+x", std::nullopt, std::nullopt}},
        {"escape cut short", line("/callback?code=ab%2"), {"ab%2", std::nullopt, std::nullopt}},
        {"state keeps further equals signs", line("/callback?state=x=y=z"), {std::nullopt, "x=y=z", std::nullopt}},
        {"later duplicate wins", line("/callback?code=1&code=2"), {"2", std::nullopt, std::nullopt}},
        {"leading equals sign skipped", line("/callback?=code=abc"), {"abc", std::nullopt, std::nullopt}},
        {"empty value, no equals, nothing before it",
         line("/callback?code=&state&=x&error=e"),
         {std::nullopt, std::nullopt, "e"}},
        {"empty pairs dropped", line("/callback?&&code=c&&"), {"c", std::nullopt, std::nullopt}},
        {"after a second question mark ignored",
         line("/callback?code=c?state=s&state=t"),
         {"c", std::nullopt, std::nullopt}},
        {"bare question mark", line("/callback?"), {}},
        {"no query", line("/callback"), {}},
        {"any path", line("/other?code=c"), {"c", std::nullopt, std::nullopt}},
        {"keys are not decoded", line("/callback?%63ode=c"), {}},
        {"request line only", "GET /callback?code=c HTTP/1.1", {"c", std::nullopt, std::nullopt}},
        {"one piece", "GET\r\n", {}},
        {"empty", "", {}},
    };
    // One expectation serves the whole table, so the case name in the message is what tells a
    // failing row.
    for (const Case& c : cases) EXPECT_EQ(Listener::parse(c.request), c.expected) << c.name;
}

TEST(LoopbackRedirectAnswer, PagesAndHeaders) {
    // The sizes are pinned in bytes, as Content-Length counts them. A changed page text must also
    // change the 120 and 126 that the connection tests look for.
    EXPECT_EQ(Listener::successPage().size(), 120u);
    EXPECT_EQ(Listener::failurePage().size(), 126u);
    // A redirect without an error gets the success page. The whole answer is compared, so the
    // order of the headers and the blank line before the body count as well.
    EXPECT_EQ(Listener::response({"c", std::nullopt, std::nullopt}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 120\r\n"
              "Connection: close\r\n\r\n" +
                  Listener::successPage());
    // With an error and no code the failure page is chosen, and Content-Length must follow that
    // page's size.
    const std::string failed = Listener::response({std::nullopt, "s", "access_denied"});
    EXPECT_NE(failed.find("Content-Length: 126\r\n"), std::string::npos);
    EXPECT_TRUE(failed.ends_with(Listener::failurePage()));
}

TEST(LoopbackRedirectFailure, Descriptions) {
    // The reason passed in is appended unchanged after the fixed German prefix.
    EXPECT_EQ(Listener::Failure::cannotListen("Address already in use").description(),
              "Kein lokaler Port: Address already in use");
    EXPECT_EQ(Listener::Failure::cancelled().description(), "Die Anmeldung wurde abgebrochen.");
    EXPECT_EQ(Listener::Failure::malformedRequest().description(), "Die Weiterleitung war nicht lesbar.");
}

// Runs a shell command and returns its standard output. The exit status is dropped, so a curl that
// fails shows up as missing text in the caller's checks.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // fread returns 0 at the end of the output, which ends the loop. Appending exactly n bytes
    // keeps a short last block right without a terminator.
    char buffer[512];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A client socket connected to 127.0.0.1:port; -1 when the connection is refused. Its receives
// give up after 20 s, so a listener that never answers fails the test instead of hanging it.
int connectTo(std::uint16_t port) {
    // SOCK_CLOEXEC keeps this descriptor out of programs started by popen. An inherited copy would
    // hold the connection open after the test closes its own.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{20, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Address and port both go into sockaddr_in in network byte order, hence htonl here and htons
    // below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // The descriptor is already closed at this point, so a caller that gets -1 has nothing to
        // release.
        return -1;
    }
    return fd;
}

// Collects bytes until the peer closes, so it suits answers sent with "Connection: close". It does
// not look at Content-Length.
std::string readAll(int fd) {
    std::string out;
    char buffer[512];
    // recv gives 0 on an orderly close and -1 on an error or the receive timeout. Each ends the
    // loop, and what arrived before is returned.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// The listener's redirect, waited for at most 20 s: then the listener is stopped, which ends
// the wait with cancelled (and the test with a failure).
Redirect waitBounded(Listener& listener) {
    // The wait blocks, so it runs on a thread of its own while this one keeps the time limit. The
    // listener is captured by reference and must outlive the future.
    auto waited = std::async(std::launch::async, [&] { return listener.waitForRedirect(); });
    if (waited.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "no redirect within 20 s";
        // stop() has to come before get(): without it the worker would stay blocked, and get()
        // with it.
        listener.stop();
    }
    try {
        // get() rethrows here what waitForRedirect() threw on the worker thread.
        return waited.get();
    } catch (const Listener::Failure& failure) {
        ADD_FAILURE() << failure.description();
        // An empty redirect also differs from what the callers expect, so their own comparison
        // fails as well.
        return {};
    }
}

void sendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
    // would end the whole test program. The ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

TEST(LoopbackRedirectListener, CurlRedirectIsAnsweredAndDelivered) {
    Listener listener;
    EXPECT_EQ(listener.redirectURI(), "http://localhost:0/callback") << "before start()";
    listener.start();
    // Port 0 means that nothing was bound, and the rest of the test would have no address to call.
    ASSERT_NE(listener.port(), 0);
    EXPECT_EQ(listener.redirectURI(), "http://localhost:" + std::to_string(listener.port()) + "/callback");
    // The port is copied into the lambda, so the curl thread does not touch the listener while
    // this thread waits on it.
    auto browser = std::async(std::launch::async, [port = listener.port()] {
        return commandOutput("curl -si --max-time 20 \"http://127.0.0.1:" + std::to_string(port) +
                             "/callback?code=a%2Fb&state=s1\"");
    });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(waitBounded(listener), (Redirect{"a/b", "s1", std::nullopt}));
    const std::string output = browser.get();
    EXPECT_NE(output.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Content-Length: 120\r\n"), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with(Listener::successPage())) << output;
    EXPECT_EQ(connectTo(listener.port()), -1) << "the first complete request ends the listening";
    listener.stop();
}

TEST(LoopbackRedirectListener, SpeculativeConnectionsDoNotEndTheWait) {
    Listener listener;
    listener.start();
    // One connection is closed without a byte sent, the other stays open and silent until the end.
    // Neither may count as the redirect or block the third.
    const int closedEmpty = connectTo(listener.port());
    const int silent = connectTo(listener.port());
    ASSERT_GE(closedEmpty, 0);
    ASSERT_GE(silent, 0);
    ::close(closedEmpty);
    // The real request arrives over a third connection, piecewise, request line split in three.
    const int real = connectTo(listener.port());
    ASSERT_GE(real, 0);
    // The wait starts before the first piece is sent, so it spans the whole time in which the
    // request is incomplete.
    auto waited = std::async(std::launch::async, [&] { return waitBounded(listener); });
    // The first cut falls inside the name "code", the second inside "HTTP/1.1". Parsing after the
    // first piece would find a key "co" and no code.
    sendText(real, "GET /callback?co");
    std::this_thread::sleep_for(50ms);  // lets each piece arrive as a read of its own
    sendText(real, "de=x1&state=s HT");
    std::this_thread::sleep_for(50ms);
    sendText(real, "TP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(waited.get(), (Redirect{"x1", "s", std::nullopt}));
    const std::string answer = readAll(real);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    ::close(real);
    ::close(silent);
    listener.stop();
}

TEST(LoopbackRedirectListener, ErrorRedirectGetsTheFailurePage) {
    Listener listener;
    listener.start();
    const int client = connectTo(listener.port());
    ASSERT_GE(client, 0);
    sendText(client, "GET /callback?error=access_denied&state=s HTTP/1.1\r\n\r\n");
    // The answer comes although nobody is waiting yet. The redirect is kept and picked up by the
    // wait at the end.
    const std::string answer = readAll(client);
    ::close(client);
    EXPECT_NE(answer.find("Content-Length: 126\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(Listener::failurePage()));
    EXPECT_EQ(waitBounded(listener), (Redirect{std::nullopt, "s", "access_denied"}));
}

TEST(LoopbackRedirectListener, StopEndsAWaitWithCancelled) {
    Listener listener;
    listener.start();
    // Turns both outcomes into text, so a wait that wrongly returns shows up as "returned" in the
    // comparison.
    auto waited = std::async(std::launch::async, [&]() -> std::string {
        try {
            listener.waitForRedirect();
            return "returned";
        } catch (const Listener::Failure& failure) {
            return failure.description();
        }
    });
    // Whether stop() comes before or during the wait, the waiter is cancelled.
    listener.stop();
    EXPECT_EQ(waited.get(), "Die Anmeldung wurde abgebrochen.");
    EXPECT_THROW(listener.waitForRedirect(), Listener::Failure) << "a wait after stop() with nothing pending";
    EXPECT_THROW(listener.start(), Listener::Failure) << "a stopped listener is not reused";
    listener.stop();  // twice is fine
}

TEST(LoopbackRedirectListener, RedirectThatArrivedBeforeTheWaitSurvivesStop) {
    Listener listener;
    listener.start();
    const int client = connectTo(listener.port());
    ASSERT_GE(client, 0);
    sendText(client, "GET /callback?code=early HTTP/1.1\r\n\r\n");
    (void)readAll(client);  // the answer is sent before the redirect is handed over
    ::close(client);
    // The thread hands it over right after closing the connection; stop() joins the thread.
    listener.stop();
    EXPECT_EQ(listener.waitForRedirect(), (Redirect{"early", std::nullopt, std::nullopt}));
    // A redirect is handed out once. With none left, a wait on the stopped listener throws.
    EXPECT_THROW(listener.waitForRedirect(), Listener::Failure);
}

TEST(LoopbackRedirectListener, OversizedRequestLineWithoutEndIsDroppedAndListeningGoesOn) {
    Listener listener;
    listener.start();
    const int flood = connectTo(listener.port());
    ASSERT_GE(flood, 0);
    // The fixed start is 19 bytes long, so the request exceeds the limit by 19 bytes and holds no
    // line end.
    sendText(flood, "GET /callback?code=" + std::string(Listener::requestByteLimit, 'a'));
    EXPECT_EQ(readAll(flood), "") << "closed without an answer";
    ::close(flood);
    const int real = connectTo(listener.port());
    ASSERT_GE(real, 0) << "still listening";
    sendText(real, "GET /callback?code=ok HTTP/1.1\r\n\r\n");
    EXPECT_EQ(waitBounded(listener), (Redirect{"ok", std::nullopt, std::nullopt}));
    ::close(real);
}

TEST(LoopbackRedirectListener, ClientsThatSendSlowlyCannotKeepTheRedirectOut) {
    Listener listener;
    listener.start();
    // As many clients as the listener holds, each with a request begun and never finished.
    std::vector<int> slow;
    for (std::size_t i = 0; i < Listener::connectionLimit; ++i) {
        const int fd = connectTo(listener.port());
        ASSERT_GE(fd, 0);
        // One byte makes the request begun but not complete, unlike the silent connection tested
        // above.
        sendText(fd, "G");
        slow.push_back(fd);
    }
    // This is one connection more than connectionLimit, so the listener has to give one up to
    // serve it.
    const int browser = connectTo(listener.port());
    ASSERT_GE(browser, 0);
    sendText(browser, "GET /callback?code=durch&state=s HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(waitBounded(listener), (Redirect{"durch", "s", std::nullopt}));
    EXPECT_TRUE(readAll(browser).ends_with(Listener::successPage()));
    ::close(browser);
    // The room came from the client that had waited longest: closed without an answer.
    char byte = 0;
    // A result of 0 is an orderly close by the listener. A client still held would run into the
    // receive timeout and give -1.
    EXPECT_EQ(::recv(slow.front(), &byte, 1, 0), 0);
    for (const int fd : slow) ::close(fd);
    listener.stop();
}

}  // namespace
}  // namespace tessel::integrations
