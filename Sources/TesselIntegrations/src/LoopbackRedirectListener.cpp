#include "TesselIntegrations/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <TesselCore/Text.h>

namespace tessel::integrations {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string systemErrorText(int code) { return std::system_category().message(code); }

std::string describe(LoopbackRedirectListener::Failure::Kind kind, const std::string& text) {
    switch (kind) {
        case LoopbackRedirectListener::Failure::Kind::cannotListen: return "Kein lokaler Port: " + text;
        case LoopbackRedirectListener::Failure::Kind::cancelled: return "Die Anmeldung wurde abgebrochen.";
        case LoopbackRedirectListener::Failure::Kind::malformedRequest: return "Die Weiterleitung war nicht lesbar.";
    }
    return {};
}

// The pieces of `text` between separators, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t at = text.find(separator, start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return pieces;
}

// A pair split at "=" into at most two pieces, empty pieces dropped: the first "=" that ends a
// non-empty piece splits; the rest, further "=" included, is the value. None unless both
// pieces are there.
std::optional<std::pair<std::string_view, std::string_view>> splitPair(std::string_view pair) {
    std::size_t start = 0;
    for (std::size_t at = pair.find('='); at != std::string_view::npos; at = pair.find('=', start)) {
        if (at > start) {
            const std::string_view value = pair.substr(at + 1);
            if (value.empty()) return std::nullopt;
            return std::pair{pair.substr(start, at - start), value};
        }
        start = at + 1;
    }
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; none for an invalid escape or bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!core::text::isValidUTF8(out)) return std::nullopt;
    return out;
}

// "+" is a blank, then percent-decoding; an invalid escape keeps the raw value, "+" and all.
std::string queryValue(std::string_view raw) {
    std::string spaced(raw);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    if (auto decoded = percentDecoded(spaced)) return std::move(*decoded);
    return std::string(raw);
}

void closeFD(int& fd) {
    if (fd >= 0) (void)::close(fd);  // nothing to do about a failed close of a socket we drop
    fd = -1;
}

// Writes the whole text, waiting at most a few seconds for room; a peer that does not take it
// loses its answer (the answer is a few hundred bytes, far below any send buffer).
void sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 5000) > 0) continue;
        }
        return;
    }
}

int listenOn(int family, const sockaddr* address, socklen_t length, int& errorCode) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errorCode = errno;
        return -1;
    }
    const int yes = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // only eases a quick rebind
    if (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) != 0) {
        errorCode = errno;
        closeFD(fd);
        return -1;
    }
    if (::bind(fd, address, length) != 0 || ::listen(fd, 16) != 0) {
        errorCode = errno;
        closeFD(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackRedirectListener::Failure::Failure(Kind kind, std::string text)
    : kind_(kind),
      text_(std::move(text)),
      description_(describe(kind_, text_)) {}

LoopbackRedirectListener::~LoopbackRedirectListener() { stop(); }

void LoopbackRedirectListener::start() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw Failure::cancelled();
        if (started_) return;
    }
    int errorCode = 0;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = 0;  // the system chooses
    int v4FD = listenOn(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, errorCode);
    if (v4FD < 0) throw Failure::cannotListen(systemErrorText(errorCode));
    socklen_t length = sizeof v4;
    if (::getsockname(v4FD, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
        const int code = errno;
        closeFD(v4FD);
        throw Failure::cannotListen(systemErrorText(code));
    }
    const std::uint16_t port = ntohs(v4.sin_port);

    // The redirect address says "localhost", which a browser may resolve to ::1 first.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    int ignored = 0;
    const int v6FD = listenOn(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, ignored);

    const int wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFD < 0) {
        const int code = errno;
        closeFD(v4FD);
        int v6Copy = v6FD;
        closeFD(v6Copy);
        throw Failure::cannotListen(systemErrorText(code));
    }
    listenFDs_[0] = v4FD;
    listenFDs_[1] = v6FD;
    wakeFD_ = wakeFD;
    {
        std::lock_guard lock(mutex_);
        boundPort_ = port;
        started_ = true;
    }
    thread_ = std::thread([this] { run(); });
}

std::uint16_t LoopbackRedirectListener::port() const {
    std::lock_guard lock(mutex_);
    return boundPort_;
}

std::string LoopbackRedirectListener::redirectURI() const {
    return "http://localhost:" + std::to_string(port()) + "/callback";
}

LoopbackRedirectListener::Redirect LoopbackRedirectListener::waitForRedirect() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.has_value() || cancelled_; });
    if (pending_) {
        Redirect redirect = std::move(*pending_);
        pending_.reset();
        return redirect;
    }
    throw Failure::cancelled();
}

