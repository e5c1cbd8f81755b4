// Receives the browser redirect that ends an OAuth sign-in: a TCP listener on 127.0.0.1 (and
// [::1] on the same port when that works) on a port the system chooses, answering the first
// complete request with a small German page and handing its `code`, `state` and `error` to the
// caller that waits. It checks nothing of what it extracts: the caller compares `state` and
// exchanges `code` through OAuthFlow.
//
// The peer is outside input, so reading is bounded: each connection is read until its request
// line and headers have arrived (the blank line), the peer closes, or 8,192 bytes are in. A
// connection that closes, or stays silent for a minute, without a complete request line is
// closed without an answer and the listener keeps listening: browsers open speculative
// connections that close unused or stay silent, and may send the request late over one. The
// first complete request ends the listening; connections already open are still answered.
//
// Threads: start() starts one thread that runs a poll loop over the listening sockets, every
// open connection and an eventfd that stop() signals; waitForRedirect() blocks on a condition
// variable. All members may be called from any thread. The destructor stops and joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tessel::integrations {

class LoopbackRedirectListener {
public:
    struct Redirect {
        std::optional<std::string> code;
        std::optional<std::string> state;
        std::optional<std::string> error;

        friend bool operator==(const Redirect&, const Redirect&) = default;
    };

    class Failure : public std::exception {
    public:
        enum class Kind : std::uint8_t { cannotListen, cancelled, malformedRequest };

        static Failure cannotListen(std::string text) { return Failure(Kind::cannotListen, std::move(text)); }
        static Failure cancelled() { return Failure(Kind::cancelled, {}); }
        static Failure malformedRequest() { return Failure(Kind::malformedRequest, {}); }

        Kind kind() const noexcept { return kind_; }
        const std::string& text() const noexcept { return text_; }
        // "Kein lokaler Port: <text>", "Die Anmeldung wurde abgebrochen.", "Die Weiterleitung
        // war nicht lesbar."
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Failure& a, const Failure& b) noexcept {
            return a.kind_ == b.kind_ && a.text_ == b.text_;
        }

    private:
        Failure(Kind kind, std::string text);
        Kind kind_;
        std::string text_;
        std::string description_;
    };

    // How long a connection may stay silent before it is dropped without an answer.
    static constexpr std::chrono::seconds idleLimit{60};
    // The most bytes read from one connection.
    static constexpr std::size_t requestByteLimit = 8192;
    // Connections held open at once (a browser needs a few). A connection beyond them closes the
    // one that has waited longest for its request, so clients that send slowly or nothing cannot
    // keep the browser's redirect out.
    static constexpr std::size_t connectionLimit = 32;

    LoopbackRedirectListener() = default;
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds and starts listening; returns once the port is known. Throws Failure::cannotListen
    // with the system's text, or Failure::cancelled after stop(). A second call does nothing.
    void start();
    // The bound port; 0 before start().
    std::uint16_t port() const;
    // "http://localhost:<port>/callback".
    std::string redirectURI() const;

    // The pending redirect at once if one arrived; otherwise Failure::cancelled after stop();
    // otherwise blocks until a request arrives (its redirect) or stop() is called (cancelled).
    Redirect waitForRedirect();

    // Ends listening and every wait; a redirect that already arrived stays pending. Safe at any
    // time and more than once.
    void stop();

    // code, state and error from the query of the request line in `requestText`; never fails (an
    // unreadable request gives an empty redirect).
    static Redirect parse(std::string_view requestText);
    // The whole HTTP answer to a request that gave `redirect`: the success page when it has a
    // code, else the failure page, both with status 200.
    static std::string response(const Redirect& redirect);
    static const std::string& successPage();
    static const std::string& failurePage();

private:
    void run();
    void deliver(const Redirect& redirect);

    std::mutex lifecycle_;      // start() and stop() one at a time; never taken by the thread
    mutable std::mutex mutex_;  // the state below the thread and the waiters share
    std::condition_variable changed_;
    std::optional<Redirect> pending_;
    bool cancelled_ = false;
    bool started_ = false;
    std::uint16_t boundPort_ = 0;

    // Owned by the listener thread once it runs; closed by stop() after the join.
    int listenFDs_[2] = {-1, -1};
    int wakeFD_ = -1;
    std::thread thread_;
};

}  // namespace tessel::integrations
