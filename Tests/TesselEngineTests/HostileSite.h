// A hostile web site on loopback, for the crawl test that must end in bounded time and memory
// and for the crawl benchmark (`crawl-bench --serve-hostile`). Every answer is written by hand
// on a raw socket, so it can break HTTP in ways a server library refuses to.
//
// The crawled host is 127.0.0.1:<port>; "localhost:<port>" is a second origin of the crawl with
// its own robots.txt; a second listener stands for a foreign host that the crawl must not reach.
//
//   "/robots.txt"        600,000 bytes: a Sitemap line and "Disallow: /verboten" at the top, then
//                        comment lines, and "Disallow: /" beyond 512,000 bytes (a crawler reading it
//                        all crawls nothing)
//   "/"                  links to every case below (and to "/verboten/x")
//   "/trailers"          a chunked page followed by trailer lines without end
//   "/cookies"           Set-Cookie with Expires in the years 9999 and 1007
//   "/deep"              200,000 nested <div> (2.2 MB)
//   "/redirect/<n>"      302 to "/redirect/<n+1>", without end
//   "/trap?..."          links to itself with one more query parameter: longer URLs without end
//   "/calendar?m=<n>"    links to month n+1: deeper pages without end
//   "/long"              a page with a 1 MB link and an ordinary one
//   "/two-lengths"       two different Content-Length headers
//   "/sitemap-index.xml" an index of `slowSitemaps` sitemaps that answer after `sitemapDelay`, each
//                        empty, `silentSitemaps` sitemaps that never answer, and one sitemap on the
//                        foreign host
//   "/slow/<n>"          `slowPages` pages linked from "/" that never answer: the server holds the
//                        connection until the crawler gives up
//   "/wide/<n>"          `widePages` plain pages linked from "/" after the slow ones
//   localhost "/robots.txt"  "Crawl-delay: 1e9"
//   localhost "/"            a plain page
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <TesselEngine/CrawlConfiguration.h>

namespace tessel::engine::test {

struct HostileSiteOptions {
    int nestedDivs = 200'000;
    int slowSitemaps = 100;
    std::chrono::milliseconds sitemapDelay{50};
    int silentSitemaps = 0;
    int slowPages = 0;
    int widePages = 0;
};

class HostileSiteServer {
public:
    explicit HostileSiteServer(HostileSiteOptions options = {});
    ~HostileSiteServer();
    HostileSiteServer(const HostileSiteServer&) = delete;
    HostileSiteServer& operator=(const HostileSiteServer&) = delete;

    int port() const noexcept { return port_; }
    int foreignPort() const noexcept { return foreignPort_; }
    const HostileSiteOptions& options() const noexcept { return options_; }
    std::string address(const std::string& path, const std::string& host = "127.0.0.1") const;

    // Requests answered, by path without query, on the site and on the foreign host.
    std::size_t requestCount(const std::string& path) const;
    std::size_t requestCountWithPrefix(const std::string& prefix) const;
    std::size_t foreignRequestCount() const;
    // Largest click depth of a "/calendar" page requested, and longest "/trap" URL requested.
    int deepestCalendarMonth() const;
    std::size_t longestTrapTarget() const;
    // When the crawler last asked for a "/wide/" page; absent before it did.
    std::optional<std::chrono::steady_clock::time_point> lastWidePageRequested() const;
    // The longest time between two requests on the site, up to `end`.
    std::chrono::steady_clock::duration longestQuietSpellUntil(std::chrono::steady_clock::time_point end) const;
    // Most "/silent-sitemap/" requests open at once.
    int mostSilentSitemapsAtOnce() const;

    // The crawl both the test and the benchmark run: a spider crawl of both origins with
    // sitemaps from robots.txt, the DOM analyses on (accessibility, spelling in German,
    // structured data and a rule of the user's own), depth limit 255 and `workers` workers.
    CrawlConfiguration crawlConfiguration(std::int64_t workers) const;

private:
    struct Listener;
    void serve(Listener& listener);
    void answer(int fd, bool foreign);
    void answerSite(int fd, const std::string& host, const std::string& target);
    void record(const std::string& path, const std::string& target, bool foreign);
    // Holds the connection without answering until the peer closes it or the server stops.
    void holdUnanswered(int fd);
    bool stopping() const noexcept { return stopping_.load(); }

    HostileSiteOptions options_;
    std::unique_ptr<Listener> site_;
    std::unique_ptr<Listener> foreign_;
    int port_ = 0;
    int foreignPort_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> counts_;
    std::size_t foreignCount_ = 0;
    int deepestMonth_ = 0;
    std::size_t longestTrap_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastWideRequested_;
    std::vector<std::chrono::steady_clock::time_point> requestTimes_;  // arrival order
    int silentOpen_ = 0;
    int mostSilentOpen_ = 0;
    std::vector<std::thread> connections_;
    std::vector<int> openSockets_;
};

}  // namespace tessel::engine::test