void LoopbackRedirectListener::stop() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    if (wakeFD_ >= 0) {
        const std::uint64_t one = 1;
        // The counter cannot overflow with one write per stop; a failure leaves the thread
        // running until its next event, and the join below then waits for that.
        (void)::write(wakeFD_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    closeFD(listenFDs_[0]);
    closeFD(listenFDs_[1]);
    closeFD(wakeFD_);
}

void LoopbackRedirectListener::deliver(const Redirect& redirect) {
    {
        std::lock_guard lock(mutex_);
        pending_ = redirect;
    }
    changed_.notify_all();
}

void LoopbackRedirectListener::run() {
    struct Connection {
        int fd;
        std::string data;
        SteadyClock::time_point lastActivity;
    };
    std::vector<Connection> connections;
    bool listening = true;
    std::vector<pollfd> fds;

    const auto stopListening = [&] {
        listening = false;
        closeFD(listenFDs_[0]);
        closeFD(listenFDs_[1]);
    };
    // Answers and delivers a connection whose request line arrived; drops any other silently.
    const auto finish = [&](Connection& connection) {
        const bool hasRequestLine = connection.data.find("\r\n") != std::string::npos;
        if (hasRequestLine) {
            const Redirect redirect = parse(connection.data);
            sendAll(connection.fd, response(redirect));
            (void)::shutdown(connection.fd, SHUT_WR);  // the peer may already be gone
            if (listening) stopListening();
            closeFD(connection.fd);
            deliver(redirect);
        } else {
            closeFD(connection.fd);
        }
    };

    for (;;) {
        if (!listening && connections.empty()) break;
        fds.clear();
        fds.push_back({wakeFD_, POLLIN, 0});
        std::size_t listenerCount = 0;
        if (listening) {
            for (const int fd : listenFDs_) {
                if (fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    ++listenerCount;
                }
            }
        }
        const auto now = SteadyClock::now();
        int timeoutMS = -1;
        for (const Connection& connection : connections) {
            fds.push_back({connection.fd, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.lastActivity + idleLimit - now);
            const int leftMS = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            timeoutMS = timeoutMS < 0 ? leftMS : std::min(timeoutMS, leftMS);
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMS);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;  // nothing sensible left to wait on; stop() still ends every wait
        }
        if (fds[0].revents != 0) break;  // stop()

        // Data first, from the connections polled this round (new ones join next round).
        const auto polledAt = SteadyClock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            const short events = fds[1 + listenerCount + i].revents;
            if (events == 0) continue;
            char buffer[2048];
            const std::size_t room = requestByteLimit - connection.data.size();
            const ssize_t n = ::recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n > 0) {
                connection.data.append(buffer, static_cast<std::size_t>(n));
                connection.lastActivity = polledAt;
                const bool headersDone = connection.data.find("\r\n\r\n") != std::string::npos;
                if (!headersDone && connection.data.size() < requestByteLimit) continue;
            }
            finish(connection);  // headers complete, byte limit reached, peer closed or failed
        }
        // Silent for a minute without a request line: dropped without an answer.
        for (Connection& connection : connections) {
            if (connection.fd >= 0 && polledAt - connection.lastActivity >= idleLimit) finish(connection);
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });

        if (listening) {
            for (std::size_t i = 0; i < listenerCount; ++i) {
                if (fds[1 + i].revents == 0) continue;
                for (;;) {
                    int client = ::accept4(fds[1 + i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) break;  // EAGAIN: all taken; other errors concern one peer only
                    if (connections.size() >= connectionLimit) {
                        // The newcomer may be the browser with the redirect, which sends at
                        // once: the connection that has waited longest for its request goes.
                        closeFD(connections.front().fd);
                        connections.erase(connections.begin());
                    }
                    connections.push_back({client, {}, polledAt});
                }
            }
        }
    }
    for (Connection& connection : connections) closeFD(connection.fd);
}

LoopbackRedirectListener::Redirect LoopbackRedirectListener::parse(std::string_view requestText) {
    Redirect redirect;
    const auto lines = splitDroppingEmpty(requestText, "\r\n");
    if (lines.empty()) return redirect;
    const auto parts = splitDroppingEmpty(lines.front(), " ");
    if (parts.size() < 2) return redirect;
    const auto target = splitDroppingEmpty(parts[1], "?");
    if (target.size() < 2) return redirect;
    for (const std::string_view pair : splitDroppingEmpty(target[1], "&")) {
        const auto split = splitPair(pair);
        if (!split) continue;
        const auto [key, rawValue] = *split;
        if (key == "code") {
            redirect.code = queryValue(rawValue);
        } else if (key == "state") {
            redirect.state = queryValue(rawValue);
        } else if (key == "error") {
            redirect.error = queryValue(rawValue);
        }
    }
    return redirect;
}

const std::string& LoopbackRedirectListener::successPage() {
    static const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Angemeldet</title>"
        "<p>Angemeldet. Dieses Fenster kann geschlossen werden.</p>";
    return page;
}

const std::string& LoopbackRedirectListener::failurePage() {
    static const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Fehlgeschlagen</title>"
        "<p>Die Anmeldung ist fehlgeschlagen. Zur\xC3\xBC"
        "ck zu Pelmora.</p>";
    return page;
}

std::string LoopbackRedirectListener::response(const Redirect& redirect) {
    const std::string& page = redirect.code ? successPage() : failurePage();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

}  // namespace tessel::integrations
