/*
 * Answers HTTP requests on a loopback socket from a single worker thread. The constructor makes
 * the listening socket and an eventfd, starting binds the socket and launches the worker, and
 * stopping writes to the eventfd and joins. The worker takes a connection, reads one request,
 * looks its path up in the offered files, sends the answer and closes. Its poll waits go through
 * one helper that also watches the eventfd, which is how a stop reaches it in the middle of a
 * connection. Files and recorded paths are shared between the threads under one mutex.
 */
#include <Updates/MiniServer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <TesselCore/Text.h>

#include <Updates/UpdateCheck.h>

namespace pelmora {

namespace {

std::string systemText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void closeQuietly(int fd) {
    if (fd >= 0) (void)::close(fd);  // Linux releases the descriptor even when close reports EINTR
}

}  // namespace

MiniServer::MiniServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw UpdateCheck::Fehler(systemText("Loopback-Server ließ sich nicht anlegen"));
    const int yes = 1;
    if (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
        // The text is built before the close, which could overwrite errno. The socket is closed by
        // hand because the destructor does not run for a constructor that throws.
        const std::string text = systemText("Loopback-Server ließ sich nicht anlegen");
        closeQuietly(listener_);
        throw UpdateCheck::Fehler(text);
    }
    weckruf_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (weckruf_ < 0) {
        const std::string text = systemText("Loopback-Server ließ sich nicht anlegen");
        closeQuietly(listener_);
        throw UpdateCheck::Fehler(text);
    }
}

MiniServer::~MiniServer() {
    // The worker has to be joined before its descriptors close. Stopping leaves the listener at
    // -1, so the close after it does nothing.
    stoppe();
    closeQuietly(listener_);
    closeQuietly(weckruf_);
}

void MiniServer::starte() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw UpdateCheck::Fehler(systemText("Loopback-Server ließ sich nicht binden"));
    }
    if (::listen(listener_, 16) != 0) throw UpdateCheck::Fehler(systemText("Loopback-Server hört nicht"));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) port_ = ntohs(bound.sin_port);
    if (port_ == 0) throw UpdateCheck::Fehler("Loopback-Server hat keinen Port bekommen");
    // Started last, so the port is set and the socket is listening before the worker exists.
    worker_ = std::thread([this] { bediene(); });
}

void MiniServer::stoppe() {
    if (worker_.joinable()) {
        // An eventfd takes writes of eight bytes. The value is not read back, so the descriptor
        // stays readable and every later wait of the worker ends at once too.
        const std::uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(weckruf_, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
        worker_.join();
    }
    // Clients the kernel connected but the worker never took end with the listener; kept open,
    // they would wait for an answer that never comes.
    closeQuietly(listener_);
    listener_ = -1;
}

void MiniServer::biete(const std::string& path, std::vector<std::uint8_t> body, const std::string& contentType) {
    const std::lock_guard lock(sperre_);
    dateien_[path] = Datei{std::move(body), contentType};
}

bool MiniServer::wurdeGeholt(const std::string& path) const {
    const std::lock_guard lock(sperre_);
    return geholt_.contains(path);
}

std::set<std::string> MiniServer::geholt() const {
    const std::lock_guard lock(sperre_);
    return geholt_;
}

std::string MiniServer::pfadDerAnfrage(const std::string& request) {
    // Pieces between spaces, empty ones skipped; the method and the headers are not looked at.
    int piece = 0;
    // For "GET /feed.xml HTTP/1.1" the first piece ends at 3; the second runs from 4 up to 13 and
    // is returned as "/feed.xml".
    std::size_t at = 0;
    while (at < request.size()) {
        const std::size_t start = request.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        std::size_t end = request.find(' ', start);
        if (end == std::string::npos) end = request.size();
        if (++piece == 2) return request.substr(start, end - start);
        at = end;
    }
    return "/";
}

bool MiniServer::warteAuf(int fd, short events) const {
    pollfd watched[2] = {{fd, events, 0}, {weckruf_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The wake-up is tested first, so a stop wins over a descriptor that is ready at the same
        // moment. Errors and hang-ups on the watched descriptor also count as ready; the caller's
        // next socket call then reports them.
        if (watched[1].revents != 0) return false;
        return watched[0].revents != 0;
    }
}

void MiniServer::bediene() {
    while (warteAuf(listener_, POLLIN)) {
        // The connection is non-blocking, so a slow client makes recv or send return EAGAIN and
        // the worker waits in warteAuf, where a stop can reach it.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;  // a client that gave up between poll and accept
        beantworte(connection);
        closeQuietly(connection);
    }
}

void MiniServer::beantworte(int connection) {
    std::string request(maxRequestBytes, '\0');
    ssize_t received;
    do {
        if (!warteAuf(connection, POLLIN)) return;
        received = ::recv(connection, request.data(), request.size(), 0);
    } while (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
    // Zero means the client closed without sending anything.
    if (received <= 0) return;
    request.resize(static_cast<std::size_t>(received));
    if (!tessel::core::text::isValidUTF8(request)) return;

    const std::string path = pfadDerAnfrage(request);
    std::vector<std::uint8_t> answer;
    {
        // The lock covers the lookup and the copy of the answer but not the sending, so a slow
        // client does not hold up threads that offer files or ask for paths. The path is recorded
        // even if it leads to a 404.
        const std::lock_guard lock(sperre_);
        geholt_.insert(path);
        answer = antwort(path);
    }
    sendeAlles(connection, answer);
}

void MiniServer::sendeAlles(int connection, const std::vector<std::uint8_t>& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would by default end the process. A send may take just part: of 10,000 bytes with
        // 4,096 taken, the next round offers the remaining 5,904.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that does not read holds the worker only until the server stops.
            if (!warteAuf(connection, POLLOUT)) return;
            continue;
        }
        if (n <= 0) return;  // the client went away: nothing left to tell it
        sent += static_cast<std::size_t>(n);
    }
}

// Reads the file map without locking, so the caller must hold the mutex.
std::vector<std::uint8_t> MiniServer::antwort(const std::string& path) const {
    const auto found = dateien_.find(path);
    if (found == dateien_.end()) {
        const std::string text = notFoundAnswer;
        return {text.begin(), text.end()};
    }
    const Datei& datei = found->second;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + datei.contentType +
                             "\r\nContent-Length: " + std::to_string(datei.body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    std::vector<std::uint8_t> answer(head.begin(), head.end());
    answer.insert(answer.end(), datei.body.begin(), datei.body.end());
    return answer;
}

}  // namespace pelmora
