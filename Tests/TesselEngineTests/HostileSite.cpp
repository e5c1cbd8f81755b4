/*
 * Serves a deliberately difficult web site on two loopback ports and counts what a crawler asks of
 * it: answers that are endless, contradictory, oversized or never sent. Each port has a thread
 * that accepts connections and starts one thread per connection, which reads one request, records
 * it and picks the answer by Host header and path. Counters, request times, open sockets and
 * connection threads are shared under mutex_, which the query methods take too. Destruction stops
 * the accept threads first, then wakes and joins the connection threads.
 */
#include "HostileSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

namespace tessel::engine::test {

namespace {

// Returns a listening socket that the caller must close, and stores its port in `port`. Failure
// throws, so a returned descriptor is already accepting connections into its backlog.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves sin_port at 0, which lets the kernel pick a free port; getsockname
    // below reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Writes everything; false once the peer is gone.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            return false;
        }
        // send may take only part of the data, so the rest goes out in the next round.
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Each line in `extraHeaders` must bring its own CRLF, since the blank line that ends the head
// follows directly. Content-Length is the body's size in bytes.
std::string response(int status, const std::string& contentType, const std::string& body,
                     const std::string& extraHeaders = {}) {
    const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 404 ? "Not Found" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
           "\r\n" + body;
}

std::string html(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"de\"><head><title>" + title + "</title></head><body><h1>" + title +
           "</h1>" + body + "</body></html>";
}

// The href goes in unescaped, so callers pass text that is valid inside double quotes. The
// trailing space separates neighbouring links.
std::string link(const std::string& href, const std::string& text = "Link") {
    return "<a href=\"" + href + "\">" + text + "</a> ";
}

// Without a '?', find gives npos and substr returns the whole target; "/trap?a=0" gives "/trap".
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

// One listening socket with its accept thread. `foreign` is set before the thread starts and read
// by it without a lock.
struct HostileSiteServer::Listener {
    int fd = -1;
    bool foreign = false;
    std::thread thread;
};

HostileSiteServer::HostileSiteServer(HostileSiteOptions options)
    : options_(options), site_(std::make_unique<Listener>()), foreign_(std::make_unique<Listener>()) {
    // Both sockets listen before either thread starts, because the answers of one port name the
    // other: the sitemap index uses foreignPort_, the foreign sitemap uses port_.
    site_->fd = listenOnLoopback(port_);
    foreign_->fd = listenOnLoopback(foreignPort_);
    foreign_->foreign = true;
    site_->thread = std::thread([this] { serve(*site_); });
    foreign_->thread = std::thread([this] { serve(*foreign_); });
}

HostileSiteServer::~HostileSiteServer() {
    stopping_ = true;
    // Shutting the listeners down wakes their poll at once. They are closed only after the join,
    // so the accept threads never use a descriptor number that has been reused.
    for (Listener* listener : {site_.get(), foreign_.get()}) ::shutdown(listener->fd, SHUT_RDWR);
    for (Listener* listener : {site_.get(), foreign_.get()}) {
        if (listener->thread.joinable()) listener->thread.join();
        ::close(listener->fd);
    }
    // With the accept threads joined, no connection can be added any more. The threads are moved
    // out and joined without the lock, because each one needs mutex_ to remove its socket before
    // it can finish.
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Wakes handlers blocked in a send to a peer that no longer reads.
        for (const int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
}

std::string HostileSiteServer::address(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

void HostileSiteServer::serve(Listener& listener) {
    while (!stopping()) {
        pollfd wait{listener.fd, POLLIN, 0};
        // The 100 ms limit makes the loop look at stopping() regularly even when nobody connects.
        if (::poll(&wait, 1, 100) <= 0) continue;
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Held until the thread is stored, so a handler that finishes at once waits before it
        // removes its socket, and the destructor sees socket and thread together.
        std::lock_guard lock(mutex_);
        if (stopping()) {
            ::close(fd);
            break;
        }
        openSockets_.push_back(fd);
        const bool foreign = listener.foreign;
        connections_.emplace_back([this, fd, foreign] {
            answer(fd, foreign);
            // Removing and closing happen under one lock. Otherwise the destructor could shut down
            // a number that is closed already and belongs to another socket.
            std::lock_guard lock(mutex_);
            std::erase(openSockets_, fd);
            ::close(fd);
        });
    }
}

void HostileSiteServer::answer(int fd, bool foreign) {
    // One request per connection; every answer closes it.
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the request head, and gives up looking for it once
    // 65,536 bytes have come in. A body is never interpreted.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65'536) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t firstSpace = head.find(' ');
    const std::size_t secondSpace = head.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    const std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string host;
    // The 8 skipped characters are CRLF plus "Host: ". Cutting at the last colon drops the port,
    // so "localhost:8080" becomes "localhost"; a host without a port stays whole.
    if (const std::size_t at = head.find("\r\nHost: "); at != std::string::npos) {
        host = head.substr(at + 8, head.find("\r\n", at + 8) - at - 8);
        host = host.substr(0, host.rfind(':'));
    }
    // Recorded before answering, so requests that are held or never answered count as well.
    record(pathOf(target), target, foreign);
    // The foreign port gives the same sitemap for any path, and its one entry points back to the
    // crawled site. A request for "/from-foreign" therefore shows that this sitemap was used.
    if (foreign) {
        (void)sendAll(fd, response(200, "application/xml",
                                   "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                                   "<url><loc>" + address("/from-foreign") + "</loc></url></urlset>"));
        return;
    }
    answerSite(fd, host, target);
}

void HostileSiteServer::answerSite(int fd, const std::string& host, const std::string& target) {
    const std::string path = pathOf(target);

    // Both host names reach the same socket, and only the Host header separates them. This origin
    // asks for an enormous crawl delay and has one plain page for all other paths.
    if (host == "localhost") {
        if (path == "/robots.txt") {
            (void)sendAll(fd, response(200, "text/plain", "User-agent: *\nCrawl-delay: 1e9\n"));
        } else {
            (void)sendAll(fd, response(200, "text/html", html("Zweiter Ursprung", "<p>Ruhig.</p>")));
        }
        return;
    }

    if (path == "/robots.txt") {
        std::string robots = "Sitemap: " + address("/sitemap-index.xml") + "\nUser-agent: *\nDisallow: /verboten\n";
        // Each filler line is 100 bytes, so the loop stops with between 599,700 and 599,799 bytes.
        // The 26 bytes of "Disallow: /" and its user agent still fit before the file is padded to
        // exactly 600,000. A reader that stops earlier sees only the "/verboten" rule; one that
        // reads to the end finds the whole site disallowed.
        const std::string comment = "# " + std::string(97, '-') + "\n";
        while (robots.size() + comment.size() < 600'000 - 200) robots += comment;
        robots += "User-agent: *\nDisallow: /\n";
        robots.resize(600'000, '\n');
        (void)sendAll(fd, response(200, "text/plain", robots));
    } else if (path == "/") {
        std::string body = link("/trailers") + link("/cookies") + link("/deep") + link("/redirect/0") +
                           link("/trap?a=0") + link("/calendar?m=0") + link("/long") + link("/two-lengths") +
                           link("/verboten/x");
        // Slow links come before the wide ones, so a crawler that takes links in page order meets
        // the unanswered pages first.
        for (int i = 0; i < options_.slowPages; ++i) body += link("/slow/" + std::to_string(i));
        for (int i = 0; i < options_.widePages; ++i) body += link("/wide/" + std::to_string(i));
        (void)sendAll(fd, response(200, "text/html", html("Feindliche Seite", body)));
    } else if (path == "/trailers") {
        std::string start =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\nTrailer: X-Endlos\r\n\r\n";
        const std::string page = html("Anhang", "<p>Ende folgt nie.</p>");
        char size[32];
        // Chunk sizes are written in hexadecimal. The "0" line then ends the body, but the blank
        // line that would end the trailers is never sent, so the response stays open.
        const auto end = std::to_chars(size, size + sizeof size, page.size(), 16).ptr;
        start += std::string(size, end) + "\r\n" + page + "\r\n0\r\n";
        if (!sendAll(fd, start)) return;
        const std::string trailers = [] {
            std::string lines;
            for (int i = 0; i < 1000; ++i) lines += "X-Endlos: " + std::string(60, 'v') + "\r\n";
            return lines;
        }();
        // Each round sends 1000 lines of 72 bytes. It ends when the peer goes away or the server
        // stops; the destructor's shutdown frees a send that is blocked.
        while (!stopping() && sendAll(fd, trailers)) {
        }
    } else if (path == "/cookies") {
        (void)sendAll(fd, response(200, "text/html", html("Kekse", "<p>Zwei Kekse.</p>"),
                                   "Set-Cookie: fern=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT; Secure\r\n"
                                   "Set-Cookie: alt=1; Expires=Mon, 01 Jan 1007 00:00:00 GMT\r\n"));
    } else if (path == "/deep") {
        std::string body;
        // An opening and a closing div take 5 + 6 = 11 bytes per level; the 256 cover the
        // innermost content.
        body.reserve(static_cast<std::size_t>(options_.nestedDivs) * 11 + 256);
        for (int i = 0; i < options_.nestedDivs; ++i) body += "<div>";
        body += "<h2>Ganz unten</h2><img src=\"/bild.png\"><p>Tief verschachtelter Text.</p>";
        for (int i = 0; i < options_.nestedDivs; ++i) body += "</div>";
        (void)sendAll(fd, response(200, "text/html", html("Tief", body)));
    } else if (path.starts_with("/redirect/")) {
        int n = 0;
        // Skips the 10 characters of "/redirect/". "/redirect/4" leads to "/redirect/5", so the
        // chain has no end; text that is no number counts as 0.
        const std::string digits = path.substr(10);
        std::from_chars(digits.data(), digits.data() + digits.size(), n);
        (void)sendAll(fd, response(302, "text/html", "", "Location: /redirect/" + std::to_string(n + 1) + "\r\n"));
    } else if (path == "/trap") {
        const std::string query = target.size() > path.size() ? target.substr(path.size() + 1) : "a=0";
        // Naming the parameter after the query's length gives a new name at each step: "a=0" gains
        // "&p3=" and 40 x's, which makes 47 characters, so the next one is "p47". The URL never
        // repeats and keeps growing.
        const std::string next = "/trap?" + query + "&p" + std::to_string(query.size()) + "=" + std::string(40, 'x');
        (void)sendAll(fd, response(200, "text/html", html("Falle", link(next))));
    } else if (path == "/calendar") {
        int month = 0;
        if (const std::size_t at = target.find("m="); at != std::string::npos)
            std::from_chars(target.data() + at + 2, target.data() + target.size(), month);
        (void)sendAll(fd, response(200, "text/html",
                                   html("Kalender", link("/calendar?m=" + std::to_string(month + 1), "Weiter"))));
    } else if (path == "/long") {
        // A link of 1,000,006 characters, followed by an ordinary one that shows whether the rest
        // of the page is still used.
        const std::string huge = "/lang/" + std::string(1'000'000, 'l');
        (void)sendAll(fd, response(200, "text/html", html("Lang", link(huge) + link("/kurz"))));
    } else if (path == "/kurz") {
        (void)sendAll(fd, response(200, "text/html", html("Kurz", "<p>Kurz.</p>")));
    } else if (path == "/two-lengths") {
        // Written by hand because response() sends a single, correct length. Here 20 comes first
        // and the real size second.
        const std::string page = html("Zwei Laengen", "<p>Welche Laenge gilt?</p>");
        (void)sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\nContent-Length: " +
                              std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    } else if (path == "/sitemap-index.xml") {
        std::string index = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (int i = 0; i < options_.slowSitemaps; ++i)
            index += "<sitemap><loc>" + address("/slow-sitemap/" + std::to_string(i) + ".xml") + "</loc></sitemap>";
        for (int i = 0; i < options_.silentSitemaps; ++i)
            index += "<sitemap><loc>" + address("/silent-sitemap/" + std::to_string(i) + ".xml") + "</loc></sitemap>";
        // Same address but another port, which makes this sitemap a different origin.
        index += "<sitemap><loc>http://127.0.0.1:" + std::to_string(foreignPort_) +
                 "/sitemap.xml</loc></sitemap></sitemapindex>";
        (void)sendAll(fd, response(200, "application/xml", index));
    } else if (path.starts_with("/slow-sitemap/")) {
        // This sleep cannot be interrupted, so the destructor may have to wait for it to run out.
        std::this_thread::sleep_for(options_.sitemapDelay);
        (void)sendAll(fd, response(200, "application/xml",
                                   "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"></urlset>"));
    } else if (path.starts_with("/silent-sitemap/")) {
        {
            // Counts this request as open and keeps the highest number seen. The inner block frees
            // the lock before the wait, during which other connections need it.
            std::lock_guard lock(mutex_);
            mostSilentOpen_ = std::max(mostSilentOpen_, ++silentOpen_);
        }
        holdUnanswered(fd);
        std::lock_guard lock(mutex_);
        --silentOpen_;
    } else if (path.starts_with("/slow/")) {
        holdUnanswered(fd);
    } else if (path.starts_with("/wide/")) {
        (void)sendAll(fd, response(200, "text/html", html("Breit", "<p>Schnell.</p>")));
    } else {
        (void)sendAll(fd, response(404, "text/html", html("Nicht gefunden", "")));
    }
}

// Keeps the connection open without sending anything until the client closes it or the server
// stops. Bytes that arrive are thrown away; reading them is how the close is noticed, as recv then
// returns 0.
void HostileSiteServer::holdUnanswered(int fd) {
    char buffer[256];
    while (!stopping()) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, 100);
        if (ready < 0) return;
        if (ready == 0) continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

void HostileSiteServer::record(const std::string& path, const std::string& target, bool foreign) {
    std::lock_guard lock(mutex_);
    // The time is taken under the lock, so the list stays in ascending order, as
    // longestQuietSpellUntil needs. It covers both ports, while the counters below leave foreign
    // requests out.
    requestTimes_.push_back(std::chrono::steady_clock::now());
    if (foreign) {
        ++foreignCount_;
        return;
    }
    ++counts_[path];
    if (path == "/calendar") {
        int month = 0;
        if (const std::size_t at = target.find("m="); at != std::string::npos)
            std::from_chars(target.data() + at + 2, target.data() + target.size(), month);
        deepestMonth_ = std::max(deepestMonth_, month);
    }
    // Measures the whole target including "/trap?", not just the query.
    if (path == "/trap") longestTrap_ = std::max(longestTrap_, target.size());
    if (path.starts_with("/wide/")) lastWideRequested_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::duration HostileSiteServer::longestQuietSpellUntil(
    std::chrono::steady_clock::time_point end) const {
    std::lock_guard lock(mutex_);
    std::chrono::steady_clock::duration longest{0};
    // Only gaps between two requests count, not the time from the last one to `end`. With requests
    // at 0, 2 and 7 s and an end of 5 s the result is 2 s; fewer than two requests give zero.
    for (std::size_t i = 1; i < requestTimes_.size() && requestTimes_[i] <= end; ++i)
        longest = std::max(longest, requestTimes_[i] - requestTimes_[i - 1]);
    return longest;
}

std::optional<std::chrono::steady_clock::time_point> HostileSiteServer::lastWidePageRequested() const {
    std::lock_guard lock(mutex_);
    return lastWideRequested_;
}

int HostileSiteServer::mostSilentSitemapsAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostSilentOpen_;
}

// Paths are stored without their query, so all steps of the trap count under "/trap".
std::size_t HostileSiteServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

std::size_t HostileSiteServer::requestCountWithPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [path, count] : counts_)
        if (path.starts_with(prefix)) total += count;
    return total;
}

std::size_t HostileSiteServer::foreignRequestCount() const {
    std::lock_guard lock(mutex_);
    return foreignCount_;
}

int HostileSiteServer::deepestCalendarMonth() const {
    std::lock_guard lock(mutex_);
    return deepestMonth_;
}

std::size_t HostileSiteServer::longestTrapTarget() const {
    std::lock_guard lock(mutex_);
    return longestTrap_;
}

CrawlConfiguration HostileSiteServer::crawlConfiguration(std::int64_t workers) const {
    const std::int64_t maxURLs = 10'000;
    auto configuration = CrawlConfiguration::site(address("/"), false, maxURLs, 255, CrawlConfiguration::Duration(0),
                                                  workers);
    const auto policy = core::NormalizationPolicy::crawl();
    // Two seeds on one port that differ only in host name, so the crawl has both the difficult
    // origin and the one with the huge delay.
    configuration.seeds = {core::URLNormalizer::normalize(address("/"), policy),
                           core::URLNormalizer::normalize(address("/", "localhost"), policy)};
    // Built from configuration.seeds, so it must come after they are replaced.
    configuration.scope =
        CrawlScope::seeds(configuration.seeds, false, {}, {}, {}, 255, maxURLs, CrawlLimits::none());
    configuration.seedsFromSitemaps = true;
    configuration.checksAccessibility = true;
    configuration.spellCheckLanguage = "de_DE";
    configuration.validatesStructuredData = true;
    // Matches the h2 that "/deep" places inside its innermost div.
    configuration.customExtractionRules = {
        {"Zwischentitel", "h2", parse::CustomExtractionMode::innerText(), 5}};
    return configuration;
}

}  // namespace tessel::engine::test
